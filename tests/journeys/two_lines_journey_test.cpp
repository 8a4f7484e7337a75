// Two lines in one window: both fitted, their crossing found in Full
// Graph, Line 2 cleared; points excluded by a box and by Ctrl+click and
// restored; the fit subtracted as a baseline and the data restored.

#include <QContextMenuEvent>

#include <cmath>

#include "journey_fixture.hpp"

namespace pravix::journeys {
namespace {

// Eleven points on x = 0..10 near a line.
QByteArray line_text(double slope, double offset, Array* x, Array* y) {
    static const double wobble[] = {0.1, -0.1, 0.05, -0.05, 0.1, 0.0, -0.1, 0.05, -0.05, 0.1, -0.1};
    QByteArray out;
    for (int i = 0; i <= 10; ++i) {
        const double v = slope * i + offset + wobble[i];
        const QByteArray t = QByteArray::number(v, 'g', 12);
        x->push_back(i);
        y->push_back(t.toDouble());
        out += QByteArray::number(i) + " " + t + "\n";
    }
    return out;
}

class TwoLinesJourney : public JourneyTest {
protected:
    // A right click on the main graph, answered with the entry of this text
    // ("" dismisses the menu); returns the entries that were offered.
    // The window's context menu at the middle of the main graph, answered
    // with the entry of this text ("" dismisses it); returns the entries
    // offered, or nothing when no menu came. The event goes to the window
    // at the graph's position (RightClickOnTheGraphOpensItsMenu checks the
    // canvas's own path).
    QStringList graph_menu(const QString& entry) {
        const QPoint global = w().canvas1->mapToGlobal(w().canvas1->rect().center());
        QContextMenuEvent e(QContextMenuEvent::Mouse, w().mapFromGlobal(global), global);
        return menu_after(entry, [&] { QApplication::sendEvent(&w(), &e); });
    }
    QStringList menu_after(const QString& entry, const std::function<void()>& gesture) {
        prompts_->menu_answers << entry;
        const std::size_t shown = prompts_->menus.size();
        gesture();
        if (prompts_->menus.size() == shown) {
            prompts_->menu_answers.removeLast();
            return {};
        }
        return prompts_->menus.back();
    }
    void drag_graph(double x0, double y0, double x1, double y1) {
        drag_on_canvas(w().canvas1, QPointF(x0, y0), QPointF(x1, y1));
    }
    void straight_line_fit() {
        choose(ui().fnChoose, ui().fnChoose->itemText(1));
        ASSERT_EQ(ui().PreChoose->currentText(), QStringLiteral("a*x+b"));
        click(ui().fitButton);
    }
};

TEST_F(TwoLinesJourney, FitBothFindTheCrossingAndClearLine2) {
    Array x1, y1, x2, y2;
    const QString first = write_file(QStringLiteral("rising.txt"), line_text(2.0, 1.0, &x1, &y1));
    const QString second = write_file(QStringLiteral("falling.txt"), line_text(-1.0, 12.0, &x2, &y2));

    answer_file(first);
    pick(ui().actionOpen);
    straight_line_fit();
    ASSERT_TRUE(w().dsets[0].fitted_flag);
    const QString report1 = results();
    const Array p1 = *w().dsets[0].fit_record.fitted_parameters;

    // Line 2 chosen in the selector, then its file, opened as Line 2.
    choose(ui().lineSelector, QStringLiteral("Secondary Line"));
    ASSERT_EQ(w().c_line, 1);
    answer_box(QStringLiteral("Continue"));
    answer_file(second);
    pick(ui().actionOpen);
    ASSERT_TRUE(w().dsets[1].x.has_value());
    EXPECT_EQ(*w().dsets[1].x, x2);
    EXPECT_EQ(*w().dsets[1].y, y2);
    EXPECT_EQ(*w().dsets[0].x, x1) << "Line 1 keeps its points";
    EXPECT_TRUE(w().dsets[0].fitted_flag) << "and its fit";
    straight_line_fit();
    ASSERT_TRUE(w().dsets[1].fitted_flag);
    const Array p2 = *w().dsets[1].fit_record.fitted_parameters;
    EXPECT_NEAR(p2[0], -1.0, 0.05);
    EXPECT_FALSE(ui().textEdit_3->toPlainText().isEmpty()) << "Line 2 reports in its own pane";
    EXPECT_EQ(results(), report1) << "Line 1's report stays";

    // Full Graph: both lines, and their crossing from the menu.
    choose(ui().lineSelector, QStringLiteral("Full Graph"));
    const QStringList offered = graph_menu(QStringLiteral("Find Intersections"));
    EXPECT_TRUE(offered.contains(QStringLiteral("Find Intersections"))) << offered.join(u'|').toStdString();
    const QStringList lines = messages().split(u'\n');
    ASSERT_GE(lines.size(), 2) << messages().toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Intersections At:"));
    const double cross_x = (p2[1] - p1[1]) / (p1[0] - p2[0]);
    const QStringList parts = lines[1].split(u'\t');
    ASSERT_EQ(parts.size(), 2) << lines[1].toStdString();
    ASSERT_TRUE(parts[0].startsWith(QStringLiteral("X="))) << lines[1].toStdString();
    EXPECT_NEAR(parts[0].mid(2).toDouble(), cross_x, 1e-3);
    EXPECT_NEAR(parts[1].trimmed().mid(2).toDouble(), p1[0] * cross_x + p1[1], 1e-3);

    // Back to Line 1, then Clear Line 2: Line 1 and its fit stay.
    choose(ui().lineSelector, QStringLiteral("Primary Line"));
    EXPECT_EQ(w().c_line, 0);
    pick(ui().actionClear_Line_2);
    EXPECT_FALSE(w().dsets[1].x.has_value());
    EXPECT_FALSE(w().dsets[1].fitted_flag);
    EXPECT_TRUE(w().fitline2.x().empty());
    EXPECT_TRUE(w().line2.x().empty());
    EXPECT_TRUE(ui().textEdit_3->toPlainText().isEmpty());
    EXPECT_EQ(*w().dsets[0].x, x1);
    EXPECT_TRUE(w().dsets[0].fitted_flag);
    EXPECT_EQ(results(), report1);
    EXPECT_FALSE(graph_menu(QString()).contains(QStringLiteral("Find Intersections")));
}

TEST_F(TwoLinesJourney, ExcludeByBoxAndCtrlClickRestoreThenSubtractAndRestore) {
    Array x, y;
    answer_file(write_file(QStringLiteral("rising.txt"), line_text(2.0, 1.0, &x, &y)));
    pick(ui().actionOpen);
    straight_line_fit();
    ASSERT_TRUE(w().dsets[0].fitted_flag);
    const QString report = results();
    QApplication::processEvents();

    // Box Exclude around x = 3 and 4.
    const QStringList first_menu = graph_menu(QStringLiteral("Box Exclude"));
    EXPECT_TRUE(first_menu.contains(QStringLiteral("Box Exclude"))) << first_menu.join(u'|').toStdString();
    drag_graph(2.5, 2.0 * 2.5 + 1.0 - 3.0, 4.5, 2.0 * 4.5 + 1.0 + 3.0);
    ASSERT_TRUE(w().dsets[0].exx.has_value()) << messages().toStdString();
    EXPECT_EQ(*w().dsets[0].exx, (Array{3, 4}));
    EXPECT_EQ(w().dsets[0].x->size(), 9u);
    EXPECT_TRUE(w().dsets[0].fitted_flag);
    EXPECT_NE(results(), report) << "refitted without the excluded points";

    // Ctrl+click on the point at x = 8.
    click_graph(8.0, y[8], Qt::ControlModifier);
    ASSERT_TRUE(w().dsets[0].exx.has_value());
    EXPECT_EQ(w().dsets[0].exx->size(), 3u);
    EXPECT_EQ(w().dsets[0].x->size(), 8u);
    EXPECT_EQ(std::count(w().dsets[0].x->begin(), w().dsets[0].x->end(), 8.0), 0);

    // Remove Exclusions brings every point back, and the first fit.
    const QStringList offered = graph_menu(QStringLiteral("Remove Exclusions"));
    EXPECT_TRUE(offered.contains(QStringLiteral("Remove Exclusions")));
    EXPECT_EQ(*w().dsets[0].x, x);
    EXPECT_EQ(*w().dsets[0].y, y);
    EXPECT_FALSE(w().dsets[0].exx.has_value() && !w().dsets[0].exx->empty());
    EXPECT_EQ(results(), report);

    // Subtract Fit leaves the residuals as data; Restore Data undoes it.
    const Array p = *w().dsets[0].fit_record.fitted_parameters;
    graph_menu(QStringLiteral("Subtract Fit"));
    ASSERT_EQ(w().dsets[0].y->size(), y.size());
    for (std::size_t i = 0; i < y.size(); ++i) {
        EXPECT_NEAR((*w().dsets[0].y)[i], y[i] - (p[0] * x[i] + p[1]), 1e-9) << i;
    }
    EXPECT_TRUE(graph_menu(QString()).contains(QStringLiteral("Restore Data")));
    graph_menu(QStringLiteral("Restore Data"));
    EXPECT_EQ(*w().dsets[0].x, x);
    EXPECT_EQ(*w().dsets[0].y, y);
    EXPECT_FALSE(w().baseline_ydata.has_value());
    EXPECT_FALSE(graph_menu(QString()).contains(QStringLiteral("Restore Data")));

    // Box Delete around x = 6 and 7; Undelete brings them back.
    graph_menu(QStringLiteral("Box Delete"));
    drag_graph(5.5, 2.0 * 5.5 + 1.0 - 3.0, 7.5, 2.0 * 7.5 + 1.0 + 3.0);
    ASSERT_TRUE(w().dsets[0].delx.has_value()) << messages().toStdString();
    EXPECT_EQ(*w().dsets[0].delx, (Array{6, 7}));
    EXPECT_EQ(w().dsets[0].x->size(), 9u);
    EXPECT_TRUE(w().modified);
    const QStringList undo = graph_menu(QStringLiteral("Undelete"));
    EXPECT_TRUE(undo.contains(QStringLiteral("Undelete"))) << undo.join(u'|').toStdString();
    EXPECT_EQ(*w().dsets[0].x, x);
    EXPECT_EQ(*w().dsets[0].y, y);
    EXPECT_EQ(results(), report);
}

// A right click on the canvas opens the window's graph menu (the canvas keeps
// the event and asks for the menu; nothing used to answer).
TEST_F(TwoLinesJourney, RightClickOnTheGraphOpensItsMenu) {
    Array x, y;
    answer_file(write_file(QStringLiteral("rising.txt"), line_text(2.0, 1.0, &x, &y)));
    pick(ui().actionOpen);
    straight_line_fit();
    // What a right click delivers to the widget under the pointer.
    const QPoint local = w().canvas1->rect().center();
    QContextMenuEvent e(QContextMenuEvent::Mouse, local, w().canvas1->mapToGlobal(local));
    const QStringList offered = menu_after(QString(), [&] { QApplication::sendEvent(w().canvas1, &e); });
    EXPECT_TRUE(offered.contains(QStringLiteral("Box Exclude"))) << offered.join(u'|').toStdString();
    EXPECT_TRUE(offered.contains(QStringLiteral("Remove Fit Line")));
}

// Collapsing the residual panel for Full Graph resizes its canvas to no
// height; nothing paints into an empty buffer (Qt used to warn).
TEST_F(TwoLinesJourney, FullGraphDrawsNoEmptyCanvas) {
    Array x1, y1, x2, y2;
    answer_file(write_file(QStringLiteral("rising.txt"), line_text(2.0, 1.0, &x1, &y1)));
    pick(ui().actionOpen);
    straight_line_fit();
    choose(ui().lineSelector, QStringLiteral("Secondary Line"));
    answer_box(QStringLiteral("Continue"));
    answer_file(write_file(QStringLiteral("falling.txt"), line_text(-1.0, 12.0, &x2, &y2)));
    pick(ui().actionOpen);
    straight_line_fit();

    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg) {
                warnings << text;
            }
        });
    choose(ui().lineSelector, QStringLiteral("Full Graph"));
    choose(ui().lineSelector, QStringLiteral("Primary Line"));
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.filter(QStringLiteral("QPainter")).isEmpty()) << warnings.join(u'\n').toStdString();
}

}  // namespace
}  // namespace pravix::journeys
