// The central-difference refinement both solvers end with: it never leaves
// a point worse than it found it, keeps an exact linear answer exact and
// reaches the optimum of a tight-tolerance solve.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/numerics/least_squares.hpp"
#include "core/numerics/residuals.hpp"

namespace pravix::numerics {
namespace {

// Checks the last stage of both solvers against answers obtained another way: analytic derivatives
// for the difference columns, a long double QR for models linear in their parameters, and a
// tight-tolerance solve for noisy peaks. The three model functions near the top write their values
// into a caller-sized span, and the order of their parameters fixes the column order of each
// reference. Apart from the Jacobian test, which drives the residuals object directly, the tests
// go through one helper that runs either solver on the same unbounded problem.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Levenberg-Marquardt takes no bounds here, so the other solver gets infinite ones on every
// parameter; both then minimise the same function and can be held to the same reference.
LeastSquaresResult solve(bool trf, const ModelFunction& f, const CurveFitData& data,
                         const std::vector<double>& p0, const LeastSquaresOptions& opt = {}) {
    if (!trf) {
        return levenberg_marquardt(f, data, p0, false, opt);
    }
    const std::vector<double> lo(p0.size(), -kInf), hi(p0.size(), kInf);
    return trust_region_reflective(f, data, p0, lo, hi, false, opt);
}

// Weighted linear least squares by QR in long double: the reference answer
// for models linear in every parameter.
std::vector<double> exact_linear(const std::vector<std::vector<double>>& basis, const std::vector<double>& y,
                                 const std::vector<double>& sigma) {
    using MatrixL = Eigen::Matrix<long double, Eigen::Dynamic, Eigen::Dynamic>;
    using VectorL = Eigen::Matrix<long double, Eigen::Dynamic, 1>;
    const auto n = static_cast<Eigen::Index>(y.size());
    const auto m = static_cast<Eigen::Index>(basis.size());
    MatrixL a(n, m);
    VectorL b(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        // Dividing row and value by sigma turns the weighted problem into a plain one. The
        // division is done in long double, so the weight is not first rounded to double. An empty
        // sigma gives each row weight one.
        const long double w = sigma.empty() ? 1.0L : 1.0L / sigma[static_cast<std::size_t>(i)];
        b[i] = w * y[static_cast<std::size_t>(i)];
        for (Eigen::Index j = 0; j < m; ++j) {
            a(i, j) = w * basis[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)];
        }
    }
    // QR works on the matrix itself; normal equations would square its condition number and cost
    // the reference digits. Only the finished answer is rounded to double.
    const VectorL p = a.colPivHouseholderQr().solve(b);
    return std::vector<double>(p.data(), p.data() + m);
}

void line(std::span<const double> x, std::span<const double> p, std::span<double> out) {
    for (std::size_t i = 0; i < x.size(); ++i) {
        out[i] = p[0] * x[i] + p[1];
    }
}

// Coefficients run from the highest power down, so p[2] is the constant; the reference basis has
// to follow that order.
void quadratic(std::span<const double> x, std::span<const double> p, std::span<double> out) {
    for (std::size_t i = 0; i < x.size(); ++i) {
        out[i] = (p[0] * x[i] + p[1]) * x[i] + p[2];
    }
}

void gaussian(std::span<const double> x, std::span<const double> p, std::span<double> out) {
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double z = (x[i] - p[1]) / p[2];
        out[i] = p[0] * std::exp(-0.5 * z * z) + p[3];
    }
}

// The refinement's Jacobian against the analytic derivatives of the
// residuals, for parameters small beside the model's values: linear ones
// to the last digits, a curved one as well as central differences go.
TEST(Refinement, DifferenceColumnsStayAccurateBesideLargeModelValues) {
    struct Case {
        const char* name;
        ModelFunction model;
        std::vector<double> x, p;
        std::vector<double> limit;  // relative error allowed per column
    };
    std::vector<double> peak_x;
    for (int i = 0; i < 400; ++i) {
        peak_x.push_back(-5.0 + 10.0 * i / 399.0);
    }
    // The second case is hard because doubles near 1000 lie about 1.1e-13 apart. A step of 1.5e-8
    // times the centre 1e-3 would move the model by some 4e-11 at most, leaving under three good
    // digits, far from the 1e-7 asked for.
    const std::vector<Case> cases = {
        {"a*x+b", line, {1, 2, 3, 4, 5}, {1.99, 0.05}, {1e-15, 1e-15}},
        // Centre a thousandth from zero on an offset of a thousand.
        {"peak on a large offset", gaussian, peak_x, {3.0, 1e-3, 0.7, 1000.0}, {1e-15, 1e-7, 1e-7, 1e-15}},
    };
    for (const Case& c : cases) {
        const auto m = static_cast<Eigen::Index>(c.p.size());
        const auto n = static_cast<Eigen::Index>(c.x.size());
        std::vector<double> y(c.x.size());
        c.model(c.x, c.p, y);
        for (std::size_t i = 0; i < y.size(); ++i) {
            // The ripple keeps the residuals away from zero. It does not depend on the parameters,
            // so the exact derivatives below hold unchanged.
            y[i] += 0.05 * std::sin(3.1 * static_cast<double>(i));
        }
        // d residual / d p = -d model / d p.
        Eigen::MatrixXd exact(n, m);
        for (Eigen::Index i = 0; i < n; ++i) {
            const double x = c.x[static_cast<std::size_t>(i)];
            // The parameter count selects the formula: two means the line, anything else is taken
            // as the peak. A new model needs its own branch.
            if (m == 2) {
                exact.row(i) << -x, -1.0;
            } else {
                const double z = (x - c.p[1]) / c.p[2];
                const double g = std::exp(-0.5 * z * z);
                // With g = exp(-z*z/2), dg/dz is -z*g, while dz/db = -1/c and dz/dc = -z/c; the
                // two minus signs cancel in the model and the residual brings one back. At x = b
                // the row is -1, 0, 0, -1.
                exact.row(i) << -g, -c.p[0] * g * z / c.p[2], -c.p[0] * g * z * z / c.p[2], -1.0;
            }
        }
        // No sigma is passed, which is why the exact rows carry no weight.
        detail::WeightedResiduals res(c.model, CurveFitData{c.x, y, {}});
        const Eigen::VectorXd p = Eigen::Map<const Eigen::VectorXd>(c.p.data(), m);
        Eigen::VectorXd f0;
        res.evaluate(p, f0);
        const Eigen::VectorXd lo = Eigen::VectorXd::Constant(m, -kInf),
                              hi = Eigen::VectorXd::Constant(m, kInf);
        Eigen::MatrixXd jac;
        // Declared outside the loop so that what the first call stores reaches the second; both
        // calls must meet the same limits.
        std::vector<double> linear_steps;
        for (int call = 0; call < 2; ++call) {  // the second call reuses the linear steps
            res.central_jacobian(p, f0, lo, hi, jac, linear_steps);
            for (Eigen::Index j = 0; j < m; ++j) {
                // The error is relative to the whole column, so a case whose exact column is all
                // zeros would divide by zero.
                const double err = (jac.col(j) - exact.col(j)).norm() / exact.col(j).norm();
                EXPECT_LE(err, c.limit[static_cast<std::size_t>(j)])
                    << c.name << " column " << j << " call " << call;
            }
        }
    }
}

TEST(Refinement, ModelsLinearInTheirParametersGetTheExactLeastSquaresAnswer) {
    struct Case {
        const char* name;
        ModelFunction model;
        int params;
        std::vector<double> x, y, sigma, start;
    };
    std::vector<double> wide_x, wide_y, wide_s;
    for (int i = 0; i < 40; ++i) {
        // x runs to 9.75, where the model is about 92.6, against an intercept of 0.003.
        wide_x.push_back(0.25 * i);
        // A small intercept beside model values near a hundred.
        wide_y.push_back(9.5 * wide_x.back() + 0.003 + 0.02 * std::sin(1.7 * i));
        wide_s.push_back(0.5 + 0.1 * (i % 3));
    }
    std::vector<double> quad_x, quad_y;
    for (int i = 0; i < 25; ++i) {
        quad_x.push_back(-3.0 + 0.25 * i);
        quad_y.push_back(0.7 * quad_x.back() * quad_x.back() - 40.0 * quad_x.back() + 0.01 +
                         0.05 * std::cos(2.3 * i));
    }
    const std::vector<Case> cases = {
        {"a*x+b on five points", line, 2, {1, 2, 3, 4, 5}, {2.1, 3.9, 6.2, 7.8, 10.1}, {}, {1.0, 1.0}},
        {"small intercept, weighted", line, 2, wide_x, wide_y, wide_s, {1.0, 0.0}},
        {"quadratic with a small constant", quadratic, 3, quad_x, quad_y, {}, {1.0, 1.0, 1.0}},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<double>> basis(static_cast<std::size_t>(c.params));
        for (double x : c.x) {
            double power = 1.0;
            // Filled from the last column back, to match the models' order: for the quadratic, x =
            // 2 puts 1 in column 2, 2 in column 1 and 4 in column 0.
            for (int j = c.params - 1; j >= 0; --j) {
                basis[static_cast<std::size_t>(j)].push_back(power);
                power *= x;
            }
        }
        const std::vector<double> exact = exact_linear(basis, c.y, c.sigma);
        const CurveFitData data{c.x, c.y, c.sigma};
        for (bool trf : {false, true}) {
            const auto r = solve(trf, c.model, data, c.start);
            for (int j = 0; j < c.params; ++j) {
                const double e = exact[static_cast<std::size_t>(j)];
                // The allowance is relative above one and absolute below: a slope near -40 may be
                // off by about 4e-13, a constant near 0.01 by 1e-14.
                EXPECT_NEAR(r.params[j], e, 1e-14 * std::max(std::abs(e), 1.0))
                    << c.name << (trf ? " TRF" : " LM") << " p" << j;
            }
        }
    }
    // The worked example's exact line is a = 1.99, b = 0.05.
    const std::vector<double> x = {1, 2, 3, 4, 5}, y = {2.1, 3.9, 6.2, 7.8, 10.1};
    for (bool trf : {false, true}) {
        const auto r = solve(trf, line, CurveFitData{x, y, {}}, {1.0, 1.0});
        // By hand: the means are 3 and 6.02, the centred sums 19.9 and 10, so a = 1.99 and b =
        // 6.02 - 3 * 1.99 = 0.05.
        EXPECT_NEAR(r.params[0], 1.99, 1e-14) << (trf ? "TRF" : "LM");
        EXPECT_NEAR(r.params[1], 0.05, 1e-14) << (trf ? "TRF" : "LM");
    }
}

struct PeakProblem {
    std::string name;
    std::vector<double> x, y, start;
};

// A Gaussian peak plus offset at 50 to 2000 points, its height 4 to 20
// times the noise.
PeakProblem peak_problem(unsigned seed) {
    // One generator feeds the size, noise level, true values, noise and start, in that order.
    // Adding or moving a draw changes the problem behind every seed, including those picked for
    // the test below.
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const int n = 50 + static_cast<int>(1950.0 * u(gen));
    const double sigma = 0.05 + u(gen);
    const double truth[4] = {sigma * (4.0 + 16.0 * u(gen)), -6.0 + 12.0 * u(gen), 0.3 + 2.7 * u(gen),
                             -2.0 + 4.0 * u(gen)};
    std::normal_distribution<double> noise(0.0, sigma);
    PeakProblem p;
    p.name = "seed " + std::to_string(seed);
    for (int i = 0; i < n; ++i) {
        p.x.push_back(-10.0 + 20.0 * i / (n - 1));
    }
    p.y.resize(p.x.size());
    gaussian(p.x, truth, p.y);
    for (double& v : p.y) {
        v += noise(gen);
    }
    for (double t : truth) {
        // Each start is 0.85 to 1.15 times the truth plus 0.05, so a true value near zero still
        // starts off zero, and the width, at least 0.3, starts at 0.305 or more.
        p.start.push_back(t * (0.85 + 0.3 * u(gen)) + 0.05);
    }
    return p;
}

TEST(Refinement, ReachesTheTightToleranceOptimumAndNeverRaisesChiSquare) {
    LeastSquaresOptions tight;
    tight.ftol = tight.xtol = tight.gtol = 1e-15;
    LeastSquaresOptions unrefined;
    // Zero steps switch the refinement off, giving the point it would have started from; the tight
    // options leave it on.
    unrefined.polish_steps = 0;
    std::vector<PeakProblem> problems;
    // Half of these stopped short of the optimum by 1e-14 to 9e-13.
    for (unsigned seed : {1u,  2u,   3u,   4u,   5u,   6u,   7u,   8u,   9u,   10u,
                          59u, 192u, 402u, 529u, 656u, 709u, 749u, 767u, 910u, 935u}) {
        problems.push_back(peak_problem(seed));
    }
    for (const PeakProblem& p : problems) {
        const CurveFitData data{p.x, p.y, {}};
        for (bool trf : {false, true}) {
            const std::string what = p.name + (trf ? " TRF" : " LM");
            const auto r = solve(trf, gaussian, data, p.start);
            const auto best = solve(trf, gaussian, data, p.start, tight);
            const auto raw = solve(trf, gaussian, data, p.start, unrefined);
            // One-sided on purpose: ending lower than the tight solve is no failure.
            EXPECT_LE(r.chi_square, best.chi_square * (1.0 + 1e-14)) << what;
            // Never above the point it refines, but for chi2's own rounding.
            EXPECT_LE(r.chi_square, raw.chi_square * (1.0 + 1e-15)) << what;
            for (int j = 0; j < 4; ++j) {
                // Much looser than the chi-square limit because chi-square is flat at its minimum:
                // a relative change of 1e-14 there corresponds to parameter shifts of roughly its
                // square root, 1e-7, in units of their uncertainty scale.
                EXPECT_NEAR(r.params[j], best.params[j], 1e-6 * std::abs(best.params[j]))
                    << what << " p" << j;
            }
        }
    }
}

}  // namespace
}  // namespace pravix::numerics
