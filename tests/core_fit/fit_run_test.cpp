// The run itself: error bars, fit ranges, model evaluation, the record it
// leaves, and the curve domain.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/text/errors.hpp"
#include "fit_support.hpp"

namespace pravix::fit {
namespace {

using fit_test::FitRun;
using fit_test::Spec;
using fit_test::worked_example;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(FitRun, SanitisedErrorBars) {
    struct Case {
        const char* name;
        OptArray in;
        std::optional<std::int64_t> low, high;
        OptArray out;
    };
    // Unusable bars (zero, negative, NaN, infinite) become a thousandth of the median of the
    // usable ones. In the mixed case the median of 0.1 and 0.3 is 0.2, which gives 0.0002; in the
    // last case the median of 1, 2, 4 and 8 is 3, which gives 0.003. With no usable bar at all,
    // every bar becomes 1, which weights the points equally.
    const Case cases[] = {
        {"mixed", Array{0.1, 0, 0.3, -1, kNaN}, {}, {}, Array{0.1, 0.0002, 0.3, 0.0002, 0.0002}},
        {"all zero", Array{0, 0, 0}, {}, {}, Array{1, 1, 1}},
        {"infinite", Array{kInf, 2.0}, {}, {}, Array{0.002, 2.0}},
        {"none", std::nullopt, {}, {}, std::nullopt},
        {"empty slice", Array{1, 2}, 2, 2, Array{}},
        // Only the bars of the range set the anchor.
        {"range", Array{100, 0.1, 0, 0.3, 100}, 1, 4, Array{0.1, 0.0002, 0.3}},
        {"negative indices", Array{1, 2, 3, 4}, -3, -1, Array{2, 3}},
        {"end beyond the data", Array{1, 2, 3}, 1, 99, Array{2, 3}},
        {"even count median", Array{1, 2, 0, 4, 8}, {}, {}, Array{1, 2, 0.003, 4, 8}},
    };
    for (const Case& c : cases) {
        // The limits slice before the repair, with an exclusive end, negative indices counted from
        // the end and an end beyond the data clamped. For four bars, -3 and -1 mean rows 1 and 2.
        const OptArray got = Fit::_sanitise_error_array(c.in, c.low, c.high);
        // No array and an empty array are different answers: absent errors stay absent, while an
        // empty slice gives an array of length 0.
        ASSERT_EQ(got.has_value(), c.out.has_value()) << c.name;
        if (!got) {
            continue;
        }
        ASSERT_EQ(got->size(), c.out->size()) << c.name;
        for (std::size_t i = 0; i < got->size(); ++i) {
            EXPECT_DOUBLE_EQ((*got)[i], (*c.out)[i]) << c.name << " " << i;
        }
    }
    // The input is never modified.
    const OptArray in = Array{0, 1};
    (void)Fit::_sanitise_error_array(in, {}, {});
    EXPECT_EQ(*in, (Array{0, 1}));
}

TEST(FitRun, FitRangeSelectsRowsAndRecordKeepsTheRequestLimits) {
    Spec s;
    s.x = {0, 1, 2, 3, 4, 5, 6, 7};
    // Rows 1 to 5 lie exactly on 2x - 1. The values of 100 outside them would pull the line away,
    // so a single row too many shows in the coefficients.
    s.y = {100, 1, 3, 5, 7, 9, 100, 100};
    s.models = fit_test::formula_models("a*x+b", {"a", "b"});
    s.low_limit = 1;
    // The high limit is exclusive: 6 ends the selection at row 5.
    s.high_limit = 6;
    FitRun run(s);
    ASSERT_TRUE(run.result().fitted);
    EXPECT_EQ(*run.result().resid_x, (Array{1, 2, 3, 4, 5}));
    EXPECT_NEAR((*run.fit->_popt)[0], 2.0, 1e-9);
    EXPECT_NEAR((*run.fit->_popt)[1], -1.0, 1e-9);
    // The curve is drawn over every point of the line.
    EXPECT_EQ(run.result().fit_x->front(), 0.0);
    EXPECT_EQ(run.result().fit_x->back(), 7.0);
    EXPECT_EQ(run.lines[0].fit_record.low_limit, 1);
    EXPECT_EQ(run.lines[0].fit_record.high_limit, 6);

    s.high_limit = 50;  // beyond the data: clamped for the fit, kept in the record
    s.low_limit = 0;
    FitRun wide(s);
    // All eight rows take part, outliers included, so only the row count is checked here and not
    // the coefficients.
    EXPECT_EQ(wide.result().resid_x->size(), 8u);
    EXPECT_EQ(wide.lines[0].fit_record.high_limit, 50);
}

TEST(FitRun, ErrorBarsOfAnotherLengthAreIgnored) {
    Spec s = worked_example();
    s.yerror = Array{0.1, 0.2};
    s.y_weighted = true;
    // The capture is set up before the run so that the warning logged during it is caught.
    fit_test::LogCapture log;
    FitRun run(s);
    ASSERT_TRUE(run.result().fitted);
    // The mismatched array is dropped as a whole and not cut or padded, and the fit goes on
    // although y weighting was requested.
    EXPECT_FALSE(run.fit->_yerror);
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"WARNING y errors ignored for a*x+b: their length differs"}));
    // The fit is the unweighted one.
    EXPECT_NEAR((*run.fit->_popt)[0], 1.99, 1e-9);
}

TEST(FitRun, RecordAfterEachKindOfRun) {
    struct Case {
        const char* name;
        std::int64_t fit_type;
        std::int64_t sigma_mode;
        bool y_weighted;
        bool absolute;
    };
    // The record's absolute flag needs three things together: the absolute mode, y weights applied
    // and a least-squares solver. Dropping the weights, choosing the relative mode or using
    // orthogonal distance regression each clears it.
    const Case cases[] = {
        {"lm absolute", FIT_TYPE_LM, SIGMA_MODE_ABSOLUTE, true, true},
        {"lm absolute unweighted", FIT_TYPE_LM, SIGMA_MODE_ABSOLUTE, false, false},
        {"trf absolute", FIT_TYPE_TRUST_REGION, SIGMA_MODE_ABSOLUTE, true, true},
        {"trf relative", FIT_TYPE_TRUST_REGION, SIGMA_MODE_RELATIVE, true, false},
        {"odr absolute", FIT_TYPE_ODR, SIGMA_MODE_ABSOLUTE, true, false},
        {"unknown type runs least squares", 7, SIGMA_MODE_ABSOLUTE, true, true},
    };
    for (const Case& c : cases) {
        Spec s = worked_example();
        s.yerror = Array{0.1, 0.1, 0.2, 0.1, 0.1};
        s.fit_type = c.fit_type;
        s.sigma_mode_index = c.sigma_mode;
        s.y_weighted = c.y_weighted;
        s.custom_function_enabled = true;
        FitOptions options;
        // The custom text arrives through the options, not the Spec, and must reach the record
        // from there.
        options.custom_function = "a*x+b";
        FitRun run(s, {}, options);
        ASSERT_TRUE(run.result().fitted) << c.name;
        const FitRecord& rec = run.lines[0].fit_record;
        EXPECT_EQ(rec.absolute_sigma, c.absolute) << c.name;
        // The type is recorded as requested: 7 is kept even though the solve ran as least squares.
        EXPECT_EQ(rec.fit_type, c.fit_type) << c.name;
        EXPECT_EQ(rec.custom_function, "a*x+b");
        EXPECT_EQ(rec.coefficients, s.coefficients);
        EXPECT_TRUE(rec.fitted_parameters);
        // The run works on the first line by default, so the second must keep its unfitted state.
        EXPECT_FALSE(run.lines[1].fitted_flag) << "the other line is not touched";
    }
}

TEST(FitRun, ModelValuesBroadcastAndFallBackPerPoint) {
    FitRun run(worked_example());
    Fit& f = *run.fit;
    const Array xs{1, 2, 3};

    // A model that fails on arrays but works on single values.
    Spec per_point = worked_example();
    // The error on array input makes _model_values call the model again with one x at a time, and
    // each of those calls passes the size check.
    per_point.models.function = [](std::span<const double> x, std::span<const double> p,
                                   std::span<double> out) {
        if (x.size() != 1) {
            throw TypeError("only size-1 arrays can be converted");
        }
        out[0] = p[0] * x[0] + p[1];
    };
    FitRun scalar(per_point);  // the solver needs whole arrays
    // The parameters are passed explicitly, so the evaluation does not depend on a successful fit:
    // 2 * 1 + 1 = 3, then 5 and 7.
    const Array params{2.0, 1.0};
    EXPECT_EQ(scalar.fit->_model_values(xs, std::span<const double>(params)), (Array{3, 5, 7}));

    // One that fails on single values too raises to the caller.
    Spec failing = worked_example();
    failing.models.function = [](std::span<const double>, std::span<const double>, std::span<double>) {
        throw NameError("name 'q' is not defined");
    };
    FitRun broken(failing);
    // The same model error has two outcomes: a run turns it into an unfitted result, while a
    // direct evaluation lets it out with its type intact.
    EXPECT_FALSE(broken.result().fitted);
    EXPECT_THROW(broken.fit->_model_values(xs, std::span<const double>(params)), NameError);

    // The formula module broadcasts a constant.
    Spec constant = worked_example();
    constant.models = fit_test::formula_models("a", {"a"});
    FitRun c(constant);
    const Array one{4.0};
    // A formula without x still has to fill one output for each x, or curve and residual arrays
    // would differ in length.
    EXPECT_EQ(c.fit->_model_values(xs, std::span<const double>(one)), (Array{4, 4, 4}));
    (void)f;
}

TEST(FitRun, CurveDomain) {
    struct Case {
        const char* name;
        Array x;
        OptArray excluded;
        std::string function_name;
        bool scalefit;
        double left, right;
        std::size_t points;
        double start, end;
    };
    // With scalefit each side grows by the x span divided by its margin: 0 to 1 with margins of 10
    // gives -0.1 to 1.1, and an infinite margin adds nothing. Excluded points count towards the
    // span, so -1 to 3 with margins of 4 becomes -2 to 4. For a resonance, 0.05 - 0.095 would
    // cross zero and is cut to 0, but data already below zero keep their full extension.
    const Case cases[] = {
        {"single point", {2.5}, {}, "a*x+b", false, 10, 10, 5000, 2.5, 2.5},
        {"100 points", fit_test::linear_grid(0, 10, 100), {}, "a*x+b", false, 10, 10, 5000, 0, 10},
        {"20000 points extended",
         fit_test::linear_grid(0, 1, 20000),
         {},
         "a*x+b",
         true,
         10,
         10,
         50000,
         -0.1,
         1.1},
        {"excluded widen", fit_test::linear_grid(0, 1, 10), Array{-1.0, 3.0}, "a*x+b", true, 4, 4, 5000, -2.0,
         4.0},
        {"infinite margin", fit_test::linear_grid(0, 1, 10), {}, "a*x+b", true, kInf, 10, 5000, 0.0, 1.1},
        {"resonance clipped at 0",
         fit_test::linear_grid(0.05, 1.0, 10),
         {},
         "Power Resonance",
         true,
         10,
         10,
         5000,
         0.0,
         1.095},
        {"resonance below zero",
         fit_test::linear_grid(-5.0, -1.0, 10),
         {},
         "Amplitude Resonance",
         true,
         10,
         10,
         5000,
         -5.4,
         -0.6},
        {"resonance without extension",
         fit_test::linear_grid(0.05, 1.0, 10),
         {},
         "Power Resonance",
         false,
         10,
         10,
         5000,
         0.05,
         1.0},
    };
    for (const Case& c : cases) {
        Spec s = worked_example();
        s.x = c.x;
        s.y.assign(c.x.size(), 1.0);
        s.function_name = c.function_name;
        s.scalefit = c.scalefit;
        s.left_margin = c.left;
        s.right_margin = c.right;
        s.letters = {"a"};
        s.coefficients = {std::int64_t{1}};
        s.trial_mode = true;
        // A constant model keeps the y values out of the matter; the function name alone decides
        // whether the resonance rule applies.
        s.models = fit_test::formula_models("a", {"a"});
        std::array<FitData, 2> lines{};
        // Excluded points reach the fit through the line and not through the Spec.
        lines[0].exx = c.excluded;
        FitRun run(s, lines);
        const Array grid = run.fit->_fit_curve_domain();
        ASSERT_EQ(grid.size(), c.points) << c.name;
        EXPECT_NEAR(grid.front(), c.start, 1e-12) << c.name;
        EXPECT_NEAR(grid.back(), c.end, 1e-12) << c.name;
    }
    Spec none = worked_example();
    FitRun run(none);
    // With neither data nor excluded points there is no range to span, and the result is an empty
    // grid instead of an error.
    EXPECT_TRUE(run.fit->_smooth_domain_from_data({}, std::nullopt).empty());
}

TEST(FitRun, FunctionModeOnAnEmptyLineTwoSpansLineOnesPoints) {
    Spec s = worked_example();
    s.trial_mode = true;
    // Index 1 selects the second line, which has no points of its own.
    s.line_index = 1;
    std::array<FitData, 2> lines{};
    // The first line's excluded point lies left of its data, which run from 1 to 5, so the
    // expected domain of -4 to 5 shows that both sets are used.
    lines[0].exx = Array{-4.0};
    lines[1].trial = true;
    FitRun run(s, lines);
    ASSERT_TRUE(run.result().fitted);
    EXPECT_EQ(run.result().fit_x->front(), -4.0);
    EXPECT_EQ(run.result().fit_x->back(), 5.0);
}

}  // namespace
}  // namespace pravix::fit
