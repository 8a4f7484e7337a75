// The fit run through the window: the worked example, the range boxes,
// a failing model, Function Mode and the spectral start values.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/text/errors.hpp"
#include "fit_fixture.hpp"

namespace pravix {
namespace {

// Drives the fit window through its own widgets and checks what a run leaves behind: the report
// panes, the range boxes, the residual line with its graph, and the per-line records in dsets. The
// tests share the fixture, where load() puts points on a line and messages() reads the status
// pane. The usual order is to choose a function family, load points, click fitButton and then read
// the panes and dsets[0]. Some tests go past the button: they replace the model, call run_fit
// directly or hand a made-up result to _apply_fit_result.
const Array kX{1, 2, 3, 4, 5};
// The least-squares line through these points has round coefficients. The x deviations from 3 give
// a slope of 19.9 / 10 = 1.99, and the mean y of 6.02 gives an intercept of 6.02 - 1.99 * 3 =
// 0.05.
const Array kY{2.1, 3.9, 6.2, 7.8, 10.1};

// Empty pieces are kept, so blank lines in the pane count as lines and an empty pane gives a list
// of one empty string.
QStringList pane_lines(QTextEdit* pane) {
    return pane->toPlainText().split(QLatin1Char('\n'));
}

// Covers one whole run: the report text, the residual line, the fit record, the rewritten range
// boxes and the unsaved-changes flag. A second run in restoring mode then shows what it must leave
// untouched.
TEST_F(FitWindowTest, StraightLineOnFivePointsShowsTheReport) {
    // The level chosen here sets the width of the coefficient errors in the report. It has to be
    // picked before the run, which reads it.
    ui().predBox->setCurrentIndex(1);  // "95% Confidence"; nothing runs yet
    ui().fnChoose->setCurrentIndex(1);
    ASSERT_EQ(ui().PreChoose->currentText(), QStringLiteral("a*x+b"));
    load(kX, kY);
    // Cleared after loading, so that a true value further down can come from the run alone.
    w().needsave = false;
    ui().fitButton->click();

    // The pane's plain text writes the narrow no-break spaces as blanks.
    const QString eq = QStringLiteral(" = ");
    // The numbers can be checked by hand. The residuals 0.06, -0.13, 0.18, -0.21 and 0.10 have
    // squares that add up to 0.107, the SSE. The integral from 1 to 5 is 1.99 * 12 + 0.05 * 4 =
    // 24.08. The error of a is sqrt(0.107 / 3 / 10) = 0.0597 times 3.182, the 95% Student factor
    // for 5 - 2 = 3 degrees of freedom, which gives 0.190.
    const QStringList expected{
        QStringLiteral("Fitting function:"),
        QStringLiteral("y = a*x+b"),
        QStringLiteral("----------------"),
        QStringLiteral("Coefficients with errors to 95% Confidence:"),
        QStringLiteral("a") + eq + QStringLiteral("1.990e+00 ± 1.901e-01 (1.800e+00 , 2.180e+00)"),
        QStringLiteral("b") + eq + QStringLiteral("5.000e-02 ± 6.304e-01 (-5.804e-01 , 6.804e-01)"),
        QStringLiteral("----------------"),
        QStringLiteral("Initialising parameters : (1, 1)"),
        QStringLiteral("X-range : (1.0000e+00 , 5.0000e+00)"),
        QStringLiteral("Definite Integral : 2.408e+01"),
        QStringLiteral("----------------"),
        QStringLiteral("R-squared (Y) : 0.99731"),
        QStringLiteral("Adjusted R-squared (Y) : 0.99461"),
        QStringLiteral("SSE : 0.10700"),
    };
    // Blank lines are dropped here so that a failure shows a difference in wording or order; the
    // line count below covers the spacing.
    QStringList shown;
    for (const QString& line : pane_lines(ui().textEdit)) {
        if (!line.isEmpty()) {
            shown << line;
        }
    }
    EXPECT_EQ(shown, expected);
    // With 14 lines of text, a total of 27 means 13 blank ones.
    EXPECT_EQ(pane_lines(ui().textEdit).size(), 27);
    EXPECT_TRUE(ui().textEdit_3->toPlainText().isEmpty());
    EXPECT_TRUE(messages().isEmpty());  // no status text for this run

    // The residuals reach the residual line, drawn with point markers.
    ASSERT_EQ(w().residline.y().size(), 5u);
    // These are the exact least-squares values, not the rounded ones of the report, so the
    // residuals can be held to 1e-9.
    const double a = 1.99;
    const double b = 0.05;
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(w().residline.y()[i], kY[i] - (a * kX[i] + b), 1e-9) << i;
    }
    EXPECT_EQ(w().residline.resolved_marker(), plot::MarkerShape::point);
    EXPECT_EQ(w().residline.markersize(), w().resid_marker_size);
    EXPECT_TRUE(w().dsets[0].fitted_flag);
    EXPECT_EQ(w().dsets[0].fit_record.function_name, "a*x+b");
    // The run writes the ends of the fitted range back into the boxes in the report's number
    // format, replacing what they held.
    EXPECT_EQ(ui().xminBox->text(), QStringLiteral("1.0000e+00"));
    EXPECT_EQ(ui().xmaxBox->text(), QStringLiteral("5.0000e+00"));
    EXPECT_TRUE(w().needsave);

    // A run that restores a state leaves the unsaved-changes flag alone.
    w().needsave = false;
    // Set by hand to a known value, so that the last check can tell that the restoring run did not
    // turn it back on.
    w().dsets[0].scalefit = false;
    w().run_fit(true);
    EXPECT_TRUE(w().dsets[0].fitted_flag);
    EXPECT_FALSE(w().needsave);
    EXPECT_FALSE(w().dsets[0].scalefit);
}

// The fit takes the graph's shared copies of the line's arrays: an edit of
// the line in place, its length unchanged, must reach the next run, and a
// run of unchanged points takes the kept outcome.
TEST_F(FitWindowTest, RefitAfterAnEditInPlaceFitsTheNewPoints) {
    // The straight line is linear in its coefficients, so both runs have one exact answer to
    // compare with.
    ui().fnChoose->setCurrentIndex(1);
    ASSERT_EQ(ui().PreChoose->currentText(), QStringLiteral("a*x+b"));
    load(kX, kY);
    ui().fitButton->click();
    ASSERT_TRUE(w().dsets[0].fitted_flag);
    // This has to be a copy: later runs write to the same record, and a reference would follow
    // them.
    const Array first = *w().dsets[0].fit_record.fitted_parameters;
    const QString first_report = ui().textEdit->toPlainText();
    // The shared handle is kept rather than the values, so the next comparison can tell the same
    // array from a new one with equal numbers.
    const plot::SharedArray first_resid = w().residline.shared_y();

    // Unchanged: the kept outcome, its very residual array.
    ui().fitButton->click();
    EXPECT_EQ(*w().dsets[0].fit_record.fitted_parameters, first);
    EXPECT_EQ(w().residline.shared_y(), first_resid);

    // y = 3x - 1 exactly, written into the line's own arrays.
    for (std::size_t i = 0; i < kX.size(); ++i) {
        (*w().dsets[0].y)[i] = 3.0 * kX[i] - 1.0;
    }
    // The points are now y = 2, 5, 8, 11, 14. Nothing but the values has changed, so a run that
    // matched by array or by length would bring back the old outcome.
    ui().fitButton->click();
    const Array& second = *w().dsets[0].fit_record.fitted_parameters;
    ASSERT_EQ(second.size(), 2u);
    EXPECT_NEAR(second[0], 3.0, 1e-9);
    EXPECT_NEAR(second[1], -1.0, 1e-9);
    EXPECT_NE(ui().textEdit->toPlainText(), first_report);
    ASSERT_EQ(w().residline.y().size(), kX.size());
    // The new points lie exactly on the line. Residuals left over from the first run, 0.06 to 0.21
    // in size, would fail here.
    for (const double r : w().residline.y()) {
        EXPECT_NEAR(r, 0.0, 1e-9);
    }
    // The graph's copy of the points follows the edit too.
    EXPECT_EQ(w().line1.y(), *w().dsets[0].y);
}

// Before load() the window is in its nofit state. The click has to end before the run clears the
// status pane, which is why a marker text is placed there first.
TEST_F(FitWindowTest, NothingRunsWhileThereIsNothingToFit) {
    ui().textEdit_2->setText(QStringLiteral("kept"));
    ASSERT_TRUE(w().nofit);
    ui().fitButton->click();
    EXPECT_EQ(messages(), QStringLiteral("kept"));
    EXPECT_FALSE(w().dsets[0].fitted_flag);
}

// A run clears the status pane unless it holds the peak selection report, recognised by its
// opening words. The two halves differ in nothing but the text put there beforehand.
TEST_F(FitWindowTest, PeakPickingReportSurvivesARunOtherTextDoesNot) {
    ui().fnChoose->setCurrentIndex(1);
    load(kX, kY);
    ui().textEdit_2->setText(QStringLiteral("You have selected: 2 peaks"));
    ui().fitButton->click();
    EXPECT_TRUE(messages().contains(QStringLiteral("You have selected:")));
    ui().textEdit_2->setText(QStringLiteral("old news"));
    ui().fitButton->click();
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(FitWindowTest, RangeBeyondTheDataIsResetAndTheFitGoesOn) {
    ui().fnChoose->setCurrentIndex(1);
    load(kX, kY);
    // A box holding letters does not stop the recovery: it reads no box.
    ui().xminBox->setText(QStringLiteral("abc"));
    // The index limits form a half-open range, so for five points the largest valid high end is 5.
    // The value 50 makes the run fall back to 0 and 5 and go on fitting, with a message.
    w().highlim_n = 50;
    ui().fitButton->click();
    EXPECT_TRUE(messages().contains(QStringLiteral("Limits not valid - you may need to reset")));
    EXPECT_EQ(w().lowlim_n, 0);
    EXPECT_EQ(w().highlim_n, 5);
    EXPECT_EQ(ui().xminBox->text(), QStringLiteral("1.0000e+00"));
    EXPECT_EQ(ui().xmaxBox->text(), QStringLiteral("5.0000e+00"));
    EXPECT_TRUE(w().dsets[0].fitted_flag);
    EXPECT_EQ(w().dsets[0].fit_record.high_limit, 5);
}

// Ten points at x = 1 to 10, so the point at index i has x = i + 1 and an expected index can be
// read off a typed limit. The y values follow 2x with a wobble of -0.1, 0 and 0.1 in turn,
// starting 1.9, 4.0, 6.1, so a straight line does not fit them exactly.
class RangeBoxTest : public FitWindowTest {
protected:
    void SetUp() override {
        FitWindowTest::SetUp();
        Array x(10);
        Array y(10);
        for (int i = 0; i < 10; ++i) {
            x[static_cast<std::size_t>(i)] = i + 1.0;
            y[static_cast<std::size_t>(i)] = 2.0 * (i + 1.0) + 0.1 * ((i % 3) - 1);
        }
        ui().fnChoose->setCurrentIndex(1);
        load(x, y);
        w().show();
    }
    // Replaces the text by key strokes, so the box passes through each state a user would produce.
    // Typing "10" over "2" goes through an empty box and "1" before it reaches "10", and the
    // window has to cope with those in-between texts.
    void type(QLineEdit* box, const QString& text) {
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, text);
    }
};

TEST_F(RangeBoxTest, TypedLimitsGiveTheRangeAndMessages) {
    type(ui().xminBox, QStringLiteral("2"));
    type(ui().xmaxBox, QStringLiteral("10"));
    // A typed high limit names the first point left out. The 2 is found at index 1 and the 10 at
    // index 9, so the range 1 to 9 ends with the point x = 9, and that is where the high marker
    // line stands.
    EXPECT_EQ(w().lowlim_n, 1);
    EXPECT_EQ(w().highlim_n, 9);
    EXPECT_TRUE(ui().limck->isChecked());
    EXPECT_EQ(w().lowline.position(), 2.0);
    EXPECT_EQ(w().highline.position(), 9.0);
    EXPECT_EQ(ui().xmaxBox->text(), QStringLiteral("10"));  // left as typed

    // A minus sign on the way to a negative number says nothing.
    ui().textEdit_2->clear();
    type(ui().xminBox, QStringLiteral("-"));
    EXPECT_TRUE(messages().isEmpty());
    // Text that is not a number leaves the last good index in place, here the 1 from the earlier
    // "2".
    EXPECT_EQ(w().lowlim_n, 1);

    type(ui().xminBox, QStringLiteral("abc"));
    EXPECT_EQ(messages(), QStringLiteral("Value not recognised - check input"));
    EXPECT_EQ(w().lowlim_n, 1);

    // Reset Limits is refused while a box holds letters.
    ui().textEdit_2->clear();
    ui().resetButton->click();
    EXPECT_EQ(messages(), QStringLiteral("Value not recognised - check input"));
    EXPECT_EQ(w().highlim_n, 9);

    type(ui().xminBox, QStringLiteral("5"));
    type(ui().xmaxBox, QStringLiteral("5"));
    EXPECT_EQ(messages(), QStringLiteral("Upper and lower limits are equal - check input"));
    // The low box still holds 5, so 4 turns the pair round and gives the other message.
    type(ui().xmaxBox, QStringLiteral("4"));
    EXPECT_EQ(messages(), QStringLiteral("Lower limit is greater than upper limit - check input"));

    // Reset Limits with numbers in both boxes: the whole line, rounded ends.
    ui().resetButton->click();
    // The boxes hold 5 and 4 at this point. An inverted pair is still two numbers, so the reset
    // goes ahead where letters had stopped it.
    EXPECT_EQ(w().lowlim_n, 0);
    EXPECT_EQ(w().highlim_n, 10);
    EXPECT_EQ(ui().xminBox->text(), QStringLiteral("1.0000e+00"));
    EXPECT_EQ(ui().xmaxBox->text(), QStringLiteral("1.0000e+01"));
}

// After a fit the high box holds "1.0000e+01", written by the window to mean the whole line. It
// must not be read like a typed 10, which would end the range at index 9 and drop the last point.
TEST_F(RangeBoxTest, EditingTheLowBoxAfterAFitKeepsTheLastPoint) {
    ui().fitButton->click();
    ASSERT_EQ(ui().xmaxBox->text(), QStringLiteral("1.0000e+01"));
    // A fit follows each edit, so the high box is rewritten every time. If editing the low box
    // shortened the range, the loss would add up over the three passes.
    for (const char* low : {"2", "3", "2"}) {
        type(ui().xminBox, QString::fromLatin1(low));
        EXPECT_EQ(w().highlim_n, 10) << low;
        ui().fitButton->click();
        EXPECT_EQ(w().dsets[0].fit_record.high_limit, 10) << low;
        EXPECT_EQ(ui().xmaxBox->text(), QStringLiteral("1.0000e+01")) << low;
    }
    EXPECT_EQ(w().lowlim_n, 1);
    // A typed high end still ends the range before the point it names.
    type(ui().xmaxBox, QStringLiteral("9"));
    // The 9 stands at index 8, so the last point in the range is x = 8.
    EXPECT_EQ(w().highlim_n, 8);
}

TEST_F(FitWindowTest, AModelThatThrowsLeavesUpdatesOnAndTheResidualsEmpty) {
    ui().fnChoose->setCurrentIndex(1);
    load(kX, kY);
    // Put in after load(), so that the run calls this model in place of the one for a*x+b.
    w().fn = [](std::span<const double>, std::span<const double>, std::span<double>) {
        throw ValueError("model failed");
    };
    ui().fitButton->click();
    // Both switches have to be back to normal although the run was left by an exception; otherwise
    // the window would stop painting or plotting.
    EXPECT_TRUE(w().updatesEnabled());
    EXPECT_FALSE(w().plotoff);
    EXPECT_FALSE(w().dsets[0].fitted_flag);
    EXPECT_FALSE(messages().isEmpty());
    EXPECT_TRUE(w().canvas2->lines().empty());
    EXPECT_EQ(w().canvas2->ylabel(), "Residuals");
    // The window is usable again: a working model fits.
    ASSERT_TRUE(w().get_params(false));
    ui().fitButton->click();
    EXPECT_TRUE(w().dsets[0].fitted_flag);
    EXPECT_EQ(w().canvas2->lines().size(), 1u);
}

TEST_F(FitWindowTest, FunctionModeReportsDivisionByZeroOfCoefficients) {
    load(kX, kY);
    ASSERT_TRUE(ui().trialButton->isEnabled());
    ui().trialButton->click();
    ASSERT_TRUE(ui().trialButton->isChecked());
    EXPECT_EQ(w().c_line, 1);
    EXPECT_TRUE(w().dsets[1].trial);
    EXPECT_EQ(ui().fitButton->text(), QStringLiteral("Plot"));
    EXPECT_EQ(ui().fitOptions->text(), QStringLiteral("Function Coefficients"));

    w().customfn = "a/b*x";
    {
        // The box is ticked with its signals blocked, so none of its handlers run; the model is
        // set up by the explicit get_params call that follows.
        const QSignalBlocker b(ui().customchk);
        ui().customchk->setChecked(true);
    }
    ASSERT_TRUE(w().get_params(false));
    // With a = 1 and b = 0 the formula divides 1 by 0. The run has to end with a message and leave
    // the line marked as not fitted.
    w().dsets[1].coeffs = {std::int64_t{1}, std::int64_t{0}};
    ui().fitButton->click();
    EXPECT_TRUE(messages().contains(QStringLiteral("Division by zero"))) << messages().toStdString();
    EXPECT_FALSE(w().dsets[1].fitted_flag);

    // With b = 2 the function line is drawn on Line 1's x values.
    w().dsets[1].coeffs = {std::int64_t{1}, std::int64_t{2}};
    ui().fitButton->click();
    EXPECT_TRUE(w().dsets[1].fitted_flag);
    EXPECT_FALSE(w().fitline2.x().empty());
    EXPECT_EQ(w().fitline2.label(), "$Function$");
    EXPECT_EQ(w().plot_state.fit_line2.label, "$Function$");
}

// The points cover 0 to 4 pi, which is exactly ten periods of sin(5x). Ten cycles over that span
// give b = 2 pi * 10 / (4 pi) = 5, and the sine cancels out of the mean, leaving d = 3. That is
// why b and d are compared as exact doubles and a within 0.01.
TEST_F(FitWindowTest, PeriodicPresetTakesStartValuesFromTheSpectrum) {
    const std::size_t n = 1000;
    Array x(n);
    Array y(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = 4.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1);
        y[i] = 3.0 + 2.0 * std::sin(5.0 * x[i]);
    }
    ui().fnChoose->setCurrentIndex(2);
    ui().PreChoose->setCurrentIndex(4);  // "a*sin(b*x+c)+d"
    // Setting the index from code does not emit activated, which Qt keeps for a choice by the
    // user, so the signal is sent by hand.
    Q_EMIT ui().PreChoose->activated(4);
    ASSERT_EQ(w().info, "fft");
    load(x, y);
    ui().fitButton->click();
    EXPECT_EQ(w().info, "");
    // The record keeps the start values in coefficients and the outcome in fitted_parameters; this
    // test looks at both.
    const auto& c = w().dsets[0].fit_record.coefficients;
    ASSERT_TRUE(c.has_value());
    ASSERT_EQ(c->size(), 4u);
    EXPECT_NEAR(to_double((*c)[0]), 2.0, 0.01);
    EXPECT_DOUBLE_EQ(to_double((*c)[1]), 5.0);
    EXPECT_DOUBLE_EQ(to_double((*c)[3]), 3.0);
    ASSERT_TRUE(w().dsets[0].fit_record.fitted_parameters.has_value());
    EXPECT_NEAR((*w().dsets[0].fit_record.fitted_parameters)[1], 5.0, 1e-6);
}

// All x values are 2, so there is no span to take a frequency from. The run must still clear the
// mark, and it starts from the coefficients already set.
TEST_F(FitWindowTest, SpectrumIsSkippedForALineWithoutSpan) {
    ui().fnChoose->setCurrentIndex(2);  // "a*sin(b*x+c)", marked for the estimate
    ASSERT_EQ(w().info, "fft");
    load(Array{2.0, 2.0, 2.0, 2.0, 2.0}, Array{1.0, 2.0, 3.0, 2.0, 1.0});
    const auto before = w().dsets[0].coeffs;
    ui().fitButton->click();
    EXPECT_EQ(w().info, "");
    ASSERT_TRUE(w().dsets[0].fit_record.coefficients.has_value());
    EXPECT_EQ(*w().dsets[0].fit_record.coefficients, before);
}

TEST_F(FitWindowTest, BandsAndComparisonGetTheirLines) {
    struct Case {
        double confidence;
        bool prediction, functional;
        const char* pred_label;
        const char* func_label;
    };
    const Case cases[] = {
        {0.95, true, false, "95% Prediction Bound", nullptr},
        {0.68, true, true, "68% Prediction Bound", "68% Functional Bound"},
        {0.9, false, true, nullptr, "90% Functional Bound"},
    };
    // The four band lines are reset before each case, so a line found afterwards was made by that
    // case and not by the one before.
    for (const Case& c : cases) {
        w().pbandl.reset();
        w().pbandu.reset();
        w().fbandl.reset();
        w().fbandu.reset();
        FitResult r;
        r.bands = FitBandResult(Array{0, 1}, Array{0, 0}, Array{1, 1}, Array{0, 0}, Array{1, 1}, c.prediction,
                                c.functional, c.confidence, 2.0);
        w()._apply_fit_result(r, 0);
        EXPECT_EQ(w().pbandl.has_value(), c.prediction);
        EXPECT_EQ(w().fbandl.has_value(), c.functional);
        if (c.prediction) {
            EXPECT_EQ(w().pbandl->label(), c.pred_label);
            // Unlabelled: the graph's automatic label, which no legend lists.
            EXPECT_TRUE(w().pbandu->label().empty() || w().pbandu->label().starts_with("_child"));
            EXPECT_EQ(w().pbandl->linestyle(), "--");
            EXPECT_EQ(w().pbandl->linewidth(), 2.0);
        }
        if (c.functional) {
            EXPECT_EQ(w().fbandl->label(), c.func_label);
        }
    }
    // Only a status text: the pane changes, nothing else.
    ui().textEdit->setText(QStringLiteral("report"));
    // A result that carries nothing but a status text must leave the report pane alone, so a
    // marker is put there first.
    FitResult status;
    status.status_text = "Too few data points for the number of fitting coefficients";
    w()._apply_fit_result(status, 0);
    EXPECT_EQ(messages(), QStringLiteral("Too few data points for the number of fitting coefficients"));
    EXPECT_EQ(ui().textEdit->toPlainText(), QStringLiteral("report"));
    // A Line 2 report goes to the Line 2 pane.
    FitResult two;
    two.report_html = "line two";
    two.fit_x = Array{1, 2};
    two.fit_y = Array{3, 4};
    w()._apply_fit_result(two, 1);
    EXPECT_EQ(ui().textEdit_3->toPlainText(), QStringLiteral("line two"));
    EXPECT_EQ(w().fitline2.y(), (Array{3, 4}));
    EXPECT_EQ(ui().textEdit->toPlainText(), QStringLiteral("report"));
}

}  // namespace
}  // namespace pravix

namespace pravix {
namespace {

// The residual graph takes the automatic range with its margin, as the main
// graph's y axis does, so its first and last markers stay inside the frame.
TEST_F(FitWindowTest, ResidualGraphKeepsTheAutomaticMarginAroundItsPoints) {
    struct Case {
        const char* name;
        Array x;
        int family;
    };
    // In the unsorted case the extremes -3 and 7 are neither the first nor both of the end
    // elements in order, so a range taken from the first and last point would be wrong. Family 6
    // is the spline, run here to cover a model that is not a formula.
    const std::vector<Case> cases{
        {"straight line", kX, 1},
        {"unsorted, across zero", {4.5, -3, 0.25, 2, -1.5, 7}, 1},
        {"smoothing spline", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Array y;
        for (const double x : c.x) {
            // The sine term keeps the points off a straight line, so the residuals of the line
            // fits have a real spread to scale by.
            y.push_back(0.5 * x + 1.0 + 0.3 * std::sin(3.0 * x));
        }
        ui().fnChoose->setCurrentIndex(c.family);
        load(c.x, y);
        w().run_fit(false, false);
        ASSERT_TRUE(w().dsets[0].fitted_flag);
        ASSERT_EQ(w().residline.x().size(), c.x.size());
        // The graph draws this run's residuals, not an earlier copy.
        const std::vector<const plot::LineRecord*> drawn = w().canvas2->lines();
        // The cases share one window, so exactly one line also shows that the previous case's
        // residuals were taken off the graph.
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0]->x(), w().residline.x());
        EXPECT_EQ(drawn[0]->y(), w().residline.y());

        const auto [xlo, xhi] = std::minmax_element(c.x.begin(), c.x.end());
        const auto [x0, x1] = w().canvas2->xlim();
        // Strict comparisons: a limit equal to the outermost x would put half of that marker
        // outside the frame.
        EXPECT_LT(x0, *xlo);
        EXPECT_GT(x1, *xhi);
        const QCPRange x_auto = plot::automatic_range(*xlo, *xhi);
        EXPECT_DOUBLE_EQ(x0, x_auto.lower);
        EXPECT_DOUBLE_EQ(x1, x_auto.upper);

        // The y range is expected from the residuals' own extremes, not from zero or from a range
        // symmetric about it.
        const Array& r = w().residline.y();
        const auto [rlo, rhi] = std::minmax_element(r.begin(), r.end());
        const QCPRange y_auto = plot::automatic_range(*rlo, *rhi);
        EXPECT_DOUBLE_EQ(w().canvas2->ylim().first, y_auto.lower);
        EXPECT_DOUBLE_EQ(w().canvas2->ylim().second, y_auto.upper);
    }
}

}  // namespace
}  // namespace pravix
