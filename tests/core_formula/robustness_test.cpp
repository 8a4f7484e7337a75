// Random formulas from the language's pieces: every entry point ends with a
// value or one of the error kinds, never a crash or another exception.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/formula/model.hpp"
#include "core/formula/pfunctions.hpp"
#include "core/formula/sheet_eval.hpp"
#include "core/formula/validate.hpp"
#include "core/text/errors.hpp"

using namespace pravix;
using namespace pravix::formula;

namespace {

// Throws random and deliberately awkward text at the formula entry points and accepts a normal
// return or an exception of the Error family, without checking the computed values.
// random_formula() joins pieces of the language into a text, and expect_contained() wraps each
// call separately, so that an error from one entry point does not keep the others from seeing the
// same formula. One generator with a fixed seed serves the whole loop, so a failing formula comes
// back on the next run.
std::string random_formula(std::mt19937& rng) {
    static const std::vector<std::string> pieces{
        "x",    "a",    "b",      "1",      "0",    "2.5",    "1e308", "0x1F", "9",   "**",
        "*",    "/",    "//",     "%",      "+",    "-",      "(",     ")",    "(",   ")",
        ",",    "sin(", "exp(",   "log(",   "np.",  "rand(",  "pi",    "[",    "]",   "^",
        "<",    "==",   " and ",  " not ",  " if ", " else ", "'s'",   "1j",   "__y", "\n",
        "\\\n", "#c",   "lambda", ":",      "=",    ".",      "@",     "~",    "{",   "}",
        "*x",   "**k",  "\u00D7", "\u03B1", "\xff", "sqrt(",  "P[0]",  "1_0",  "01",  " "};
    // Both ends of the distribution are inclusive, hence the size minus one.
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> len(1, 14);
    std::string f;
    const int n = len(rng);
    for (int i = 0; i < n; ++i) {
        f += pieces[pick(rng)];
    }
    return f;
}

template <class F>
void expect_contained(const std::string& what, F&& f) {
    try {
        f();
    } catch (const Error&) {
    } catch (const std::exception& e) {
        // Reports the formula and goes on, so one run can show several failures.
        ADD_FAILURE() << what << ": foreign exception " << e.what();
    }
}

}  // namespace

TEST(Robustness, RandomFormulasEndInValuesOrErrorKinds) {
    std::mt19937 rng(12345);
    const std::vector<double> x{-1.0, 0.0, 0.5, 2.0};
    std::vector<double> out(x.size());
    for (int i = 0; i < 4000; ++i) {
        const std::string f = random_formula(rng);
        expect_contained(f, [&] { validate_fit_formula(f); });
        expect_contained(f, [&] { get_coeffs_from_expr(f); });
        // With a = 0.0 a formula can divide by a plain zero.
        expect_contained(f, [&] { sheet_eval(f, {{"x", 2.0}, {"a", 0.0}, {"b", 3.0}}); });
        expect_contained(f, [&] {
            const Model m = build_function_model(f, get_coeffs_from_expr(f), "x", false).first;
            // One input is x itself; the others each get 1.5.
            std::vector<double> p(m.inputs().size() - 1, 1.5);
            m(x, p, out);
        });
        expect_contained(f, [&] {
            // Pasted in as a lambda body, where the piece "P[0]" can name a parameter.
            const Model m = eval_lambda_src("lambda P, x :" + f);
            const std::vector<double> beta{1.0, 2.0};
            m.call_odr(beta, x, out);
        });
        expect_contained(f, [&] { get_func(f); });
    }
}

TEST(Robustness, HostileStoredNamesAndSources) {
    // The first two counts lie just outside the 32-bit integer range, one above its maximum and
    // one below its minimum.
    for (const std::string& name :
         std::vector<std::string>{"n=2147483648 Gaussian", "n=-2147483649 Voigt", "n=1e9 Polynomial",
                                  std::string(100000, 'n') + " Gaussian", "n=\xff Lorentzian"}) {
        // Stricter than the random test: a ValueError is required. The name is cut to 40
        // characters to keep the very long one out of the report.
        EXPECT_THROW(get_func(name), ValueError) << name.substr(0, 40);
    }
    for (const std::string& src : std::vector<std::string>{
             "lambda", "lambda :", "lambda x, :x", "lambda x,, a :x", "lambda 1x :x", "lambda x, lambda :x",
             "lambda P, x :P[99999999]", "lambda P, x :P[-1]", "lambda P, x :P[0.5]", "lambda P, x :x[0]",
             "lambda x :" + std::string(30000, '1')}) {
        expect_contained(src, [&] {
            const Model m = eval_lambda_src(src);
            std::vector<double> out(1);
            // Only one parameter, so an index such as 99999999 must end in an error and not in a
            // read past the array.
            const std::vector<double> beta{1.0};
            const std::vector<double> x{1.0};
            m.call_odr(beta, x, out);
        });
    }
}
