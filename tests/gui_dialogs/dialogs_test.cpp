// The residual histogram window, its wiring into the main window, and the
// help guide's window and pages.

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "../forms/ui_mainwindow.h"
#include "app/prompter.hpp"
#include "app/settings.hpp"
#include "dialogs/hist_bins.hpp"
#include "dialogs/qvhistwin.hpp"
#include "mainwindow/mainwindow.hpp"
#include "plot/graph_canvas.hpp"
#include "plot/plottables.hpp"

namespace pravix {
namespace {

std::vector<const plot::BarsPlottable*> bars_of(plot::GraphCanvas* canvas) {
    std::vector<const plot::BarsPlottable*> out;
    for (int i = 0; i < canvas->plottableCount(); ++i) {
        if (const auto* b = qobject_cast<const plot::BarsPlottable*>(canvas->plottable(i))) {
            out.push_back(b);
        }
    }
    return out;
}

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

class DialogsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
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

private:
    QTemporaryDir dir_;
};

// ---- binning ----------------------------------------------------------------

void DialogsTest::sturges_bins_data() {
    QTest::addColumn<std::vector<double>>("values");
    QTest::addColumn<std::vector<double>>("edges");
    QTest::addColumn<std::vector<std::size_t>>("counts");
    QTest::newRow("single value") << std::vector<double>{2.0} << std::vector<double>{1.5, 2.5}
                                  << std::vector<std::size_t>{1};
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
    QTest::newRow("huge span") << std::vector<double>{-1e308, 1e308}
                               << std::vector<double>{-1e308, 0.0, 1e308} << std::vector<std::size_t>{1, 1};
}

void DialogsTest::sturges_bins() {
    QFETCH(std::vector<double>, values);
    QFETCH(std::vector<double>, edges);
    QFETCH(std::vector<std::size_t>, counts);
    const dialogs::HistBins bins = dialogs::sturges_histogram(values);
    QCOMPARE(bins.edges.size(), edges.size());
    for (std::size_t i = 0; i < edges.size(); ++i) {
        QVERIFY2(std::fabs(bins.edges[i] - edges[i]) <= 1e-12 * std::max(1.0, std::fabs(edges[i])),
                 qPrintable(QString::number(i)));
    }
    QCOMPARE(bins.counts, counts);
}

// ---- the window -------------------------------------------------------------

void DialogsTest::histogram_of_known_residuals_data() {
    QTest::addColumn<std::vector<double>>("ydata");
    QTest::addColumn<int>("nbars");
    QTest::addColumn<double>("xmax");
    QTest::addColumn<double>("ytop");
    QTest::addColumn<std::vector<double>>("heights");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("single") << std::vector<double>{0.25} << 1 << 0.25 << 1.2 << std::vector<double>{1};
    QTest::newRow("all zero") << std::vector<double>{0, 0, 0, 0} << 1 << 1.0 << 4.4 << std::vector<double>{4};
    QTest::newRow("only negative") << std::vector<double>{-3, -2, -2, -1} << 3 << 3.0 << 2.4
                                   << std::vector<double>{1, 2, 1};
    QTest::newRow("tiny") << std::vector<double>{1e-13, -1e-13} << 2 << 1.0 << 1.2
                          << std::vector<double>{1, 1};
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

    QWidget parent;
    HistWindow w(&parent, 10);
    w.plot_hist(ydata, 10);
    QVERIFY(!w.isVisible());  // redrawn, not shown

    const auto bars = bars_of(w.canvas);
    QCOMPARE(static_cast<int>(bars.size()), 1);
    const plot::BarRecord& rec = bars.front()->record();
    QCOMPARE(static_cast<int>(rec.height.size()), nbars);
    for (std::size_t i = 0; i < heights.size(); ++i) {
        QCOMPARE(rec.height[i], heights[i]);
    }
    QCOMPARE(rec.edgecolor.text(), std::string("black"));
    QCOMPARE(w.canvas->xlim().first, -xmax);
    QCOMPARE(w.canvas->xlim().second, xmax);
    QVERIFY(std::fabs(w.canvas->ylim().first) < 1e-12);
    QVERIFY(std::fabs(w.canvas->ylim().second - ytop) < 1e-9);
    QVERIFY(w.canvas->ticker().power_high() == 4);  // y keeps the default formatter
    QCOMPARE(w.canvas->xticker().power_low(), -3);
    QCOMPARE(w.canvas->xticker().power_high(), 3);
    // Integer ticks on the count axis only.
    QVector<double> ticks;
    w.canvas->ticker().generate(QCPRange(0, ytop), QLocale::c(), QLatin1Char('g'), 6, ticks, nullptr,
                                nullptr);
    for (const double t : ticks) {
        QCOMPARE(t, std::round(t));
    }
    QCOMPARE(vertical_lines(w.canvas), 1);
    QCOMPARE(w.canvas->xlabel(), std::string("$Deviation$"));
    QCOMPARE(w.canvas->ylabel(), std::string("$Frequency$"));
    QCOMPARE(w.close_button->font().pixelSize(), 10);
    QCOMPARE(w.close_button->font().family(), QStringLiteral("Tahoma"));
}

void DialogsTest::empty_histogram_keeps_labels_and_zero_line_data() {
    QTest::addColumn<std::vector<double>>("ydata");
    QTest::newRow("empty") << std::vector<double>{};
    QTest::newRow("only non-finite") << std::vector<double>{std::numeric_limits<double>::quiet_NaN(),
                                                            std::numeric_limits<double>::infinity()};
}

void DialogsTest::empty_histogram_keeps_labels_and_zero_line() {
    QFETCH(std::vector<double>, ydata);
    QWidget parent;
    HistWindow w(&parent, 9);
    w.plot_hist({1.0, 2.0, 3.0}, 9);  // an earlier drawing with limits
    w.plot_hist(ydata, 12);
    QVERIFY(bars_of(w.canvas).empty());
    QVERIFY(w.bins().counts.empty());
    QCOMPARE(vertical_lines(w.canvas), 1);
    QCOMPARE(w.canvas->xlabel(), std::string("$Deviation$"));
    QCOMPARE(w.canvas->ylabel(), std::string("$Frequency$"));
    // Cleared axes: the default limits, no integer ticks.
    QCOMPARE(w.canvas->xlim(), std::make_pair(0.0, 1.0));
    QCOMPARE(w.canvas->ylim(), std::make_pair(0.0, 1.0));
    QVector<double> ticks;
    w.canvas->ticker().generate(QCPRange(0, 1), QLocale::c(), QLatin1Char('g'), 6, ticks, nullptr, nullptr);
    bool fractional = false;
    for (const double t : ticks) {
        fractional = fractional || t != std::round(t);
    }
    QVERIFY(fractional);
    QCOMPARE(w.close_button->font().pixelSize(), 12);
}

void DialogsTest::redraw_replaces_the_previous_drawing() {
    QWidget parent;
    HistWindow w(&parent, 9);
    w.plot_hist({-1.0, 0.0, 1.0}, 9);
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
    QSignalSpy closed(&w, &HistWindow::dialogClosed);
    w.show();
    QVERIFY(w.isVisible());
    w.close_button->click();
    QVERIFY(!w.isVisible());
    QCOMPARE(w.result(), static_cast<int>(QDialog::Rejected));
    w.show();
    QTest::keyClick(&w, Qt::Key_Escape);
    QVERIFY(!w.isVisible());
    QCOMPARE(closed.count(), 0);
}

void DialogsTest::close_request_signals_then_hides() {
    QWidget parent;
    auto* w = new HistWindow(&parent, 9);
    QPointer<HistWindow> alive(w);
    QSignalSpy closed(w, &HistWindow::dialogClosed);
    w->show();
    QVERIFY(w->close());
    QCOMPARE(closed.count(), 1);
    QVERIFY(!w->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!alive.isNull());
    w->show();
    QVERIFY(w->isVisible());
}

void DialogsTest::main_window_creates_and_toggles_histogram() {
    MainWindow mw;
    HistWindow* h = mw.hist_form;
    QVERIFY(h != nullptr);
    QCOMPARE(h->parentWidget(), static_cast<QWidget*>(&mw));
    QCOMPARE(h->minimumWidth(), 25 * mw.px);
    QCOMPARE(h->minimumHeight(), 20 * mw.px);
    QPushButton* button = mw.ui->histButton;

    // No residual markers: the button springs back, the window stays hidden.
    button->setChecked(true);
    QVERIFY(!button->isChecked());
    QCOMPARE(button->text(), QStringLiteral("Show Histogram"));
    QVERIFY(!h->isVisible());

    // Residuals drawn with markers: the button shows and hides the window.
    mw.residline.set_data(Array{0.0, 1.0, 2.0, 3.0}, Array{-1.0, 0.0, 0.0, 1.0});
    mw.residline.set_marker(std::string("o"));
    const QRect before = h->geometry();
    button->setChecked(true);
    QVERIFY(h->isVisible());
    QCOMPARE(button->text(), QStringLiteral("Hide Histogram"));
    QCOMPARE(h->geometry(), before);
    const auto bars = bars_of(h->canvas);
    QCOMPARE(static_cast<int>(bars.size()), 1);
    QCOMPARE(bars.front()->record().height, (Array{1.0, 2.0, 1.0}));
    button->setChecked(false);
    QVERIFY(!h->isVisible());
    QCOMPARE(button->text(), QStringLiteral("Show Histogram"));

    // Closing the window from its title bar unchecks the button.
    button->setChecked(true);
    QVERIFY(h->isVisible());
    QVERIFY(h->close());
    QVERIFY(!button->isChecked());
    QCOMPARE(button->text(), QStringLiteral("Show Histogram"));
    QVERIFY(!h->isVisible());
    QCOMPARE(mw.hist_form, h);  // kept, not rebuilt
}

}  // namespace pravix

QTEST_MAIN(pravix::DialogsTest)
#include "dialogs_test.moc"
