// The residual histogram window, its wiring into the main window, and the
// help guide's window and pages.

#include <QAction>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextEdit>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "../forms/ui_mainwindow.h"
#include "app/prompter.hpp"
#include "app/settings.hpp"
#include "dialogs/help_window.hpp"
#include "dialogs/hist_bins.hpp"
#include "dialogs/hist_window.hpp"
#include "mainwindow/mainwindow.hpp"
#include "plot/graph_canvas.hpp"
#include "plot/plottables.hpp"

namespace pravix {
namespace {

// Walks all plottables of the canvas and keeps those that are bars, in canvas order. The pointers
// are borrowed from the canvas, so callers fetch the list again after each drawing instead of
// holding on to it.
std::vector<const plot::BarsPlottable*> bars_of(plot::GraphCanvas* canvas) {
    std::vector<const plot::BarsPlottable*> out;
    for (int i = 0; i < canvas->plottableCount(); ++i) {
        // The cast gives null for a plottable of another type, which is then skipped.
        if (const auto* b = qobject_cast<const plot::BarsPlottable*>(canvas->plottable(i))) {
            out.push_back(b);
        }
    }
    return out;
}

// Counts only dashed vertical lines at exactly zero. Comparing with 0.0 is exact here because zero
// has no rounding error. Tests expect one such line, so both a lost line and one left over from an
// earlier drawing are noticed.
int vertical_lines(plot::GraphCanvas* canvas) {
    int n = 0;
    for (const plot::LineRecord* l : canvas->lines()) {
        if (l->kind() == plot::LineKind::vertical && l->position() == 0.0 && l->linestyle() == "--") {
            ++n;
        }
    }
    return n;
}

}  // namespace

// Qt Test runs the private slots in the order of their declaration, with initTestCase first and
// cleanupTestCase last. A slot whose name ends in _data fills a table, and the slot of the same
// name without that ending then runs once per row.
class DialogsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Points the settings at a file in the temporary directory before any window is built, so the
    // tests neither read nor change the settings of the person running them.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        settings::set_settings_file(dir_.filePath(QStringLiteral("settings.ini")));
    }
    void cleanupTestCase() { settings::set_settings_file(QString()); }

    void sturges_bins_data();
    void sturges_bins();
    void histogram_of_known_residuals_data();
    void histogram_of_known_residuals();
    void empty_histogram_keeps_labels_and_zero_line_data();
    void empty_histogram_keeps_labels_and_zero_line();
    void redraw_replaces_the_previous_drawing();
    void close_button_hides_without_signal();
    void close_request_signals_then_hides();
    void main_window_creates_and_toggles_histogram();
    void help_window_tabs_font_and_size();
    void help_pages_are_fixed_html();
    void help_page_texts();
    void custom_functions_lists();
    void custom_functions_from_other_tables_data();
    void custom_functions_from_other_tables();
    void help_guide_runs_from_the_menu();

private:
    // The directory is deleted together with this object, after all test slots have run.
    QTemporaryDir dir_;
};

// ---- binning ----------------------------------------------------------------

void DialogsTest::sturges_bins_data() {
    // There is one more edge than there are counts, since each bin lies between two neighbouring
    // edges.
    QTest::addColumn<std::vector<double>>("values");
    QTest::addColumn<std::vector<double>>("edges");
    QTest::addColumn<std::vector<std::size_t>>("counts");
    // A range without width is widened by one half on each side, so the single value 2.0 gets a
    // bin from 1.5 to 2.5.
    QTest::newRow("single value") << std::vector<double>{2.0} << std::vector<double>{1.5, 2.5}
                                  << std::vector<std::size_t>{1};
    // Equal values share one bin whatever their number. By the count alone, three values would
    // have given ceil(log2 3) + 1 = 3 bins.
    QTest::newRow("all zero") << std::vector<double>{0.0, 0.0, 0.0} << std::vector<double>{-0.5, 0.5}
                              << std::vector<std::size_t>{3};
    // 4 values: 3 bins; the maximum falls into the closed last bin.
    QTest::newRow("four values") << std::vector<double>{-3.0, -1.0, 0.0, 3.0}
                                 << std::vector<double>{-3.0, -1.0, 1.0, 3.0}
                                 << std::vector<std::size_t>{1, 2, 1};
    // 5 values: ceil(log2 5) + 1 = 4 bins; an inner edge belongs to the right bin.
    QTest::newRow("five values") << std::vector<double>{0.0, 1.0, 2.0, 3.0, 4.0}
                                 << std::vector<double>{0.0, 1.0, 2.0, 3.0, 4.0}
                                 << std::vector<std::size_t>{1, 1, 1, 2};
    // 8 values: exactly 3 + 1 = 4 bins, not 5.
    QTest::newRow("power of two") << std::vector<double>{0, 1, 2, 3, 4, 5, 6, 8}
                                  << std::vector<double>{0.0, 2.0, 4.0, 6.0, 8.0}
                                  << std::vector<std::size_t>{2, 2, 2, 2};
    // The difference of the two ends, 2e308, is beyond the range of a double. The bin edges must
    // still come out finite, with 0 in the middle.
    QTest::newRow("huge span") << std::vector<double>{-1e308, 1e308}
                               << std::vector<double>{-1e308, 0.0, 1e308} << std::vector<std::size_t>{1, 1};
}

void DialogsTest::sturges_bins() {
    QFETCH(std::vector<double>, values);
    QFETCH(std::vector<double>, edges);
    QFETCH(std::vector<std::size_t>, counts);
    const dialogs::HistBins bins = dialogs::sturges_histogram(values);
    // Compared first because the loop indexes both vectors. A failed QCOMPARE leaves the test at
    // once.
    QCOMPARE(bins.edges.size(), edges.size());
    for (std::size_t i = 0; i < edges.size(); ++i) {
        // The tolerance is relative for edges above 1 in size and absolute below. A purely
        // absolute one could not work for edges near 1e308, where neighbouring doubles lie far
        // more than 1e-12 apart.
        QVERIFY2(std::fabs(bins.edges[i] - edges[i]) <= 1e-12 * std::max(1.0, std::fabs(edges[i])),
                 qPrintable(QString::number(i)));
    }
    QCOMPARE(bins.counts, counts);
}

// ---- the window -------------------------------------------------------------

void DialogsTest::histogram_of_known_residuals_data() {
    // Heights are the counts per bin. xmax is the half width of the x axis, and ytop is the
    // tallest bar plus headroom: a count of 1 gives 1.2, 2 gives 2.4 and 4 gives 4.4.
    QTest::addColumn<std::vector<double>>("ydata");
    QTest::addColumn<int>("nbars");
    QTest::addColumn<double>("xmax");
    QTest::addColumn<double>("ytop");
    QTest::addColumn<std::vector<double>>("heights");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("single") << std::vector<double>{0.25} << 1 << 0.25 << 1.2 << std::vector<double>{1};
    // The largest deviation is zero, which would leave the x axis without any width, so the half
    // width becomes 1.0.
    QTest::newRow("all zero") << std::vector<double>{0, 0, 0, 0} << 1 << 1.0 << 4.4 << std::vector<double>{4};
    // The three bins are 2/3 wide with inner edges near -2.33 and -1.67, so both values of -2
    // share the middle one. The axis still runs from -3 to 3 although no value is positive.
    QTest::newRow("only negative") << std::vector<double>{-3, -2, -2, -1} << 3 << 3.0 << 2.4
                                   << std::vector<double>{1, 2, 1};
    // Deviations this close to zero still get two bins, but the axis falls back to a half width of
    // 1.0 instead of 1e-13.
    QTest::newRow("tiny") << std::vector<double>{1e-13, -1e-13} << 2 << 1.0 << 1.2
                          << std::vector<double>{1, 1};
    // Only -2, 2 and 0 remain, giving 3 bins of width 4/3 with one value in each. An infinity that
    // got through would ruin both the bins and the axis limits.
    QTest::newRow("non-finite dropped") << std::vector<double>{nan, -2.0, inf, 2.0, -inf, 0.0} << 3 << 2.0
                                        << 1.2 << std::vector<double>{1, 1, 1};
    // 12 values: 5 bins, 10 in the first: 10 * 1.08.
    QTest::newRow("large count") << std::vector<double>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, -5} << 5 << 5.0
                                 << 10.8 << std::vector<double>{1, 0, 10, 0, 1};
}

void DialogsTest::histogram_of_known_residuals() {
    QFETCH(std::vector<double>, ydata);
    QFETCH(int, nbars);
    QFETCH(double, xmax);
    QFETCH(double, ytop);
    QFETCH(std::vector<double>, heights);

    // Declared before the window so that it is destroyed after it. In the other order, the parent
    // would try to delete a child that lives on the stack.
    QWidget parent;
    HistWindow w(&parent, 10);
    w.plot_hist(ydata, 10);
    QVERIFY(!w.isVisible());  // redrawn, not shown

    const auto bars = bars_of(w.canvas);
    QCOMPARE(static_cast<int>(bars.size()), 1);
    const plot::BarRecord& rec = bars.front()->record();
    // The number of bars is checked before the loop below reads them by index.
    QCOMPARE(static_cast<int>(rec.height.size()), nbars);
    for (std::size_t i = 0; i < heights.size(); ++i) {
        QCOMPARE(rec.height[i], heights[i]);
    }
    QCOMPARE(rec.edgecolor.text(), std::string("black"));
    // The limits mirror each other around zero, whatever the signs of the data, which keeps the
    // zero line in the middle.
    QCOMPARE(w.canvas->xlim().first, -xmax);
    QCOMPARE(w.canvas->xlim().second, xmax);
    // The y limits are products such as 4 * 1.1 and may carry a rounding error, so they get a
    // tolerance. The x limits are compared exactly.
    QVERIFY(std::fabs(w.canvas->ylim().first) < 1e-12);
    QVERIFY(std::fabs(w.canvas->ylim().second - ytop) < 1e-9);
    QVERIFY(w.canvas->ticker().power_high() == 4);  // y keeps the default formatter
    // The power limits of -3 and 3 belong to the x axis alone. Giving them to both axes would fail
    // the check on the y ticker above.
    QCOMPARE(w.canvas->xticker().power_low(), -3);
    QCOMPARE(w.canvas->xticker().power_high(), 3);
    // Integer ticks on the count axis only.
    QVector<double> ticks;
    // Asks the ticker directly for the ticks between 0 and the top, so no painting is needed. The
    // two null pointers leave out sub-ticks and labels.
    w.canvas->ticker().generate(QCPRange(0, ytop), QLocale::c(), QLatin1Char('g'), 6, ticks, nullptr,
                                nullptr);
    // With a top as low as 1.2, an ordinary ticker would choose fractional steps, which make no
    // sense for counts.
    for (const double t : ticks) {
        QCOMPARE(t, std::round(t));
    }
    QCOMPARE(vertical_lines(w.canvas), 1);
    QCOMPARE(w.canvas->xlabel(), std::string("$Deviation$"));
    QCOMPARE(w.canvas->ylabel(), std::string("$Frequency$"));
    QCOMPARE(w.close_button->font().pixelSize(), 10);
    QCOMPARE(w.close_button->font().family(), QStringLiteral("Tahoma"));
    // px 10: tick labels of int(0.8 * 10) = 8 points.
    const int tick_px = static_cast<int>(std::lround(w.canvas->px(8.0)));
    QCOMPARE(w.canvas->axis_x()->tickLabelFont().pixelSize(), tick_px);
    QCOMPARE(w.canvas->axis_y()->tickLabelFont().pixelSize(), tick_px);
}

void DialogsTest::empty_histogram_keeps_labels_and_zero_line_data() {
    // Both rows must end in the same state, since dropping non-finite values leaves nothing to
    // count in the second.
    QTest::addColumn<std::vector<double>>("ydata");
    QTest::newRow("empty") << std::vector<double>{};
    QTest::newRow("only non-finite") << std::vector<double>{std::numeric_limits<double>::quiet_NaN(),
                                                            std::numeric_limits<double>::infinity()};
}

void DialogsTest::empty_histogram_keeps_labels_and_zero_line() {
    QFETCH(std::vector<double>, ydata);
    QWidget parent;
    HistWindow w(&parent, 9);
    // Without this first drawing, the limits and bins checked below could be the untouched initial
    // ones and would prove nothing about clearing.
    w.plot_hist({1.0, 2.0, 3.0}, 9);  // an earlier drawing with limits
    w.plot_hist(ydata, 12);
    QVERIFY(bars_of(w.canvas).empty());
    // The stored bins must be emptied as well, or they would still describe the three values drawn
    // before.
    QVERIFY(w.bins().counts.empty());
    QCOMPARE(vertical_lines(w.canvas), 1);
    QCOMPARE(w.canvas->xlabel(), std::string("$Deviation$"));
    QCOMPARE(w.canvas->ylabel(), std::string("$Frequency$"));
    // Cleared axes: the default limits, no integer ticks.
    QCOMPARE(w.canvas->xlim(), std::make_pair(0.0, 1.0));
    QCOMPARE(w.canvas->ylim(), std::make_pair(0.0, 1.0));
    QVector<double> ticks;
    w.canvas->ticker().generate(QCPRange(0, 1), QLocale::c(), QLatin1Char('g'), 6, ticks, nullptr, nullptr);
    // One tick off the whole numbers is enough to show that the integer rule of the earlier
    // drawing is gone.
    bool fractional = false;
    for (const double t : ticks) {
        fractional = fractional || t != std::round(t);
    }
    QVERIFY(fractional);
    // The size given to the second call is applied even though there was nothing to draw.
    QCOMPARE(w.close_button->font().pixelSize(), 12);
}

void DialogsTest::redraw_replaces_the_previous_drawing() {
    QWidget parent;
    HistWindow w(&parent, 9);
    w.plot_hist({-1.0, 0.0, 1.0}, 9);
    // The second data set is wider on purpose: limits of -4 to 4 show that those from -1 to 1 were
    // replaced, and a single set of bars and a single zero line show that nothing piled up.
    w.plot_hist({-4.0, 4.0}, 9);
    QCOMPARE(static_cast<int>(bars_of(w.canvas).size()), 1);
    QCOMPARE(vertical_lines(w.canvas), 1);
    QCOMPARE(w.canvas->xlim(), std::make_pair(-4.0, 4.0));
}

void DialogsTest::close_button_hides_without_signal() {
    QWidget parent;
    HistWindow w(&parent, 9);
    QCOMPARE(w.windowTitle(), QStringLiteral(" Pravix - Residual Histogram"));
    QCOMPARE(w.buttonBox->buttons().size(), 1);
    // The spy records each emission and is read only at the end, so it covers the button and the
    // Escape key together.
    QSignalSpy closed(&w, &HistWindow::dialogClosed);
    w.show();
    QVERIFY(w.isVisible());
    w.close_button->click();
    QVERIFY(!w.isVisible());
    // The button ends the dialog as rejected, the same result that Escape normally gives in a
    // dialog.
    QCOMPARE(w.result(), static_cast<int>(QDialog::Rejected));
    w.show();
    QTest::keyClick(&w, Qt::Key_Escape);
    QVERIFY(!w.isVisible());
    // Neither way of hiding may emit dialogClosed. That signal is kept for a close request to the
    // window itself.
    QCOMPARE(closed.count(), 0);
}

void DialogsTest::close_request_signals_then_hides() {
    QWidget parent;
    // Created on the heap and owned by the parent, so that a deletion on closing could take place
    // and be noticed without destroying a stack object.
    auto* w = new HistWindow(&parent, 9);
    // This pointer turns null by itself if the window is deleted.
    QPointer<HistWindow> alive(w);
    QSignalSpy closed(w, &HistWindow::dialogClosed);
    w->show();
    // close() returns true only when the close event is accepted.
    QVERIFY(w->close());
    QCOMPARE(closed.count(), 1);
    QVERIFY(!w->isVisible());
    // Deletion on close is merely posted to the event queue. Carrying out the pending deletions
    // here makes the next check meaningful; without it, a window about to be deleted would still
    // look alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!alive.isNull());
    // A closed window must be usable again, because the main window keeps a single one for its
    // whole life.
    w->show();
    QVERIFY(w->isVisible());
}

void DialogsTest::main_window_creates_and_toggles_histogram() {
    MainWindow mw;
    HistWindow* h = mw.hist_form;
    QVERIFY(h != nullptr);
    // Both sides of QCOMPARE need the same type, hence the cast to the base class.
    QCOMPARE(h->parentWidget(), static_cast<QWidget*>(&mw));
    // The smallest size scales with the interface size: 25 times px wide and 20 times px high.
    QCOMPARE(h->minimumWidth(), 25 * mw.px);
    QCOMPARE(h->minimumHeight(), 20 * mw.px);
    QPushButton* button = mw.ui->histButton;

    // No residual markers: the button springs back, the window stays hidden.
    button->setChecked(true);
    // Checking the button is refused by unchecking it again, so its state and its label keep
    // matching the hidden window.
    QVERIFY(!button->isChecked());
    QCOMPARE(button->text(), QStringLiteral("Show Histogram"));
    QVERIFY(!h->isVisible());

    // Residuals drawn with markers: the button shows and hides the window.
    mw.residline.set_data(Array{0.0, 1.0, 2.0, 3.0}, Array{-1.0, 0.0, 0.0, 1.0});
    // The marker matters as much as the data, as it is what tells the main window that residuals
    // are on display.
    mw.residline.set_marker(std::string("o"));
    // Remembered to show that opening the histogram neither moves nor resizes its window.
    const QRect before = h->geometry();
    button->setChecked(true);
    QVERIFY(h->isVisible());
    QCOMPARE(button->text(), QStringLiteral("Hide Histogram"));
    QCOMPARE(h->geometry(), before);
    // The test never calls plot_hist itself, so these bars prove that the button draws the current
    // residuals before showing them.
    const auto bars = bars_of(h->canvas);
    QCOMPARE(static_cast<int>(bars.size()), 1);
    // Four residuals from -1 to 1 give 3 bins of width 2/3, and both zeros fall into the middle
    // one.
    QCOMPARE(bars.front()->record().height, (Array{1.0, 2.0, 1.0}));
    button->setChecked(false);
    QVERIFY(!h->isVisible());
    QCOMPARE(button->text(), QStringLiteral("Show Histogram"));

    // Closing the window from its title bar unchecks the button.
    button->setChecked(true);
    QVERIFY(h->isVisible());
    // Runs through the window's close event, whose signal lets the main window reset the button.
    // Otherwise it would still offer to hide a window that is already gone.
    QVERIFY(h->close());
    QVERIFY(!button->isChecked());
    QCOMPARE(button->text(), QStringLiteral("Show Histogram"));
    QVERIFY(!h->isVisible());
    QCOMPARE(mw.hist_form, h);  // kept, not rebuilt
}

// ---- help guide -------------------------------------------------------------

namespace {

// Looks for the browser below the page widget, as findChild doesn't return the page itself. The
// result is null for a page without one, so callers have to check it.
QTextBrowser* browser_of(QTabWidget* tabs, int index) {
    return tabs->widget(index)->findChild<QTextBrowser*>();
}

}  // namespace

void DialogsTest::help_window_tabs_font_and_size() {
    HelpWindow w(9);
    QCOMPARE(w.windowTitle(), QStringLiteral("Pravix Guide"));
    // The size scales with the font size given: 55 * 9 = 495 by 35 * 9 = 315.
    QCOMPARE(w.size(), QSize(495, 315));
    QCOMPARE(w.font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(w.font().pixelSize(), 9);
    QCOMPARE(w.tabs->tabBar()->font().pixelSize(), 9);
    const QStringList titles{QStringLiteral("Getting Started"),  QStringLiteral("Data Files"),
                             QStringLiteral("Fitting"),          QStringLiteral("Second Line"),
                             QStringLiteral("Custom Functions"), QStringLiteral("Saving and Exporting")};
    // Compared before the loop, which uses one index for both the titles and the tabs.
    QCOMPARE(w.tabs->count(), titles.size());
    for (int i = 0; i < titles.size(); ++i) {
        QCOMPARE(w.tabs->tabText(i), titles[i]);
        QTextBrowser* b = browser_of(w.tabs, i);
        QVERIFY(b != nullptr);
        QVERIFY(b->isReadOnly());
        // Without this property, a click on a web link would make the browser try to load the page
        // itself instead of handing it to the desktop.
        QVERIFY(b->openExternalLinks());
        QCOMPARE(b->font().pixelSize(), 9);
    }
    QCOMPARE(w.tabs->currentIndex(), 0);
    const QList<QAbstractButton*> buttons = w.button_box->buttons();
    QCOMPARE(buttons.size(), 1);
    // Confirms that the only button is the standard Close button and not a custom one with a
    // similar label.
    QCOMPARE(w.button_box->standardButton(buttons.front()), QDialogButtonBox::Close);

    // Close, Escape and the title bar all end the run rejected.
    w.show();
    buttons.front()->click();
    QCOMPARE(w.result(), static_cast<int>(QDialog::Rejected));
    QVERIFY(!w.isVisible());
    w.show();
    QTest::keyClick(&w, Qt::Key_Escape);
    QVERIFY(!w.isVisible());
    QCOMPARE(w.result(), static_cast<int>(QDialog::Rejected));

    // Typing into a page changes nothing.
    QTextBrowser* first = browser_of(w.tabs, 0);
    // The whole page is compared as HTML, so a change in formatting would show up as well as one
    // in the text.
    const QString before = first->toHtml();
    QTest::keyClicks(first, QStringLiteral("typed"));
    QCOMPARE(first->toHtml(), before);
}

void DialogsTest::help_pages_are_fixed_html() {
    // Each page is paired with its heading, which can differ from the tab title: the tab "Data
    // Files" opens with "Using Data Files".
    const std::vector<std::pair<QString, QString>> pages{
        {HelpWindow::_getting_started_text(), QStringLiteral("Getting Started")},
        {HelpWindow::_data_text(), QStringLiteral("Using Data Files")},
        {HelpWindow::_fitting_text(), QStringLiteral("Fitting and the Control Ribbon")},
        {HelpWindow::_line2_text(), QStringLiteral("Plotting a Second Line")},
        {HelpWindow::_custom_formula_text(), QStringLiteral("Entering Custom Functions")},
        {HelpWindow::_saving_text(), QStringLiteral("Saving Projects and Exporting")},
    };
    // This list and the next are matched to the pages by position, so a page that is added or
    // moved needs its entry in all three.
    const std::vector<int> paragraphs{7, 3, 4, 7, 6, 4};
    const std::vector<bool> names_product{true, true, false, false, false, true};
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const QString& html = pages[i].first;
        // The heading must be followed directly by the first paragraph, with no white space
        // between them.
        QVERIFY2(html.startsWith(QStringLiteral("<h3>") + pages[i].second + QStringLiteral("</h3><p>")),
                 qPrintable(pages[i].second));
        QVERIFY(html.endsWith(QStringLiteral("</p>")));
        // Opening and closing tags are counted separately, so an unclosed paragraph is found as
        // well as a missing one.
        QCOMPARE(html.count(QStringLiteral("<p>")), paragraphs[i]);
        QCOMPARE(html.count(QStringLiteral("</p>")), paragraphs[i]);
        QCOMPARE(html.contains(QStringLiteral("Pravix")), names_product[i]);
        // The comparison works both ways: the first page must have a link and no other page may
        // have one.
        QCOMPARE(html.contains(QStringLiteral("<a ")), i == 0);
        // Line breaks and fixed spaces belong to the custom functions page alone, at index 4.
        QCOMPARE(html.contains(QStringLiteral("<br>")), i == 4);
        QCOMPARE(html.contains(QStringLiteral("&nbsp;")), i == 4);
        // The pages are kept to simple markup. Lists, tables, images, a full document or inline
        // styles would each fail here.
        for (const QString& tag :
             {QStringLiteral("<ul"), QStringLiteral("<ol"), QStringLiteral("<table"), QStringLiteral("<img"),
              QStringLiteral("<html"), QStringLiteral("style=")}) {
            QVERIFY(!html.contains(tag));
        }
        // Plain ASCII only, so any other character has to be written as an entity, as &nbsp; is.
        for (const QChar c : html) {
            QVERIFY(c.unicode() < 128);
        }
    }
    QCOMPARE(HelpWindow::_saving_text(), HelpWindow::_saving_text());
    QCOMPARE(HelpWindow::_getting_started_text(), HelpWindow::_getting_started_text());
}

void DialogsTest::help_page_texts() {
    // The sentences every page quotes, as they must stand.
    const std::vector<std::pair<QString, QString>> quoted{
        {HelpWindow::_getting_started_text(),
         QStringLiteral(
             "<p>Pravix can be used either with simple data files for quick fitting, or with project "
             "files when you want to save your data, fit settings, and graph formatting together.</p>")},
        {HelpWindow::_getting_started_text(), QStringLiteral("\"Primary Line\"")},
        {HelpWindow::_getting_started_text(), QStringLiteral("<b>Run Fit</b>")},
        {HelpWindow::_getting_started_text(),
         QStringLiteral(
             "<p><b>Useful rule:</b> most analysis features become available only after the primary "
             "line contains real data.</p>")},
        {HelpWindow::_data_text(), QStringLiteral("Pravix generated data files bypass column selection.")},
        {HelpWindow::_data_text(),
         QStringLiteral("Four column data files will automatically enable x-errors.")},
        {HelpWindow::_data_text(), QStringLiteral("X-errors are handled per line.")},
        {HelpWindow::_data_text(), QStringLiteral("<b>x, y</b>")},
        {HelpWindow::_fitting_text(), QStringLiteral("<b>ODR</b> is forced when x-errors are enabled.")},
        {HelpWindow::_fitting_text(), QStringLiteral("<b>Levenberg-Marquardt</b>")},
        {HelpWindow::_line2_text(),
         QStringLiteral("Full Graph is a comparison view and locks line-specific editing controls.")},
        {HelpWindow::_line2_text(), QStringLiteral("<b>right-click menu in the results box</b>")},
        {HelpWindow::_line2_text(),
         QStringLiteral(
             "<p><b>Note:</b> Not all of the tools available to the primary line are available for "
             "the secondary line.</p>")},
        {HelpWindow::_custom_formula_text(),
         QStringLiteral("<p>Custom fit formulae and spreadsheet formulae use the same parser rules.")},
        {HelpWindow::_custom_formula_text(),
         QStringLiteral("<b>Spreadsheet formulae must start with an = sign</b>")},
        {HelpWindow::_custom_formula_text(),
         QStringLiteral("A custom fit formula must contain at least one adjustable coefficient")},
        {HelpWindow::_saving_text(),
         QStringLiteral("This is the normal route for preserving a working project.")},
        {HelpWindow::_saving_text(), QStringLiteral("The data editor saves plain text data files.")},
        {HelpWindow::_saving_text(), QStringLiteral("so the open project stays consistent.")},
        {HelpWindow::_saving_text(), QStringLiteral("<b>Save Project As</b>")},
    };
    // The sentence itself serves as the failure message, which names the one that was changed or
    // lost.
    for (const auto& [html, text] : quoted) {
        QVERIFY2(html.contains(text), qPrintable(text));
    }
    // The manual link shows its address without the scheme.
    const QRegularExpression link(
        QStringLiteral("<p>Online Manual: <a href=\"https://([^\"]+)\">([^<]+)</a></p>$"));
    // The pattern ends at the end of the text, so the link must be the last paragraph. The first
    // group takes the address after the scheme and the second the visible text, and the two must
    // be equal.
    const QRegularExpressionMatch m = link.match(HelpWindow::_getting_started_text());
    QVERIFY(m.hasMatch());
    QCOMPARE(m.captured(1), m.captured(2));
}

void DialogsTest::custom_functions_lists() {
    const QString html = HelpWindow::_custom_formula_text();
    // The whole passage is compared as one piece, which fixes the order of the names, the
    // separators and the move from one list to the next. A function added to the parser's tables
    // therefore needs its place here too.
    QVERIFY(html.contains(QStringLiteral(
        "<p><b>Allowed functions in custom fit formulae:</b><br>abs(), arccos(), arccosh(), arcsin(), "
        "arcsinh(), "
        "arctan(), arctanh(), cos(), cosh(), exp(), ln(), log(), log10(), pi, sin(), sinc(), sinh(), sqrt(), "
        "tan(), tanh()</p><p><b>Spreadsheet-only functions:</b><br>rand()</p>"
        "<p><b>Examples:</b> &nbsp;<b>a*x^2+b*x+c</b> &nbsp; | &nbsp;<b>a*exp(-x/b)+c</b> &nbsp; | "
        "&nbsp;<b>a*sin(b*x+c)+d</b></p>")));
    QVERIFY(html.endsWith(QStringLiteral("<b>a*sin(b*x+c)+d</b></p>")));
    // Only the exact lower-case "pi" is treated as a constant and stays bare. Any other name, even
    // "Pi", is shown as a call with parentheses.
    QCOMPARE(HelpWindow::_display_name("pi"), QStringLiteral("pi"));
    QCOMPARE(HelpWindow::_display_name("Pi"), QStringLiteral("Pi()"));
    QCOMPARE(HelpWindow::_display_name("rand"), QStringLiteral("rand()"));
}

void DialogsTest::custom_functions_from_other_tables_data() {
    // "fit" and "sheet" are the two name tables passed in. "allowed" is the text expected for the
    // first, and "only" the text for names that appear in the second but not in the first.
    QTest::addColumn<QStringList>("fit");
    QTest::addColumn<QStringList>("sheet");
    QTest::addColumn<QString>("allowed");
    QTest::addColumn<QString>("only");
    // With equal tables nothing is left for the spreadsheet alone, and the word None takes the
    // place of an empty list.
    QTest::newRow("no spreadsheet-only") << QStringList{QStringLiteral("sin"), QStringLiteral("pi")}
                                         << QStringList{QStringLiteral("sin"), QStringLiteral("pi")}
                                         << QStringLiteral("pi, sin()") << QStringLiteral("None");
    // sin is dropped because the fit table has it too. rand is given twice but listed once, and
    // floor moves ahead of it by sorting.
    QTest::newRow("several, sorted, once") << QStringList{QStringLiteral("sin")}
                                           << QStringList{QStringLiteral("sin"), QStringLiteral("rand"),
                                                          QStringLiteral("floor"), QStringLiteral("rand")}
                                           << QStringLiteral("sin()") << QStringLiteral("floor(), rand()");
    // Sorted by display form: "log()" < "log10()" because '(' < '1'.
    QTest::newRow("display forms sorted")
        << QStringList{QStringLiteral("log10"), QStringLiteral("log"), QStringLiteral("Zeta")}
        << QStringList{QStringLiteral("log10"), QStringLiteral("log"), QStringLiteral("Zeta")}
        << QStringLiteral("Zeta(), log(), log10()") << QStringLiteral("None");
}

void DialogsTest::custom_functions_from_other_tables() {
    QFETCH(QStringList, fit);
    QFETCH(QStringList, sheet);
    QFETCH(QString, allowed);
    QFETCH(QString, only);
    // Owns the characters that the views below point into, so it has to outlive them. The views
    // are made only after the last push_back, because a growing vector moves its strings and would
    // leave earlier views dangling.
    std::vector<std::string> store;
    for (const QString& s : fit + sheet) {
        store.push_back(s.toStdString());
    }
    // The fit names were stored first, so the first fit.size() entries belong to that table and
    // the rest to the sheet.
    std::vector<std::string_view> fit_v(store.begin(), store.begin() + fit.size());
    std::vector<std::string_view> sheet_v(store.begin() + fit.size(), store.end());
    const QString html = HelpWindow::_custom_formula_text(fit_v, sheet_v);
    // The text around each list is part of the comparison, so an extra name at either end of a
    // list would fail.
    QVERIFY(html.contains(QStringLiteral("custom fit formulae:</b><br>") + allowed +
                          QStringLiteral("</p><p><b>Spreadsheet-only functions:</b><br>") + only +
                          QStringLiteral("</p><p><b>Examples:")));
}

void DialogsTest::help_guide_runs_from_the_menu() {
    // These variables are filled from inside the prompter's callback, which holds references to
    // them, so they are declared before it and outlive it.
    QStringList seen_tabs;
    int px_seen = 0;
    bool parented = false;
    // Replaces the program's prompter until the end of the test. A modal dialog would wait for a
    // user, so the callback inspects it and returns a result in its place.
    ScopedPrompter scope(std::make_unique<ScriptedPrompter>(ScriptedPrompter::BoxAnswer{}, [&](QDialog& d) {
        // The cast gives null for another kind of dialog, which then leaves the recorded values
        // untouched.
        auto* h = qobject_cast<HelpWindow*>(&d);
        if (h != nullptr) {
            for (int i = 0; i < h->tabs->count(); ++i) {
                seen_tabs << h->tabs->tabText(i);
            }
            px_seen = h->font().pixelSize();
            parented = h->parentWidget() != nullptr;
        }
        return static_cast<int>(QDialog::Rejected);
    }));
    MainWindow mw;
    QAction* guide = nullptr;
    // The action is looked up by its visible text, so renaming the menu entry breaks this test.
    for (QAction* a : mw.ui->menuEdit->actions()) {
        if (a->text() == QStringLiteral("Pravix Guide")) {
            guide = a;
        }
    }
    QVERIFY(guide != nullptr);
    guide->trigger();
    // The cast holds because the prompter installed above is a ScriptedPrompter.
    auto& scripted = static_cast<ScriptedPrompter&>(scope.get());
    QCOMPARE(scripted.dialogs, QStringList{QStringLiteral("Pravix Guide")});
    // Checked before the second run, which appends its own six titles to the same list.
    QCOMPARE(seen_tabs.size(), 6);
    QCOMPARE(seen_tabs.front(), QStringLiteral("Getting Started"));
    QCOMPARE(px_seen, mw.px);
    QVERIFY(parented);
    // The results box must not contain the placeholder message, which shows that the menu entry
    // opens the real guide.
    QVERIFY(!mw.ui->textEdit_2->toPlainText().contains(QStringLiteral("not built yet")));
    guide->trigger();  // a new window each time
    // The second dialog is recorded as well, so the guide can be opened again after it was closed.
    QCOMPARE(scripted.dialogs.size(), 2);
}

}  // namespace pravix

// Supplies main() with a QApplication, which widgets need. The moc output is included after it
// because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(pravix::DialogsTest)
#include "dialogs_test.moc"
