// Evaluation semantics: plain numbers against IEEE values, cell formulas,
// model sources and models, warning capture.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/formula/model.hpp"
#include "core/formula/sheet_eval.hpp"
#include "core/formula/validate.hpp"
#include "core/formula/warnings.hpp"
#include "core/text/errors.hpp"

using namespace pravix;
using namespace pravix::formula;

namespace {

// Formulas reach the evaluator here by two routes: sheet_eval computes one number from formula
// text and a map of cell values, while a Model is built once from a typed formula or lambda source
// and then run over an array into a buffer the caller supplies. Most expectations are exact
// comparisons taken from tables, with NaN tested separately and tolerances kept for results
// checked against the C library. Errors arrive as exceptions, and IEEE conditions such as overflow
// arrive as messages in a WarningCapture that is alive at the time. A recurring theme is the
// difference between plain numbers, which throw on division by zero, and IEEE values, which give
// inf or NaN.
const double kInf = std::numeric_limits<double>::infinity();

// Distance in units in the last place between two finite doubles.
std::int64_t ulps(double a, double b) {
    // Turns the bit pattern into an integer that rises with the double. Negative doubles read as
    // negative integers that grow in the wrong direction, so they are mirrored: -0.0 has the bits
    // of INT64_MIN and becomes 0, the same key as +0.0, and -5e-324 becomes -1.
    auto key = [](double v) {
        std::int64_t i;
        std::memcpy(&i, &v, sizeof i);
        return i < 0 ? std::numeric_limits<std::int64_t>::min() - i : i;
    };
    // Neighbouring doubles have keys one apart, even across a power of two, so the difference
    // counts representable steps. A wrong sign on zero gives distance 0 and needs a separate
    // signbit check.
    const std::int64_t d = key(a) - key(b);
    return d < 0 ? -d : d;
}

// The default x = 3 and y = 2 are what the value tables assume. An env passed by the caller
// replaces the whole map, so x and y are then undefined unless listed again.
double cell(const std::string& f, std::map<std::string, double> env = {{"x", 3.0}, {"y", 2.0}}) {
    return sheet_eval(f, env);
}

// Stands for the exception class a formula ends in, so a table row can state its expected failure
// as a value; none means evaluation returned normally.
enum class Fails { none, zero_division, overflow, name, type, value, formula };

// Evaluates with y = 0, which makes "=x/y" a division by zero, and maps the exception to a Fails
// value. The message is written only on failure, so a string reused between calls keeps its old
// text if the next formula succeeds. An exception outside the listed classes escapes and fails the
// test.
Fails cell_failure(const std::string& f, std::string* message = nullptr) {
    try {
        // Handlers are tried from top to bottom, so a class derived from another one listed here
        // has to stay above its base.
        cell(f, {{"x", 1.0}, {"y", 0.0}, {"e", std::nan("")}});
    } catch (const FormulaError& e) {
        if (message)
            *message = e.message();
        return Fails::formula;
    } catch (const ZeroDivisionError& e) {
        if (message)
            *message = e.message();
        return Fails::zero_division;
    } catch (const OverflowError& e) {
        if (message)
            *message = e.message();
        return Fails::overflow;
    } catch (const NameError& e) {
        if (message)
            *message = e.message();
        return Fails::name;
    } catch (const TypeError& e) {
        if (message)
            *message = e.message();
        return Fails::type;
    } catch (const ValueError& e) {
        if (message)
            *message = e.message();
        return Fails::value;
    }
    return Fails::none;
}

// Sizes the output from x, because the model writes into existing storage. The order here is x,
// then parameters, unlike call_odr, which takes parameters first.
std::vector<double> run(const Model& m, const std::vector<double>& x, const std::vector<double>& p) {
    std::vector<double> out(x.size());
    m(x, p, out);
    return out;
}

}  // namespace

TEST(SheetEval, PlainArithmeticValues) {
    struct Case {
        std::string formula;
        double value;
    };
    // Floor division rounds down and the remainder follows the divisor's sign: -7//2 is
    // floor(-3.5) = -4, and 7%-2 is 7 - (-2)*(-4) = -1. Integers stay exact until the end, so
    // 10**400//10**399 works although neither operand fits a double. The final conversion rounds
    // ties to even: 2**53+1 gives 2**53, 2**53+3 gives 2**53+4. sin(0) yields an IEEE zero, hence
    // 1/sin(0) is inf, not an error.
    const std::vector<Case> cases{
        {"=2*x+1", 7.0},
        {"2*x+1", 7.0},
        {"  =  2*x+1  ", 7.0},
        {"=7//2", 3.0},
        {"=-7//2", -4.0},
        {"=7%-2", -1.0},
        {"=-7%2", 1.0},
        {"=7.5//2", 3.0},
        {"=-7.5%2", 0.5},
        {"=2**64", 18446744073709551616.0},
        {"=2**0.5", 1.4142135623730951},
        {"=2**-1", 0.5},
        {"=2**3**2", 512.0},
        {"=-2**2", -4.0},
        {"=(-2)**2", 4.0},
        {"=--x", 3.0},
        {"=x-(-y)", 5.0},
        {"=pi", 3.141592653589793},
        {"=ln(x)-log(x)", 0.0},
        {"=log10(100)", 2.0},
        {"=sinc(0)", 1.0},
        {"=abs(-3)", 3.0},
        {"=x^2-x**2", 0.0},
        {"=[x+1]*2", 8.0},
        {"=x\u00B7y-x\u00D7y", 0.0},
        {"=1/3", 1.0 / 3.0},
        {"=10**400//10**399", 10.0},
        {"=(10**400)/(10**399)", 10.0},
        {"=(2**2000+1)/2**1990", 1024.0},
        {"=2**53+1", 9007199254740992.0},
        {"=2**53+3", 9007199254740996.0},
        {"=1/2**1074", 4.9406564584124654e-324},
        {"=3/2**1075", 9.8813129168249309e-324},
        {"=(3**40)/(3**39)", 3.0},
        {"=1e308*10", kInf},
        {"=0.0**-1e400", kInf},
        {"=(-1e400)**0.5", kInf},
        {"=(-2)**-1", -0.5},
        {"=1/sin(0)", kInf},
        {"=x/sin(0)", kInf},
        {"=exp(1000)", kInf},
        {"=0x1F+0b11+0o7+1_000", 1041.0},
        {"=x # comment", 3.0},
        {"=2**64-(2**64-1)", 1.0},
        {"=(2**100+1)-2**100", 1.0},
        {"=(2**16000+1)-2**16000", 1.0},
        {"=(-2**100)//3+(2**100)//3", -1.0},
        {"=.5+5.+1e-3+1E3+1.e3+.5e2+01.5", 2057.001},
        {"=1_0.2_5e1_0", 10.25e10},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cell(c.formula), c.value) << c.formula;
    }
    // NaN compares unequal to itself, so these cases cannot sit in the table. Domain errors in
    // sqrt and log return NaN and do not throw.
    EXPECT_TRUE(std::isnan(cell("=sqrt(-1)")));
    EXPECT_TRUE(std::isnan(cell("=log(-1)")));
    EXPECT_TRUE(std::isnan(cell("=x*e", {{"x", 1.0}, {"e", std::nan("")}})));
}

TEST(SheetEval, Failures) {
    struct Case {
        std::string formula;
        Fails kind;
    };
    // Cell values and literals are plain numbers, so a zero divisor throws even when it comes from
    // y. An exact integer may exceed the double range midway, but 2**1024 fails once it must
    // become a double, whether as the result or beside a float. The integer cap lies between
    // 2**16000, accepted in the value table, and 2**20000, rejected here. A known function used
    // without a call is a type error, while Pi is an undefined name because case matters.
    const std::vector<Case> cases{
        {"=1/0", Fails::zero_division},
        {"=x/0", Fails::zero_division},
        {"=x/y", Fails::zero_division},
        {"=x//0", Fails::zero_division},
        {"=x%0", Fails::zero_division},
        {"=7//0", Fails::zero_division},
        {"=7%0", Fails::zero_division},
        {"=0**-1", Fails::zero_division},
        {"=0.0**-1", Fails::zero_division},
        {"=10.0**400", Fails::overflow},
        {"=2.0**1024", Fails::overflow},
        {"=9**9**9", Fails::overflow},
        {"=2**1024", Fails::overflow},
        // The exact-integer cap keeps long chains of huge divisions from
        // freezing the editor.
        {"=2**20000//2**19999", Fails::overflow},
        {"=(3**9000*3**9000)%7", Fails::overflow},
        {"=2**1024*1.0", Fails::overflow},
        {"=2**1024+sin(0)", Fails::overflow},
        {"=w*2", Fails::name},
        {"=Pi", Fails::name},
        {"=rand", Fails::type},
        {"=rand(2)", Fails::type},
        {"=pi(2)", Fails::type},
        {"=sin(1, 2)", Fails::type},
        {"=sin()", Fails::type},
        {"=sin*2", Fails::type},
        {"=-sin", Fails::type},
        {"=(-8)**(1/3)", Fails::value},
        {"=", Fails::formula},
        {"", Fails::formula},
        {"   ", Fails::formula},
        {"==x", Fails::formula},
        {"=a.b", Fails::formula},
        {"=x<1", Fails::formula},
        {"=sin(x=1)", Fails::formula},
        {"='s'", Fails::formula},
        {"=__x", Fails::formula},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cell_failure(c.formula), c.kind) << c.formula;
    }
    std::string message;
    cell_failure("=w*2", &message);
    EXPECT_NE(message.find("name 'w' is not defined"), std::string::npos);
    cell_failure("=", &message);
    // rfind with start position 0 can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(message.rfind("Syntax error: ", 0), 0u);
}

TEST(SheetEval, AbsentFormulaIsASyntaxError) {
    // A missing formula raises the same error class as the empty string in the failure table.
    EXPECT_THROW(sheet_eval(std::nullopt, {}), FormulaError);
}

TEST(SheetEval, RandIsFreshAndInRange) {
    // Lies outside [0, 1), so the first draw is sure to count as a change.
    double previous = -1.0;
    int changes = 0;
    for (int i = 0; i < 50; ++i) {
        const double r = cell("=rand()");
        EXPECT_GE(r, 0.0);
        EXPECT_LT(r, 1.0);
        changes += r != previous ? 1 : 0;
        previous = r;
    }
    // The count can reach 50. Asking for at least 46 tolerates a few equal neighbours but catches
    // a value that is computed once and reused.
    EXPECT_GT(changes, 45);
}

TEST(SheetEval, FunctionWordsWinOverCellNames) {
    // Were the cells to win, pi would contribute 7. Since sin(0) is exactly 0, the sum is exactly
    // the constant.
    EXPECT_EQ(cell("=sin(0)+pi", {{"sin", 5.0}, {"pi", 7.0}}), 3.141592653589793);
}

TEST(Model, SourcesAndValuesOfBothForms) {
    // The coefficient names come back in the order a, b, c without the variable x, and that order
    // fixes both the lambda's arguments and the P indices.
    const auto names = get_coeffs_from_expr("a*x^2+b*x+c");
    const auto [f, src] = build_function_model("a*x^2+b*x+c", names);
    const auto [g, odr_src] = build_odr_model("a*x^2+b*x+c", names);
    // The stored source is normalised: ^ becomes **, and in the other form each coefficient
    // becomes an index into P.
    EXPECT_EQ(src, "lambda x, a, b, c :a*x**2+b*x+c");
    EXPECT_EQ(odr_src, "lambda P, x :P[0]*x**2+P[1]*x+P[2]");
    EXPECT_EQ(run(f, {1.0}, {2, 2, 2}), std::vector<double>{6.0});
    std::vector<double> out(3);
    const std::vector<double> x{0.0, 1.0, 2.0};
    const std::vector<double> p{2, 2, 2};
    // With every coefficient 2 the model is 2x^2 + 2x + 2, so x = 0, 1, 2 gives 2, 6, 14. call_odr
    // takes the parameters before x, as the "lambda P, x" form does.
    g.call_odr(p, x, out);
    EXPECT_EQ(out, (std::vector<double>{2.0, 6.0, 14.0}));
    EXPECT_EQ(run(f, x, p), out);
    // Through the fit engine's callable types too.
    const ModelFunction mf = f.function();
    mf(x, p, out);
    EXPECT_EQ(out, (std::vector<double>{2.0, 6.0, 14.0}));
    // The wrapped callable takes x first even for a P-style model, so both kinds of model can be
    // called the same way.
    const ModelFunction odr_f = g.odr_function();
    // Clears the earlier correct answer, which would otherwise hide a call that writes nothing.
    std::fill(out.begin(), out.end(), 0.0);
    odr_f(x, p, out);
    EXPECT_EQ(out, (std::vector<double>{2.0, 6.0, 14.0}));
    // Number holds either an integer or a double, and mixing both checks that plain coefficients
    // reach the same results as IEEE ones.
    const std::vector<Number> plain{std::int64_t{2}, 2.0, std::int64_t{2}};
    f.plain_function()(x, plain, out);
    EXPECT_EQ(out, (std::vector<double>{2.0, 6.0, 14.0}));

    EXPECT_EQ(build_lambda_src("a*sin(b*x+c)", {"a", "b", "c"}), "lambda x, a, b, c :a*np.sin(b*x+c)");
    EXPECT_EQ(build_odr_lambda_src("a*sin(b*x+c)", {"a", "b", "c"}), "lambda P, x :P[0]*np.sin(P[1]*x+P[2])");
}

TEST(Model, CatalogueSourceMatchesTypedFormula) {
    const Model cat = eval_lambda_src("lambda x, a, b, c : a*np.sin(b*x+c) ");
    const Model typed = build_function_model("a*sin(b*x+c)", {"a", "b", "c"}).first;
    // The padding around the formula and the names is deliberate: it must be stripped before names
    // are matched, or the source below would keep unreplaced letters.
    const auto [odr, odr_src] = build_odr_model(" a*sin(b*x+c) ", {" a", " b", " c"}, "x", false);
    EXPECT_EQ(odr_src, "lambda P, x :P[0]*np.sin(P[1]*x+P[2])");
    std::vector<double> x(1000);
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = -5.0 + 0.01 * static_cast<double>(i);
    }
    const std::vector<double> p{1.5, 0.7, 0.2};
    std::vector<double> o(x.size());
    odr.call_odr(p, x, o);
    const auto a = run(cat, x, p);
    // Three routes to the same expression must agree bit for bit, so exact equality is used here;
    // only the comparison with the C library below allows rounding differences.
    EXPECT_EQ(a, run(typed, x, p));
    EXPECT_EQ(a, o);
    for (std::size_t i = 0; i < x.size(); ++i) {
        ASSERT_NEAR(a[i], 1.5 * std::sin(0.7 * x[i] + 0.2), 1e-15) << i;
    }
}

TEST(Model, ScalarBodiesAndParameterCleaning) {
    const Model constant = build_function_model("a", {"a"}).first;
    // Adding 0*x leaves the value unchanged but makes the body depend on the array.
    const Model broadcast = eval_lambda_src("lambda x, a : a + 0*x ");
    std::vector<double> out(4);
    const std::vector<double> x{1, 2, 3, 4};
    const Arg args[] = {Arg::array(x), Arg::ieee(2.5)};
    // call returns false when the body yields a single scalar and true when it yields an array. In
    // the scalar case the value is still spread over the whole output, here four times 2.5.
    EXPECT_FALSE(constant.call(args, out));
    EXPECT_EQ(out, std::vector<double>(4, 2.5));
    EXPECT_TRUE(broadcast.call(args, out));

    // Names are trimmed and blank ones dropped without leaving a gap in the argument list.
    EXPECT_EQ(build_lambda_src("a*x+b", {" a", "", "b "}), "lambda x, a, b :a*x+b");
    EXPECT_EQ(build_lambda_src("2*x", {}), "lambda x :2*x");
    // A name missing from the coefficient list stays in the source as written, so k is not turned
    // into an index.
    EXPECT_EQ(build_odr_lambda_src("2*x+k", {}, "x", false), "lambda P, x :2*x+k");
}

TEST(Model, BuildAndCallFailures) {
    // Duplicate argument names, or a coefficient named like the variable, cannot form a valid
    // lambda. The sources after these two break the grammar in turn: a comparison, an attribute
    // outside np, an unknown np function, no lambda keyword, trailing text, no colon and a string
    // literal.
    EXPECT_THROW(build_function_model("a*x", {"a", "a"}), SyntaxError);
    EXPECT_THROW(build_function_model("a*x", {"a", "x"}), SyntaxError);
    EXPECT_THROW(eval_lambda_src("lambda x, a : a < x"), SyntaxError);
    EXPECT_THROW(eval_lambda_src("lambda x, a : a.b"), SyntaxError);
    EXPECT_THROW(eval_lambda_src("lambda x, a : np.foo(x)"), SyntaxError);
    EXPECT_THROW(eval_lambda_src("x, a : a*x"), SyntaxError);
    EXPECT_THROW(eval_lambda_src("lambda x, a : a*x; (1,)"), SyntaxError);
    EXPECT_THROW(eval_lambda_src("lambda x, a  a*x"), SyntaxError);
    EXPECT_THROW(eval_lambda_src("lambda x, a : 's'"), SyntaxError);

    // EXPECT_THROW checks just the type, so the cases that also fix the wording use try and catch.
    // ADD_FAILURE after the call reports the case where nothing was thrown.
    try {
        build_function_model("", {});
        ADD_FAILURE();
    } catch (const FormulaError& e) {
        EXPECT_EQ(e.message(), "Empty formula.");
    }
    try {
        build_function_model("a*y+rand()", {"a", "y"});
        ADD_FAILURE();
    } catch (const FormulaError& e) {
        EXPECT_EQ(e.message(), "Unknown function 'rand'.");
    }
    try {
        build_lambda_src("rand()", {}, "x", false);
        // The FormulaError handler comes before the ValueError one so that the wrong class is
        // reported even if the later handler would accept it too.
        ADD_FAILURE();
    } catch (const FormulaError&) {
        ADD_FAILURE() << "must not be a FormulaError";
    } catch (const ValueError& e) {
        EXPECT_EQ(e.message(),
                  "rand() is available only in spreadsheet formulae, not in custom fit formulae.");
    }

    // Building does not evaluate: an unbound name fails only when called.
    const Model q = build_function_model("a*x+q", {"a"}).first;
    try {
        run(q, {1.0}, {1.0});
        ADD_FAILURE();
    } catch (const NameError& e) {
        EXPECT_EQ(e.message(), "name 'q' is not defined");
    }
    // q is still unbound here, yet the outcome is TypeError: the argument count is checked before
    // the body is evaluated.
    EXPECT_THROW(run(q, {1.0}, {1.0, 2.0}), TypeError);
    // The length of P is unknown when the source is parsed, so P[3] is accepted at build time and
    // fails once a call supplies two values.
    const Model odr = eval_lambda_src("lambda P, x :P[0]*x+P[3]");
    std::vector<double> out(1);
    const std::vector<double> beta{1.0, 2.0};
    const std::vector<double> x{1.0};
    EXPECT_THROW(odr.call_odr(beta, x, out), IndexError);
}

TEST(Model, PlainCoefficientsAgainstIeeeArrays) {
    const std::vector<double> x{-1.0, 0.0, 2.0};
    // Here a = 1 and b = 0 as exact integers, so dividing one by the other follows plain-number
    // rules.
    const std::vector<Number> coeffs{std::int64_t{1}, std::int64_t{0}};
    std::vector<double> out(3);
    EXPECT_THROW(build_function_model("a/b", {"a", "b"}).first.call_plain(x, coeffs, out), ZeroDivisionError);
    // Evaluation runs left to right, so a/b is computed from two plain numbers and throws before x
    // takes part.
    EXPECT_THROW(build_function_model("a/b*x", {"a", "b"}).first.call_plain(x, coeffs, out),
                 ZeroDivisionError);
    // Now a*x comes first and is an IEEE array, so dividing by the plain zero gives -1/0 = -inf,
    // 0/0 = NaN and 2/0 = inf. Regrouping the expression would change which of the two behaviours
    // applies.
    build_function_model("a*x/b", {"a", "b"}).first.call_plain(x, coeffs, out);
    EXPECT_EQ(out[0], -kInf);
    EXPECT_TRUE(std::isnan(out[1]));
    EXPECT_EQ(out[2], kInf);
    build_function_model("x/b", {"a", "b"}).first.call_plain(x, coeffs, out);
    EXPECT_EQ(out[2], kInf);
    // The same coefficients as IEEE values never fail.
    run(build_function_model("a/b", {"a", "b"}).first, x, {1.0, 0.0});
}

TEST(Model, IeeeFloorDivisionAndRemainder) {
    struct Case {
        std::string body;
        std::vector<double> x, expected;
    };
    const double nan = std::nan("");
    // Array versions of floor division and remainder round as the plain ones do: -7.5//2 is
    // floor(-3.75) = -4, leaving -7.5 + 8 = 0.5. A zero remainder takes the divisor's sign, so 0 %
    // -2 is -0.0. Zero divisors give inf or NaN and never throw. The bodies that merely pass x
    // through check that the input reaches the output unchanged.
    const std::vector<Case> cases{
        {"x//2", {-7, 7, -7.5}, {-4, 3, -4}},
        {"x%2", {-7, 7, -7.5}, {1, 1, 0.5}},
        {"x%-2", {7, -7, 0}, {-1, -1, -0.0}},
        {"x//0", {1, -1, 0}, {kInf, -kInf, nan}},
        {"x%0", {1, -1, 0}, {nan, nan, nan}},
        {"x/0", {1, -1, 0}, {kInf, -kInf, nan}},
        {"-x**2", {3, -3, 0.5}, {-9, -9, -0.25}},
        {"x", {3, -3, 0.5}, {3, -3, 0.5}},
        {"+x", {3, -3, 0.5}, {3, -3, 0.5}},
        {"-(+x)", {3, -3, 0.0}, {-3, 3, -0.0}},
        {"+(x*2)", {3, -3, 0.5}, {6, -6, 1}},
        {"x*x+x", {3, -3, 0.5}, {12, 6, 0.75}},
        {"2**x", {3, -1, 0.5}, {8, 0.5, std::sqrt(2.0)}},
        {"np.sqrt(x)+np.log(x)", {-1, 1, 0}, {nan, 1, -kInf}},
        {"np.sinc(x)", {0, 1, 0.5}, {1, std::sin(M_PI) / M_PI, 1 / (M_PI / 2)}},
        {"np.arctanh(x)", {1, -1, 2}, {kInf, -kInf, nan}},
        {"np.arccosh(x)+np.arcsin(x)", {0.5, 2, 1}, {nan, nan, std::asin(1.0)}},
    };
    for (const auto& c : cases) {
        const Model m = eval_lambda_src("lambda x :" + c.body);
        const auto got = run(m, c.x, {});
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (std::isnan(c.expected[i])) {
                EXPECT_TRUE(std::isnan(got[i])) << c.body << " at " << c.x[i];
            } else {
                EXPECT_EQ(got[i], c.expected[i]) << c.body << " at " << c.x[i];
                // 0.0 == -0.0 holds, so the equality above cannot see a lost sign.
                EXPECT_EQ(std::signbit(got[i]), std::signbit(c.expected[i])) << c.body << " at " << c.x[i];
            }
        }
    }
}

TEST(Model, LongArraysMatchElementwiseEvaluation) {
    // Crosses block boundaries and reuses registers.
    const Model m = eval_lambda_src(
        "lambda x, a, w, p, a1, w1, p1, c : a*np.exp(-(4*np.log(2)/w**2)*(x-p)**2)"
        "+a1*np.exp(-(4*np.log(2)/w1**2)*(x-p1)**2)+c");
    // 1537 is 3 * 512 + 1, so a power-of-two block size from 2 to 512 leaves a single element for
    // the last block.
    std::vector<double> x(1537);
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = -3.0 + 0.004 * static_cast<double>(i);
    }
    // Follows the lambda's order a, w, p, a1, w1, p1, c: a peak of height 2 at -1, one of height 1
    // at 1, and an offset of 0.25.
    const std::vector<double> p{2.0, 0.5, -1.0, 1.0, 1.5, 1.0, 0.25};
    const auto y = run(m, x, p);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double k = 4 * std::log(2.0);
        // The first centre is -1, so x - p appears as x + 1. The squares are written as products
        // to stand in for **2.
        const double want = 2.0 * std::exp(-(k / (0.5 * 0.5)) * ((x[i] + 1.0) * (x[i] + 1.0))) +
                            1.0 * std::exp(-(k / (1.5 * 1.5)) * ((x[i] - 1.0) * (x[i] - 1.0))) + 0.25;
        // The bound scales with the expected value; the tiny constant keeps it above zero.
        ASSERT_NEAR(y[i], want, 4e-16 * std::fabs(want) + 1e-300) << i;
    }
}

TEST(Warnings, CapturedPerOperationWhileAlive) {
    const Model m = eval_lambda_src("lambda x : np.exp(x) + 1/x");
    std::vector<double> x(600, 1.0);
    // exp(1000) overflows a double, and the zero placed further on makes 1/x divide by zero, so
    // each operation has one element that warns.
    x[10] = 1000.0;
    x[500] = 0.0;
    {
        WarningCapture cap;
        run(m, x, {});
        run(m, x, {});
        // Entries are grouped by message in order of first appearance, exp before the division,
        // and the two runs raise each count to 2.
        const std::vector<std::pair<std::string, std::size_t>> want{
            {"overflow encountered in exp", 2}, {"divide by zero encountered in divide", 2}};
        EXPECT_EQ(cap.entries(), want);
        {
            // The innermost live capture receives the warnings. x - 2 is negative for nearly the
            // whole array, yet just one distinct entry results, and the outer total stays at 4.
            WarningCapture inner;
            run(eval_lambda_src("lambda x : np.sqrt(x-2)"), x, {});
            ASSERT_EQ(inner.entries().size(), 1u);
            EXPECT_EQ(inner.entries()[0].first, "invalid value encountered in sqrt");
        }
        EXPECT_EQ(cap.total(), 4u);
        // Plain arithmetic and clean arrays record nothing.
        cell("=1e308*10");
        run(eval_lambda_src("lambda x : x*2"), x, {});
        EXPECT_EQ(cap.total(), 4u);
        // Scalar IEEE operations warn as well.
        cell("=1/sin(0)");
        EXPECT_EQ(cap.entries().back().first, "divide by zero encountered in divide");
    }
    // Without a capture evaluation still works.
    EXPECT_EQ(run(m, {0.5}, {})[0], std::exp(0.5) + 2.0);
}

TEST(Model, VectorisedFunctionsMatchTheLibrary) {
    // exp, sin and cos over arrays use vectorised kernels: within 2 units in
    // the last place of the C library, with its special values.
    std::vector<double> x;
    // The sweep runs from -708 to 708, which keeps exp finite and its results out of the subnormal
    // range.
    for (int i = -20000; i <= 20000; ++i) {
        x.push_back(static_cast<double>(i) * 0.0354);
    }
    // Adds tiny and subnormal inputs, values close to pi and pi/2, and points near the ends of
    // exp's range. 99999.9 overflows exp, so the finite check below skips it there but not for sin
    // and cos.
    for (double v : {1e-300, -1e-310, 5e-324, 1e-8, 3.14159265358979, 1.5707963267948966, 99999.9, 7.0e2,
                     -707.9, 708.0}) {
        x.push_back(v);
    }
    std::vector<double> y(x.size());
    struct Fn {
        std::string name;
        double (*ref)(double);
    };
    for (const Fn& f :
         {Fn{"exp", [](double v) { return std::exp(v); }}, Fn{"sin", [](double v) { return std::sin(v); }},
          Fn{"cos", [](double v) { return std::cos(v); }}}) {
        const Model m = eval_lambda_src("lambda x :np." + f.name + "(x)");
        m(x, {}, y);
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double want = f.ref(x[i]);
            if (std::isfinite(want) && want != 0.0) {
                // sin and cos near their zeros: compare absolutely.
                if (f.name != "exp" && std::fabs(want) < 1e-3) {
                    ASSERT_NEAR(y[i], want, 1e-16) << f.name << " " << x[i];
                } else {
                    ASSERT_LE(ulps(y[i], want), 2) << f.name << " " << x[i];
                }
            }
        }
    }
    struct Special {
        std::string body;
        double x, want;
    };
    const double nan = std::nan("");
    // These points must match exactly: exp(-745) is subnormal, exp(709.5) is close to the largest
    // double, and 1e22 needs a reduction by pi that holds far beyond the sweep. sin must also keep
    // the sign of zero.
    for (const Special& c : std::vector<Special>{{"np.exp(x)", kInf, kInf},
                                                 {"np.exp(x)", -kInf, 0.0},
                                                 {"np.exp(x)", 1000.0, kInf},
                                                 {"np.exp(x)", -1000.0, 0.0},
                                                 {"np.exp(x)", -745.0, std::exp(-745.0)},
                                                 {"np.exp(x)", 709.5, std::exp(709.5)},
                                                 {"np.exp(x)", nan, nan},
                                                 {"np.sin(x)", -0.0, -0.0},
                                                 {"np.sin(x)", 0.0, 0.0},
                                                 {"np.sin(x)", 1e22, std::sin(1e22)},
                                                 {"np.sin(x)", kInf, nan},
                                                 {"np.cos(x)", -kInf, nan},
                                                 {"np.cos(x)", 0.0, 1.0},
                                                 {"np.cos(x)", 1e6, std::cos(1e6)}}) {
        const double got = run(eval_lambda_src("lambda x :" + c.body), {c.x}, {})[0];
        if (std::isnan(c.want)) {
            EXPECT_TRUE(std::isnan(got)) << c.body << " " << c.x;
        } else {
            EXPECT_EQ(got, c.want) << c.body << " " << c.x;
            EXPECT_EQ(std::signbit(got), std::signbit(c.want)) << c.body << " " << c.x;
        }
    }
    // The same kernels on a block that aliases its input register.
    const Model twice = eval_lambda_src("lambda x :np.exp(np.exp(x*0.5))");
    // The inner exp may already be off and the outer one carries that error on, so the bound is 4
    // units, not 2.
    EXPECT_LE(ulps(run(twice, {0.5}, {})[0], std::exp(std::exp(0.25))), 4);
}

TEST(Model, SinAndCosNearMultiplesOfHalfPiKeepRelativeAccuracy) {
    // The doubles next to k*pi/2 give tiny results; a short reduction
    // constant lost up to 17 bits there.
    std::vector<double> x;
    // Steps of 7 alternate odd and even k and visit all four quadrants: 1, 8, 15, 22 leave 1, 0,
    // 3, 2 modulo 4. Odd k puts cos near zero and even k does so for sin.
    for (int k = 1; k < 63000; k += 7) {
        const double v = k * 1.5707963267948966;
        // Takes the product and its two neighbouring doubles, since a tiny change in the input
        // changes the result greatly in relative terms here.
        x.push_back(std::nextafter(v, 0.0));
        x.push_back(v);
        x.push_back(std::nextafter(v, 1e9));
    }
    std::vector<double> y(x.size());
    for (const std::string name : {"sin", "cos"}) {
        eval_lambda_src("lambda x :np." + name + "(x)")(x, {}, y);
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double want = name == "sin" ? std::sin(x[i]) : std::cos(x[i]);
            // The count in units is kept even for tiny results, so lost leading bits show up that
            // an absolute tolerance would accept.
            ASSERT_LE(ulps(y[i], want), 2) << name << " " << x[i];
        }
    }
}

TEST(Warnings, SpecialValuesOfVectorisedFunctions) {
    WarningCapture cap;
    std::vector<double> x(300, 0.5);
    // A NaN that was already in the input passes through exp, sin and cos without a warning.
    x[299] = std::nan("");
    run(eval_lambda_src("lambda x :np.exp(x)+np.sin(x)+np.cos(x)"), x, {});
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(cap.empty()) << cap.entries().front().first;
    x[7] = std::numeric_limits<double>::infinity();
    x[8] = 1.0;  // exp(1000) overflows; exp(inf) does not warn
    run(eval_lambda_src("lambda x :np.sin(x)"), x, {});
    run(eval_lambda_src("lambda x :np.exp(x*1000)"), x, {});
    // sin warns for the infinite input but not for the NaN. In the exp run 0.5 * 1000 = 500 stays
    // finite, so the overflow comes from x[8] alone.
    const std::vector<std::pair<std::string, std::size_t>> want{{"invalid value encountered in sin", 1},
                                                                {"overflow encountered in exp", 1}};
    EXPECT_EQ(cap.entries(), want);
}

TEST(Model, ParameterReplacementTouchesWholeNamesOnly) {
    using V = std::vector<std::string>;
    struct Case {
        std::string body;
        V names;
        std::string want;
    };
    // The index is the name's position in the list, not its place in the formula. Matching goes by
    // whole tokens, so the e in 1.e+3, 2E-1 and 0x1e belongs to the number, ab survives a
    // parameter a, and a name after a dot is left alone. np before a dot is the module, while a
    // bare np is a parameter.
    const std::vector<Case> cases{
        {"a*np.sin(b*x+c)", {"a", "b", "c"}, "P[0]*np.sin(P[1]*x+P[2])"},
        {"a*np.sin(b*x+c)", {" a ", " b", "c "}, "P[0]*np.sin(P[1]*x+P[2])"},
        {"a*((w*omega0/2)**2)", {"a", "w", "omega0"}, "P[0]*((P[1]*P[2]/2)**2)"},
        {"omega0*w+ab", {"w", "a"}, "omega0*P[0]+ab"},
        {"1.e+3*e+2E-1*e+0x1e+e", {"e"}, "1.e+3*P[0]+2E-1*P[0]+0x1e+P[0]"},
        {"np.sin(x)*sin+np.exp(exp)", {"sin", "exp"}, "np.sin(x)*P[0]+np.exp(P[1])"},
        {"np.random.random()*random", {"random"}, "np.random.random()*P[0]"},
        {"np*x+np.pi", {"np"}, "P[0]*x+np.pi"},
        {"\u03B1*x+\u03B1\u03B2", {"\u03B1"}, "P[0]*x+\u03B1\u03B2"},
        {"a*x", {}, "a*x"},
        {"a*x", {"", " "}, "a*x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_substitute_params_to_beta(c.body, c.names, "P"), c.want) << c.body;
    }
    // Without a third argument the array is called beta.
    EXPECT_EQ(_substitute_params_to_beta("a+b", {"a", "b"}), "beta[0]+beta[1]");
}

TEST(Model, FailuresComeInEvaluationOrder) {
    // Literal arithmetic is folded when the model is built, but a literal
    // failure still comes when the model is called, in formula order.
    const Model zero_first = eval_lambda_src("lambda x :1/0 + w*x");
    const Model name_first = eval_lambda_src("lambda x :w*x + 1/0");
    // The two models hold the same terms in opposite order, and the first failing term decides the
    // exception. Throwing during folding would make both fail at build time.
    EXPECT_THROW(run(zero_first, {1.0}, {}), ZeroDivisionError);
    EXPECT_THROW(run(name_first, {1.0}, {}), NameError);
    const Model folded = eval_lambda_src("lambda x :(2**64 - (2**64 - 3))*x + 10**400//10**399");
    // Exact integers give 2**64 - (2**64 - 3) = 3, so the result is 3*2 + 10 = 16. In doubles
    // 2**64 - 3 would round to 2**64 and the factor would vanish.
    EXPECT_EQ(run(folded, {2.0}, {})[0], 16.0);
}

TEST(Model, WrongParameterCountIsWordedForTheFailureRules) {
    const ModelFunction f = eval_lambda_src("lambda x, a, b, c : a*x**2+b*x+c").function();
    const std::vector<double> x{1.0, 2.0};
    std::vector<double> out(2);
    const struct {
        std::vector<double> params;
        const char* message;
    } cases[] = {
        {{1.0, 2.0}, "<lambda>() missing 1 required positional argument: 'c'"},
        {{1.0}, "<lambda>() missing 2 required positional arguments: 'b' and 'c'"},
        {{}, "<lambda>() missing 3 required positional arguments: 'a', 'b', and 'c'"},
        {{1.0, 2.0, 3.0, 4.0}, "<lambda>() takes 4 positional arguments but 5 were given"},
    };
    for (const auto& c : cases) {
        try {
            f(x, c.params, out);
            ADD_FAILURE() << c.message;
        } catch (const TypeError& e) {
            // The whole text is compared, so a change in punctuation or plural form fails as well.
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}
