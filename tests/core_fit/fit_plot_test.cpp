// Curves, residuals, the integral, the resonance sign rule and the
// unweighted comparison curve.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "core/text/errors.hpp"
#include "fit_support.hpp"

namespace pravix::fit {
namespace {

using fit_test::FitRun;
using fit_test::Spec;
using fit_test::worked_example;

// Runs whole fits and checks what is drawn from them: the curve and its grid, the residuals, the
// bands, the definite integral and the unweighted comparison. Most tests compare runs that differ
// in one respect, such as the sign of the start values, the function's name or the comparison
// switch, so that a difference in the results can be traced to it. The comparison is a second fit
// made within the same run, and several tests check that the first fit's results survive it.
const char* const kAmplitude = "a*(w*omega0/2)/sqrt(((x^2-omega0^2)^2)+((w/2)*x)^2)+c";
// Here w enters only through its square, so -0.8 and 0.8 give the same curve whatever a is. In
// kAmplitude it also stands once unsquared beside a, so the two must change sign together: a = -2,
// w = -0.8 and a = 2, w = 0.8 both give a*w = 1.6.
const char* const kPower = "a*((w*omega0/2)^2)/(((x^2-omega0^2)^2)+((w/2)*x)^2)+c";

Spec resonance(const char* name, const char* formula, std::vector<Number> start) {
    Spec s;
    s.function_name = name;
    s.letters = {"a", "w", "omega0", "c"};
    s.coefficients = std::move(start);
    s.models = fit_test::formula_models(formula, s.letters);
    s.x = fit_test::linear_grid(1.0, 5.0, 40);
    // The order follows the letters above: a, w, omega0, c.
    const Array truth{2.0, 0.8, 3.0, 0.1};
    // The model writes its values into a span and cannot enlarge the array, so y gets its full
    // size first.
    s.y = Array(s.x.size());
    s.models.function(s.x, truth, s.y);
    for (std::size_t i = 0; i < s.y.size(); ++i) {
        // The ripple is at most 0.002, small enough for the tests to find the true a and w again
        // within 0.01.
        s.y[i] += 0.002 * std::sin(13.0 * static_cast<double>(i));
    }
    s.show_functional_bounds = true;
    return s;
}

std::array<FitData, 2> functional_band_line() {
    std::array<FitData, 2> lines{};
    // The switch for this band belongs to the line's data and not to the Spec, so callers hand the
    // lines to FitRun separately.
    lines[0].errs_bounds[ERRS_FUNCTIONAL] = true;
    return lines;
}

TEST(FitPlot, AmplitudeResonanceKeepsItsFunctionWhenTheWidthTurnsPositive) {
    // The two runs differ only in the signs of the start values for a and w, which put them on
    // opposite sides of the same curve.
    FitRun negative(resonance("Amplitude Resonance", kAmplitude, {-2.0, -0.8, 3.0, 0.0}),
                    functional_band_line());
    FitRun positive(resonance("Amplitude Resonance", kAmplitude, {2.0, 0.8, 3.0, 0.0}),
                    functional_band_line());
    ASSERT_TRUE(negative.result().fitted && positive.result().fitted);
    // Without the rule the solve ends on the negative side.
    FitRun unnamed(resonance("my resonance", kAmplitude, {-2.0, -0.8, 3.0, 0.0}));
    // The formula and the start values are those of the first run; the name alone differs. This
    // shows that the solver does not leave the negative side by itself, so the positive signs
    // below are the work of the rule.
    ASSERT_LT((*unnamed.fit->_popt)[1], 0.0);
    ASSERT_LT((*unnamed.fit->_popt)[0], 0.0);
    const Array& p = *negative.lines[0].fit_record.fitted_parameters;
    EXPECT_GT(p[0], 0.0);
    EXPECT_GT(p[1], 0.0);
    EXPECT_NEAR(p[0], 2.0, 1e-2);
    EXPECT_NEAR(p[1], 0.8, 1e-2);
    // The drawn curve is the fitted function, the same from either side.
    const Array& fy = *negative.result().fit_y;
    const Array& fy_pos = *positive.result().fit_y;
    ASSERT_EQ(fy.size(), fy_pos.size());
    for (std::size_t i = 0; i < fy.size(); i += 250) {
        EXPECT_NEAR(fy[i], fy_pos[i], 1e-6);
    }
    for (std::size_t i = 0; i < negative.result().resid_y->size(); ++i) {
        EXPECT_NEAR((*negative.result().resid_y)[i], (*positive.result().resid_y)[i], 1e-6);
    }
    // The covariance follows the signs: the bands agree too.
    ASSERT_TRUE(negative.result().bands && positive.result().bands);
    // When a and w change sign, their covariances with omega0 and c must too, while that between a
    // and w stays: cov(-a, c) = -cov(a, c), but cov(-a, -w) = cov(a, w). A band made from positive
    // parameters and an unchanged matrix would have the wrong width.
    const FitBandResult& bn = *negative.result().bands;
    const FitBandResult& bp = *positive.result().bands;
    for (std::size_t i = 0; i < bn.smoothx.size(); i += 250) {
        EXPECT_NEAR((*bn.upper_func)[i], (*bp.upper_func)[i], 1e-5);
    }
    const std::string& html = *negative.result().report_html;
    // The spaces around the equals sign are narrow no-break spaces, so a search with ordinary ones
    // would find nothing.
    const std::string a_line = "<b>a</b>\u202F=\u202F";
    ASSERT_NE(html.find(a_line), std::string::npos);
    // The character right after the equals sign is the first of the printed value; a minus there
    // would mean that the report was written with the signs from before the rule.
    EXPECT_NE(html[html.find(a_line) + a_line.size()], '-');
}

TEST(FitPlot, PowerResonanceWidthTurnsPositive) {
    // Only w starts negative: since it is squared in this formula, a keeps its sign when w turns.
    FitRun run(resonance("Power Resonance", kPower, {2.0, -0.8, 3.0, 0.0}));
    ASSERT_TRUE(run.result().fitted);
    FitRun unnamed(resonance("power", kPower, {2.0, -0.8, 3.0, 0.0}));
    ASSERT_LT((*unnamed.fit->_popt)[1], 0.0);
    const Array& p = *run.lines[0].fit_record.fitted_parameters;
    EXPECT_NEAR(p[0], 2.0, 1e-2);
    EXPECT_NEAR(p[1], 0.8, 1e-2);
    // The report writes omega0 as the Greek letter with a subscript zero.
    EXPECT_NE(run.result().report_html->find("<b>\u03C9\u2080</b>"), std::string::npos);
}

TEST(FitPlot, OtherFormulasNamedResonanceKeepTheirSigns) {
    Spec s = worked_example();
    // Both the name and a coefficient contain the word Resonance, yet the rule must not act, or
    // the intercept of -3 would lose its sign.
    s.function_name = "a*x+Resonance";
    s.letters = {"a", "Resonance"};
    s.models = fit_test::formula_models("a*x+Resonance", s.letters);
    // These are the values of 2x - 3 at x = 1 to 5.
    s.y = {-1, 1, 3, 5, 7};
    FitRun run(s);
    ASSERT_TRUE(run.result().fitted);
    EXPECT_NEAR((*run.lines[0].fit_record.fitted_parameters)[1], -3.0, 1e-9);
    EXPECT_NEAR((*run.result().resid_y)[0], 0.0, 1e-9);
}

TEST(FitPlot, IntegralOverTheFittedRange) {
    Spec s = worked_example();
    s.y = {2, 4, 6, 8, 10};
    s.function_name = "a*x";
    s.letters = {"a"};
    s.coefficients = {std::int64_t{1}};
    s.models = fit_test::formula_models("a*x", s.letters);
    s.scalefit = true;  // the curve's extension is not integrated
    FitRun run(s);
    // The integral of 2x from 1 to 5 is 25 - 1 = 24. Over the curve extended by a tenth of the
    // range at both ends, 0.6 to 5.4, it would be 28.8.
    EXPECT_NEAR(run.fit->def_int(), 24.0, 1e-9);
    EXPECT_NE(run.result().report_html->find("Definite Integral : 2.400e+01"), std::string::npos);

    Spec flat = worked_example();
    flat.x = {2, 2, 2};
    flat.y = {1, 2, 3};
    flat.function_name = "a + 0*x";
    flat.letters = {"a"};
    flat.coefficients = {std::int64_t{1}};
    flat.models = fit_test::formula_models("a + 0*x", flat.letters);
    FitRun same_x(flat);
    // With all x equal the range has no width, and the result is exactly 0 instead of a division
    // by it.
    EXPECT_EQ(same_x.fit->def_int(), 0.0);
}

TEST(FitPlot, NanPartOfTheGridIsDropped) {
    Spec s = worked_example();
    s.x = fit_test::linear_grid(0, 1, 20);
    s.y.clear();
    for (const double xv : s.x) {
        s.y.push_back(3 * xv + 1);
    }
    s.models = fit_test::lambda_models([](double x, std::span<const double> p) {
        // The extended grid runs on past 1, where this model is nan, so it is the right end that
        // has to be dropped while the start at -0.1 remains.
        return x <= 1.0 ? p[0] * x + p[1] : std::numeric_limits<double>::quiet_NaN();
    });
    s.scalefit = true;
    s.compare_enabled = true;
    FitRun run(s);
    ASSERT_TRUE(run.result().fitted);
    const Array& fx = *run.result().fit_x;
    EXPECT_LT(fx.size(), 5000u);
    EXPECT_EQ(fx.size(), run.result().fit_y->size());
    EXPECT_LE(fx.back(), 1.0);
    EXPECT_NEAR(fx.front(), -0.1, 1e-12);
    ASSERT_TRUE(run.result().comparison);
    // The comparison is drawn on the same shortened grid, so the two curves match point by point.
    EXPECT_EQ(run.result().comparison->smoothx, fx);
}

TEST(FitPlot, ComparisonIsTheUnweightedFit) {
    Spec s = worked_example();
    // The errors have to be uneven: with equal ones the weighted and unweighted fits would agree
    // and the comparison would prove nothing.
    s.yerror = Array{0.1, 1.0, 0.1, 1.0, 0.1};
    s.y_weighted = true;
    s.compare_enabled = true;
    FitOptions options;
    options.unwtd_label = "Unweighted fit";
    options.line_width = 2.5;
    FitRun run(s, {}, options);
    ASSERT_TRUE(run.result().fitted);
    ASSERT_TRUE(run.result().comparison);
    const FitComparison& c = *run.result().comparison;
    EXPECT_EQ(c.label, "Unweighted fit");
    EXPECT_EQ(c.linewidth, 2.5);
    EXPECT_EQ(c.smoothx, *run.result().fit_x);

    Spec plain = worked_example();
    FitRun unweighted(plain);
    for (std::size_t i = 0; i < c.compare_y.size(); i += 500) {
        EXPECT_NEAR(c.compare_y[i], (*unweighted.result().fit_y)[i], 1e-9);
    }
    // The primary results are back after the refit.
    s.compare_enabled = false;
    FitRun weighted(s);
    // Exact equality, without a tolerance: the first fit's values must be put back as they were,
    // not solved for again from another start.
    EXPECT_EQ(*run.fit->_popt, *weighted.fit->_popt);
    EXPECT_EQ(*run.fit->_sigma, *weighted.fit->_sigma);
    EXPECT_EQ(*run.result().report_html, *weighted.result().report_html);
    EXPECT_FALSE(run.fit->compare);
}

TEST(FitPlot, FailedComparisonRefitGivesNoCurve) {
    // Count the model calls of a run without the comparison; with it, every
    // later call fails, so only the refit breaks.
    Spec s = worked_example();
    s.yerror = Array{0.1, 1.0, 0.1, 1.0, 0.1};
    s.y_weighted = true;
    const ModelFunction line = s.models.function;
    // The counters are shared because copies of the function object each copy what the lambda
    // holds. With plain values the test would not see calls made through a copy.
    auto calls = std::make_shared<long>(0);
    auto limit = std::make_shared<long>(-1);
    s.models.function = [line, calls, limit](std::span<const double> x, std::span<const double> p,
                                             std::span<double> out) {
        // A limit of -1 means none. The test stands before the count, so with a limit of N the
        // first N calls succeed and the next one throws; N is the number the run without a
        // comparison needed.
        if (*limit >= 0 && *calls >= *limit) {
            throw RuntimeError("model broke");
        }
        ++*calls;
        line(x, p, out);
    };
    FitRun counted(s);
    ASSERT_TRUE(counted.result().fitted);
    *limit = *calls;
    *calls = 0;
    s.compare_enabled = true;
    FitRun run(s);
    EXPECT_TRUE(run.result().fitted);
    EXPECT_FALSE(run.result().comparison);
    // The failure of the refit shows in the status alone: the main fit, its parameters and the
    // line's flag stay.
    EXPECT_EQ(run.result().status_text, "Fitting Error");
    EXPECT_EQ(*run.fit->_popt, *counted.fit->_popt);
    EXPECT_TRUE(run.lines[0].fitted_flag);
}

TEST(FitPlot, ComparisonOfAnOdrFitKeepsTheSumsOfSquares) {
    Spec s = worked_example();
    s.fit_type = FIT_TYPE_ODR;
    s.yerror = Array{0.1, 0.3, 0.1, 0.3, 0.1};
    s.xerror = Array{0.05, 0.05, 0.05, 0.05, 0.05};
    s.y_weighted = true;
    s.xerror_enabled = true;
    FitRun alone(s);
    s.compare_enabled = true;
    FitRun run(s);
    ASSERT_TRUE(run.result().comparison);
    // The refit is a fit too and would leave its own sums of squares on the object, so equality
    // with the run that had no comparison shows that they were restored.
    EXPECT_EQ(run.fit->odr_sse, alone.fit->odr_sse);
    EXPECT_EQ(run.fit->odr_ssdel, alone.fit->odr_ssdel);
    EXPECT_EQ(*run.fit->_popt, *alone.fit->_popt);
}

TEST(FitPlot, ModelNanOnTheWholeGridGivesEmptyCurves) {
    // Finite only at whole numbers, and no grid point is one: the curve,
    // its grid and the comparison are empty, the fit still stands.
    Spec s = worked_example();
    s.scalefit = true;
    s.compare_enabled = true;
    s.models = fit_test::lambda_models([](double x, std::span<const double> p) {
        return x == std::round(x) ? p[0] * x + p[1] : std::numeric_limits<double>::quiet_NaN();
    });
    FitRun run(s);
    ASSERT_TRUE(run.result().fitted) << run.result().status_text.value_or("");
    // The curve is present but empty, which is different from the absent curve of a failed fit.
    EXPECT_TRUE(run.result().fit_x->empty());
    EXPECT_TRUE(run.result().fit_y->empty());
    ASSERT_TRUE(run.result().comparison);
    EXPECT_TRUE(run.result().comparison->smoothx.empty());
    EXPECT_TRUE(run.result().comparison->compare_y.empty());
    // Residuals are taken at the five data points, which are whole numbers, so the model is finite
    // there and none is dropped.
    EXPECT_EQ(run.result().resid_y->size(), 5u);
    // The integral also needs the model between whole numbers; its nan is printed in the report
    // and does not fail the fit.
    EXPECT_NE(run.result().report_html->find("Definite Integral : nan"), std::string::npos);
}

}  // namespace
}  // namespace pravix::fit
