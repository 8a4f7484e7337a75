// Element-wise runs of a formula are evaluated fused, a tile of points at a
// time; under a warning capture, or with fusing turned off, they run one
// operation at a time. Both give the same values, on one thread and on
// several, on every vector set the processor has.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/formula/fast_math.hpp"
#include "core/formula/model.hpp"
#include "core/formula/pfunctions.hpp"
#include "core/formula/program.hpp"
#include "core/formula/warnings.hpp"
#include "core/numerics/parallel_chunks.hpp"

using namespace pravix;
using namespace pravix::formula;

namespace {

// How a run is evaluated: fused, one operation at a time under a warning
// capture, or one at a time with fusing turned off.
enum class Path { fused, captured, unfused };

std::vector<double> evaluate(const Model& m, const std::vector<double>& x, const std::vector<double>& p,
                             int threads, Path path) {
    const numerics::ParallelThreadsScope scope(threads);
    std::vector<double> y(x.size(), -1.0);
    if (path == Path::captured) {
        WarningCapture cap;
        m(x, p, y);
    } else {
        detail::set_fusing(path == Path::fused);
        m(x, p, y);
        detail::set_fusing(true);
    }
    return y;
}

// Runs `f` on each vector set this processor runs, then restores the set in
// use.
template <class F>
void on_each_vector_set(F f) {
    struct Restore {
        detail::VectorIsa saved = detail::vector_isa();
        ~Restore() { detail::set_vector_isa(saved); }
    } restore;
    for (const auto isa : {detail::VectorIsa::sse2, detail::VectorIsa::avx2, detail::VectorIsa::avx512}) {
        if (detail::set_vector_isa(isa)) {
            SCOPED_TRACE(std::string(detail::vector_isa_name(isa)));
            f();
        }
    }
}

// Equal bits, or both NaN (which NaN an operation on two NaNs keeps is the
// processor's choice).
bool same(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

}  // namespace

TEST(FusedEvaluation, ValuesAreThoseOfOneOperationAtATime) {
    struct Case {
        std::string src;
        std::vector<double> p;
    };
    const std::vector<Case> cases{
        {"lambda x, a, b, c, d : a*np.sin(b*x+c)+d", {1.2, 0.8, 0.3, 0.5}},
        {parse_definition(gen_gauss(3))->source, {1.0, 1.5, -3.0, 2.0, 0.7, 0.0, 0.5, 2.5, 4.0, 0.1}},
        // Numbers on either side of - and /, negation, squaring, and a
        // running value that meets another register.
        {"lambda x, a : 2 - x / 3 * -x + (x - a)**2 / x - (a - x) / (x + a)", {0.75}},
        {"lambda x : -x*x + x**2 - (-(x)) + 1/(x*x)", {}},
        // Operations that end a run: powers other than 2, floor division,
        // remainder, functions.
        {"lambda x, a : np.exp(-(x-a)**2) * x + x**3 // 2 % 3 - np.cos(x*a)/2", {0.5}},
        {"lambda x, a : (x+a)**a * 2 + np.sqrt(x*x+1) - x", {1.5}},
        // A number that is -0.0 keeps its sign.
        {"lambda x, a : (x - a) * a", {-0.0}},
        {"lambda x, a : a / (x * x + 1) - x", {-0.0}},
        // A long run of dependent steps, and the program's polynomial.
        {"lambda x, a, b, c, d, e : (((a*x+b)*x+c)*x+d)*x+e", {0.5, -1.0, 0.25, 2.0, -3.0}},
        {parse_definition(gen_poly(4))->source, {0.5, -1.0, 0.25, 2.0, -3.0}},
    };
    on_each_vector_set([&] {
        for (const Case& c : cases) {
            const Model m = eval_lambda_src(c.src);
            // Sizes inside one tile, across tiles (of 32, 64 or 128 points),
            // their single vectors and single points, across blocks, and
            // large enough for the pool.
            for (const std::size_t n : {std::size_t{1}, std::size_t{7}, std::size_t{31}, std::size_t{33},
                                        std::size_t{67}, std::size_t{75}, std::size_t{139}, std::size_t{257},
                                        std::size_t{1000}, std::size_t{40000}}) {
                std::vector<double> x(n);
                for (std::size_t i = 0; i < n; ++i) {
                    x[i] = -6.0 + 12.0 * static_cast<double>(i) / static_cast<double>(n);
                }
                // Zero, infinities and NaN among the points.
                x[n / 2] = 0.0;
                if (n > 8) {
                    x[3] = INFINITY;
                    x[5] = -INFINITY;
                    x[7] = NAN;
                }
                const std::vector<double> captured = evaluate(m, x, c.p, 1, Path::captured);
                for (const int threads : {1, 8}) {
                    for (const Path path : {Path::fused, Path::unfused}) {
                        const std::vector<double> y = evaluate(m, x, c.p, threads, path);
                        for (std::size_t i = 0; i < n; ++i) {
                            ASSERT_TRUE(same(y[i], captured[i]))
                                << c.src << " n=" << n << " threads=" << threads
                                << (path == Path::fused ? " fused" : " unfused") << " at x=" << x[i] << ": "
                                << y[i] << " vs " << captured[i];
                        }
                    }
                }
            }
        }
    });
}

TEST(FusedEvaluation, RunsComputeTheFormula) {
    // Each step rounds as the written operation: the values of the same
    // formula written out in C++, operation by operation.
    const Model m = eval_lambda_src("lambda x, a, b : (b - (x - a)**2 * 3) / -x + a / (x * b)");
    std::vector<double> x(300);
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = 0.01 + 0.37 * static_cast<double>(i);
    }
    const double a = 1.25;
    const double b = -0.5;
    on_each_vector_set([&] {
        const std::vector<double> y = evaluate(m, x, {a, b}, 1, Path::fused);
        for (std::size_t i = 0; i < x.size(); ++i) {
            volatile double d = x[i] - a;
            volatile double sq = d * d;
            volatile double t = sq * 3.0;
            volatile double num = b - t;
            volatile double left = num / -x[i];
            volatile double den = x[i] * b;
            volatile double right = a / den;
            const double want = left + right;
            ASSERT_TRUE(same(y[i], want)) << x[i] << ": " << y[i] << " vs " << want;
        }
    });
}
