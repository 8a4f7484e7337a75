// The spline smoothing window with a recording host, and its launcher on
// the real main window.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextEdit>
#include <QTimer>

#include <cmath>
#include <limits>
#include <random>

#include "../forms/ui_mainwindow.h"
#include "aux_fixture.hpp"
#include "dialogs/spline/spline_window.hpp"
#include "mainwindow/spline_launch.hpp"

namespace pravix {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Takes the main window's place behind SplineHost and keeps what the spline window sends it. Tests
// can then check how often something was called, with which values, and that something was not
// called.
struct RecordingHost : SplineHost {
    void set_coeffs(const std::vector<Number>& c) override { coeff_writes.push_back(c); }
    void timed_text(const QString& text) override { status << text; }
    void show_message(const QString& text) override { messages << text; }
    void show_spline(const SplineShown& s) override {
        // Counts runs that reached the graph. The fields below hold the latest run's values, not a
        // history.
        ++shows;
        smoothx = s.smoothx;
        smoothy = s.smoothy;
        resid_x = s.resid_x;
        resid_y = s.resid_y;
        report = s.report;
    }
    std::int64_t fit_type() const override { return type; }
    void store_record(FitRecord r) override { records.push_back(std::move(r)); }

    std::vector<std::vector<Number>> coeff_writes;
    QStringList status, messages;
    int shows = 0;
    Array smoothx, smoothy, resid_x, resid_y;
    QString report;
    // An arbitrary fit type that is expected to turn up again in the stored record.
    std::int64_t type = 2;
    std::vector<FitRecord> records;
};

// A noisy sine over `n` points, x from 0 to 10.
XYData noisy_sine(std::size_t n) {
    // The fixed seed repeats the same noise on each run. The algorithm behind normal_distribution
    // is left to the library, so exact values may differ between platforms and the checks allow
    // for that.
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 0.1);
    XYData d;
    for (std::size_t i = 0; i < n; ++i) {
        // Dividing by n - 1 puts the last point exactly at 10. It needs n of at least 2, since a
        // single point would give 0 / 0.
        const double x = 10.0 * static_cast<double>(i) / static_cast<double>(n - 1);
        d.x.push_back(x);
        d.y.push_back(std::sin(x) + noise(rng));
    }
    return d;
}

SplineSetup setup_of(XYData range, std::vector<Number> coeffs, std::size_t line_points = 0) {
    SplineSetup s;
    // A line_points of 0 means that the range is the whole line. This has to be read before range
    // is moved from below.
    s.line_points = line_points != 0 ? line_points : range.rows();
    s.lowlim = 3;
    // The limits start at 3 and not 0, so a record that lost them would show. For 40 points they
    // are 3 and 43.
    s.highlim = 3 + static_cast<std::int64_t>(range.rows());
    s.range = std::move(range);
    s.coeffs = std::move(coeffs);
    s.preset_name = QStringLiteral("Cubic");
    s.preset_index = 2;
    s.info = "spline(x)";
    s.letters = {"s"};
    return s;
}

using SplineWindowTest = testing::AuxTest;

// A click on a check box's indicator (a box without text is wider than it).
void click_indicator(QCheckBox* box) {
    // The window is shown first so that the box has its real size and can take a mouse click.
    box->window()->show();
    QStyleOptionButton option;
    option.initFrom(box);
    // Asks the style where the indicator is drawn, because the spot depends on the platform's
    // look.
    const QRect r = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, r.center());
}

TEST_F(SplineWindowTest, StartingFactor) {
    struct Case {
        const char* name;
        std::vector<Number> coeffs;
        int position;
        bool repaired;
    };
    // An unusable factor is replaced by 100, which is position 200. The factor 1e9 would be
    // position 900; the slider stops at 600, but the stored factor is left alone because it is a
    // valid number.
    const Case cases[] = {
        {"150", {150.0}, 218, false},
        {"integer 150", {std::int64_t{150}}, 218, false},
        {"empty", {}, 200, true},
        {"zero", {0.0}, 200, true},
        {"negative", {-1.0}, 200, true},
        {"NaN", {kNaN}, 200, true},
        {"infinite", {kInf}, 200, true},
        {"1e-6", {1e-6}, -600, false},
        {"1e9 clamped, kept", {1e9}, 600, false},
    };
    for (const Case& c : cases) {
        // Both modes repair the factor in the same way, but when opening is true no status text is
        // sent.
        for (const bool opening : {false, true}) {
            RecordingHost host;
            SplineWindow w(setup_of(noisy_sine(50), c.coeffs), host, opening, 9);
            EXPECT_EQ(w.slider->value(), c.position) << c.name;
            EXPECT_EQ(w.val->text(), QString::number(c.position)) << c.name;
            if (c.repaired) {
                // Exactly one write, so the repaired factor reaches the host once and before any
                // fit has run.
                ASSERT_EQ(host.coeff_writes.size(), 1U) << c.name;
                EXPECT_EQ(host.coeff_writes[0], (std::vector<Number>{100.0})) << c.name;
                EXPECT_EQ(
                    host.status,
                    opening ? QStringList{}
                            : QStringList{QStringLiteral("Invalid spline smoothing factor reset to default")})
                    << c.name;
            } else {
                EXPECT_TRUE(host.coeff_writes.empty()) << c.name;
                EXPECT_TRUE(host.status.isEmpty()) << c.name;
            }
        }
    }
}

TEST_F(SplineWindowTest, LargeDataSetGuard) {
    {
        RecordingHost host;
        // The range has 50 points in all three blocks. The guard looks at the whole line's count,
        // and 1000 is the largest that passes without a warning.
        SplineWindow w(setup_of(noisy_sine(50), {150.0}, 1000), host, false, 9);
        EXPECT_TRUE(prompts->boxes.empty());
        EXPECT_TRUE(w.tickbox->isHidden());
        EXPECT_EQ(w.slider->minimum(), -600);
        EXPECT_EQ(w.slider->value(), 218);
    }
    {
        RecordingHost host;
        SplineWindow w(setup_of(noisy_sine(50), {150.0}, 1001), host, false, 9);
        ASSERT_EQ(prompts->boxes.size(), 1U);
        const BoxRecord& box = prompts->boxes.front();
        EXPECT_EQ(box.title, QStringLiteral("Pravix"));
        EXPECT_EQ(box.text, QStringLiteral("Large Data Set"));
        EXPECT_EQ(box.informative, QStringLiteral("This is a large data set. Spline fit may be slow for low "
                                                  "smoothing factors so approach optimum value from above"));
        EXPECT_EQ(box.icon, static_cast<int>(QMessageBox::Warning));
        EXPECT_FALSE(w.tickbox->isHidden());
        // Under the guard the stored 150 is not used: the window starts at 300, a factor of 1000,
        // and the slider ends at 100, a factor of 10. Low factors are the slow ones.
        EXPECT_EQ(w.slider->value(), 300);
        EXPECT_EQ(w.val->text(), QStringLiteral("300"));
        EXPECT_EQ(w.slider->minimum(), 100);

        // The switch lowers and raises the slider's end.
        click_indicator(w.tickbox);
        EXPECT_EQ(w.slider->minimum(), -600);
        // Position 50 can be reached only while the switch has lowered the slider's end.
        w.slider->setValue(50);
        EXPECT_EQ(w.val->text(), QStringLiteral("50"));
        click_indicator(w.tickbox);
        EXPECT_EQ(w.slider->minimum(), 100);
        // Raising the end to 100 pushes the slider up from 50.
        EXPECT_EQ(w.slider->value(), 100);
        EXPECT_EQ(w.val->text(), QStringLiteral("50"));  // moved with its signals blocked
    }
    // The second block's warning is still recorded and would spoil the check for an empty list
    // below.
    prompts->boxes.clear();
    {
        RecordingHost host;
        // The same large line with opening set: no warning, no switch and the full slider range.
        SplineWindow w(setup_of(noisy_sine(50), {150.0}, 1001), host, true, 9);
        EXPECT_TRUE(prompts->boxes.empty());
        EXPECT_TRUE(w.tickbox->isHidden());
        EXPECT_EQ(w.slider->value(), 218);
        EXPECT_EQ(w.slider->minimum(), -600);
    }
}

TEST_F(SplineWindowTest, RunShowsFitResidualsAndRSquared) {
    RecordingHost host;
    const XYData data = noisy_sine(100);
    SplineWindow w(setup_of(data, {150.0}), host, false, 9);
    w.slider->setValue(0);  // factor 1
    w.fit_spline();
    // The factor read from the slider, 10 to the power 0, goes to the host as the new coefficient.
    EXPECT_EQ(host.coeff_writes.back(), (std::vector<Number>{1.0}));
    EXPECT_EQ(w.outval, 1.0);
    ASSERT_EQ(host.shows, 1);
    ASSERT_EQ(host.smoothx.size(), 5000U);
    EXPECT_EQ(host.smoothx.front(), 0.0);
    EXPECT_EQ(host.smoothx.back(), 10.0);
    EXPECT_EQ(host.smoothy.size(), 5000U);
    // Residuals belong to the data points and not to the 5000 grid points, so their x values are
    // the data's own.
    EXPECT_EQ(host.resid_x, data.x);
    double ssr = 0.0;
    for (double r : host.resid_y) {
        ssr += r * r;
    }
    // The smoothing factor is the residual sum of squares the spline may reach, here 1. The noise
    // alone adds up to about 100 * 0.1 * 0.1 = 1, so the fit stays close to the sine and R-squared
    // is above 0.9.
    EXPECT_NEAR(ssr, 1.0, 1e-3);  // the smoothing spline meets s
    EXPECT_TRUE(host.report.startsWith(QStringLiteral(
        "<b>Fitting function:</b><br><br>y = spline(x)<br><br>Interpolation: Cubic<br><br>R-squared : 0.9")))
        << host.report.toStdString();
    EXPECT_TRUE(w.timer->isActive());
    // A run by itself stores no record; that waits until the window closes.
    EXPECT_TRUE(host.records.empty());
}

TEST_F(SplineWindowTest, GridFollowsTheLinesPointCount) {
    const struct {
        std::size_t line_points, grid;
    } cases[] = {{5000, 5000}, {5001, 1200}, {50000, 1200}, {50001, 50000}};
    for (const auto& c : cases) {
        RecordingHost host;
        // The range has 1200 points throughout, so a grid of 1200 shows the range's count being
        // used and not the line's.
        SplineWindow w(setup_of(noisy_sine(1200), {100.0}, c.line_points), host, true, 9);
        w.fit_spline();
        EXPECT_EQ(host.smoothx.size(), c.grid) << c.line_points;
    }
}

TEST_F(SplineWindowTest, RefusedDataSetsCloseWithAMessage) {
    XYData decreasing = noisy_sine(20);
    // Swapping two neighbours gives a single step down in x.
    std::swap(decreasing.x[5], decreasing.x[6]);
    XYData nan_y = noisy_sine(20);
    nan_y.y[3] = kNaN;
    const struct {
        const char* name;
        XYData data;
        const char* message;
    } cases[] = {
        {"decreasing x", decreasing, "X data should increase monotonically for spline fit"},
        {"no points in the range", XYData{}, "Error in data : cannot perform spline"},
        {"too few points", noisy_sine(3), "Error in data : cannot perform spline"},
        {"NaN in y", nan_y, "x and y array must not contain NaNs or infs."},
    };
    for (const auto& c : cases) {
        RecordingHost host;
        // The line count is passed as 20 because the empty range would otherwise make it 0.
        SplineWindow w(setup_of(c.data, {100.0}, 20), host, false, 9);
        w.show();
        // Position 250 is a factor of about 316.2, which differs from the starting 100. The record
        // can then show which of the two was kept.
        w.slider->setValue(250);
        w.fit_spline();
        EXPECT_EQ(host.messages, QStringList{QString::fromUtf8(c.message)}) << c.name;
        EXPECT_EQ(host.shows, 0) << c.name;
        EXPECT_FALSE(w.isVisible()) << c.name;
        EXPECT_FALSE(w.timer->isActive()) << c.name;
        // A refused fit still closes the window and leaves a record, although nothing was shown.
        ASSERT_EQ(host.records.size(), 1U) << c.name;
        // The factor tried last is on the line and in its record.
        EXPECT_EQ(host.records[0].coefficients, (std::vector<Number>{std::pow(10.0, 2.5)})) << c.name;
    }
}

// Ok, Escape and the title bar's close button all stop the timer and store
// the record of the fit the graph shows.
TEST_F(SplineWindowTest, EveryCloseStoresTheRecord) {
    enum class How { ok, escape, title_bar };
    for (const How how : {How::ok, How::escape, How::title_bar}) {
        RecordingHost host;
        SplineWindow w(setup_of(noisy_sine(40), {100.0}), host, false, 9);
        w.show();
        w.slider->setValue(250);
        w.fit_spline();
        // Moves the slider to a factor of 1000 without a run. The graph still shows the fit for
        // position 250, so the record must hold about 316.2.
        w.slider->setValue(300);  // not run yet
        switch (how) {
            case How::ok:
                click(standard(w, QDialogButtonBox::Ok));
                break;
            case How::escape:
                QTest::keyClick(&w, Qt::Key_Escape);
                break;
            case How::title_bar:
                w.close();
                break;
        }
        EXPECT_FALSE(w.isVisible());
        EXPECT_FALSE(w.timer->isActive());
        // Exactly one record: whichever way the window closes, the closing steps must not run
        // twice.
        ASSERT_EQ(host.records.size(), 1U);
        const FitRecord& r = host.records[0];
        EXPECT_EQ(r.function_name, "Cubic");
        EXPECT_EQ(r.custom_function, "");
        EXPECT_EQ(r.letters, (std::vector<std::string>{"s"}));
        // A spline has no fitted parameters to report, only its smoothing factor among the
        // coefficients.
        EXPECT_FALSE(r.fitted_parameters.has_value());
        EXPECT_EQ(r.low_limit, 3);
        EXPECT_EQ(r.high_limit, 43);
        EXPECT_EQ(r.coefficients, (std::vector<Number>{std::pow(10.0, 2.5)}));
        EXPECT_FALSE(r.absolute_sigma);
        EXPECT_EQ(r.fit_type, 2);
    }
}

// A real modal run ends on Escape: the close ends the dialog's own loop.
TEST_F(SplineWindowTest, EscapeEndsAModalRun) {
    RecordingHost host;
    SplineWindow w(setup_of(noisy_sine(40), {100.0}), host, false, 9);
    // The key press has to come from inside exec's event loop, so it is queued beforehand. At 50
    // ms it is due well before the first refit at 700 ms. If the close failed to end the loop,
    // exec would not return.
    QTimer::singleShot(50, &w, [&w] { QTest::keyClick(&w, Qt::Key_Escape); });
    w.exec();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.timer->isActive());
    EXPECT_EQ(host.records.size(), 1U);
}

TEST_F(SplineWindowTest, SlowRunEndsTheLiveRefit) {
    // One value on each side of the limit: 4.99 seconds passes, and 5.0 already counts as too
    // slow.
    for (const double took : {4.99, 5.0}) {
        prompts->boxes.clear();
        RecordingHost host;
        SplineWindow w(setup_of(noisy_sine(40), {100.0}), host, false, 9);
        w.show();
        int calls = 0;
        // The first reading is the start time and later ones are the end time, so the measured
        // duration is set by the test and not by the machine.
        w.set_clock([&] { return calls++ == 0 ? 100.0 : 100.0 + took; });
        w.fit_spline();
        // The result is shown even when the run took too long; only the live refitting ends.
        EXPECT_EQ(host.shows, 1);
        if (took < 5.0) {
            EXPECT_TRUE(w.timer->isActive());
            EXPECT_TRUE(w.isVisible());
            EXPECT_TRUE(prompts->boxes.empty());
            continue;
        }
        ASSERT_EQ(prompts->boxes.size(), 1U);
        EXPECT_EQ(prompts->boxes[0].text, QStringLiteral("Large Data Set"));
        EXPECT_EQ(prompts->boxes[0].informative,
                  QStringLiteral("Smoothing factor too low\nfor this data set\nCalculation timed out"));
        EXPECT_FALSE(w.timer->isActive());
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(host.records.size(), 1U);
    }
}

TEST_F(SplineWindowTest, UnseenRunUsesTheStoredFactorAndCloses) {
    RecordingHost host;
    SplineWindow w(setup_of(noisy_sine(40), {150.0}), host, true, 9);
    // With opening set, the run takes the factor from the setup. Position -300 would be 0.001, so
    // a wrong source would be plain in the record.
    w.slider->setValue(-300);  // not read
    w.fit_spline();
    // The stored factor was used as it stood, so there is nothing to write back.
    EXPECT_TRUE(host.coeff_writes.empty());
    EXPECT_EQ(host.shows, 1);
    ASSERT_EQ(host.records.size(), 1U);
    EXPECT_EQ(host.records[0].coefficients, (std::vector<Number>{150.0}));
    EXPECT_FALSE(w.timer->isActive());
}

TEST_F(SplineWindowTest, TimerRefitsWhileOpen) {
    RecordingHost host;
    SplineWindow w(setup_of(noisy_sine(40), {100.0}), host, false, 9);
    w.show();
    EXPECT_EQ(w.timer->interval(), 700);
    EXPECT_TRUE(w.timer->isActive());
    // Waits for the timer itself to cause a run. The 5 seconds are a generous upper limit for a
    // slow machine, and the wait ends as soon as a fit is shown.
    QTRY_VERIFY_WITH_TIMEOUT(host.shows >= 1, 5000);
    EXPECT_TRUE(w.timer->isActive());
}

// The main window as the host: fit curve, residuals, pane, flag, record.
class SplineLauncherTest : public testing::AuxTest {
protected:
    // Loads 300 points into the data line at this index, 0 or 1, and sets the factor, fit limits
    // and preset choices that the launcher reads.
    MainWindow& prepared(int line) {
        MainWindow& w = window();
        const XYData d = noisy_sine(300);
        w.c_line = line;
        w.dsets[static_cast<std::size_t>(line)].x = d.x;
        w.dsets[static_cast<std::size_t>(line)].y = d.y;
        w.dsets[static_cast<std::size_t>(line)].coeffs = {100.0};
        w.lowlim_n = 10;
        // The lower limit is included and the upper one is not, so 10 and 290 select 280 points.
        w.highlim_n = 290;
        // The list is refilled so that index 3 is known to be Quartic, whatever the window started
        // with.
        w.ui->PreChoose->clear();
        w.ui->PreChoose->addItems({QStringLiteral("Linear"), QStringLiteral("Quadratic"),
                                   QStringLiteral("Cubic"), QStringLiteral("Quartic"),
                                   QStringLiteral("Quintic")});
        w.ui->PreChoose->setCurrentIndex(3);
        w.ui->fitType->setCurrentIndex(1);
        w.info = "spline(x)";
        w.letters = std::vector<std::string>{"s"};
        return w;
    }
};

TEST_F(SplineLauncherTest, UnseenRunWritesTheCurrentLine) {
    // Line 2 first: Line 1's curve and pane stay as they were.
    for (const int line : {1, 0}) {
        MainWindow& w = prepared(line);
        launch_spline_window(w, true, true);  // opening: no dialog
        EXPECT_TRUE(prompts->dialogs.isEmpty());
        const FitData& d = w.dsets[static_cast<std::size_t>(line)];
        EXPECT_TRUE(d.fitted_flag);
        // Index 0 draws on fitline and reports in textEdit; index 1 uses fitline2 and textEdit_3.
        // The residual line serves both.
        const plot::LineRecord& curve = line == 0 ? w.fitline : w.fitline2;
        EXPECT_EQ(curve.x().size(), 5000U);
        EXPECT_EQ(w.residline.x().size(), 280U);
        EXPECT_EQ(w.residline.x().front(), d.x->at(10));
        QTextEdit* pane = line == 0 ? w.ui->textEdit : w.ui->textEdit_3;
        EXPECT_TRUE(pane->toPlainText().contains(QStringLiteral("Interpolation: Quartic")));
        EXPECT_TRUE(pane->toPlainText().contains(QStringLiteral("R-squared : ")));
        EXPECT_EQ(d.fit_record.function_name, "Quartic");
        EXPECT_EQ(d.fit_record.low_limit, 10);
        EXPECT_EQ(d.fit_record.high_limit, 290);
        EXPECT_EQ(d.fit_record.fit_type, 1);
        EXPECT_EQ(d.fit_record.coefficients, (std::vector<Number>{100.0}));
        // Can be checked only in the first pass, because the second one fills these very members.
        if (line == 1) {
            EXPECT_TRUE(w.fitline.x().empty());
            EXPECT_TRUE(w.ui->textEdit->toPlainText().isEmpty());
            EXPECT_FALSE(w.dsets[0].fitted_flag);
        }
    }
}

// Escape in the shown window: the record holds the factor of the fit shown.
TEST_F(SplineLauncherTest, EscapeInTheShownWindowStoresTheShownFit) {
    MainWindow& w = prepared(0);
    dialog_answer = [&](QDialog& d) {
        auto& spline = dynamic_cast<SplineWindow&>(d);
        d.show();
        spline.slider->setValue(100);  // factor 10
        spline.fit_spline();
        // Position 400 would be a factor of 10000. It is not run before Escape, so both the line's
        // coefficient and the record must stay at 10.
        spline.slider->setValue(400);
        QTest::keyClick(&d, Qt::Key_Escape);
        EXPECT_FALSE(spline.timer->isActive());
        return d.result();
    };
    launch_spline_window(w, false, true);
    // Confirms that the callback ran for this dialog; without it the later checks could be looking
    // at another window's result.
    EXPECT_EQ(prompts->dialogs, QStringList{QStringLiteral("Spline Smoothing Factor")});
    EXPECT_EQ(w.dsets[0].coeffs, (std::vector<Number>{10.0}));
    EXPECT_EQ(w.dsets[0].fit_record.coefficients, (std::vector<Number>{10.0}));
    EXPECT_TRUE(w.dsets[0].fitted_flag);
}

// Only points that exist are taken; the record keeps the range as given.
TEST_F(SplineLauncherTest, RangePastTheLineStopsAtItsLastPoint) {
    MainWindow& w = prepared(0);
    w.highlim_n = 400;
    const SplineSetup s = spline_setup(w);
    // Of the asked range 10 to 400, points 10 to 299 exist, which makes 290. The whole line's
    // count stays 300 and goes on deciding the grid.
    EXPECT_EQ(s.range.rows(), 290U);
    EXPECT_EQ(s.line_points, 300U);
    EXPECT_EQ(s.range.x.front(), w.dsets[0].x->at(10));
    EXPECT_EQ(s.range.x.back(), w.dsets[0].x->back());
    launch_spline_window(w, true, false);
    EXPECT_EQ(w.residline.x().size(), 290U);
    EXPECT_EQ(w.dsets[0].fit_record.high_limit, 400);

    // The lower limit is now past the last of the 300 points, so the range is empty and gives the
    // same message as too few points.
    w.lowlim_n = 350;  // nothing left: the data error path
    launch_spline_window(w, true, false);
    EXPECT_EQ(w.ui->textEdit_2->toPlainText(), QStringLiteral("Error in data : cannot perform spline"));
}

TEST_F(SplineLauncherTest, RefusedDataGoesToTheMessagePane) {
    MainWindow& w = prepared(0);
    (*w.dsets[0].x)[100] = 100.0;  // x decreases after it
    // Point 100 lies inside the limits 10 to 290, and its new x of 100 is far above the following
    // values, which end at 10.
    launch_spline_window(w, false, false);
    EXPECT_EQ(w.ui->textEdit_2->toPlainText(),
              QStringLiteral("X data should increase monotonically for spline fit"));
    EXPECT_FALSE(w.dsets[0].fitted_flag);
    // The record is stored although the fit was refused, so fitted_flag is what tells whether a
    // curve exists.
    EXPECT_EQ(w.dsets[0].fit_record.function_name, "Quartic");
}

}  // namespace
}  // namespace pravix
