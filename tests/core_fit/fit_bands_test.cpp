// Confidence and prediction bands, their notes, and the measurement
// variance model.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fit_support.hpp"

namespace pravix::fit {
namespace {

using fit_test::FitRun;
using fit_test::Spec;
using fit_test::worked_example;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Spec quadratic(std::size_t points) {
    Spec s;
    s.x = fit_test::linear_grid(0, 5, points);
    for (const double xv : s.x) {
        s.y.push_back(0.5 * xv * xv - xv + 2.0 + 0.1 * std::sin(7 * xv));
    }
    s.function_name = "a*x^2+b*x+c";
    s.letters = {"a", "b", "c"};
    s.coefficients = {std::int64_t{1}, std::int64_t{1}, std::int64_t{1}};
    s.models = fit_test::formula_models(s.function_name, s.letters);
    s.show_prediction_bounds = true;
    s.show_functional_bounds = true;
    return s;
}

std::array<FitData, 2> band_lines(std::size_t fitted = 0) {
    std::array<FitData, 2> lines{};
    lines[fitted].errs_bounds[ERRS_PREDICTION] = true;
    lines[fitted].errs_bounds[ERRS_FUNCTIONAL] = true;
    return lines;
}

TEST(FitBands, NoteBelowSevenPointsForThreeParameters) {
    FitRun six(quadratic(6), band_lines());
    ASSERT_TRUE(six.result().fitted);
    EXPECT_FALSE(six.result().bands);
    EXPECT_EQ(six.result().status_text, "Confidence/prediction bounds need at least 7 data points.");

    FitRun seven(quadratic(7), band_lines());
    ASSERT_TRUE(seven.result().bands);
    EXPECT_FALSE(seven.result().status_text);
    const FitBandResult& b = *seven.result().bands;
    EXPECT_EQ(b.smoothx, *seven.result().fit_x);
    EXPECT_TRUE(b.show_prediction && b.show_functional);
    EXPECT_DOUBLE_EQ(b.confidence, 0.95);
    for (std::size_t i = 0; i < b.smoothx.size(); i += 500) {
        const double fy = (*seven.result().fit_y)[i];
        EXPECT_LT((*b.lower_pred)[i], (*b.lower_func)[i]);
        EXPECT_LT((*b.lower_func)[i], fy);
        EXPECT_LT(fy, (*b.upper_func)[i]);
        EXPECT_LT((*b.upper_func)[i], (*b.upper_pred)[i]);
        EXPECT_NEAR(fy - (*b.lower_func)[i], (*b.upper_func)[i] - fy, 1e-12);
    }
}

TEST(FitBands, WorkedExampleNoteFollowsOtherStatusText) {
    // Five points and two parameters leave 3 degrees of freedom.
    Spec s = worked_example();
    FitRun run(s, band_lines());
    EXPECT_EQ(run.result().status_text, "Confidence/prediction bounds need at least 6 data points.");

    // A status text set during the run comes first.
    Spec worse = worked_example();
    worse.x = {1, 2, 3, 4};
    worse.y = {9, 8, 7, 6};
    worse.function_name = "a*x";
    worse.letters = {"a"};
    worse.coefficients = {std::int64_t{1}};
    worse.models = fit_test::formula_models("a*x", worse.letters);
    FitRun bad(worse, band_lines());
    EXPECT_EQ(bad.result().status_text,
              "R-square less than zero\nFit is not valid\nConfidence/prediction bounds need at least 5 data "
              "points.");
}

TEST(FitBands, LineTwoGetsTheNoteButNoBands) {
    Spec s = quadratic(7);
    s.line_index = 1;
    FitRun seven(s, band_lines(1));
    EXPECT_TRUE(seven.result().fitted);
    EXPECT_FALSE(seven.result().bands);
    Spec six = quadratic(6);
    six.line_index = 1;
    FitRun few(six, band_lines(1));
    EXPECT_FALSE(few.result().bands);
    EXPECT_EQ(few.result().status_text, "Confidence/prediction bounds need at least 7 data points.");
}

TEST(FitBands, FlagsOffMeansNoBandsAndNoNote) {
    FitRun run(quadratic(6));
    EXPECT_FALSE(run.result().bands);
    EXPECT_FALSE(run.result().status_text);
    // Band flags set but both show flags off: the record carries them as given.
    Spec s = quadratic(8);
    s.show_prediction_bounds = false;
    s.show_functional_bounds = false;
    FitRun hidden(s, band_lines());
    ASSERT_TRUE(hidden.result().bands);
    EXPECT_FALSE(hidden.result().bands->show_prediction);
    EXPECT_FALSE(hidden.result().bands->show_functional);
}

TEST(FitBands, CovarianceTests) {
    FitRun run(quadratic(8));
    Fit& f = *run.fit;
    ASSERT_TRUE(f._covariance_usable());
    const std::string poor = "Confidence/prediction bounds unavailable: the fit is too poorly determined.";
    struct Case {
        const char* name;
        std::optional<Eigen::MatrixXd> pcov;
        bool usable;
    };
    Eigen::MatrixXd zero_diag = *f._pcov;
    zero_diag(1, 1) = 0.0;
    Eigen::MatrixXd nan_entry = *f._pcov;
    nan_entry(0, 2) = kNaN;
    Eigen::MatrixXd correlated(3, 3);
    const double r = 0.9999999999999;
    correlated << 1, r, 0, r, 1, 0, 0, 0, 1;
    Eigen::MatrixXd pinned(3, 3);
    pinned << 1e-20, 0, 0, 0, 1, 0, 0, 0, 1;
    const Case cases[] = {{"absent", std::nullopt, false},
                          {"zero diagonal", zero_diag, false},
                          {"nan entry", nan_entry, false},
                          {"nearly degenerate", correlated, false},
                          {"one tiny variance", pinned, true}};
    for (const Case& c : cases) {
        f._pcov = c.pcov;
        EXPECT_EQ(f._covariance_usable(), c.usable) << c.name;
        if (!c.usable) {
            const Array grid{1.0, 2.0};
            EXPECT_FALSE(f.predband(grid, 0.95));
            EXPECT_EQ(f._band_note, poor);
        }
    }
    // A covariance that does not match the parameter count is not used.
    f._pcov = Eigen::MatrixXd::Identity(2, 2);
    EXPECT_FALSE(f._covariance_usable());
    EXPECT_FALSE(f.predband(Array{1.0, 2.0}, 0.95));
    EXPECT_EQ(f._band_note, poor);
    // A level of 100 %: no finite quantile.
    f._pcov = pinned;
    EXPECT_FALSE(f.predband(Array{1.0}, 1.0));
    EXPECT_EQ(f._band_note, "Confidence/prediction bounds unavailable for this fit.");
}

TEST(FitBands, OneParameterHalfWidth) {
    // y = a*x without weights: functional half-width t * |x| * sqrt(C).
    Spec s;
    s.x = {1, 2, 3, 4, 5, 6};
    s.y = {1.1, 1.9, 3.2, 3.9, 5.1, 6.0};
    s.function_name = "a*x";
    s.letters = {"a"};
    s.coefficients = {std::int64_t{1}};
    s.models = fit_test::formula_models("a*x", s.letters);
    FitRun run(s);
    Fit& f = *run.fit;
    const double c = (*f._pcov)(0, 0);
    const double t = 2.5705818366147395;  // 95 %, 5 degrees of freedom
    const Array grid{0.0, 2.0, 10.0};
    const auto quad = f.predband(grid, 0.95);
    ASSERT_TRUE(quad);
    double ss = 0.0;
    for (std::size_t i = 0; i < s.x.size(); ++i) {
        const double res = s.y[i] - (*f._popt)[0] * s.x[i];
        ss += res * res;
    }
    for (std::size_t i = 0; i < grid.size(); ++i) {
        const double fy = (*f._popt)[0] * grid[i];
        const double func = t * std::abs(grid[i]) * std::sqrt(c);
        EXPECT_NEAR((*quad).upper_func[i] - fy, func, 1e-6 * (1 + func));
        const double pred = t * std::sqrt(ss / 5 + grid[i] * grid[i] * c);
        EXPECT_NEAR((*quad).upper_pred[i] - fy, pred, 1e-6 * (1 + pred));
    }
}

TEST(FitBands, JacobianSteps) {
    // For p^3 a central difference gives 3 p^2 + h^2, which shows the
    // absolute step eps^(1/3) at p = 0.
    Spec s = worked_example();
    s.models =
        fit_test::lambda_models([](double, std::span<const double> p) { return p[0] * p[0] * p[0] + p[1]; });
    FitRun cubic(s);
    const double b = 6.055454452393343e-06;
    const Array xs{2.0};
    const Eigen::MatrixXd at_zero = cubic.fit->_jacobian(xs, Array{0.0, 1.0});
    EXPECT_NEAR(at_zero(0, 0), b * b, 1e-20);
    EXPECT_NEAR(at_zero(0, 1), 1.0, 1e-9);

    // At p = 1000 the step is relative, b * 1000 = 0.006055: a step in the
    // model 0.005 above p is crossed, and the quotient is 1 / (2 h).
    Spec jump = worked_example();
    jump.models = fit_test::lambda_models(
        [](double x, std::span<const double> p) { return (p[0] > 1000.005 ? 1.0 : 0.0) + p[1] * x; });
    FitRun step(jump);
    const Eigen::MatrixXd at_1000 = step.fit->_jacobian(xs, Array{1000.0, 1.0});
    EXPECT_NEAR(at_1000(0, 0), 1.0 / (2.0 * b * 1000.0), 1e-6);
}

TEST(FitBands, SignalVarianceModel) {
    // Equal bars: a constant variance.
    const Array signal{1, 2, 3, 4, 5};
    const Array grid_signal{0.5, 2.5, 6};
    const Array equal = Fit::_signal_variance_model(signal, Array(5, 0.04), grid_signal);
    for (const double v : equal) {
        EXPECT_NEAR(v, 0.04, 1e-12);
    }
    // Counting data: variance equal to the signal.
    const Array counting = Fit::_signal_variance_model(signal, signal, grid_signal);
    for (std::size_t i = 0; i < grid_signal.size(); ++i) {
        EXPECT_NEAR(counting[i], grid_signal[i], 1e-9);
    }
    // Never below 1 % of the median variance; no negative coefficients.
    const Array falling = Fit::_signal_variance_model(signal, Array{5, 4, 3, 2, 1}, Array{100.0});
    EXPECT_GE(falling[0], 0.03 - 1e-15);
    // Equal fitted values: the columns are dependent, the model still
    // meets the mean variance there.
    const Array flat = Fit::_signal_variance_model(Array{2, 2, 2, 2}, Array{1, 2, 3, 2}, Array{2.0});
    EXPECT_NEAR(flat[0], 2.0, 1e-9);
    // Nearly dependent columns (a large offset) stay accurate.
    const Array offset_signal = fit_test::linear_grid(1000.0, 1001.0, 101);
    const Array offset = Fit::_signal_variance_model(offset_signal, offset_signal, Array{1000.25, 1000.75});
    EXPECT_NEAR(offset[0], 1000.25, 1e-6);
    EXPECT_NEAR(offset[1], 1000.75, 1e-6);
    // Non-finite input: the mean variance.
    const Array fallback = Fit::_signal_variance_model(Array{1, kNaN, 3}, Array{1, 2, 3}, Array{7.0});
    EXPECT_DOUBLE_EQ(fallback[0], 2.0);
}

TEST(FitBands, NoiseCalibrationFollowsTheCovarianceScaling) {
    Spec s = worked_example();
    s.yerror = Array{0.1, 0.2, 0.1, 0.2, 0.1};
    s.y_weighted = true;
    FitRun rel(s);
    const Array residuals{0.1, -0.2, 0.1, 0.2, -0.1};
    EXPECT_NEAR(rel.fit->_noise_calibration(residuals, 3), (1 + 1 + 1 + 1 + 1) / 3.0, 1e-12);
    s.sigma_mode_index = SIGMA_MODE_ABSOLUTE;
    FitRun abs(s);
    EXPECT_EQ(abs.fit->_noise_calibration(residuals, 3), 1.0);
    s.fit_type = FIT_TYPE_ODR;
    FitRun odr(s);
    EXPECT_EQ(odr.fit->_noise_calibration(residuals, 3), *odr.fit->_odr_res_var);

    // A straight line with x errors: the x term is kappa * m^2 * mean(sx^2).
    Spec line = worked_example();
    line.x = {1, 2, 3, 4, 5, 6, 7};
    line.y = {2.1, 3.9, 6.2, 7.8, 10.1, 12.2, 13.8};
    line.xerror = Array{0.1, 0.2, 0.1, 0.2, 0.1, 0.2, 0.1};
    line.xerror_enabled = true;
    line.sigma_mode_index = SIGMA_MODE_ABSOLUTE;
    FitRun with_x(line);
    line.xerror_enabled = false;
    FitRun without_x(line);
    const Array grid{0.0, 3.0};
    const Array vx = with_x.fit->_measurement_variance(grid, 5);
    const Array v0 = without_x.fit->_measurement_variance(grid, 5);
    const double m = (*with_x.fit->_popt)[0];
    const double mean_sx2 = (4 * 0.01 + 3 * 0.04) / 7.0;
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(vx[i] - v0[i], m * m * mean_sx2, 1e-6);
    }
}

TEST(FitBands, SlopeTermsOfTheMeasurementVariance) {
    // A grid of equal x: span 0, the step is 1e-4 and the slope of a
    // quadratic is exact.
    FitRun quad(quadratic(8));
    const Fit& f = *quad.fit;
    const double a = (*f._popt)[0];
    const double b = (*f._popt)[1];
    const Array slope = f._model_slope(Array{2.0, 2.0, 2.0});
    for (const double v : slope) {
        EXPECT_NEAR(v, 2 * a * 2.0 + b, 1e-8);
    }

    // Orthogonal distance regression with x and y errors: both terms use
    // its residual variance; a constant model has no slope and no x term.
    Spec s;
    s.x = {0, 1, 2, 3, 4, 5, 6};
    s.y = {1.1, 0.9, 1.05, 0.97, 1.02, 0.95, 1.01};
    s.yerror = Array{0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05};
    s.xerror = Array{0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1};
    s.function_name = "a + 0*x";
    s.letters = {"a"};
    s.coefficients = {std::int64_t{1}};
    s.models = fit_test::formula_models(s.function_name, s.letters);
    s.fit_type = FIT_TYPE_ODR;
    s.y_weighted = true;
    s.xerror_enabled = true;
    FitRun odr(s);
    ASSERT_TRUE(odr.result().fitted);
    const double kappa = *odr.fit->_odr_res_var;
    const Array v = odr.fit->_measurement_variance(Array{0.0, 6.0}, 6);
    for (const double vi : v) {
        EXPECT_NEAR(vi, kappa * 0.0025, 1e-12);
    }
}

}  // namespace
}  // namespace pravix::fit
