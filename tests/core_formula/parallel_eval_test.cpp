// Large arrays are evaluated on several threads: every value, every
// warning and its count are those of a single-threaded run.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/formula/model.hpp"
#include "core/formula/pfunctions.hpp"
#include "core/formula/warnings.hpp"
#include "core/numerics/parallel_chunks.hpp"
#include "core/text/errors.hpp"

using namespace pravix;
using namespace pravix::formula;

namespace {

// Evaluates formula models on one thread and on eight and requires the same value bits and the
// same warning list from both runs. The first two tests go through evaluate(), which sets the
// thread count, runs the model under a warning capture and hands both results back in an Outcome.
// The last test repeats those steps itself, because its models are called in several forms through
// closures. The thread count is a shared setting, so each run saves it first and puts it back
// after the call.
struct Outcome {
    std::vector<double> y;
    std::vector<std::pair<std::string, std::size_t>> warnings;
};

Outcome evaluate(const Model& m, const std::vector<double>& x, const std::vector<double>& p, int threads) {
    const int before = numerics::parallel_threads();
    numerics::set_parallel_threads(threads);
    Outcome o;
    // The -1.0 fill makes a point that only one of the two runs leaves unwritten show up as a
    // difference.
    o.y.assign(x.size(), -1.0);
    {
        WarningCapture cap;
        m(x, p, o.y);
        // The entries are taken while the capture is still open, as it ends with this block.
        o.warnings = cap.entries();
    }
    numerics::set_parallel_threads(before);
    return o;
}

// Compares bits, not numbers: 0.0 and -0.0 count as different, and a NaN equals a NaN with the
// same bits. The size check comes first so that memcmp stays inside both arrays.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(ParallelEvaluation, ValuesAndWarningsAreThoseOfOneThread) {
    const Model peaks = eval_lambda_src(
        "lambda x, a, b, c, d : a*np.exp(-((x-b)/c)**2) + d*np.sin(3*x)/x + np.sqrt(x) + np.log(x)");
    const std::vector<double> p{2.0, 0.3, 1.7, 0.25};
    // Just below and just above the sizes from which threads are used and
    // from which the chunks are long, a mid-size fit's, a size that ends
    // inside a block, and a large one.
    for (const std::size_t n :
         {std::size_t{4095}, std::size_t{4096}, std::size_t{4097}, std::size_t{20011}, std::size_t{32767},
          std::size_t{32768}, std::size_t{32769}, std::size_t{100003}, std::size_t{1000000}}) {
        std::vector<double> x(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Points run from -1.0 to just short of 19.0; with n = 4096 the last is about 18.995.
            // The first twentieth is negative, so square root and log get invalid arguments even
            // in the "none" case.
            x[i] = -1.0 + 20.0 * static_cast<double>(i) / static_cast<double>(n);
        }
        for (const char* where : {"none", "last", "first and last"}) {
            // A fresh copy for each placement keeps the special points of one case out of the
            // next.
            std::vector<double> xs = x;
            const std::string w = where;
            if (w != "none") {
                xs[n - 1] = 0.0;  // division by zero, log of zero
            }
            if (w == "first and last") {
                xs[0] = -4.0;  // square root and log of a negative value
                // About 5.9e299 after the shift and division, so its square overflows to infinity
                // and the exponential term becomes zero.
                xs[n / 2] = 1e300;
            }
            const Outcome one = evaluate(peaks, xs, p, 1);
            const Outcome many = evaluate(peaks, xs, p, 8);
            EXPECT_TRUE(same_bits(one.y, many.y)) << n << " " << where;
            EXPECT_EQ(one.warnings, many.warnings) << n << " " << where;
            if (w != "none") {
                // At x = 0.0 the quotient sin(3*x)/x is 0/0, a NaN, which carries through the sum.
                EXPECT_TRUE(std::isinf(many.y[n - 1]) || std::isnan(many.y[n - 1])) << n;
                ASSERT_FALSE(many.warnings.empty()) << n << " " << where;
            }
        }
    }
}

TEST(ParallelEvaluation, EveryWarningOfADivisionByZeroAtTheLastIndexIsKept) {
    const Model m = eval_lambda_src("lambda x : 1/x + 1/(x-1)");
    // At 0.5 the terms are 2 and -2, so the filler points raise no warning.
    std::vector<double> x(200000, 0.5);
    x.back() = 0.0;
    x[123457] = 1.0;
    const Outcome one = evaluate(m, x, {}, 1);
    const Outcome many = evaluate(m, x, {}, 8);
    // x = 0.0 hits the first division and x = 1.0 the second. Both give the same message, so they
    // share one entry with a count of 2.
    const std::vector<std::pair<std::string, std::size_t>> want{{"divide by zero encountered in divide", 2}};
    EXPECT_EQ(one.warnings, want);
    EXPECT_EQ(many.warnings, want);
    EXPECT_TRUE(same_bits(one.y, many.y));
}

// The models the solvers call: catalogue models, the orthogonal-distance
// form and plain coefficients, each as on one thread; a plain division by
// zero fails with the one-thread error.
TEST(ParallelEvaluation, CatalogueOdrAndPlainFormsAreThoseOfOneThread) {
    const std::size_t n = 100003;
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = -10.0 + 20.0 * static_cast<double>(i) / static_cast<double>(n - 1);
    }
    x[n - 1] = 800.0;  // exp overflows here only
    struct Case {
        const char* name;
        std::function<void(std::vector<double>&)> call;
        bool overflows;  // exp(800) at the last point
    };
    const Model gauss = eval_lambda_src(parse_definition(gen_gauss(3))->source);
    const Model lorentz = eval_lambda_src(parse_definition(gen_lorentz(2))->source);
    const Model odr = build_odr_model("a*exp(b*x)+c", {"a", "b", "c"}).first;
    const Model plain = build_function_model("a*exp(x)/b + c", {"a", "b", "c"}).first;
    // Three values for each peak and one more at the end: 3*3+1 = 10 here, 2*3+1 = 7 for the next
    // list.
    const std::vector<double> gp{1.0, 1.5, -3.0, 2.0, 0.7, 0.0, 0.5, 2.5, 4.0, 0.1};
    const std::vector<double> lp{1.0, 1.5, -3.0, 2.0, 0.7, 0.0, 0.1};
    const std::vector<double> beta{2.0, 1.0, 0.5};
    const std::vector<Number> coeffs{std::int64_t{3}, 0.5, std::int64_t{1}};
    const std::vector<Case> cases{
        {"3 Gaussians", [&](std::vector<double>& out) { gauss(x, gp, out); }, false},
        {"2 Lorentzians", [&](std::vector<double>& out) { lorentz(x, lp, out); }, false},
        {"orthogonal-distance form", [&](std::vector<double>& out) { odr.call_odr(beta, x, out); }, true},
        {"plain coefficients", [&](std::vector<double>& out) { plain.call_plain(x, coeffs, out); }, true},
    };
    for (const Case& c : cases) {
        Outcome o[2];
        for (int k = 0; k < 2; ++k) {
            const int before = numerics::parallel_threads();
            numerics::set_parallel_threads(k == 0 ? 1 : 8);
            o[k].y.assign(n, -1.0);
            WarningCapture cap;
            c.call(o[k].y);
            o[k].warnings = cap.entries();
            numerics::set_parallel_threads(before);
        }
        EXPECT_TRUE(same_bits(o[0].y, o[1].y)) << c.name;
        EXPECT_EQ(o[0].warnings, o[1].warnings) << c.name;
        // Ties the warnings to the overflow, so that two runs that both lost them cannot pass as
        // equal.
        EXPECT_EQ(!o[0].warnings.empty(), c.overflows) << c.name;
    }
    // An integer zero for b makes a/b a division of two plain numbers, which throws before any
    // array is involved.
    const std::vector<Number> zero{std::int64_t{3}, std::int64_t{0}, std::int64_t{1}};
    std::string errors[2];
    for (int k = 0; k < 2; ++k) {
        const int before = numerics::parallel_threads();
        numerics::set_parallel_threads(k == 0 ? 1 : 8);
        std::vector<double> out(n);
        try {
            build_function_model("a/b*exp(x) + c", {"a", "b", "c"}).first.call_plain(x, zero, out);
        } catch (const ZeroDivisionError& e) {
            errors[k] = e.what();
        }
        numerics::set_parallel_threads(before);
    }
    // If neither run threw, both texts would be empty and equal, so the first must hold a message.
    EXPECT_FALSE(errors[0].empty());
    EXPECT_EQ(errors[0], errors[1]);
}

}  // namespace
