// Normalisation, qualification, the allow-list validator and coefficient
// extraction.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/formula/functions.hpp"
#include "core/formula/normalize.hpp"
#include "core/formula/validate.hpp"

using namespace pravix::formula;

namespace {

// The message of the first refused construct, or "" when valid.
std::string fit_message(const std::string& formula) {
    // Only a FormulaError is turned into text; another kind of exception leaves the helper and
    // fails the test that called it.
    try {
        validate_fit_formula(formula);
    } catch (const FormulaError& e) {
        return e.message();
    }
    return "";
}

// Does the spreadsheet's two steps by hand, normalising and then validating against the full
// function list, which includes rand. Text that is valid gives "".
std::string sheet_message(const std::string& formula) {
    try {
        _validate_expr_ast(normalize_for_eval(formula), FUNCTION_NAMES);
    } catch (const FormulaError& e) {
        return e.message();
    }
    return "";
}

const std::string kNumeric = "Only numeric constants are allowed in a formula.";
const std::string kDirect = "Only direct function calls such as sin(x) are allowed.";
const std::string kKeyword = "Keyword arguments are not allowed in a formula.";

}  // namespace

// The typographic multiplication, division and minus signs and dashes become ASCII operators, ^
// becomes ** and square brackets become round ones. Trimming also takes no-break and wide Unicode
// spaces at the ends, while blanks inside the text and the case of letters stay as they are.
TEST(Normalize, SignsPowersBracketsAndTrimming) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases{
        {" \t a\u00B7x^2 \u2212 b[x+1]\u00A0\n", "a*x**2 - b(x+1)"},
        {"3\u00D7x", "3*x"},
        {"x\u00F72", "x/2"},
        {"a\u2013b", "a-b"},
        {"a\u2014b", "a-b"},
        {"\u3000x\u2003", "x"},
        {"Sin(X)**2", "Sin(X)**2"},
        {"a  *  b", "a  *  b"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_for_eval(c.in), c.out) << c.in;
    }
    // A missing text is treated as an empty one.
    EXPECT_EQ(normalize_for_eval(std::optional<std::string>()), "");
}

TEST(Qualify, WholeWordsOnly) {
    struct Case {
        std::string in, out;
    };
    // A name is replaced only when no letter, digit or underscore touches it, and Greek letters
    // count as letters. So "2sin(x)" and "x_sin" stay unchanged, and "arcsinh" is taken whole and
    // not as "sinh" with a prefix. No call is needed: "sin*2" becomes "np.sin*2".
    const std::vector<Case> cases{
        {"a*x^2+b*x+c", "a*x**2+b*x+c"},
        {"a*sin(b*x+c)", "a*np.sin(b*x+c)"},
        {"ln(x)+pi", "np.log(x)+np.pi"},
        {"sinx+asin(x)+log10x+x_sin", "sinx+asin(x)+log10x+x_sin"},
        {"sin*2", "np.sin*2"},
        {"arcsinh(x)+sinh(x)+sinc(x)", "np.arcsinh(x)+np.sinh(x)+np.sinc(x)"},
        {"log10(x)*log(x)", "np.log10(x)*np.log(x)"},
        {"\u03B1sin(x)+sin\u03B1", "\u03B1sin(x)+sin\u03B1"},
        {"2sin(x)", "2sin(x)"},
        {"rand()", "np.random.random()"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(substitute_to_np(c.in), c.out) << c.in;
    }
    // In a fit formula a bare rand is an ordinary name; only its call is refused, even with a
    // blank or no-break space before the bracket.
    EXPECT_EQ(substitute_to_np_fit("rand+sin(x)"), "rand+np.sin(x)");
    for (const std::string bad : {"rand()", "2*rand (x)", "rand\u00A0()"}) {
        // The FormulaError handler stands first, so that kind is told apart before the wider
        // ValueError handler could take it. A call that returns normally is reported as a failure
        // as well.
        try {
            substitute_to_np_fit(bad);
            ADD_FAILURE() << bad;
        } catch (const FormulaError&) {
            ADD_FAILURE() << "must be a plain value error: " << bad;
        } catch (const pravix::ValueError& e) {
            EXPECT_EQ(e.message(),
                      "rand() is available only in spreadsheet formulae, not in custom fit formulae.");
        }
    }
    EXPECT_EQ(substitute_to_np_fit("xrand(1)"), "xrand(1)");
}

// Only the first refused construct is reported, so these rows pin the order of the visit. An
// operator is checked before its operands, and operands from left to right: "a.b + (c < d)" names
// the Attribute and the swapped sum names the Compare. In a call, the function name comes before
// the arguments, so "foo(np.x)" and "foo(x=1)" both report the unknown function.
TEST(Validate, FitFormulaMessagesInVisitOrder) {
    struct Case {
        std::string formula, message;
    };
    // Square brackets are already round when the text is parsed. That is why "a[0]" is a call of
    // an unknown function and "[x for x in y]" a generator expression. The number of arguments is
    // not checked, so "sin()" and "pi(2)" are valid.
    const std::vector<Case> cases{
        // valid formulas
        {"a*x^2+b*x+c", ""},
        {"(sin)(x)", ""},
        {"_a*x", ""},
        {"X*x+\u03C0+\u03B1", ""},
        {"a*x # note", ""},
        {"(a*x\n+b)", ""},
        {"sin(x, y)", ""},
        {"sin()", ""},
        {"pi(2)", ""},
        {"00+1_000+0x1F+0x_1f+0b101+0o17+.5+5.+1e-3+1E3+01.5+1.e3+.5e2", ""},
        {"-x**2+2**3**2+2**-1+--x+a--b", ""},
        {"a\\\n+b", ""},
        {"# note\n\na*x", ""},
        {"(*a, b)", "'Tuple' is not allowed in a formula."},
        // empty
        {"", "Empty formula."},
        {"   \t ", "Empty formula."},
        // refused node kinds
        {"a < b", "'Compare' is not allowed in a formula."},
        {"1 < x < 2", "'Compare' is not allowed in a formula."},
        {"a not in b", "'Compare' is not allowed in a formula."},
        {"a is b", "'Compare' is not allowed in a formula."},
        {"a == b", "'Compare' is not allowed in a formula."},
        {"not a", "'Not' is not allowed in a formula."},
        {"a and b", "'BoolOp' is not allowed in a formula."},
        {"a or b", "'BoolOp' is not allowed in a formula."},
        {"a if b else c", "'IfExp' is not allowed in a formula."},
        {"lambda: 1", "'Lambda' is not allowed in a formula."},
        {"a, b", "'Tuple' is not allowed in a formula."},
        {"a*x,", "'Tuple' is not allowed in a formula."},
        {"()", "'Tuple' is not allowed in a formula."},
        {"{x}", "'Set' is not allowed in a formula."},
        {"{}", "'Dict' is not allowed in a formula."},
        {"{x: 1}", "'Dict' is not allowed in a formula."},
        {"~x", "'Invert' is not allowed in a formula."},
        {"x & y", "'BitAnd' is not allowed in a formula."},
        {"x | y", "'BitOr' is not allowed in a formula."},
        {"x << y", "'LShift' is not allowed in a formula."},
        {"x >> y", "'RShift' is not allowed in a formula."},
        {"a @ b", "'MatMult' is not allowed in a formula."},
        {"a @ b.c", "'MatMult' is not allowed in a formula."},
        {"sin(*x)", "'Starred' is not allowed in a formula."},
        {"(x := 1)", "'NamedExpr' is not allowed in a formula."},
        {"[x for x in y]", "'GeneratorExp' is not allowed in a formula."},
        {"f'x'", "'JoinedStr' is not allowed in a formula."},
        {"x.real", "'Attribute' is not allowed in a formula."},
        {"np.pi", "'Attribute' is not allowed in a formula."},
        {"a.b + (c < d)", "'Attribute' is not allowed in a formula."},
        {"(c < d) + a.b", "'Compare' is not allowed in a formula."},
        // names, constants, calls, keywords
        {"__x", "Illegal name '__x'."},
        {"2*__y", "Illegal name '__y'."},
        {"__f(1)", "Unknown function '__f'."},
        {"'s'", kNumeric},
        {"\"s\" * 2", kNumeric},
        {"True", kNumeric},
        {"False*x", kNumeric},
        {"None", kNumeric},
        {"...", kNumeric},
        {"2j", kNumeric},
        {"1J+x", kNumeric},
        {"2(x+1)", kDirect},
        {"(a+b)(x)", kDirect},
        {"sin(x)(y)", kDirect},
        {"np.sin(x)", kDirect},
        {"a(x+1)", "Unknown function 'a'."},
        {"a[0]", "Unknown function 'a'."},
        {"foo(x)", "Unknown function 'foo'."},
        {"foo(np.x)", "Unknown function 'foo'."},
        {"Sin(x)", "Unknown function 'Sin'."},
        {"rand()", "Unknown function 'rand'."},
        {"a*y+rand()", "Unknown function 'rand'."},
        {"sin(x=1)", kKeyword},
        {"sin(**k)", kKeyword},
        {"foo(x=1)", "Unknown function 'foo'."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fit_message(c.formula), c.message) << c.formula;
    }
}

TEST(Validate, SyntaxErrors) {
    // Several rows have a close neighbour that parses. "01" is refused but "00" and "01.5" are
    // numbers; a line break ends the formula unless brackets are open, so "a*x\n+b" fails and
    // "(a*x\n+b)" passes; "*a, b" fails here, while "(*a, b)" gets as far as being refused as a
    // Tuple.
    for (const std::string bad : {"2x",         "2 x",   "a x",     "01",    "1__0",          "1_",  "1e",
                                  "1.2.3",      "0x",    "0xg",     "x²",    "\u221Ax",       "$x",  "x?",
                                  "!x",         "x;y",   "a*x\n+b", "*a, b", "# note\n  a*x", "(a",  "a)",
                                  "a*x+",       "x = 1", "==x",     "'abc",  "1._5",          "\\x", "0b12",
                                  "sin(x=1, 2)"}) {
        const std::string msg = fit_message(bad);
        // Only the prefix is compared, since the rest of the message differs from one error to the
        // next.
        EXPECT_TRUE(msg.starts_with("Syntax error: ")) << bad << " -> " << msg;
    }
    // Columns count from 1, so the character after x is at column 2.
    EXPECT_EQ(fit_message("x\u00B2"), "Syntax error: invalid character '\u00B2' (U+00B2) at column 2");
    // The byte 0xFF cannot occur in UTF-8 and is reported as the replacement character U+FFFD.
    EXPECT_EQ(fit_message("a\xff"), "Syntax error: invalid character (U+FFFD) at column 2");
    // The empty text straight to the validator is a syntax error, not "Empty formula.".
    EXPECT_TRUE(sheet_message("").starts_with("Syntax error: "));
    EXPECT_TRUE(sheet_message("   ").starts_with("Syntax error: "));
}

TEST(Validate, DeepNestingAndLongTextEndAsSyntaxErrors) {
    const std::string deep = std::string(5000, '(') + "x" + std::string(5000, ')');
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // message begins with this prefix.
    EXPECT_EQ(fit_message(deep).rfind("Syntax error: ", 0), 0u);
    // Signs nest as brackets do: each minus wraps the operand to its right, one level per sign.
    EXPECT_EQ(fit_message(std::string(3000, '-') + "x").rfind("Syntax error: ", 0), 0u);
    EXPECT_EQ(
        fit_message("sin(" + std::string(400, '(') + "x" + std::string(400, ')') + ")").rfind("Syntax", 0),
        0u);
    // A chain without any brackets: it grows by two characters a step up to 19001, which is 9500
    // additions. Each sum is the left operand of the next, so the tree is deep although the text
    // looks flat.
    std::string chain = "x";
    while (chain.size() < 19000) {
        chain += "+x";
    }
    EXPECT_EQ(fit_message(chain).rfind("Syntax error: ", 0), 0u);
    // One single name with no nesting at all, so here it is the length that is refused.
    EXPECT_EQ(fit_message(std::string(30000, 'x')).rfind("Syntax error: ", 0), 0u);
    // Moderate nesting is fine.
    EXPECT_EQ(fit_message(std::string(40, '(') + "x" + std::string(40, ')')), "");
}

TEST(Validate, SpreadsheetAllowsRand) {
    // The same text is an unknown function to the fit validator; the other refusals below match
    // those of a fit formula.
    EXPECT_EQ(sheet_message("rand()"), "");
    EXPECT_EQ(sheet_message("a.b"), "'Attribute' is not allowed in a formula.");
    EXPECT_EQ(sheet_message("x<1"), "'Compare' is not allowed in a formula.");
    EXPECT_EQ(sheet_message("sin(x=1)"), kKeyword);
    EXPECT_EQ(sheet_message("'s'"), kNumeric);
    EXPECT_EQ(sheet_message("__x"), "Illegal name '__x'.");
}

TEST(Coefficients, OrderOfFirstAppearance) {
    using V = std::vector<std::string>;
    struct Case {
        std::string formula;
        V names;
    };
    // A formula that does not parse gives an empty list instead of an error, and one the validator
    // would refuse, such as "(b < a) + pi*c", still gives its names. The "np." prefix is cut out
    // as text in a single pass: "nnp.p.sin(x)*np.np.k" turns into "np.sin(x)*k", and the newly
    // joined "np" is then read as a name.
    const std::vector<Case> cases{
        {"a*x^2+b*x+c", {"a", "b", "c"}},
        {"z*x+a", {"z", "a"}},
        {"x**a+b*(x+c)", {"a", "b", "c"}},
        {"a*sin(b*x)+c*sin(b*x)", {"a", "b", "c"}},
        {"ln(x)*k", {"k"}},
        {"foo(x)*a", {"foo", "a"}},
        {"2*x+1", {}},
        {"a*x+", {}},
        {"a*np.sin(b*x+c)", {"a", "b", "c"}},
        {"nnp.p.sin(x)*np.np.k", {"np", "k"}},
        {"a.b + q", {"a", "q"}},
        {"(b < a) + pi*c", {"b", "a", "c"}},
        {"\u03B1*x + (k\n+ j)", {"\u03B1", "k", "j"}},
        {"X*x+\u03C0", {"X", "\u03C0"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(get_coeffs_from_expr(c.formula), c.names) << c.formula;
    }
}

TEST(FunctionTable, NameLists) {
    // The sizes are asserted, not just expected, so that the indexed lookups below are not reached
    // with a list of another length.
    ASSERT_EQ(FUNCTION_NAMES.size(), 21u);
    ASSERT_EQ(FIT_FUNCTION_NAMES.size(), 20u);
    EXPECT_EQ(FUNCTION_NAMES.front(), "arcsinh");
    EXPECT_EQ(FUNCTION_NAMES[15], "ln");
    // rand closes the full list, and the fit list, one name shorter, ends with pi instead.
    EXPECT_EQ(FUNCTION_NAMES.back(), "rand");
    EXPECT_EQ(FIT_FUNCTION_NAMES.back(), "pi");
}
