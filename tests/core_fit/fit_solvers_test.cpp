// The solver runs: reference numbers for a weighted orthogonal distance
// regression and a bounded trust-region fit, weights and their scaling,
// polynomial centring, and the regression's outcome checks.

#include <gtest/gtest.h>

#include <Eigen/LU>
#include <Eigen/QR>
#include <cmath>
#include <limits>
#include <memory>

#include "fit_support.hpp"

namespace pravix::fit {
namespace {

using fit_test::FitRun;
using fit_test::Spec;
using fit_test::worked_example;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Digits of agreement.
void expect_rel(double got, double want, double tol, const char* what) {
    // The tolerance scales with the expected value, so an expected 0 would accept only an exact
    // match. A NaN fails, because the comparison is then false.
    EXPECT_LE(std::abs(got - want), tol * std::abs(want)) << what << ": " << got << " vs " << want;
}

// The data follow roughly exp(x), so both parameters end near 1. Several tests start from this
// Spec and switch parts of it off.
Spec exponential_with_both_errors() {
    Spec s;
    s.x = {0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0, 4.5};
    s.y = {1.02, 1.58, 2.79, 4.41, 7.52, 11.9, 20.4, 32.8, 55.1, 90.3};
    s.yerror = Array{0.05, 0.08, 0.1, 0.2, 0.3, 0.5, 0.8, 1.2, 2.0, 3.0};
    s.xerror = Array{0.02, 0.03, 0.02, 0.04, 0.05, 0.03, 0.02, 0.04, 0.05, 0.03};
    s.function_name = "a*exp(b*x)";
    s.models = fit_test::formula_models("a*exp(b*x)", {"a", "b"});
    s.fit_type = FIT_TYPE_ODR;
    s.y_weighted = true;
    s.x_weighted = true;
    // Using the x errors takes this switch as well as x_weighted; the test without x errors clears
    // both.
    s.xerror_enabled = true;
    return s;
}

TEST(FitSolvers, WeightedOdrMatchesReference) {
    FitRun run(exponential_with_both_errors());
    ASSERT_TRUE(run.result().fitted) << run.result().status_text.value_or("");
    const Fit& f = *run.fit;
    // Reference: ODRPACK through scipy.odr, beta0 (1, 1), maxit 100.
    expect_rel((*f._popt)[0], 1.0031048590273721, 1e-7, "a");
    expect_rel((*f._popt)[1], 0.9996750576361447, 1e-7, "b");
    // The residual variance is the total sum of squares over the degrees of freedom: 1.58505 / (10
    // - 2) = 0.198131. It is also the factor that turns the unscaled covariance entries below into
    // the reported ones.
    const double res_var = 0.19813121322450636;
    expect_rel(*f._odr_res_var, res_var, 1e-6, "residual variance");
    expect_rel((*f._pcov)(0, 0), 0.00093849447055134 * res_var, 1e-4, "var a");
    expect_rel((*f._pcov)(1, 1), 0.00012609087355635 * res_var, 1e-4, "var b");
    expect_rel((*f._pcov)(0, 1), -0.00029057829080653 * res_var, 1e-4, "cov ab");
    // The total is the sum of its two parts, 0.47079 from the x shifts and 1.11426 from the y
    // residuals, so an error in either also shows here.
    expect_rel(f.odr_sse, 1.5850497057960509, 1e-6, "sum of squares");
    expect_rel(f.odr_ssdel, 0.4707926120225938, 1e-5, "delta part");
    expect_rel(f.odr_sseps, 1.114257093773457, 1e-5, "epsilon part");
    // x weights applied: three R-squared lines, the x line from the delta part.
    const std::string& html = *run.result().report_html;
    EXPECT_NE(html.find("<br><br>R-squared (X) : "), std::string::npos);
    EXPECT_EQ(html.rfind("<b>X and Y Weighted Fit</b>", 0), 0u);
    // The covariance is scaled by the residual variance, so the record must not claim absolute
    // errors.
    EXPECT_FALSE(run.lines[0].fit_record.absolute_sigma);
}

TEST(FitSolvers, BoundedTrustRegionMatchesReference) {
    Spec s;
    s.x = fit_test::linear_grid(-3, 3, 13);
    s.y = {0.02, 0.09, 0.31, 0.82, 1.73, 2.61, 3.05, 2.58, 1.77, 0.80, 0.33, 0.08, 0.03};
    s.yerror = Array{0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.1, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05};
    s.y_weighted = true;
    s.function_name = "a*exp(-(x-b)^2/(2*c^2))";
    s.letters = {"a", "b", "c"};
    // The start values lie inside the bounds: 0.5 for the width is between 0.1 and 0.9.
    s.coefficients = {std::int64_t{1}, 0.5, 0.5};
    s.models = fit_test::formula_models(s.function_name, s.letters);
    // All lower bounds come first and then all upper ones, each in the order of the letters.
    s.bounds = ParamBounds{{0, -1, 0.1}, {10, 1, 0.9}};
    s.fit_type = FIT_TYPE_TRUST_REGION;
    FitRun run(s);
    ASSERT_TRUE(run.result().fitted) << run.result().status_text.value_or("");
    const Fit& f = *run.fit;
    // Reference: scipy's curve_fit, method "trf"; the width sits on its bound.
    expect_rel((*f._popt)[0], 3.097895504481019, 1e-6, "a");
    // b is tiny beside its standard error (0.013): compare on that scale.
    EXPECT_NEAR((*f._popt)[1], 8.854852334338316e-04, 1e-5);
    // The free optimum is near 0.94, beyond the upper limit of 0.9, so the solver has to finish on
    // the limit. The parameter still receives a variance there, checked below.
    EXPECT_NEAR((*f._popt)[2], 0.9, 1e-9);
    expect_rel((*f._pcov)(0, 0), 2.3638598508312863e-03, 1e-4, "var a");
    expect_rel((*f._pcov)(1, 1), 1.7221100699855337e-04, 1e-4, "var b");
    expect_rel((*f._pcov)(2, 2), 2.0349387316054106e-04, 1e-4, "var c");
    expect_rel((*f._pcov)(0, 2), -4.5785355080409004e-04, 1e-4, "cov ac");

    // The same problem by Levenberg-Marquardt ignores the bounds.
    s.fit_type = FIT_TYPE_LM;
    FitRun lm(s);
    expect_rel((*lm.fit->_popt)[2], 9.395781211655888e-01, 1e-6, "c unbounded");
}

TEST(FitSolvers, WeightScaling) {
    Spec s = worked_example();
    s.yerror = Array{0.1, 0.2, 0.1, 0.3, 0.1};
    s.y_weighted = true;
    Spec scaled = s;
    // Every error is ten times larger, so the relative importance of the points is the same and
    // the solution may not move.
    scaled.yerror = Array{1.0, 2.0, 1.0, 3.0, 1.0};

    FitRun rel(s);
    FitRun rel10(scaled);
    ASSERT_TRUE(rel.result().fitted && rel10.result().fitted);
    for (Eigen::Index i = 0; i < 2; ++i) {
        expect_rel((*rel10.fit->_popt)[i], (*rel.fit->_popt)[i], 1e-9, "relative popt");
        // In relative mode a common factor cancels: the unscaled covariance grows by 100 while the
        // reduced chi-square that multiplies it shrinks by 100.
        expect_rel((*rel10.fit->_pcov)(i, i), (*rel.fit->_pcov)(i, i), 1e-7, "relative pcov");
    }
    s.sigma_mode_index = SIGMA_MODE_ABSOLUTE;
    scaled.sigma_mode_index = SIGMA_MODE_ABSOLUTE;
    FitRun abs1(s);
    FitRun abs10(scaled);
    for (Eigen::Index i = 0; i < 2; ++i) {
        // In absolute mode the errors are taken at face value, so ten times the error gives 100
        // times the variance.
        expect_rel((*abs10.fit->_pcov)(i, i), 100.0 * (*abs1.fit->_pcov)(i, i), 1e-7, "absolute pcov");
    }
    // Orthogonal distance regression scales by its residual variance either way.
    s.fit_type = scaled.fit_type = FIT_TYPE_ODR;
    // The mode is still absolute at this point, so this run must be made before the next line
    // switches s back to relative.
    FitRun odr_abs(s);
    s.sigma_mode_index = SIGMA_MODE_RELATIVE;
    FitRun odr_rel(s);
    ASSERT_TRUE(odr_abs.result().fitted && odr_rel.result().fitted);
    expect_rel((*odr_abs.fit->_pcov)(0, 0), (*odr_rel.fit->_pcov)(0, 0), 1e-12, "odr pcov");
}

TEST(FitSolvers, OdrWithoutXErrorsIsWeightedLeastSquares) {
    Spec s = exponential_with_both_errors();
    // The x error array stays in the Spec; clearing the two switches is enough to hold the x
    // values fixed.
    s.xerror_enabled = false;
    s.x_weighted = false;
    FitRun odr(s);
    s.fit_type = FIT_TYPE_LM;
    FitRun lsq(s);
    ASSERT_TRUE(odr.result().fitted && lsq.result().fitted);
    expect_rel((*odr.fit->_popt)[0], (*lsq.fit->_popt)[0], 1e-6, "a");
    expect_rel((*odr.fit->_popt)[1], (*lsq.fit->_popt)[1], 1e-6, "b");
    // With x fixed there are no shifts, so the x part is exactly zero and the total equals the y
    // part.
    EXPECT_EQ(odr.fit->odr_ssdel, 0.0);
    EXPECT_DOUBLE_EQ(odr.fit->odr_sse, odr.fit->odr_sseps);
    const std::string& html = *odr.result().report_html;
    EXPECT_EQ(html.find("R-squared (X)"), std::string::npos);
}

TEST(FitSolvers, OdrExactFitIsAccepted) {
    // The regression reproduces the data exactly: zero residual variance,
    // zero uncertainties, and still a fit.
    Spec s;
    s.x = {1, 2, 3, 4, 5};
    s.y = {3, 5, 7, 9, 11};
    // The start values are already the solution of 2x + 1, and the arithmetic is exact for these
    // small integers. That is why the checks below can ask for exact zeros.
    s.coefficients = {2.0, 1.0};
    s.models = fit_test::formula_models("a*x+b", {"a", "b"});
    s.fit_type = FIT_TYPE_ODR;
    FitRun run(s);
    ASSERT_TRUE(run.result().fitted) << run.result().status_text.value_or("");
    ASSERT_TRUE(run.fit->_sigma);
    // Zero half-widths are a valid result. Treating them as a failed covariance would reject a
    // perfect fit.
    EXPECT_EQ(*run.fit->_sigma, (Array{0.0, 0.0}));
    EXPECT_EQ(*run.fit->_odr_res_var, 0.0);
}

TEST(FitSolvers, OdrFixesPointsWithTinyXErrors) {
    // A straight line: the point whose x error is below 1e-10 keeps its x.
    Spec s = exponential_with_both_errors();
    s.function_name = "a*x+b";
    s.models = fit_test::formula_models("a*x+b", {"a", "b"});
    s.x = {0, 1, 2, 3, 4, 5};
    s.y = {0.1, 1.2, 1.9, 3.2, 3.9, 5.1};
    s.yerror = Array{0.1, 0.1, 0.1, 0.1, 0.1, 0.1};
    // The third error is under the limit and the last sits right on it. The first, second, fourth
    // and fifth points remain free to move, so the x part has to be positive.
    s.xerror = Array{0.1, 0.1, 5e-11, 0.1, 0.1, 1e-10};
    FitRun run(s);
    ASSERT_TRUE(run.result().fitted);
    EXPECT_GT(run.fit->odr_ssdel, 0.0);
    // All fixed: no x part at all.
    s.xerror = Array{5e-11, 5e-11, 5e-11, 5e-11, 5e-11, 5e-11};
    FitRun fixed(s);
    EXPECT_EQ(fixed.fit->odr_ssdel, 0.0);
}

TEST(FitSolvers, PolynomialOnCalendarYearsIsCentred) {
    Spec s;
    for (int year = 2001; year <= 2020; ++year) {
        // Around 2010, t runs from -9 to 10, which keeps the generating cubic's terms small; the
        // sine adds a disturbance of at most 0.01.
        const double t = year - 2010.0;
        s.x.push_back(year);
        s.y.push_back(0.002 * t * t * t - 0.05 * t * t + 1.5 * t + 300.0 + 0.01 * std::sin(year));
    }
    s.function_name = "n=3 Polynomial";
    s.letters = {"a", "b", "c", "d"};
    s.coefficients = {std::int64_t{1}, std::int64_t{1}, std::int64_t{1}, std::int64_t{1}};
    s.models = fit_test::formula_models("a*x^3+b*x^2+c*x+d", s.letters);
    FitRun run(s);
    // Powers of numbers near 2000 are almost proportional to one another over twenty years, which
    // makes the raw solve badly conditioned. This check confirms that the data take the centred
    // path.
    ASSERT_TRUE(run.fit->_poly_needs_scaling(run.fit->x));
    ASSERT_TRUE(run.result().fitted) << run.result().status_text.value_or("");
    // The curve in x equals the generating cubic up to the small noise.
    const Array at = run.fit->_model_values(Array{2001, 2010, 2020});
    EXPECT_NEAR(at[0], 0.002 * -729 - 0.05 * 81 - 13.5 + 300, 0.05);
    EXPECT_NEAR(at[1], 300.0, 0.05);
    EXPECT_NEAR(at[2], 2.0 - 5.0 + 15.0 + 300.0, 0.05);
    // The mapped coefficients are those of a well-conditioned solve in
    // t = x - 2010, expanded back to powers of x.
    Eigen::MatrixXd v(20, 4);
    Eigen::VectorXd yy(20);
    for (int i = 0; i < 20; ++i) {
        const double t = s.x[static_cast<std::size_t>(i)] - 2010.0;
        for (int c = 0; c < 4; ++c) {
            // The highest power comes first, matching the order a to d of the fitted coefficients.
            v(i, c) = std::pow(t, 3 - c);
        }
        yy(i) = s.y[static_cast<std::size_t>(i)];
    }
    const Eigen::VectorXd ct = v.colPivHouseholderQr().solve(yy);
    const double T = 2010.0;
    // These are the binomial expansions of (x - T) to the third, second and first power, collected
    // by powers of x. The constant comes out near -1.64e7 although the data are near 300, so small
    // relative errors in the coefficients matter a great deal.
    const double expected[] = {ct(0), ct(1) - 3 * ct(0) * T, ct(2) - 2 * ct(1) * T + 3 * ct(0) * T * T,
                               ct(3) - ct(2) * T + ct(1) * T * T - ct(0) * T * T * T};
    for (std::size_t c = 0; c < 4; ++c) {
        expect_rel((*run.fit->_popt)[c], expected[c], 1e-6, "coefficient");
    }
    // Orthogonal distance regression takes the same path.
    s.fit_type = FIT_TYPE_ODR;
    FitRun odr(s);
    ASSERT_TRUE(odr.result().fitted) << odr.result().status_text.value_or("");
    // The constant collects the rounding of all the other terms, which makes it the strictest
    // coefficient to compare.
    expect_rel((*odr.fit->_popt)[3], (*run.fit->_popt)[3], 1e-6, "odr constant");
}

TEST(FitSolvers, PolynomialHelpers) {
    Spec s = worked_example();
    s.function_name = "n=2 Polynomial";
    s.letters = {"a", "b", "c"};
    s.coefficients = {std::int64_t{1}, std::int64_t{1}, std::int64_t{1}};
    s.models = fit_test::formula_models("a*x^2+b*x+c", s.letters);
    FitRun run(s);
    Fit& f = *run.fit;
    EXPECT_EQ(f._poly_degree(), 2);
    EXPECT_FALSE(f._poly_needs_scaling(fit_test::linear_grid(0, 1, 11)));
    // Points that all share one x have no spread, and they also count as needing the scaling.
    EXPECT_TRUE(f._poly_needs_scaling(Array{3, 3, 3, 3}));
    // The degree needs letters as well as the name; without them there is none.
    f.letters.clear();
    EXPECT_FALSE(f._poly_degree());
    // The degree is tied to the catalogue name: a straight line entered as a formula does not
    // count as a polynomial here.
    f._fname = "a*x+b";
    f.letters = {"a", "b"};
    EXPECT_FALSE(f._poly_degree());

    f.bounds.reset();
    EXPECT_FALSE(f._has_finite_bounds());
    f.bounds = ParamBounds{{-kInf, -kInf}, {kInf, kInf}};
    EXPECT_FALSE(f._has_finite_bounds());
    // One finite limit among four is enough, and it may be an upper one.
    f.bounds = ParamBounds{{-kInf, -kInf}, {kInf, 4.0}};
    EXPECT_TRUE(f._has_finite_bounds());

    // Equal x values have a spread of 0, and the scale falls back to 1 so that the normalisation
    // does not divide by zero.
    EXPECT_EQ(Fit::_poly_normalisation(Array{3, 3, 3}), (std::pair<double, double>{3.0, 1.0}));
    const auto [centre, scale] = Fit::_poly_normalisation(Array{1, 2, 3, 4});
    EXPECT_DOUBLE_EQ(centre, 2.5);
    // The scale is the population standard deviation: the squared distances 2.25, 0.25, 0.25 and
    // 2.25 average to 1.25.
    EXPECT_DOUBLE_EQ(scale, std::sqrt(1.25));

    // Identity for centre 0, scale 1; exact mapping otherwise.
    Eigen::MatrixXd cov(3, 3);
    cov << 1, 0.1, 0.2, 0.1, 2, 0.3, 0.2, 0.3, 3;
    const auto [same, same_cov] = Fit::_poly_unscale(Array{1, 2, 3}, cov, 0.0, 1.0, 2);
    EXPECT_EQ(same, (Array{1, 2, 3}));
    EXPECT_TRUE(same_cov->isApprox(cov));
    const double c = 2.5;
    const double sc = 1.5;
    // Without a covariance the coefficients are still mapped and the covariance stays absent.
    const auto [mapped, none] = Fit::_poly_unscale(Array{0.7, -1.2, 3.1}, std::nullopt, c, sc, 2);
    EXPECT_FALSE(none);
    for (const double xv : {-1.0, 0.3, 4.0, 10.0}) {
        // The mapping is right if both forms give the same curve, which is checked at several x.
        // At x = 4, h = 1 and the scaled form gives 0.7 - 1.2 + 3.1 = 2.6.
        const double h = (xv - c) / sc;
        const double scaled_value = 0.7 * h * h - 1.2 * h + 3.1;
        const double value = mapped[0] * xv * xv + mapped[1] * xv + mapped[2];
        EXPECT_NEAR(value, scaled_value, 1e-12 * (1 + std::abs(value)));
    }
}

TEST(FitSolvers, TrustRegionWithFiniteBoundsIsNotCentred) {
    Spec s;
    for (int year = 2001; year <= 2012; ++year) {
        s.x.push_back(year);
        // Written in raw years the line is 0.5x - 997, which lies inside the bounds below.
        s.y.push_back(0.5 * (year - 2000) + 3.0);
    }
    s.function_name = "n=1 Polynomial";
    s.coefficients = {0.4, -995.0};
    s.models = fit_test::formula_models("a*x+b", {"a", "b"});
    s.fit_type = FIT_TYPE_TRUST_REGION;
    s.bounds = ParamBounds{{0.0, -2000.0}, {1.0, 0.0}};
    // Centring would start every coefficient at 1.0, outside b's bounds.
    FitRun bounded(s);
    ASSERT_TRUE(bounded.result().fitted) << bounded.result().status_text.value_or("");
    EXPECT_NEAR((*bounded.fit->_popt)[0], 0.5, 1e-6);
    // The data are some 2000 units from x = 0, so a slope error of 5e-6 already moves the
    // intercept by 0.01. Its tolerance is therefore much wider than the slope's.
    EXPECT_NEAR((*bounded.fit->_popt)[1], -997.0, 1e-2);
}

TEST(FitSolvers, CentringFollowsTheMethodAndTheBounds) {
    // A cubic on calendar years; the model notes the first x it is given,
    // in the solve's first call, which tells raw x from centred x.
    struct Case {
        const char* name;
        std::int64_t fit_type;
        OptBounds bounds;
        bool centred;
    };
    const ParamBounds free{{-kInf, -kInf, -kInf, -kInf}, {kInf, kInf, kInf, kInf}};
    // The limit of 1e9 is far from the true constant of about -1.6e7 and does not restrict the
    // solve. A finite bound rules out centring merely by being there.
    const ParamBounds one_finite{{-kInf, -kInf, -kInf, -kInf}, {kInf, kInf, kInf, 1e9}};
    const Case cases[] = {
        {"trust region, free parameters", FIT_TYPE_TRUST_REGION, free, true},
        {"trust region, one finite bound", FIT_TYPE_TRUST_REGION, one_finite, false},
        {"levenberg-marquardt ignores the bounds", FIT_TYPE_LM, one_finite, true},
        {"orthogonal distance takes no bounds", FIT_TYPE_ODR, one_finite, true},
    };
    for (const Case& c : cases) {
        Spec s;
        for (int year = 2001; year <= 2020; ++year) {
            const double t = year - 2010.0;
            s.x.push_back(year);
            s.y.push_back(0.002 * t * t * t - 0.05 * t * t + 1.5 * t + 300.0 + 0.01 * std::sin(year));
        }
        s.function_name = "n=3 Polynomial";
        s.letters = {"a", "b", "c", "d"};
        s.coefficients = {std::int64_t{1}, std::int64_t{1}, std::int64_t{1}, std::int64_t{1}};
        s.bounds = c.bounds;
        s.fit_type = c.fit_type;
        // The lambda is copied along with the models, so the note lives behind a shared pointer
        // that every copy and the test can reach.
        auto first = std::make_shared<std::optional<double>>();
        s.models = fit_test::lambda_models([first](double x, std::span<const double> p) {
            if (!*first) {
                *first = x;
            }
            return ((p[0] * x + p[1]) * x + p[2]) * x + p[3];
        });
        FitRun run(s);
        // Only the first x is of interest; whether the fit succeeds is not checked here.
        ASSERT_TRUE(*first) << c.name;
        if (c.centred) {
            // The years 2001 to 2020 have mean 2010.5 and population variance (400 - 1) / 12 =
            // 33.25, so the first centred x is about -1.6475.
            EXPECT_NEAR(**first, (2001.0 - 2010.5) / std::sqrt(33.25), 1e-12) << c.name;
        } else {
            EXPECT_EQ(**first, 2001.0) << c.name;
        }
    }
}

TEST(FitSolvers, ComparisonSolveKeepsTheAbsoluteWeightsFlag) {
    // With absolute weights and y weights applied, the unweighted refit
    // still passes the absolute flag: its covariance is (J^T J)^-1 with
    // unit errors, not scaled by the reduced chi-square.
    Spec s = worked_example();
    s.yerror = Array{0.1, 0.2, 0.1, 0.2, 0.1};
    s.y_weighted = true;
    s.sigma_mode_index = SIGMA_MODE_ABSOLUTE;
    FitRun run(s);
    Fit& f = *run.fit;
    ASSERT_TRUE(f.absigma);
    Eigen::MatrixXd design(5, 2);
    for (Eigen::Index i = 0; i < 5; ++i) {
        design(i, 0) = s.x[static_cast<std::size_t>(i)];
        design(i, 1) = 1.0;
    }
    // For x from 1 to 5 this matrix is 0.1 and 1.1 on the diagonal and -0.3 beside it.
    const Eigen::MatrixXd unit = (design.transpose() * design).inverse();
    const Array sentinel{42.0, 43.0};
    // The planted values can survive only if the second solve leaves _sigma alone.
    f._sigma = sentinel;
    // With this flag set, fit() performs the unweighted comparison solve and overwrites _popt and
    // _pcov, so anything needed from the first run must be read before.
    f.compare = true;
    ASSERT_TRUE(f.fit());
    for (Eigen::Index i = 0; i < 2; ++i) {
        for (Eigen::Index j = 0; j < 2; ++j) {
            EXPECT_NEAR((*f._pcov)(i, j), unit(i, j), 1e-7);  // numerical Jacobian
        }
    }
    EXPECT_EQ(*f._sigma, sentinel) << "the comparison solve computes no uncertainties";
    // The unweighted solve is the plain one.
    EXPECT_NEAR((*f._popt)[0], 1.99, 1e-9);

    // Absolute weights chosen but y weights not applied: no flag, no
    // sigma, the covariance scaled by the reduced chi-square 0.107 / 3.
    Spec off = worked_example();
    off.yerror = s.yerror;
    off.sigma_mode_index = SIGMA_MODE_ABSOLUTE;
    FitRun plain(off);
    EXPECT_FALSE(plain.fit->absigma);
    for (Eigen::Index i = 0; i < 2; ++i) {
        // The slope's variance is 0.1 * 0.107 / 3 = 0.003567; without the scaling it would be 0.1.
        EXPECT_NEAR((*plain.fit->_pcov)(i, i), unit(i, i) * 0.107 / 3.0, 1e-8);
    }
}

}  // namespace
}  // namespace pravix::fit
