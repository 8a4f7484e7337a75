// Least-squares solvers: bounds, weights, failures and their texts.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "core/numerics/least_squares.hpp"

namespace pravix::numerics {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Model p[0] * exp(-p[1] * x) + p[2], used by most tests here. It writes one value per x, so out
// must be at least as long as x.
void exp_decay(std::span<const double> x, std::span<const double> p, std::span<double> out) {
    for (std::size_t i = 0; i < x.size(); ++i) {
        out[i] = p[0] * std::exp(-p[1] * x[i]) + p[2];
    }
}

struct Noisy {
    std::vector<double> x, y, sigma;
};

// Samples exp_decay with parameters (2.5, 1.3, 0.5) at x = 0, 0.1, 0.2 and so on. The fixed seed
// makes each call with the same n return the same data. The noise has standard deviation 0.05 at
// every point while sigma cycles from 0.05 to 0.09, so sigma acts as a weight pattern and not as
// the actual noise level.
Noisy decay_data(int n = 60) {
    Noisy d;
    std::mt19937 gen(42);
    std::normal_distribution<double> noise(0.0, 0.05);
    for (int i = 0; i < n; ++i) {
        const double x = 0.1 * i;
        d.x.push_back(x);
        d.sigma.push_back(0.05 + 0.01 * (i % 5));
        d.y.push_back(2.5 * std::exp(-1.3 * x) + 0.5 + noise(gen));
    }
    return d;
}

bool starts_with(const std::string& s, const std::string& prefix) {
    // Searching backwards from position 0 can only match at the very beginning, so the rest of the
    // string is not scanned.
    return s.rfind(prefix, 0) == 0;
}

TEST(LeastSquares, TrustRegionWithInfiniteBoundsEqualsLevenbergMarquardt) {
    const Noisy d = decay_data();
    const CurveFitData data{d.x, d.y, d.sigma};
    const std::vector<double> p0 = {1.0, 1.0, 0.0};
    // Infinite bounds constrain nothing, so both algorithms face the same problem and have to
    // agree on parameters, chi-square and covariance.
    const std::vector<double> lo(3, -kInf), hi(3, kInf);
    for (bool absolute : {false, true}) {
        const auto lm = levenberg_marquardt(exp_decay, data, p0, absolute);
        const auto tr = trust_region_reflective(exp_decay, data, p0, lo, hi, absolute);
        // Chi-square gets a much tighter tolerance than the parameters because it is flat at the
        // minimum: a small parameter error changes it only to second order.
        EXPECT_NEAR(lm.chi_square, tr.chi_square, 1e-12 * lm.chi_square);
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(lm.params[j], tr.params[j], 1e-9 * std::abs(lm.params[j]));
            for (int k = 0; k < 3; ++k) {
                // The scale is the diagonal entry, since an off-diagonal covariance may be close
                // to zero and would make a tolerance relative to itself meaningless.
                EXPECT_NEAR(lm.covariance(j, k), tr.covariance(j, k), 1e-6 * std::abs(lm.covariance(j, j)));
            }
        }
    }
}

TEST(LeastSquares, RelativeWeightsIgnoreTheirScaleAbsoluteWeightsDoNot) {
    const Noisy d = decay_data();
    std::vector<double> sigma3 = d.sigma;
    for (double& s : sigma3) {
        // Tripling sigma divides chi-square by 9 everywhere and leaves the position of the minimum
        // alone. The absolute covariance therefore grows by 9. The relative one is also multiplied
        // by the reduced chi-square, which shrinks by 9, so the two factors cancel.
        s *= 3.0;
    }
    const std::vector<double> p0 = {1.0, 1.0, 0.0};
    const CurveFitData a{d.x, d.y, d.sigma};
    const CurveFitData b{d.x, d.y, sigma3};
    const auto rel_a = levenberg_marquardt(exp_decay, a, p0, false);
    const auto rel_b = levenberg_marquardt(exp_decay, b, p0, false);
    const auto abs_a = levenberg_marquardt(exp_decay, a, p0, true);
    const auto abs_b = levenberg_marquardt(exp_decay, b, p0, true);
    for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(rel_a.params[j], rel_b.params[j], 1e-9);
        EXPECT_NEAR(rel_a.covariance(j, j), rel_b.covariance(j, j), 1e-8 * rel_a.covariance(j, j));
        EXPECT_NEAR(abs_b.covariance(j, j), 9.0 * abs_a.covariance(j, j), 1e-8 * abs_b.covariance(j, j));
    }
    // Relative covariance = absolute covariance times the reduced chi-square.
    const double red = abs_a.chi_square / (60.0 - 3.0);
    EXPECT_NEAR(rel_a.covariance(1, 1), abs_a.covariance(1, 1) * red, 1e-8 * rel_a.covariance(1, 1));
}

TEST(LeastSquares, StraightLineMatchesClosedForm) {
    const std::vector<double> x = {0, 1, 2, 3, 4, 5};
    const std::vector<double> y = {1.1, 2.9, 5.2, 7.1, 8.8, 11.2};
    auto line = [](std::span<const double> xs, std::span<const double> p, std::span<double> out) {
        for (std::size_t i = 0; i < xs.size(); ++i) {
            out[i] = p[0] * xs[i] + p[1];
        }
    };
    // An empty sigma means an unweighted fit, which is what the closed form below assumes.
    const auto r = levenberg_marquardt(line, CurveFitData{x, y, {}}, std::vector<double>{1.0, 0.0}, false);
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    const double n = 6.0;
    // Normal equations of a line. Here sx = 15, sy = 36.3, sxx = 55 and sxy = 125.8, so the slope
    // is (754.8 - 544.5) / 105 = 2.00286 and the intercept about 1.04286.
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double icept = (sy - slope * sx) / n;
    double rss = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        rss += std::pow(y[i] - slope * x[i] - icept, 2);
    }
    // Read from left to right: the residual variance rss / (n - 2), with two fitted parameters,
    // times n / (n * sxx - sx^2). This matches the relative covariance, as the fit is run with
    // absolute set to false.
    const double var_slope = rss / (n - 2) * n / (n * sxx - sx * sx);
    // Finite-difference Jacobians leave about 1e-11 of rounding.
    EXPECT_NEAR(r.params[0], slope, 1e-10);
    EXPECT_NEAR(r.params[1], icept, 1e-10);
    EXPECT_NEAR(r.covariance(0, 0), var_slope, 1e-10 * var_slope);
}

TEST(LeastSquares, ActiveBoundGivesTheFitWithThatParameterFixed) {
    const Noisy d = decay_data();
    const CurveFitData data{d.x, d.y, d.sigma};
    // The free optimum has an offset near 0.5; capped at 0.3 the bound is
    // active and the other two parameters are those of a fit with the
    // offset fixed there.
    const std::vector<double> lo = {0.0, 0.0, -kInf};
    const std::vector<double> hi = {kInf, kInf, 0.3};
    const auto r =
        trust_region_reflective(exp_decay, data, std::vector<double>{1.0, 0.5, 0.0}, lo, hi, false);
    EXPECT_LE(r.params[2], 0.3);
    // The solution may stop slightly inside the bound, so it is checked to lie at most at 0.3 and
    // within 1e-7 of it, not to be equal.
    EXPECT_NEAR(r.params[2], 0.3, 1e-7);
    auto fixed = [](std::span<const double> x, std::span<const double> p, std::span<double> out) {
        // Only two parameters are visible to the solver; the third is filled in with the cap. This
        // turns the bounded problem into an unbounded one that the other solver can handle.
        const double q[3] = {p[0], p[1], 0.3};
        exp_decay(x, q, out);
    };
    const auto f = levenberg_marquardt(fixed, data, std::vector<double>{1.0, 0.5}, false);
    EXPECT_NEAR(r.params[0], f.params[0], 1e-6);
    EXPECT_NEAR(r.params[1], f.params[1], 1e-6);
    EXPECT_NEAR(r.chi_square, f.chi_square, 1e-6 * f.chi_square);
}

TEST(LeastSquares, StartOnABoundIsMovedInside) {
    const Noisy d = decay_data();
    const std::vector<double> lo = {0.0, 0.0, 0.0};
    const std::vector<double> hi = {10.0, 10.0, 10.0};
    // The first parameter starts on its upper bound and the other two on their lower bounds. The
    // results are compared with the true values 1.3 and 0.5, so the tolerances have to leave room
    // for the noise.
    const auto r = trust_region_reflective(exp_decay, CurveFitData{d.x, d.y, {}},
                                           std::vector<double>{10.0, 0.0, 0.0}, lo, hi, false);
    EXPECT_NEAR(r.params[1], 1.3, 0.1);
    EXPECT_NEAR(r.params[2], 0.5, 0.05);
}

TEST(LeastSquares, InputErrors) {
    const Noisy d = decay_data(10);
    const CurveFitData data{d.x, d.y, {}};
    const std::vector<double> p0 = {1.0, 1.0, 0.0};
    struct Case {
        const char* name;
        std::vector<double> lo, hi, start;
        const char* text;
    };
    // In "lower above upper" the start value 1 is also outside the bounds 3 and 2, so the expected
    // text requires the order of the bounds to be checked before the start. In "lower equals
    // upper" the start lies exactly on both bounds, and the bounds are still rejected.
    const Case cases[] = {
        {"start below lower",
         {2.0, -kInf, -kInf},
         {kInf, kInf, kInf},
         p0,
         "Initial guess is outside of provided bounds"},
        {"start above upper",
         {-kInf, -kInf, -kInf},
         {kInf, 0.5, kInf},
         p0,
         "Initial guess is outside of provided bounds"},
        {"lower equals upper",
         {1.0, -kInf, -kInf},
         {1.0, kInf, kInf},
         p0,
         "Each lower bound must be strictly less than each upper bound."},
        {"lower above upper",
         {-kInf, 3.0, -kInf},
         {kInf, 2.0, kInf},
         p0,
         "Each lower bound must be strictly less than each upper bound."},
        {"NaN start",
         {-kInf, -kInf, -kInf},
         {kInf, kInf, kInf},
         {1.0, std::nan(""), 0.0},
         "start values must be finite"},
    };
    for (const Case& c : cases) {
        try {
            trust_region_reflective(exp_decay, data, c.start, c.lo, c.hi, false);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()), c.text) << c.name;
        }
    }
    const std::vector<double> short_y = {1.0, 2.0};
    const std::vector<double> short_x = {1.0, 2.0};
    // Two points cannot determine three parameters.
    EXPECT_THROW(levenberg_marquardt(exp_decay, CurveFitData{short_x, short_y, {}}, p0, false), ValueError);
    // Ten x values against two y values: the lengths have to match.
    EXPECT_THROW(levenberg_marquardt(exp_decay, CurveFitData{d.x, short_y, {}}, p0, false), ValueError);
}

TEST(LeastSquares, FailuresBeginWithOptimalParametersNotFound) {
    const Noisy d = decay_data();
    const CurveFitData data{d.x, d.y, {}};
    const std::vector<double> lo(3, -kInf), hi(3, kInf);
    // NaN at the start.
    auto nan_model = [](std::span<const double> x, std::span<const double>, std::span<double> out) {
        for (std::size_t i = 0; i < x.size(); ++i) {
            out[i] = std::nan("");
        }
    };
    const std::vector<double> p0 = {1.0, 1.0, 0.0};
    LeastSquaresOptions few;
    // Five evaluations are not enough to converge from this start, so the solver has to give up
    // with an error instead of returning an unfinished fit.
    few.max_evaluations = 5;
    for (int method = 0; method < 2; ++method) {
        // Gives both solvers one signature, so that each failure case runs unchanged against
        // either; the infinite bounds matter only to the second.
        auto solve = [&](const ModelFunction& f, const LeastSquaresOptions& o) {
            if (method == 0) {
                levenberg_marquardt(f, data, p0, false, o);
            } else {
                trust_region_reflective(f, data, p0, lo, hi, false, o);
            }
        };
        for (int c = 0; c < 2; ++c) {
            try {
                if (c == 0) {
                    solve(nan_model, {});
                } else {
                    solve(exp_decay, few);
                }
                ADD_FAILURE() << "method " << method << " case " << c << ": no error";
            } catch (const RuntimeError& e) {
                EXPECT_TRUE(starts_with(e.what(), "Optimal parameters not found: ")) << e.what();
                // A fit that did not converge must stay distinguishable from one that did but has
                // no covariance, which is what CovarianceError reports.
                EXPECT_EQ(dynamic_cast<const CovarianceError*>(&e), nullptr);
            }
        }
    }
}

TEST(LeastSquares, UnidentifiableParameterRaisesCovarianceError) {
    const Noisy d = decay_data();
    // p[2] has no effect on the model: its Jacobian column is exactly zero.
    auto model = [](std::span<const double> x, std::span<const double> p, std::span<double> out) {
        for (std::size_t i = 0; i < x.size(); ++i) {
            out[i] = p[0] * std::exp(-p[1] * x[i]);
        }
    };
    // The model never reads the third value, so 7.0 is arbitrary. With a zero Jacobian column, J^T
    // J has a zero row and column and cannot be inverted, even though the other two parameters can
    // be fitted.
    const std::vector<double> p0 = {1.0, 1.0, 7.0};
    const std::vector<double> lo(3, -kInf), hi(3, kInf);
    try {
        levenberg_marquardt(model, CurveFitData{d.x, d.y, {}}, p0, false);
        ADD_FAILURE() << "LM: no error";
    } catch (const CovarianceError& e) {
        EXPECT_EQ(std::string(e.what()), "Covariance of the parameters could not be estimated");
    }
    EXPECT_THROW(trust_region_reflective(model, CurveFitData{d.x, d.y, {}}, p0, lo, hi, false),
                 CovarianceError);
}

// A type of its own, so that EXPECT_THROW proves the model's exception came through as it was and
// was not turned into a solver error.
struct ModelFailure : std::runtime_error {
    ModelFailure() : std::runtime_error("model failed") {}
};

TEST(LeastSquares, ModelExceptionsPropagateOutOfBothSolvers) {
    const Noisy d = decay_data();
    const CurveFitData data{d.x, d.y, {}};
    const std::vector<double> p0 = {1.0, 1.0, 0.0};
    const std::vector<double> lo(3, -kInf), hi(3, kInf);
    // The model fails on its first, third or tenth call, which covers the initial evaluation as
    // well as later stages of the solve.
    for (int after : {0, 2, 9}) {
        int calls = 0;
        ModelFunction f = [&](std::span<const double> x, std::span<const double> p, std::span<double> out) {
            if (calls++ == after) {
                throw ModelFailure();
            }
            exp_decay(x, p, out);
        };
        // Both solvers share the counter through the reference capture. Without the reset before
        // the second one, the count would already be past the chosen call and the model would not
        // throw.
        calls = 0;
        EXPECT_THROW(levenberg_marquardt(f, data, p0, false), ModelFailure) << after;
        calls = 0;
        EXPECT_THROW(trust_region_reflective(f, data, p0, lo, hi, false), ModelFailure) << after;
    }
}

TEST(LeastSquares, ModelGetsTheCallersXWithoutCopies) {
    const Noisy d = decay_data();
    const double* seen = nullptr;
    bool same = true;
    ModelFunction f = [&](std::span<const double> x, std::span<const double> p, std::span<double> out) {
        if (seen == nullptr) {
            seen = x.data();
        }
        // The flag gathers the result over every call, so a single call with a copied x or an
        // output of the wrong length leaves it false for good.
        same = same && x.data() == d.x.data() && out.size() == x.size();
        exp_decay(x, p, out);
    };
    levenberg_marquardt(f, CurveFitData{d.x, d.y, {}}, std::vector<double>{1.0, 1.0, 0.0}, false);
    EXPECT_TRUE(same);
}

TEST(LeastSquares, NonFiniteTrialStepsAreRejectedNotFatal) {
    // A shift past the first x makes the square root NaN: the solvers back off.
    std::vector<double> x, y;
    for (int i = 0; i < 30; ++i) {
        x.push_back(1.0 + i * 0.2);
        // The data carry no noise, so the parameters (2, 0.9) fit them exactly and can be checked
        // to 1e-9.
        y.push_back(2.0 * std::sqrt(x.back() - 0.9));
    }
    auto model = [](std::span<const double> xs, std::span<const double> p, std::span<double> out) {
        for (std::size_t i = 0; i < xs.size(); ++i) {
            out[i] = p[0] * std::sqrt(xs[i] - p[1]);
        }
    };
    const std::vector<double> lo(2, -kInf), hi(2, kInf);
    // The first x is 1.0, so any trial with p[1] above 1.0 gives NaN. The optimum at 0.9 is close
    // to that edge and the start at -3 is far from it, so a long step can overshoot.
    const std::vector<double> p0 = {0.5, -3.0};
    const auto tr = trust_region_reflective(model, CurveFitData{x, y, {}}, p0, lo, hi, false);
    const auto lm = levenberg_marquardt(model, CurveFitData{x, y, {}}, p0, false);
    for (const auto& r : {tr, lm}) {
        EXPECT_NEAR(r.params[0], 2.0, 1e-9);
        EXPECT_NEAR(r.params[1], 0.9, 1e-9);
    }
}

}  // namespace
}  // namespace pravix::numerics
