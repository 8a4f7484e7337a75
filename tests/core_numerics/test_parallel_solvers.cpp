// Long fits are worked by chunks of rows on the pool's threads, mid-size
// ones a Jacobian column per thread: results are those of one thread to the
// bit, the error of a bad value in the last chunk is the one-thread error,
// and the chunked R factor is the R factor.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/formula/model.hpp"
#include "core/formula/warnings.hpp"
#include "core/numerics/least_squares.hpp"
#include "core/numerics/least_squares_steps.hpp"
#include "core/numerics/parallel_chunks.hpp"
#include "core/numerics/residuals.hpp"
#include "core/text/errors.hpp"

namespace pravix::numerics {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

void gaussian(std::span<const double> x, std::span<const double> p, std::span<double> out) {
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double z = (x[i] - p[1]) / p[2];
        out[i] = p[0] * std::exp(-0.5 * z * z) + p[3];
    }
}

struct Data {
    std::vector<double> x, y, sigma;
};

Data gaussian_data(std::size_t n) {
    Data d;
    std::mt19937_64 gen(20261221);
    std::normal_distribution<double> noise(0.0, 0.1);
    d.x.resize(n);
    d.y.resize(n);
    d.sigma.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        d.x[i] = -10.0 + 20.0 * static_cast<double>(i) / static_cast<double>(n - 1);
    }
    const std::vector<double> truth{5.0, 1.0, 2.0, 0.5};
    gaussian(d.x, truth, d.y);
    for (std::size_t i = 0; i < n; ++i) {
        d.sigma[i] = 0.08 + 0.04 * static_cast<double>(i % 3);
        d.y[i] += noise(gen);
    }
    return d;
}

bool same_bits(const Eigen::MatrixXd& a, const Eigen::MatrixXd& b) {
    return a.rows() == b.rows() && a.cols() == b.cols() &&
           std::memcmp(a.data(), b.data(), static_cast<std::size_t>(a.size()) * sizeof(double)) == 0;
}

struct Outcome {
    LeastSquaresResult r;
    std::string error;
};

enum class Solver { lm, trf_free, trf_box };

Outcome solve(Solver solver, const ModelFunction& f, const Data& d, bool weighted, int threads) {
    const ParallelThreadsScope pool(threads);
    const CurveFitData data{d.x, d.y,
                            weighted ? std::span<const double>(d.sigma) : std::span<const double>()};
    const std::vector<double> p0{4.0, 0.5, 2.6, 0.3};
    // The box holds the centre close to its optimum: differences next to a
    // bound are one-sided.
    const std::vector<double> lo_box{0.0, -5.0, 0.1, -kInf}, hi_box{10.0, 1.0 + 1e-9, 10.0, kInf};
    const std::vector<double> lo_free(4, -kInf), hi_free(4, kInf);
    Outcome run;
    try {
        switch (solver) {
            case Solver::lm:
                run.r = levenberg_marquardt(f, data, p0, false);
                break;
            case Solver::trf_free:
                run.r = trust_region_reflective(f, data, p0, lo_free, hi_free, false);
                break;
            case Solver::trf_box:
                run.r = trust_region_reflective(f, data, p0, lo_box, hi_box, false);
                break;
        }
    } catch (const std::exception& e) {
        run.error = e.what();
    }
    return run;
}

// Mid-size (columns on the threads, the factor by chunks with a short last
// one), just below the size from which rows are split, and above it with a
// last chunk that is not full.
TEST(ParallelSolvers, EveryResultIsThatOfOneThread) {
    for (const std::size_t n :
         {detail::kColumnRows + 1001, detail::kParallelRows - 1, detail::kParallelRows + 4097}) {
        const Data d = gaussian_data(n);
        for (const Solver solver : {Solver::lm, Solver::trf_free, Solver::trf_box}) {
            for (const bool weighted : {false, true}) {
                if (n == detail::kParallelRows - 1 && (weighted || solver != Solver::lm)) {
                    continue;
                }
                if (n > detail::kParallelRows && solver == Solver::trf_free) {
                    continue;
                }
                const Outcome one = solve(solver, gaussian, d, weighted, 1);
                ASSERT_TRUE(one.error.empty()) << one.error;
                EXPECT_NEAR(one.r.params[1], 1.0, 0.01) << n;
                for (const int threads : {3, 8}) {
                    const Outcome many = solve(solver, gaussian, d, weighted, threads);
                    const std::string what =
                        std::to_string(n) + " points, solver " + std::to_string(static_cast<int>(solver)) +
                        (weighted ? " weighted, " : ", ") + std::to_string(threads) + " threads";
                    ASSERT_TRUE(many.error.empty()) << what << ": " << many.error;
                    EXPECT_TRUE(same_bits(one.r.params, many.r.params)) << what;
                    EXPECT_TRUE(same_bits(one.r.covariance, many.r.covariance)) << what;
                    EXPECT_EQ(std::memcmp(&one.r.chi_square, &many.r.chi_square, sizeof(double)), 0) << what;
                    EXPECT_EQ(one.r.evaluations, many.r.evaluations) << what;
                    EXPECT_EQ(one.r.iterations, many.r.iterations) << what;
                }
            }
        }
    }
}

// A model that is not finite at the last point only: the start is refused
// with the one-thread text; with the bad point gone later in the solve (a
// step that makes it infinite) the solve is the one-thread solve.
TEST(ParallelSolvers, ABadValueInTheLastChunkGivesTheOneThreadOutcome) {
    const std::size_t n = detail::kParallelRows + 1000;
    const Data d = gaussian_data(n);
    const double last = d.x.back();
    // At the start p[3] = 0.3: the division by (p[3] - 0.3) is 0/0 at the
    // last point only.
    const ModelFunction at_start = [last](std::span<const double> x, std::span<const double> p,
                                          std::span<double> out) {
        gaussian(x, p, out);
        out[x.size() - 1] += (x.back() - last) / (p[3] - 0.3);
    };
    // Infinite at the last point once the width passes 3.
    const ModelFunction on_the_way = [](std::span<const double> x, std::span<const double> p,
                                        std::span<double> out) {
        gaussian(x, p, out);
        if (p[2] > 3.0) {
            out[x.size() - 1] = kInf;
        }
    };
    for (const Solver solver : {Solver::lm, Solver::trf_free}) {
        const Outcome one = solve(solver, at_start, d, false, 1);
        const Outcome many = solve(solver, at_start, d, false, 8);
        EXPECT_EQ(one.error, "Optimal parameters not found: Residuals are not finite in the initial point.");
        EXPECT_EQ(many.error, one.error);
        const Outcome one2 = solve(solver, on_the_way, d, true, 1);
        const Outcome many2 = solve(solver, on_the_way, d, true, 8);
        ASSERT_EQ(one2.error, many2.error);
        if (one2.error.empty()) {
            EXPECT_TRUE(same_bits(one2.r.params, many2.r.params));
            EXPECT_EQ(one2.r.evaluations, many2.r.evaluations);
        }
    }
}

// A formula model under the run-time warning capture, as a fit runs it:
// the same warnings, counts and results on one thread and on several.
TEST(ParallelSolvers, FormulaModelWarningsAreThoseOfOneThread) {
    for (const std::size_t n : {detail::kColumnRows + 1000, detail::kParallelRows + 1000}) {
        Data d = gaussian_data(n);
        d.x.back() = 1.0;  // 1/(x-1) is infinite there, 1/(1/(x-1)) is 0 again
        const ModelFunction f =
            formula::build_function_model("a*exp(-0.5*((x-b)/c)^2)+d+1e-3/(1/(x-1))", {"a", "b", "c", "d"})
                .first.function();
        std::vector<std::pair<std::string, std::size_t>> warnings[2];
        Outcome runs[2];
        for (int k = 0; k < 2; ++k) {
            formula::WarningCapture capture;
            runs[k] = solve(Solver::lm, f, d, true, k == 0 ? 1 : 8);
            warnings[k] = capture.entries();
        }
        ASSERT_TRUE(runs[0].error.empty()) << runs[0].error;
        ASSERT_TRUE(runs[1].error.empty()) << runs[1].error;
        EXPECT_TRUE(same_bits(runs[0].r.params, runs[1].r.params));
        EXPECT_EQ(warnings[0], warnings[1]);
        ASSERT_EQ(warnings[0].size(), 1u);
        EXPECT_EQ(warnings[0][0].first, "divide by zero encountered in divide");
        // One per model call.
        EXPECT_EQ(warnings[0][0].second, static_cast<std::size_t>(runs[0].r.evaluations));
    }
}

// Long data call the model on each chunk of rows from the pool's threads,
// unless a warning capture is active (a formula's warnings count once per
// call): then on all rows at once. Either way the results are the same to
// the bit, for a model of plain C++ and for a formula model.
TEST(ParallelSolvers, LongModelsAreCalledByChunksUnlessWarningsAreCaptured) {
    const std::size_t n = detail::kParallelRows + 4097;
    const Data d = gaussian_data(n);
    std::atomic<std::size_t> shortest{n};
    std::atomic<std::size_t> longest{0};
    const ModelFunction noted = [&](std::span<const double> x, std::span<const double> p,
                                    std::span<double> out) {
        std::size_t s = shortest.load();
        while (x.size() < s && !shortest.compare_exchange_weak(s, x.size())) {
        }
        std::size_t l = longest.load();
        while (x.size() > l && !longest.compare_exchange_weak(l, x.size())) {
        }
        gaussian(x, p, out);
    };
    const ModelFunction formula =
        formula::build_function_model("a*exp(-0.5*((x-b)/c)^2)+d", {"a", "b", "c", "d"}).first.function();
    for (const Solver solver : {Solver::lm, Solver::trf_box}) {
        Outcome runs[2];
        for (int captured = 0; captured < 2; ++captured) {
            shortest = n;
            longest = 0;
            std::optional<formula::WarningCapture> capture;
            if (captured == 1) {
                capture.emplace();
            }
            runs[captured] = solve(solver, noted, d, true, 8);
            ASSERT_TRUE(runs[captured].error.empty()) << runs[captured].error;
            if (captured == 1) {
                EXPECT_EQ(shortest.load(), n);
            } else {
                EXPECT_EQ(longest.load(), detail::kChunkRows);
                EXPECT_EQ(shortest.load(), n % detail::kChunkRows);
            }
        }
        EXPECT_TRUE(same_bits(runs[0].r.params, runs[1].r.params));
        EXPECT_TRUE(same_bits(runs[0].r.covariance, runs[1].r.covariance));
        EXPECT_EQ(runs[0].r.evaluations, runs[1].r.evaluations);
        Outcome formula_runs[2];
        for (int captured = 0; captured < 2; ++captured) {
            std::optional<formula::WarningCapture> capture;
            if (captured == 1) {
                capture.emplace();
            }
            formula_runs[captured] = solve(solver, formula, d, true, 8);
            ASSERT_TRUE(formula_runs[captured].error.empty()) << formula_runs[captured].error;
        }
        EXPECT_TRUE(same_bits(formula_runs[0].r.params, formula_runs[1].r.params));
        EXPECT_TRUE(same_bits(formula_runs[0].r.covariance, formula_runs[1].r.covariance));
    }
}

// The warnings of Jacobian columns worked on several threads reach the
// capture of the calling thread in column order, as one thread leaves
// them; a failing column raises its own error, the lowest one's, with the
// warnings of the columns before it and its own.
TEST(ParallelSolvers, ColumnWarningsAndFailuresInColumnOrder) {
    const std::vector<std::string> messages{"first", "second", "third"};
    const auto work = [&](std::size_t c) {
        formula::WarningCapture* cap = formula::detail::active_capture();
        ASSERT_NE(cap, nullptr);
        cap->add(messages[c % 3]);
        if (c == 4 || c == 7) {
            throw ValueError("column " + std::to_string(c));
        }
        cap->add(messages[(c + 1) % 3]);
    };
    std::vector<std::pair<std::string, std::size_t>> seen[2];
    std::string errors[2];
    for (int k = 0; k < 2; ++k) {
        const ParallelThreadsScope pool(k == 0 ? 1 : 8);
        formula::WarningCapture capture;
        capture.add("before");
        try {
            if (k == 0) {
                for (std::size_t c = 0; c < 10; ++c) {
                    work(c);
                }
            } else {
                detail::for_columns(10, work);
            }
        } catch (const ValueError& e) {
            errors[k] = e.what();
        }
        seen[k] = capture.entries();
    }
    EXPECT_EQ(errors[0], "column 4");
    EXPECT_EQ(errors[1], errors[0]);
    EXPECT_EQ(seen[1], seen[0]);
    const std::vector<std::pair<std::string, std::size_t>> expected{
        {"before", 1}, {"first", 3}, {"second", 4}, {"third", 2}};
    EXPECT_EQ(seen[0], expected);
}

// The R factor of a long matrix from the R factors of its chunks: that of a
// Householder QR of the whole, rows up to their sign.
TEST(ParallelSolvers, ChunkedRFactorIsTheRFactor) {
    std::mt19937_64 gen(5);
    std::normal_distribution<double> g(0.0, 1.0);
    for (const auto rows : {detail::kColumnRows, detail::kColumnRows + 2 * detail::kFactorRows - 1,
                            detail::kParallelRows, detail::kParallelRows + 3}) {
        const auto n = static_cast<Eigen::Index>(rows);
        Eigen::MatrixXd a(n, 5);
        for (Eigen::Index i = 0; i < n; ++i) {
            const double x = static_cast<double>(i) / static_cast<double>(n);
            a(i, 0) = 1.0;
            a(i, 1) = x;
            a(i, 2) = x * x;  // nearly dependent columns
            a(i, 3) = std::exp(-x) + 1e-3 * g(gen);
            a(i, 4) = g(gen);
        }
        const ParallelThreadsScope pool(8);
        const Eigen::MatrixXd r = detail::tall_r(a);
        const Eigen::MatrixXd ref =
            Eigen::HouseholderQR<Eigen::MatrixXd>(a).matrixQR().topRows(5).triangularView<Eigen::Upper>();
        for (Eigen::Index i = 0; i < 5; ++i) {
            const double sign = (r(i, i) < 0.0) == (ref(i, i) < 0.0) ? 1.0 : -1.0;
            for (Eigen::Index j = 0; j < 5; ++j) {
                EXPECT_NEAR(r(i, j), sign * ref(i, j), 1e-11 * ref.row(i).norm())
                    << n << " " << i << " " << j;
            }
            for (Eigen::Index j = 0; j < i; ++j) {
                EXPECT_EQ(r(i, j), 0.0);
            }
        }
    }
}

// The difference columns and their R factor formed in one pass over the
// chunks are those of the columns first and the factor after, to the bit;
// so is a column of zeros (a parameter the model ignores), redone with the
// absolute step.
TEST(ParallelSolvers, DifferenceColumnsAndTheirFactorInOnePass) {
    const Data d = gaussian_data(detail::kParallelRows + 777);
    const ModelFunction ignores_last = [](std::span<const double> x, std::span<const double> p,
                                          std::span<double> out) { gaussian(x, p.first(4), out); };
    const ParallelThreadsScope pool(8);
    for (const bool weighted : {false, true}) {
        const CurveFitData data{d.x, d.y,
                                weighted ? std::span<const double>(d.sigma) : std::span<const double>()};
        detail::WeightedResiduals res(ignores_last, data);
        Eigen::VectorXd p(5);
        p << 4.0, 0.5, 2.6, 0.3, 0.2;
        const Eigen::VectorXd lo = Eigen::VectorXd::Constant(5, -kInf);
        Eigen::VectorXd hi = Eigen::VectorXd::Constant(5, kInf);
        hi[1] = 0.5;  // a backward step for the centre
        Eigen::VectorXd f0;
        ASSERT_TRUE(res.evaluate(p, f0));
        Eigen::MatrixXd j1, j2, raug;
        res.forward_jacobian(p, f0, lo, hi, j1);
        const int before = res.evaluations();
        res.forward_jacobian(p, f0, lo, hi, j2, raug);
        EXPECT_EQ(res.evaluations() - before, before - 1);  // the same calls, the redone column included
        EXPECT_TRUE(same_bits(j1, j2));
        EXPECT_TRUE(same_bits(detail::tall_r(j1), raug));
        EXPECT_TRUE(j2.col(4).isZero(0.0));
    }
}

// Exact derivatives of mid-size data: the Jacobian and the factor formed
// chunk by chunk in the one pass are those of tall_r of the Jacobian, on any
// number of threads; a derivative that is not finite falls back to the
// differences.
TEST(ParallelSolvers, ExactJacobianAndItsFactorInOnePass) {
    const Data d = gaussian_data(detail::kColumnRows + 3 * detail::kFactorRows / 2);
    // d/dp of a exp(-z^2/2) + d, z = (x - b) / c.
    bool poison = false;
    const ModelJacobian exact = [&poison](std::span<const double> x, std::span<const double> p, double* jac,
                                          std::size_t ld) {
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double z = (x[i] - p[1]) / p[2];
            const double e = std::exp(-0.5 * z * z);
            jac[i] = e;
            jac[ld + i] = p[0] * e * z / p[2];
            jac[2 * ld + i] = p[0] * e * z * z / p[2];
            jac[3 * ld + i] = poison && i == 7 ? std::numeric_limits<double>::quiet_NaN() : 1.0;
        }
    };
    const CurveFitData data{d.x, d.y, d.sigma};
    const ModelFunction model = gaussian;  // the residuals keep a reference
    Eigen::VectorXd p(4);
    p << 4.0, 0.5, 2.6, 0.3;
    const Eigen::VectorXd lo = Eigen::VectorXd::Constant(4, -kInf);
    const Eigen::VectorXd hi = Eigen::VectorXd::Constant(4, kInf);
    Eigen::MatrixXd jac[2], raug[2];
    for (int k = 0; k < 2; ++k) {
        const ParallelThreadsScope pool(k == 0 ? 1 : 8);
        detail::WeightedResiduals res(model, data);
        res.use_jacobian(exact);
        Eigen::VectorXd f0;
        ASSERT_TRUE(res.evaluate(p, f0));
        res.forward_jacobian(p, f0, lo, hi, jac[k], raug[k]);
        EXPECT_EQ(res.evaluations(), 2);  // the residuals and one Jacobian
        EXPECT_TRUE(same_bits(detail::tall_r(jac[k]), raug[k]));
        // dr/da = -e / sigma.
        const double z = (d.x[5] - p[1]) / p[2];
        EXPECT_NEAR(jac[k](5, 0), -std::exp(-0.5 * z * z) / d.sigma[5], 1e-15);
        EXPECT_TRUE(same_bits(jac[k].col(4), f0));
    }
    EXPECT_TRUE(same_bits(jac[0], jac[1]));
    EXPECT_TRUE(same_bits(raug[0], raug[1]));
    // A NaN derivative: the forward differences instead (one call per column more).
    poison = true;
    detail::WeightedResiduals res(model, data);
    res.use_jacobian(exact);
    Eigen::VectorXd f0;
    ASSERT_TRUE(res.evaluate(p, f0));
    Eigen::MatrixXd j, r;
    res.forward_jacobian(p, f0, lo, hi, j, r);
    EXPECT_EQ(res.evaluations(), 2 + 4);
    EXPECT_TRUE(j.allFinite());
    EXPECT_NEAR(j(5, 0), jac[0](5, 0), 1e-6);
}

// A split inside a chunk runs on the thread of that chunk: a long formula
// evaluation inside parallel work neither waits forever nor goes wrong.
TEST(ParallelSolvers, ASplitInsideAChunkRunsThere) {
    const ParallelThreadsScope pool(4);
    const formula::Model m = formula::eval_lambda_src("lambda x : 2*x + 1");
    std::vector<double> x(70000);
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = static_cast<double>(i);
    }
    std::vector<std::vector<double>> outs(6, std::vector<double>(x.size()));
    std::atomic<int> wrong{0};
    parallel_chunks(outs.size(), [&](std::size_t c) {
        m(x, {}, outs[c]);
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (outs[c][i] != 2.0 * x[i] + 1.0) {
                ++wrong;
            }
        }
    });
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace pravix::numerics
