// The window's picture after load, fit, Save As and reopening, as the
// screen holds it: widget.grab() paints afresh and would hide a paint the
// window never made, so the screen's copy of the window is compared with
// what each part draws now.

#include <QScreen>
#include <QWindow>

#include <cmath>

#include "../journeys/journey_fixture.hpp"

namespace pravix::journeys {
namespace {

class WindowPaint : public JourneyTest {
protected:
    // The window as the screen holds it, once the queued events are done.
    QImage on_screen() {
        QTest::qWait(30);
        QCoreApplication::processEvents();
        QWindow* win = w().windowHandle();
        EXPECT_NE(win, nullptr);
        return win->screen()->grabWindow(w().winId()).toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The part of `shot` where `part` sits against what it draws now.
    static bool shows(const QImage& shot, QWidget* part) {
        const QImage drawn = part->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QPoint at = part->mapTo(part->window(), QPoint(0, 0));
        const QImage held = shot.copy(QRect(at, drawn.size()));
        return !drawn.isNull() && held == drawn;
    }
    // Pixels of the graph's plotting area in the data's colour ("b").
    static int data_pixels(const QImage& shot, plot::GraphCanvas* canvas) {
        const QRect r = canvas->axisRect()->rect().translated(canvas->mapTo(canvas->window(), QPoint(0, 0)));
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                n += c.blue() > 150 && c.red() < 90 && c.green() < 90 ? 1 : 0;
            }
        }
        return n;
    }
    // Every part a user reads after the flow shows what it holds.
    void expect_drawn(const char* step) {
        const QImage shot = on_screen();
        ASSERT_FALSE(shot.isNull()) << step;
        EXPECT_GT(data_pixels(shot, w().canvas1), 50) << step;
        for (QWidget* part : std::initializer_list<QWidget*>{
                 w().canvas1, w().canvas2, ui().textEdit->viewport(), ui().fnChoose, ui().PreChoose,
                 ui().fitType, ui().lineSelector, ui().xminBox, ui().xmaxBox, ui().yweightck}) {
            // A hidden or collapsed part has nothing on the screen.
            if (part->isVisible() && !part->rect().isEmpty()) {
                EXPECT_TRUE(shows(shot, part)) << step << ": " << part->metaObject()->className() << " "
                                               << part->objectName().toStdString();
            }
        }
    }
};

TEST_F(WindowPaint, GraphPanesAndBoxesArePaintedAfterLoadFitSaveAndReopen) {
    QByteArray text;
    for (int i = 0; i < 400; ++i) {
        const double x = 0.025 * i;
        text += QByteArray::number(x) + '\t' + QByteArray::number(2.0 * x + 1.0 + 0.3 * std::sin(7.0 * x)) +
                '\t' + QByteArray::number(0.1) + '\n';
    }
    const QString data = write_file(QStringLiteral("line.txt"), text);
    answer_columns(0, 1, 3, 0, false);
    answer_file(data);
    pick(ui().actionOpen);
    ASSERT_TRUE(w().dsets[0].x.has_value());
    ASSERT_EQ(w().dsets[0].x->size(), 400U);
    expect_drawn("load");

    choose(ui().fnChoose, QStringLiteral("Linear"));
    click(ui().fitButton);
    ASSERT_TRUE(w().dsets[0].fitted_flag);
    const QString report = results();
    EXPECT_FALSE(report.isEmpty());
    expect_drawn("fit");

    const QString project = path(QStringLiteral("line.pxp"));
    answer_file(project);
    pick(ui().actionSave_Project_As);
    ASSERT_TRUE(QFile::exists(project));
    expect_drawn("save as");

    close_window();
    prompts_->boxes.clear();
    open_window();
    answer_file(project);
    pick(ui().actionOpen_Project);
    ASSERT_TRUE(w().dsets[0].fitted_flag);
    EXPECT_EQ(results(), report);
    expect_drawn("reopen");

    // Switching views paints the graph of each.
    choose(ui().lineSelector, QStringLiteral("Full Graph"));
    expect_drawn("full graph");
    choose(ui().lineSelector, QStringLiteral("Primary Line"));
    expect_drawn("primary line");
}

}  // namespace
}  // namespace pravix::journeys
