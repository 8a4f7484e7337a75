/*
 * Exercises the steps around a fit that need no window: estimating start values from a line,
 * turning typed or dragged limits into point indices, reading counts and ratios out of function
 * names, and gathering a request from two lines. Index ranges are half-open, with the low index in
 * and the high index out, except that finite_ends returns its last index as included. Absent
 * results come back as empty optionals, while a request that cannot be built throws ValueError.
 * The request tests also fix who owns the point arrays, by comparing addresses as well as values.
 */
#include "core/workflow/fit_workflow.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "core/text/errors.hpp"

namespace pravix::workflow {
namespace {

// Evenly spaced points with both ends included; n must be at least 2, since n = 1 divides zero by
// zero. ramp(1.0, 10.0, 10) gives exactly 1, 2, ..., 10, which lets the range tests put a limit
// right on a point.
Array ramp(double first, double last, std::size_t n) {
    Array x(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = first + (last - first) * static_cast<double>(i) / static_cast<double>(n - 1);
    }
    return x;
}

// The estimate holds amplitude, angular frequency and offset, in that order. The span is 4 pi, so
// ten periods give 2 pi * 10 / (4 pi) = 5.
TEST(FftEstimate, SineWithOffsetGivesAmplitudeFrequencyAndOffset) {
    // y = 3 + 2 sin 5x over ten periods, both ends included.
    const Array x = ramp(0.0, 2.0 * std::numbers::pi * 10.0 / 5.0, 1000);
    Array y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        y[i] = 3.0 + 2.0 * std::sin(5.0 * x[i]);
    }
    const auto e = fft_estimate(x, y);
    ASSERT_TRUE(e.has_value());
    // With both ends included, the samples cover ten periods plus one step, so the sine does not
    // fall exactly on one bin. A little of the amplitude leaks away, hence 1.999 with a tolerance
    // instead of 2.
    EXPECT_NEAR((*e)[0], 1.999, 0.0015);
    EXPECT_DOUBLE_EQ((*e)[1], 5.0);
    EXPECT_DOUBLE_EQ((*e)[2], 3.0);
}

TEST(FftEstimate, ConstantAndRampAndUnusableLines) {
    const Array x = ramp(0.0, 4.0, 9);
    const auto flat = fft_estimate(x, Array(9, 2.5));
    ASSERT_TRUE(flat.has_value());
    // A constant line still gives an estimate, with zero amplitude and its level as the offset.
    // The frequency means nothing here and is left unchecked.
    EXPECT_EQ((*flat)[0], 0.0);
    EXPECT_EQ((*flat)[2], 2.5);

    // A ramp's strongest non-zero bins are 1 and n-1: omega = 2 pi / span.
    Array index(9);
    for (std::size_t i = 0; i < index.size(); ++i) {
        index[i] = static_cast<double>(i);
    }
    const auto r = fft_estimate(x, index);
    ASSERT_TRUE(r.has_value());
    // The frequency is rounded to four decimals: 2 pi / 4 = 1.570796... becomes 1.5708.
    EXPECT_DOUBLE_EQ((*r)[1], std::round(2.0 * std::numbers::pi / 4.0 * 1e4) / 1e4);

    // Fewer than two points or no x span: no estimate.
    EXPECT_FALSE(fft_estimate(Array{1.0}, Array{2.0}).has_value());
    EXPECT_FALSE(fft_estimate(Array{}, Array{}).has_value());
    // Three equal x values have no span, and the span is what the frequency is divided by.
    EXPECT_FALSE(fft_estimate(Array{3.0, 3.0, 3.0}, Array{1.0, 2.0, 1.0}).has_value());
}

// The first two values take amplitude and frequency, and the third is kept. A fourth takes the
// offset only when its letter is d, so a model with k in that place keeps its own start value.
TEST(FftEstimate, PutIntoStartValuesByLetters) {
    // None of these equals the start value 1, so a slot that was wrongly kept or overwritten shows
    // up in the comparison.
    const std::array<double, 3> e{2.0, 5.0, 3.0};
    struct Case {
        const char* name;
        std::vector<Number> start;
        std::vector<std::string> letters;
        std::vector<Number> expected;
        bool changed;
    };
    const std::int64_t one = 1;
    const Case cases[] = {
        {"a b c", {one, one, one}, {"a", "b", "c"}, {2.0, 5.0, one}, true},
        {"a b c d takes the offset", {one, one, one, one}, {"a", "b", "c", "d"}, {2.0, 5.0, one, 3.0}, true},
        {"a b c k keeps the damping", {one, one, one, one}, {"a", "b", "c", "k"}, {2.0, 5.0, one, one}, true},
        {"two values stay", {one, one}, {"a", "b"}, {one, one}, false},
    };
    for (const Case& c : cases) {
        // The estimate is written into the vector in place, so each case works on a copy. With
        // only two values nothing is written and the call returns false.
        std::vector<Number> v = c.start;
        EXPECT_EQ(apply_fft_estimate(v, c.letters, e), c.changed) << c.name;
        EXPECT_EQ(v, c.expected) << c.name;
    }
}

// Lines starting below zero follow their own rule for the low limit: on -5 to 5, the limit 2
// leaves out the point 2 (index 7) and gives 8, but the limit -2 keeps the point -2 at index 3. A
// limit that would leave no points falls back to the end of the line: low 100 gives 0, and high at
// the first point gives 10.
TEST(FitRange, IndicesFromBoxValues) {
    const Array one_to_ten = ramp(1.0, 10.0, 10);
    const Array minus_five = ramp(-5.0, 5.0, 11);
    struct Case {
        const char* name;
        // A reference, so the arrays must outlive the table; both are locals declared before it.
        const Array& x;
        double low, high;
        std::int64_t lowlim, highlim;
    };
    const Case cases[] = {
        {"the low point is in, the high point out", one_to_ten, 2.0, 10.0, 1, 9},
        {"negative start: 2 is out", minus_five, 2.0, 5.0, 8, 10},
        {"negative start: -2 is in", minus_five, -2.0, 5.0, 3, 10},
        {"low below all points", one_to_ten, -100.0, 5.0, 0, 4},
        {"low above all points", one_to_ten, 100.0, 200.0, 0, 10},
        {"high at the first point", one_to_ten, 0.0, 1.0, 0, 10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(low_index(c.x, c.low), c.lowlim) << c.name;
        EXPECT_EQ(high_index(c.x, c.high), c.highlim) << c.name;
    }
    // Descending x always gives the whole line.
    const Array down{5.0, 4.0, 3.0, 2.0, 1.0};
    EXPECT_EQ(low_index(down, 2.5), 0);
    EXPECT_EQ(high_index(down, 3.5), 5);
}

// Dragging the low limit resets the range once it reaches the second-to-last point in it, and
// dragging the high limit once it comes down to the second point. For 1 to 10 these are 9 and 2,
// so low 9.0 resets and 8.5 does not.
TEST(FitRange, DraggedLineResetsWithoutReadingOutsideTheLine) {
    const Array x = ramp(1.0, 10.0, 10);
    struct Case {
        const char* name;
        double low, high;
        std::int64_t lowlim, highlim;
        bool movinglow, movinghigh, reset;
    };
    // The index cases go wrong without a bounds check. A range ending at 1 has its second-to-last
    // index at -1, which counts as the last point, 10. Ends at 50 and starts at 9 or 40 point past
    // the line and give no reset. The final row has both limits in reset position, but without a
    // drag flag nothing happens.
    const Case cases[] = {
        {"low onto the second-to-last point", 9.0, 10.0, 0, 10, true, false, true},
        {"low short of it", 8.5, 10.0, 0, 10, true, false, false},
        {"high onto the second point", 1.0, 2.0, 0, 10, false, true, true},
        {"one-point range reads the last point", 10.0, 10.0, 0, 1, true, false, true},
        {"range end past the line", 9.5, 10.0, 0, 50, true, false, false},
        {"range start at the last point", 1.0, 1.0, 9, 10, false, true, false},
        {"range start past the line", 1.0, 1.0, 40, 50, false, true, false},
        {"no drag flags", 9.0, 2.0, 0, 10, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(drag_resets_range(x, c.low, c.high, c.lowlim, c.highlim, c.movinglow, c.movinghigh),
                  c.reset)
            << c.name;
    }
}

// The search runs inward from both ends of the half-open range. For {1, nan, 3, 4} and the range 1
// to 3, only indices 1 and 2 are looked at, so the answer is {2, 2}. Limits outside the line are
// cut back to it, as with -2 and 9.
TEST(FitRange, FiniteEndsOfARange) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    using Ends = std::optional<std::pair<std::int64_t, std::int64_t>>;
    struct Case {
        const char* name;
        OptArray x;
        std::int64_t low, high;
        Ends want;
    };
    const Case cases[] = {
        {"all finite", Array{1, 2, 3}, 0, 3, Ends{{0, 2}}},
        {"non-finite at both ends", Array{-inf, 1, 2, inf, nan}, 0, 5, Ends{{1, 2}}},
        {"inside the range only", Array{1, nan, 3, 4}, 1, 3, Ends{{2, 2}}},
        {"range past the line", Array{1, 2, nan}, -2, 9, Ends{{0, 1}}},
        {"nothing finite", Array{nan, inf}, 0, 2, std::nullopt},
        {"empty range", Array{1, 2}, 1, 1, std::nullopt},
        {"no line", std::nullopt, 0, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(finite_ends(c.x, c.low, c.high), c.want) << c.name;
    }
}

TEST(FitRange, BoxTextsAndPartialEntries) {
    EXPECT_EQ(limit_text(12.5), "1.2500e+01");
    EXPECT_EQ(limit_text(0.0), "0.0000e+00");
    EXPECT_EQ(limit_value(" 2.5 "), 2.5);
    EXPECT_FALSE(limit_value("abc").has_value());
    // These are what a box holds while a number is still being typed. They have no value yet but
    // differ from "abc", which no further typing can turn into a number.
    for (const char* partial : {"", ".", "-", "-."}) {
        EXPECT_TRUE(is_partial_number(partial)) << partial;
        EXPECT_FALSE(limit_value(partial).has_value()) << partial;
    }
    EXPECT_FALSE(is_partial_number("abc"));
    // An index equal to the size is already outside, and -1 does not count from the end as it does
    // for a one-point range in drag_resets_range.
    EXPECT_FALSE(point_at(Array{1.0, 2.0}, 2).has_value());
    EXPECT_FALSE(point_at(Array{1.0, 2.0}, -1).has_value());
    EXPECT_FALSE(point_at(std::nullopt, 0).has_value());
    EXPECT_EQ(point_at(Array{1.0, 2.0}, 1), 2.0);
}

// The count is read from the n= prefix and the ratio from the closing parentheses. Missing or
// unreadable parts give an empty result instead of a default.
TEST(FunctionNames, CompleteNamesCountsAndRatios) {
    EXPECT_EQ(complete_function_name(4, "Polynomial"), "n=4 Polynomial");
    EXPECT_EQ(complete_function_name(2, "Voigt", 0.3), "n=2 Voigt (0.3)");
    EXPECT_EQ(count_from_name("n=3 Gaussian"), 3);
    EXPECT_FALSE(count_from_name("Gaussian").has_value());
    EXPECT_FALSE(count_from_name("n=x Gaussian").has_value());

    struct Case {
        const char* name;
        std::optional<double> ratio;
    };
    // A ratio must lie above 0, and 1.5 is too large. The nan row matters because that text can be
    // read as a number, yet no range contains it.
    const Case cases[] = {
        {"n=2 Voigt (0.3)", 0.3},          {"n=2 Voigt (0.9)", 0.9},
        {"n=2 Voigt", std::nullopt},       {"n=2 Voigt (1.5)", std::nullopt},
        {"n=2 Voigt (0)", std::nullopt},   {"n=2 Voigt (-0.2)", std::nullopt},
        {"n=2 Voigt (abc)", std::nullopt}, {"n=2 Voigt (nan)", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(voigt_ratio_from_name(c.name), c.ratio) << c.name;
    }
}

// The count in the name is believed only if the fitted values bear it out: n=3 Gaussian passes
// with ten values, which matches 3 * 3 + 1, and fails with nine or none. Ten values under a
// Polynomial name give no peak count either, so the family is checked as well.
TEST(FunctionNames, PeakCountNeedsEveryFittedValue) {
    FitRecord r;
    r.function_name = "n=3 Gaussian";
    r.fitted_parameters = Array(10, 1.0);
    EXPECT_EQ(fitted_peak_count(r), 3);
    r.fitted_parameters = Array(9, 1.0);
    EXPECT_FALSE(fitted_peak_count(r).has_value());
    r.fitted_parameters.reset();
    EXPECT_FALSE(fitted_peak_count(r).has_value());
    r.function_name = "n=3 Polynomial";
    r.fitted_parameters = Array(10, 1.0);
    EXPECT_FALSE(fitted_peak_count(r).has_value());
}

// The fit is asked for on the second line (index 1), which has no points of its own. Points and
// margins must therefore come from the first line, while coefficients and error settings stay with
// the second.
TEST(FitRequestInputs, FunctionModeTakesLineOnePointsAndMargins) {
    std::array<FitData, 2> lines{};
    lines[0].x = Array{1.0, 2.0, 3.0};
    lines[0].y = Array{2.0, 4.0, 6.0};
    lines[0].left_margin = 4.0;
    lines[0].right_margin = 5.0;
    lines[1].coeffs = {std::int64_t{2}, 0.5};
    // This flag belongs to the fitted line and comes back as xerror_enabled in the request.
    lines[1].errs_bounds[ERRS_X_WEIGHTS] = true;
    ModelChoice model{"a*x+b", {}, {}, {"a", "b"}, ""};
    FitPanelState panel;
    panel.trial_mode = true;
    panel.prediction_text = "68% Confidence";
    const FitRequest r = build_fit_request(lines, 1, model, panel, 0, 3);
    EXPECT_EQ(*r.xydata.x, *lines[0].x);
    EXPECT_EQ(*r.xydata.y, *lines[0].y);
    EXPECT_EQ(r.left_margin, 4.0);
    EXPECT_EQ(r.right_margin, 5.0);
    EXPECT_EQ(r.line_index, 1);
    EXPECT_EQ(r.coefficients, lines[1].coeffs);
    EXPECT_TRUE(r.trial_mode);
    EXPECT_TRUE(r.xerror_enabled);
    EXPECT_EQ(r.prediction_text, "68% Confidence");

    // Outside Function Mode an empty Line 2 has nothing to fit.
    panel.trial_mode = false;
    // Same inputs with the mode off: the second line now has to supply its own points, and it has
    // none.
    EXPECT_THROW(build_fit_request(lines, 1, model, panel, 0, 3), ValueError);
}

// The request holds the lines' arrays in common, never a view of the lines
// themselves: whatever happens to the lines once it is made, it keeps the
// points it was made of.
TEST(FitRequestInputs, SharedPointsAreHeldAndOutliveTheirSources) {
    std::array<FitData, 2> lines{};
    lines[0].x = Array{1.0, 2.0, 3.0};
    lines[0].y = Array{2.0, 4.0, 6.0};
    lines[0].yweights = Array{0.1, 0.2, 0.3};
    std::array<SharedLinePoints, 2> shared{};
    // The members are filled by position: x, y, y weights, x weights. The order has to match the
    // struct, since swapped arrays of the same type would still compile.
    shared[0] = {*lines[0].x, *lines[0].y, *lines[0].yweights, std::nullopt};
    // A second owner of the shared x array, whose address the request's x is compared with.
    const std::shared_ptr<const Array> x_held = shared[0].x.shared();
    ModelChoice model{"a*x+b", {}, {}, {"a", "b"}, ""};
    const FitPanelState panel;

    const FitRequest from_shared = build_fit_request(lines, shared, 0, model, panel, 0, 3);
    // The overload without shared points is built alongside, so both ways of making a request go
    // through the same edits below.
    const FitRequest copied = build_fit_request(lines, 0, model, panel, 0, 3);
    // The very arrays, not copies of them.
    EXPECT_EQ(from_shared.xydata.x.get(), x_held.get());
    EXPECT_EQ(from_shared.yerror.get(), shared[0].yweights.get());
    EXPECT_FALSE(from_shared.xerror.has_value());
    EXPECT_NE(copied.xydata.x.get(), &*lines[0].x);

    // The line's points edited, dropped and their shared copies let go.
    (*lines[0].x)[1] = 20.0;
    lines[0].y.reset();
    lines[0].yweights = Array{9.0};
    // From here shared[0] no longer holds the error bars, so reading them below proves that the
    // request has its own share in them.
    shared[0] = {};
    for (const FitRequest* r : {&from_shared, &copied}) {
        EXPECT_EQ(*r->xydata.x, (Array{1.0, 2.0, 3.0}));
        EXPECT_EQ(*r->xydata.y, (Array{2.0, 4.0, 6.0}));
        ASSERT_TRUE(r->yerror.has_value());
        EXPECT_EQ(*r->yerror, (Array{0.1, 0.2, 0.3}));
        EXPECT_EQ(r->xydata.rows(), 3u);
    }
    // A request is not made of shared points a line no longer holds.
    EXPECT_THROW(build_fit_request(lines, shared, 0, model, panel, 0, 3), ValueError);
    // The line is whole again, so this second refusal can only come from the emptied shared
    // points. The line and its shared set both have to hold the data.
    lines[0].y = Array{2.0, 4.0, 6.0};
    EXPECT_THROW(build_fit_request(lines, shared, 0, model, panel, 0, 3), ValueError);
}

// Points come from the first line's shared arrays even though the fitted line has none, and they
// are passed on by address without a copy.
TEST(FitRequestInputs, FunctionModeTakesLineOneSharedPoints) {
    std::array<FitData, 2> lines{};
    lines[0].x = Array{1.0, 2.0};
    lines[0].y = Array{3.0, 4.0};
    lines[1].xweights = Array{0.5, 0.5};
    std::array<SharedLinePoints, 2> shared{};
    // The y weights of 7.0 are there to be ignored: if the request took error bars along with the
    // points, yerror would not be empty.
    shared[0] = {*lines[0].x, *lines[0].y, Array{7.0, 7.0}, std::nullopt};
    shared[1] = {std::nullopt, std::nullopt, std::nullopt, *lines[1].xweights};
    FitPanelState panel;
    panel.trial_mode = true;
    const FitRequest r = build_fit_request(lines, shared, 1, {"a*x", {}, {}, {"a"}, ""}, panel, 0, 2);
    EXPECT_EQ(r.xydata.x.get(), shared[0].x.get());
    EXPECT_EQ(r.xydata.y.get(), shared[0].y.get());
    // The error bars are the fitted line's own.
    EXPECT_FALSE(r.yerror.has_value());
    EXPECT_EQ(r.xerror.get(), shared[1].xweights.get());
}

// The first argument is the fit type, the second the function family, and the third says whether a
// formula is fitted. Types 0 and 2 lock the bounds here and type 1 leaves them open.
TEST(CoefficientDialog, InputsFollowFitTypeFamilyAndPreset) {
    const auto lm = limits_dialog_inputs(0, 1, false, "a*x+b", false);
    EXPECT_TRUE(lm.bounds_read_only);
    EXPECT_FALSE(lm.trial);
    EXPECT_TRUE(lm.positive_coeff_indices.empty());
    EXPECT_TRUE(lm.parameter_display_names.empty());
    EXPECT_FALSE(limits_dialog_inputs(1, 1, false, "a*x+b", false).bounds_read_only);
    EXPECT_TRUE(limits_dialog_inputs(2, 1, false, "a*x+b", true).bounds_read_only);
    EXPECT_TRUE(limits_dialog_inputs(2, 1, false, "a*x+b", true).trial);

    // The spline's smoothing factor must be positive, unless a formula is fitted.
    EXPECT_EQ(limits_dialog_inputs(0, 6, false, "Cubic", false).positive_coeff_indices, std::vector<int>{0});
    EXPECT_TRUE(limits_dialog_inputs(0, 6, true, "Cubic", false).positive_coeff_indices.empty());

    // Two internal names share one displayed symbol, an omega with subscript zero. The comparison
    // covers order as well as content, because this is a vector of pairs and not a map.
    const std::vector<std::pair<std::string, std::string>> omega{{"p", "\u03C9\u2080"},
                                                                 {"omega0", "\u03C9\u2080"}};
    EXPECT_EQ(limits_dialog_inputs(0, 5, false, "Power Resonance", false).parameter_display_names, omega);
    // A formula brings its own letters, so the preset's display names must not be applied to it.
    EXPECT_TRUE(limits_dialog_inputs(0, 5, true, "Power Resonance", false).parameter_display_names.empty());
}

}  // namespace
}  // namespace pravix::workflow
