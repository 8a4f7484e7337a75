// Function mode: the curve from typed coefficients, its report, residuals
// and failures.

#include <gtest/gtest.h>

#include <cmath>

#include "fit_support.hpp"

namespace pravix::fit {
namespace {

using fit_test::FitRun;
using fit_test::Spec;

// Describes a run in function mode over three points with y = x + 1, so that expected curve ends
// and residuals can be worked out by hand.
Spec function_line(const std::string& formula, std::vector<std::string> letters, std::vector<Number> coeffs) {
    Spec s;
    s.x = {0, 1, 2};
    s.y = {1, 2, 3};
    s.function_name = formula;
    s.letters = std::move(letters);
    s.coefficients = std::move(coeffs);
    // The member is used because the parameter was moved from two lines earlier and no longer
    // holds the letters.
    s.models = fit_test::formula_models(formula, s.letters);
    s.trial_mode = true;
    return s;
}

// Sets the flag on the chosen line and leaves the other at its defaults. The flag decides whether
// the run gives residuals: true means none.
std::array<FitData, 2> trial_lines(bool trial, std::int64_t fitted = 0) {
    std::array<FitData, 2> lines{};
    lines[static_cast<std::size_t>(fitted)].trial = trial;
    return lines;
}

TEST(FitTrial, ReportAndCurve) {
    FitRun run(function_line("a*x+b", {"a", "b"}, {2.0, -0.5}), trial_lines(true));
    const FitResult& r = run.result();
    ASSERT_TRUE(r.fitted);
    // The equals sign stands between narrow no-break spaces (U+202F), and a floating 2.0 keeps its
    // decimal, so the whole string must match exactly.
    EXPECT_EQ(
        *r.report_html,
        "<b>Function Plot - Fixed Coefficients</b><br><br><b>Function Used:</b><br><br>y = a*x+b<br><br>"
        "Coefficients Used:<br><br><b>a</b>\u202F=\u202F2.0<br><br><b>b</b>\u202F=\u202F-0.5");
    ASSERT_TRUE(r.fit_x && r.fit_y);
    // The curve has its own dense grid of 5000 points, independent of the three data points.
    EXPECT_EQ(r.fit_x->size(), 5000u);
    // The curve ends at the last data point, x = 2, so the value is 2 * 2 - 0.5 = 3.5.
    EXPECT_DOUBLE_EQ(r.fit_y->back(), 2.0 * 2.0 - 0.5);
    EXPECT_FALSE(r.resid_x);
    EXPECT_FALSE(r.resid_y);
    EXPECT_FALSE(r.bands);
    EXPECT_FALSE(r.comparison);
    EXPECT_FALSE(r.status_text);
    const FitData& line = run.lines[0];
    EXPECT_TRUE(line.fitted_flag);
    EXPECT_FALSE(line.fit_record.fitted_parameters);
    EXPECT_FALSE(line.fit_record.absolute_sigma);
    EXPECT_TRUE(line.trial) << "the run never writes the flag";
}

TEST(FitTrial, ResidualsOnlyForALineWithItsOwnData) {
    // With a = 1 and b = 0 the curve is y = x, so the residuals, data minus curve, are 1 - 0, 2 -
    // 1 and 3 - 2.
    FitRun run(function_line("a*x+b", {"a", "b"}, {std::int64_t{1}, std::int64_t{0}}), trial_lines(false));
    ASSERT_TRUE(run.result().resid_y);
    EXPECT_EQ(*run.result().resid_x, (Array{0, 1, 2}));
    EXPECT_EQ(*run.result().resid_y, (Array{1.0, 1.0, 1.0}));
    // Integers print as integers.
    EXPECT_NE(run.result().report_html->find("<b>a</b>\u202F=\u202F1<br><br><b>b</b>\u202F=\u202F0"),
              std::string::npos);
}

TEST(FitTrial, NoLetters) {
    Spec s = function_line("2*x+1", {}, {});
    FitRun run(s, trial_lines(true));
    ASSERT_TRUE(run.result().fitted);
    // The heading is 18 characters long, so this checks that the report ends right after it, with
    // no line break or coefficient following.
    EXPECT_EQ(run.result().report_html->substr(run.result().report_html->size() - 18), "Coefficients Used:");
}

TEST(FitTrial, Failures) {
    struct Case {
        const char* name;
        const char* formula;
        std::vector<std::string> letters;
        std::vector<Number> coeffs;
        const char* status;
    };
    // An integer and a floating zero divisor must both give the division message. A count that
    // doesn't match the letters gives the general function error instead.
    const Case cases[] = {
        {"quotient of coefficients",
         "a/b*x",
         {"a", "b"},
         {std::int64_t{1}, std::int64_t{0}},
         "Division by zero"},
        {"quotient of typed coefficients", "a/b*x", {"a", "b"}, {1.0, 0.0}, "Division by zero"},
        {"too few coefficients",
         "a*x+b",
         {"a", "b"},
         {std::int64_t{1}},
         "Error in function. Please re-select."},
    };
    for (const Case& c : cases) {
        Spec s = function_line(c.formula, c.letters, c.coeffs);
        std::array<FitData, 2> lines = trial_lines(true);
        // Set beforehand so that the false expected below proves the failed run cleared it, rather
        // than that it was never set.
        lines[0].fitted_flag = true;
        FitRun run(s, lines);
        EXPECT_FALSE(run.result().fitted) << c.name;
        EXPECT_EQ(run.result().status_text, c.status) << c.name;
        EXPECT_FALSE(run.result().fit_x);
        EXPECT_FALSE(run.result().report_html);
        EXPECT_FALSE(run.lines[0].fitted_flag);
    }
    // A longer list than the model takes fails the same way.
    Spec longer = function_line("a*x", {"a"}, {std::int64_t{1}});
    // The model was built for one letter, so a second value is one too many.
    longer.coefficients = {std::int64_t{1}, std::int64_t{2}};
    FitRun run(longer, trial_lines(true));
    EXPECT_EQ(run.result().status_text, "Error in function. Please re-select.");
}

// Here the divisor is a coefficient but the dividend is x, so the division is done on
// floating-point points: 0/0 gives NaN at the first and 2/0 infinity at the last. In a/b*x the two
// coefficients are divided before x takes part, and that is reported as a failure.
TEST(FitTrial, DivisionOfXByZeroIsNoFailure) {
    FitRun run(function_line("x/b", {"b"}, {std::int64_t{0}}), trial_lines(true));
    ASSERT_TRUE(run.result().fitted);
    const Array& fy = *run.result().fit_y;
    EXPECT_TRUE(std::isnan(fy.front()));  // 0 / 0
    EXPECT_TRUE(std::isinf(fy.back()));
}

// The formula and values are those of the first failure case above. With the plain model emptied,
// FitRun has none to pass on, a/b is computed in doubles as infinity, and the run counts as
// fitted.
TEST(FitTrial, WithoutAPlainModelTheCoefficientsAreDoubles) {
    Spec s = function_line("a/b*x", {"a", "b"}, {std::int64_t{1}, std::int64_t{0}});
    s.models.plain = {};
    FitRun run(s, trial_lines(true));
    EXPECT_TRUE(run.result().fitted);
}

}  // namespace
}  // namespace pravix::fit
