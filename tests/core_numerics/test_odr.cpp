// Orthogonal distance regression against closed forms and least squares.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/numerics/least_squares.hpp"
#include "core/numerics/odr.hpp"

namespace pravix::numerics {
namespace {

// Straight line with the slope first and the intercept second; the closed-form checks rely on this
// order.
void line(std::span<const double> x, std::span<const double> b, std::span<double> out) {
    for (std::size_t i = 0; i < x.size(); ++i) {
        out[i] = b[0] * x[i] + b[1];
    }
}

void expo(std::span<const double> x, std::span<const double> b, std::span<double> out) {
    for (std::size_t i = 0; i < x.size(); ++i) {
        out[i] = b[0] * std::exp(b[1] * x[i]);
    }
}

struct Points {
    std::vector<double> x, y, sx, sy;
};

Points exp_points(int n, unsigned seed) {
    Points p;
    std::mt19937 gen(seed);
    std::normal_distribution<double> nx(0.0, 0.05), ny(0.0, 0.1);
    for (int i = 0; i < n; ++i) {
        const double xt = 0.1 * i;
        p.x.push_back(xt + nx(gen));
        p.y.push_back(1.5 * std::exp(0.4 * xt) + ny(gen));
        p.sx.push_back(0.05);
        p.sy.push_back(0.1 + 0.02 * (i % 3));
    }
    return p;
}

TEST(Odr, EveryXFixedEqualsWeightedLeastSquares) {
    const Points p = exp_points(40, 7);
    // A flag of 0 holds the x value of that point fixed and 1 lets it be corrected. With all of
    // them fixed, only the vertical distances remain.
    const std::vector<int> fixed(p.x.size(), 0);
    const std::vector<double> b0 = {1.0, 0.3};
    // In OdrData the sigmas of y come before those of x.
    const auto odr = orthogonal_distance_regression(expo, OdrData{p.x, p.y, p.sy, p.sx, fixed}, b0);
    // Absolute weights are needed for the comparison: cov_beta is not scaled by the residual
    // variance, which is reported separately as res_var.
    const auto lsq = levenberg_marquardt(expo, CurveFitData{p.x, p.y, p.sy}, b0, true);
    EXPECT_EQ(odr.sum_square_delta, 0.0);
    EXPECT_EQ(odr.sum_square, odr.sum_square_eps);
    EXPECT_NEAR(odr.sum_square, lsq.chi_square, 1e-12 * lsq.chi_square);
    // 40 points minus 2 parameters leave 38 degrees of freedom.
    EXPECT_NEAR(odr.res_var, lsq.chi_square / 38.0, 1e-12 * odr.res_var);
    for (int j = 0; j < 2; ++j) {
        EXPECT_NEAR(odr.beta[j], lsq.params[j], 1e-9 * std::abs(lsq.params[j]));
        EXPECT_EQ(odr.delta.cwiseAbs().maxCoeff(), 0.0);
        for (int k = 0; k < 2; ++k) {
            EXPECT_NEAR(odr.cov_beta(j, k), lsq.covariance(j, k), 1e-6 * std::abs(lsq.covariance(j, j)));
        }
    }
}

TEST(Odr, StraightLineWithConstantSigmasIsTheDemingSolution) {
    std::mt19937 gen(3);
    std::normal_distribution<double> nx(0.0, 0.3), ny(0.0, 0.6);
    std::vector<double> x, y;
    for (int i = 0; i < 50; ++i) {
        x.push_back(0.5 * i + nx(gen));
        y.push_back(2.0 - 0.7 * 0.5 * i + ny(gen));
    }
    for (double sx : {0.3, 1.0, 0.05}) {
        const double sy = 0.6;
        const std::vector<double> vx(x.size(), sx), vy(y.size(), sy);
        const auto r =
            orthogonal_distance_regression(line, OdrData{x, y, vy, vx, {}}, std::vector<double>{1.0, 0.0});
        // Ratio of the error variances, the only way the sigmas enter the closed form. The three
        // values of sx give 4, 0.36 and 144; the larger the ratio, the closer the result is to an
        // ordinary fit in y.
        const double d = sy * sy / (sx * sx);
        double mx = 0, my = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            mx += x[i] / 50.0;
            my += y[i] / 50.0;
        }
        double sxx = 0, syy = 0, sxy = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            sxx += (x[i] - mx) * (x[i] - mx);
            syy += (y[i] - my) * (y[i] - my);
            sxy += (x[i] - mx) * (y[i] - my);
        }
        // Of the two roots, the one with the plus sign has a positive numerator, so the slope
        // takes the sign of sxy, negative for this data. The other root is the worst line, not the
        // best.
        const double slope =
            (syy - d * sxx + std::sqrt((syy - d * sxx) * (syy - d * sxx) + 4 * d * sxy * sxy)) / (2 * sxy);
        const double icept = my - slope * mx;
        EXPECT_NEAR(r.beta[0], slope, 1e-9) << sx;
        EXPECT_NEAR(r.beta[1], icept, 1e-9) << sx;
        EXPECT_NEAR(r.sum_square, r.sum_square_eps + r.sum_square_delta, 1e-12 * r.sum_square);
        EXPECT_GT(r.sum_square_delta, 0.0);
    }
}

TEST(Odr, SolutionIsStationaryInEveryCorrection) {
    const Points p = exp_points(60, 11);
    std::vector<int> flags(p.x.size(), 1);
    // Two points are held fixed among free ones. Their corrections have to be exactly zero, and
    // the stationarity condition does not apply to them.
    flags[5] = 0;
    flags[17] = 0;
    const auto r = orthogonal_distance_regression(expo, OdrData{p.x, p.y, p.sy, p.sx, flags},
                                                  std::vector<double>{1.0, 0.3});
    EXPECT_EQ(r.delta[5], 0.0);
    EXPECT_EQ(r.delta[17], 0.0);
    // d S / d delta_i = 0:  w_eps * f'(x+d) * eps = w_delta * delta.
    for (std::size_t i = 0; i < p.x.size(); ++i) {
        if (flags[i] == 0) {
            continue;
        }
        const double xd = p.x[i] + r.delta[static_cast<Eigen::Index>(i)];
        const double f = r.beta[0] * std::exp(r.beta[1] * xd);
        // Derivative of b0 * exp(b1 * x) with respect to x, which is b1 times the value itself.
        const double fp = r.beta[1] * f;
        const double lhs = fp * (p.y[i] - f) / (p.sy[i] * p.sy[i]);
        const double rhs = r.delta[static_cast<Eigen::Index>(i)] / (p.sx[i] * p.sx[i]);
        // The added 1.0 keeps the tolerance usable where the residual, and with it both sides, is
        // close to zero.
        EXPECT_NEAR(lhs, rhs, 1e-6 * (std::abs(lhs) + 1.0)) << i;
    }
    // 60 points minus 2 parameters give 58; the individual x corrections do not reduce the degrees
    // of freedom.
    EXPECT_NEAR(r.res_var, r.sum_square / 58.0, 1e-14 * r.sum_square);
    EXPECT_NE(r.reason, OdrStop::iteration_limit);
}

TEST(Odr, IterationLimitIsNotAnError) {
    const Points p = exp_points(30, 5);
    OdrOptions one;
    one.max_iterations = 1;
    // The start (0.2, 1.5) is far from the (1.5, 0.4) behind the data, so one iteration cannot
    // converge. The caller has to look at the reason, since no exception signals it.
    const auto r = orthogonal_distance_regression(expo, OdrData{p.x, p.y, p.sy, p.sx, {}},
                                                  std::vector<double>{0.2, 1.5}, one);
    EXPECT_EQ(r.reason, OdrStop::iteration_limit);
    EXPECT_EQ(r.iterations, 1);
    EXPECT_EQ(r.message, "Iteration limit reached");
}

TEST(Odr, ErrorsAndModelExceptions) {
    const Points p = exp_points(10, 1);
    const std::vector<double> b0 = {1.0, 0.3};
    std::vector<double> bad = p.sx;
    // The weight is 1 / sigma^2, so a sigma of zero has no finite weight.
    bad[3] = 0.0;
    EXPECT_THROW(orthogonal_distance_regression(expo, OdrData{p.x, p.y, {}, bad, {}}, b0), ValueError);
    EXPECT_THROW(orthogonal_distance_regression(expo, OdrData{p.x, std::span(p.y).first(5), {}, {}, {}}, b0),
                 ValueError);
    // Used as the start vector: ten parameters for ten points leave no degrees of freedom.
    const std::vector<double> ten(10, 1.0);
    EXPECT_THROW(orthogonal_distance_regression(expo, OdrData{p.x, p.y, {}, {}, {}}, ten), ValueError);
    struct Boom : std::exception {};
    int calls = 0;
    ModelFunction f = [&](std::span<const double> x, std::span<const double> b, std::span<double> out) {
        // Failing on the fourth call lets the first evaluations succeed, so the exception has to
        // pass through a solve already in progress.
        if (++calls == 4) {
            throw Boom();
        }
        expo(x, b, out);
    };
    EXPECT_THROW(orthogonal_distance_regression(f, OdrData{p.x, p.y, {}, {}, {}}, b0), Boom);
}

}  // namespace
}  // namespace pravix::numerics
