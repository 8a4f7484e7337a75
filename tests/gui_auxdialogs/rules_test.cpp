// The dialogs' rules without widgets: the font-size rule, the custom formula
// check, the number test and checks of the coefficient table, and the
// spline run's scale, grid, report and messages.

#include <gtest/gtest.h>

#include "aux_fixture.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/text/errors.hpp"
#include "dialogs/coefficients/limits_table.hpp"
#include "dialogs/formula/formula_check.hpp"
#include "dialogs/spline/spline_run.hpp"
#include "plot/font_size.hpp"

namespace pravix {
namespace {

// The infinities here double as expected results: an open bound reads as plus or minus infinity,
// and a text too large for a double reads as infinity.
constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN compares unequal to everything, itself included, so results that should be NaN are tested
// with std::isnan instead of EXPECT_EQ.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- font sizes ---------------------------------------------------------------

TEST(FontPoints, WholePartAfterALiftOfOneBillionth) {
    struct Case {
        double base, ratio;
        int points;
    };
    const Case cases[] = {
        {13, 15.0 / 13.0, 15},  // 13 * (15/13) falls a rounding error short of 15
        {13, 14.0 / 13.0, 14}, {14, 12.0 / 14.0, 12}, {10, 1.2, 12},
        {10, 0.8, 8},          {10, 0.75, 7},  // a true fraction is still cut
        {30, 8.0 / 30.0, 8},   {8, 30.0 / 8.0, 30},   {14, 1.0, 14},
    };
    for (const Case& c : cases) {
        // The product is raised by a billionth and then cut to its whole part. That carries
        // 14.999999999999998 up to 15, while 10 * 0.75 = 7.5 still gives 7, so this is not
        // rounding to nearest.
        EXPECT_EQ(plot::font_points(c.base, c.ratio), c.points) << c.base << " x " << c.ratio;
    }
    // Every size the settings window can hand back comes back unchanged.
    for (int base = 8; base <= 30; ++base) {
        // The ratio size / base is the form in which the settings window hands sizes back on Ok.
        // If one pair in this range lost a point, reopening and accepting the window would shrink
        // that font.
        for (int size = 8; size <= 30; ++size) {
            EXPECT_EQ(plot::font_points(base, static_cast<double>(size) / base), size) << size << "/" << base;
        }
    }
}

// Converting a NaN or an out-of-range double to int is undefined behaviour in C++, so the rule has
// to catch these before the conversion. NaN and infinite products give 0, while finite ones are
// limited to plus or minus 100000.
TEST(FontPoints, UnusableProductsStayDefined) {
    EXPECT_EQ(plot::font_points(10, kNaN), 0);
    EXPECT_EQ(plot::font_points(10, kInf), 0);
    EXPECT_EQ(plot::font_points(1e300, 1e300), 0);  // overflows to inf
    // The product 1e20 is finite but far beyond int, so it takes the limit of 100000 and not the 0
    // used for infinity.
    EXPECT_EQ(plot::font_points(1e10, 1e10), 100000);
    EXPECT_EQ(plot::font_points(-1e10, 1e10), -100000);
}

// ---- custom formula check -----------------------------------------------------

struct Refusal {
    // Read as UTF-8, like the message below, so a case may hold characters outside ASCII.
    const char* typed;
    const char* message;
};

// Several inputs break two rules at once and so pin the order of the tests. "a*x;(" reports the
// bracket and not the semicolon, and "sin(a.b)+foo(x)" reports the function name and not the
// attribute access.
TEST(FormulaCheck, RefusalsWithTheirMessages) {
    const QString x_message = QStringLiteral(
        "Formula must include x as the independent variable. Use explicit multiplication, for example b*x "
        "rather than bx.");
    const QString coefficient_message =
        QStringLiteral("Formula must contain at least one adjustable coefficient (e.g. a, b, c).");
    // Positions start at 1 and count inner spaces, but not a leading "y =". In "a * (x]" the
    // brackets stand at 5 and 7, while in "y = a*x)" the bracket stands at 4 because counting
    // begins at the a. With several brackets left open, the last one opened is named: "(a*(x"
    // gives 4.
    const Refusal cases[] = {
        {"", "Empty formula."},
        {"   ", "Empty formula."},
        {"y =", "Empty formula."},
        {"(a*x", "Unmatched '(' at position 1."},
        {"y = a*x)", "Unmatched ')' at position 4."},
        {"a * (x]", "Mismatched ']' at position 7; expected match for '(' opened at 5."},
        {"(a*(x", "Unmatched '(' at position 4."},
        {"a*x;(", "Unmatched '(' at position 5."},
        {"a*x; b", "Illegal token near ';'."},
        {"a*evaluate+x", "Illegal token near 'eval'."},
        {"import(x)*a", "Illegal token near 'import'."},
        {"a*x__b", "Illegal token near '__'."},
        {"a*{x}", "Illegal token near '{'."},
        {"a*x+\"b\"", "Illegal token near '\"'."},
        {"a.b*x", "Attribute access is not allowed."},
        {"a*m.sin(x)", "Only direct function calls like sin(x) are allowed."},
        {"sin(a.b)+foo(x)", "Unknown function 'foo'."},
        {"a*foo(x,k=1)", "Unknown function 'foo'."},
        {"a*sin(x,k=1)", "Keyword arguments are not allowed in functions."},
        {"a*rand()", "Unknown function 'rand'."},
        {"a*x(2)", "Unknown function 'x'."},
    };
    for (const Refusal& c : cases) {
        const dialogs::FormulaCheck r = dialogs::check_fn_text(QString::fromUtf8(c.typed));
        EXPECT_FALSE(r.accepted) << c.typed;
        // The text field has two uses: it holds the message after a refusal and the formula to
        // display after acceptance. Callers have to look at accepted first.
        EXPECT_EQ(r.text, QString::fromUtf8(c.message)) << c.typed;
        // A refused formula carries no expression to evaluate, so a caller cannot run one by
        // mistake.
        EXPECT_FALSE(r.eval_expr.has_value()) << c.typed;
    }
    // Adjacent letters form one name, so "a*bx" holds the names a and bx but no x. "2+3" lacks
    // both x and a coefficient, which shows that the test for x comes first.
    for (const char* typed : {"a*bx", "2+3"}) {
        EXPECT_EQ(dialogs::check_fn_text(QString::fromUtf8(typed)).text, x_message) << typed;
    }
    // Function and constant names do not count as coefficients, even where they are not called, as
    // with ln in "ln*x".
    for (const char* typed : {"sin(x)", "x*pi", "ln*x"}) {
        EXPECT_EQ(dialogs::check_fn_text(QString::fromUtf8(typed)).text, coefficient_message) << typed;
    }
}

TEST(FormulaCheck, AcceptedFormsKeepTheUsersNotation) {
    struct Accepted {
        const char* typed;
        const char* display;
        const char* eval;
    };
    // The display form drops "y =", spaces and capitals but keeps the typed brackets and operator
    // signs. The evaluated form also turns ^ into **, square brackets into round ones, and the
    // typographic signs into *, - and /. Inner tabs and line breaks survive in both.
    const Accepted cases[] = {
        {"Y = A*X^2 + B", "a*x^2+b", "a*x**2+b"},
        {"a*sin[b*x]+c", "a*sin[b*x]+c", "a*sin(b*x)+c"},
        {"a×x + b", "a×x+b", "a*x+b"},
        {"a·x − b÷x", "a·x−b÷x", "a*x-b/x"},
        {"a*x+rand", "a*x+rand", "a*x+rand"},  // not called: a coefficient
        {"a*pi(x)", "a*pi(x)", "a*pi(x)"},     // pi is a fit function name here
        {"(a*x+\nb)", "(a*x+\nb)", "(a*x+\nb)"},
        {"  a\t*x  ", "a\t*x", "a\t*x"},
    };
    for (const Accepted& c : cases) {
        const dialogs::FormulaCheck r = dialogs::check_fn_text(QString::fromUtf8(c.typed));
        EXPECT_TRUE(r.accepted) << c.typed << ": " << r.text.toStdString();
        EXPECT_EQ(r.text, QString::fromUtf8(c.display)) << c.typed;
        // With value_or, a missing expression shows up as a failed comparison with an empty
        // string, where reading an empty optional directly would be undefined.
        EXPECT_EQ(r.eval_expr.value_or(QString()), QString::fromUtf8(c.eval)) << c.typed;
    }
}

// The parser's faults come with a position and its own prefix; the message
// has the prefix once and no position.
TEST(FormulaCheck, SyntaxErrorsHaveOnePrefixAndNoPosition) {
    // These inputs get past the bracket and token tests and fail in the parser. A line break
    // outside brackets ends the expression, so "a*x+\nb" fails here although "(a*x+\nb)" is
    // accepted above.
    for (const char* typed : {"2x+a", "a*x+\nb", "a*x+", "a**", "a*x ²"}) {
        const dialogs::FormulaCheck r = dialogs::check_fn_text(QString::fromUtf8(typed));
        EXPECT_FALSE(r.accepted) << typed;
        EXPECT_TRUE(r.text.startsWith(QStringLiteral("Syntax error: "))) << r.text.toStdString();
        // The prefix "Syntax error: " is 14 characters long, so mid(14) is the parser's own
        // wording. Finding the prefix there would mean it had been added twice.
        EXPECT_FALSE(r.text.mid(14).contains(QStringLiteral("Syntax error"))) << r.text.toStdString();
        EXPECT_FALSE(r.text.contains(QStringLiteral("column"))) << r.text.toStdString();
        // More than 14 characters means that a reason follows the prefix.
        EXPECT_GT(r.text.size(), 14) << typed;
    }
}

// Three limits act in turn: the bracket test, the length limit and the parser's nesting limit. The
// input sizes are chosen so that each stage gets its own refusal.
TEST(FormulaCheck, DeepNestingIsRefusedWithoutACrash) {
    const QString open(100000, QLatin1Char('('));
    const QString close(100000, QLatin1Char(')'));
    // This text is also over the length limit, yet the bracket message comes back, so the bracket
    // test runs first and has to cope with 100000 open brackets.
    EXPECT_EQ(dialogs::check_fn_text(open).text, QStringLiteral("Unmatched '(' at position 100000."));
    EXPECT_EQ(dialogs::check_fn_text(close).text, QStringLiteral("Unmatched ')' at position 1."));

    // Balanced this time, so the bracket test passes. The text has 2 + 100000 + 1 + 100000 =
    // 200003 characters and is stopped by the length limit before parsing.
    const dialogs::FormulaCheck balanced =
        dialogs::check_fn_text(QStringLiteral("a*") + open + QLatin1Char('x') + close);
    EXPECT_FALSE(balanced.accepted);
    EXPECT_EQ(balanced.text, QStringLiteral("Syntax error: formula longer than 20000 characters"));

    // Within the length limit but beyond the parser's nesting limit.
    const QString deep = QStringLiteral("a*") + QString(500, QLatin1Char('[')) + QLatin1Char('x') +
                         QString(500, QLatin1Char(']'));
    // At 2 + 500 + 1 + 500 = 1003 characters the length is fine, so the refusal comes from the
    // nesting depth alone.
    EXPECT_EQ(dialogs::check_fn_text(deep).text, QStringLiteral("Syntax error: formula nested too deeply"));
}

// Calls the bracket test without the rest of the formula check. It returns an empty optional for
// balanced text and the finished message otherwise. In the last case the italic x takes two UTF-16
// units, so counting units would put the bracket at 5 instead of 4.
TEST(FormulaCheck, BracketTestAlone) {
    EXPECT_FALSE(dialogs::_balanced_round_and_square(QStringLiteral("a*[b*(x)]")).has_value());
    EXPECT_EQ(dialogs::_balanced_round_and_square(QStringLiteral("[x)")).value_or(QString()),
              QStringLiteral("Mismatched ')' at position 3; expected match for '[' opened at 1."));
    // Positions count characters, not bytes or UTF-16 units.
    EXPECT_EQ(dialogs::_balanced_round_and_square(QStringLiteral("×·𝑥(")).value_or(QString()),
              QStringLiteral("Unmatched '(' at position 4."));
}

// ---- coefficient table --------------------------------------------------------

TEST(LimitsTable, NumberTest) {
    // Outer whitespace, single underscores between digits, and the words for infinity and NaN are
    // all accepted. The last entry is split into two literals because a hex escape takes in as
    // many hex digits as follow, and the 8 would otherwise become part of it.
    const char* numbers[] = {"1",
                             " 2.5 ",
                             "-3e-4",
                             ".5",
                             "5.",
                             "1_000",
                             "inf",
                             "-inf",
                             "-Infinity",
                             "NaN",
                             "1e999",
                             "+7",
                             "\xC2\xA0"
                             "8\xE2\x80\x83"};
    for (const char* s : numbers) {
        EXPECT_TRUE(dialogs::is_number(QString::fromUtf8(s))) << s;
    }
    // The near misses: a decimal comma, hex notation, leading or doubled underscores, an exponent
    // without digits, a superscript digit, and a space between digits.
    const char* others[] = {"",     " ",  "1,5", "0x1A", "1.2.3",    "_1",
                            "1__0", "e5", "1e",  "abc",  "\xC2\xB2", "1 2"};
    for (const char* s : others) {
        EXPECT_FALSE(dialogs::is_number(QString::fromUtf8(s))) << s;
    }
    // Decimal digits of other scripts read as their values.
    EXPECT_EQ(dialogs::read_number(QString::fromUtf8("\xD9\xA1\xD9\xA2")), 12.0);
    // Overflow is not an error. The text still counts as a number and reads as infinity, just as a
    // value too small for a double reads as 0 below.
    EXPECT_EQ(dialogs::read_number(QStringLiteral("1e999")), kInf);
    EXPECT_EQ(dialogs::read_number(QStringLiteral("1e-999")), 0.0);
}

using Row = dialogs::LimitRowTexts;

// The argument order is start value, lower bound, upper bound, which is the order to use when
// reading the case tables below.
Row row(const char* initial, const char* lower, const char* upper) {
    return {QString::fromUtf8(initial), QString::fromUtf8(lower), QString::fromUtf8(upper)};
}

TEST(LimitsTable, RefusalCodes) {
    struct Case {
        const char* name;
        std::vector<Row> rows;
        // Indexes of the rows whose start value must be finite and above 0. In the spline case
        // this is the smoothing factor.
        std::vector<int> positive;
        int code;
    };
    // The positive test goes over its listed rows before any bounds are compared, so a bad second
    // row wins over a lower-bound fault in the first. After that the first faulty row decides.
    // Values are compared as numbers, which is why 2, 2.0 and 2e0 count as equal.
    const Case cases[] = {
        {"lower above start", {row("2", "3", "")}, {}, 0},
        {"upper below start", {row("2", "", "1")}, {}, 2},
        {"lower 3, start 2, upper 1: the lower test first", {row("2", "3", "1")}, {}, 0},
        {"all equal, spelled apart", {row("2", "2.0", "2e0")}, {}, 1},
        {"lower inf", {row("5", "inf", "")}, {}, 0},
        {"upper -inf", {row("5", "", "-inf")}, {}, 2},
        {"NaN start with equal bounds", {row("nan", "1", "1")}, {}, 1},
        {"positive row at 0", {row("0", "", "")}, {0}, 3},
        {"positive row negative", {row("-1", "", "")}, {0}, 3},
        {"positive row inf", {row("inf", "", "")}, {0}, 3},
        {"positive row -inf", {row("-inf", "", "")}, {0}, 3},
        {"positive row NaN", {row("NaN", "", "")}, {0}, 3},
        {"earlier row decides", {row("2", "", "1"), row("2", "3", "")}, {}, 2},
        {"positive test before any bound test", {row("2", "3", ""), row("0", "", "")}, {1}, 3},
    };
    for (const Case& c : cases) {
        const dialogs::LimitsResult r = dialogs::check_limits(c.rows, c.positive);
        // ASSERT and not EXPECT, because the next check dereferences the optional.
        ASSERT_TRUE(r.error.has_value()) << c.name;
        EXPECT_EQ(*r.error, c.code) << c.name;
    }
    EXPECT_EQ(dialogs::limit_error_text(0), QStringLiteral("Lower bound must be ≤ to the initial value"));
    EXPECT_EQ(dialogs::limit_error_text(1), QStringLiteral("Upper and lower bounds should not be equal"));
    EXPECT_EQ(dialogs::limit_error_text(2), QStringLiteral("Higher bound must be ≥ to the initial value"));
    EXPECT_EQ(dialogs::limit_error_text(3),
              QStringLiteral("Spline smoothing factor must be a positive finite number"));
}

TEST(LimitsTable, AcceptedValues) {
    struct Case {
        const char* name;
        std::vector<Row> rows;
        std::vector<int> positive;
        // Expected numbers, with one entry per row in each vector.
        std::vector<double> coeffs, lower, upper;
    };
    // Text that is not a number is replaced, not refused: a start value becomes 1, a lower bound
    // minus infinity, an upper bound plus infinity. A bound equal to the start value is allowed as
    // long as the two bounds differ.
    const Case cases[] = {
        {"no rows", {}, {}, {}, {}, {}},
        {"empty and letters read as 1",
         {row("", "", ""), row("abc", "null", "x")},
         {},
         {1, 1},
         {-kInf, -kInf},
         {kInf, kInf}},
        {"1 passes the positive test", {row("", "", "")}, {0}, {1}, {-kInf}, {kInf}},
        {"open bounds spelled out", {row("5", "-inf", "inf")}, {}, {5}, {-kInf}, {kInf}},
        {"lower equal to start", {row("2", "2", "")}, {}, {2}, {2}, {kInf}},
        {"upper equal to start", {row("2", "1", "2")}, {}, {2}, {1}, {2}},
        {"non-positive values outside the listed rows",
         {row("0", "", ""), row("-inf", "", "")},
         {},
         {0, -kInf},
         {-kInf, -kInf},
         {kInf, kInf}},
        {"finite bounds",
         {row("2.5", "0", "10"), row("-1e-3", "-1", "1e3")},
         {},
         {2.5, -1e-3},
         {0, -1},
         {10, 1e3}},
    };
    for (const Case& c : cases) {
        const dialogs::LimitsResult r = dialogs::check_limits(c.rows, c.positive);
        EXPECT_FALSE(r.error.has_value()) << c.name;
        EXPECT_EQ(r.coeffs, c.coeffs) << c.name;
        EXPECT_EQ(r.bounds.lower, c.lower) << c.name;
        EXPECT_EQ(r.bounds.upper, c.upper) << c.name;
    }
    // A NaN start passes the bound tests whatever the bounds.
    const dialogs::LimitsResult nan = dialogs::check_limits({row("nan", "3", "1")}, {});
    // Bounds 3 and 1 would fail around an ordinary start value. Ordering comparisons with NaN are
    // false, so neither bound test fires.
    EXPECT_FALSE(nan.error.has_value());
    EXPECT_TRUE(std::isnan(nan.coeffs.at(0)));
}

// A row the table filling left without cells reads as an empty row.
TEST(LimitsTable, RowWithoutCellsReadsAsEmpty) {
    // Row{} holds three default QStrings. Its index is in the positive list, so this also shows
    // that the replacement value 1 is in place before the positive test.
    const dialogs::LimitsResult r = dialogs::check_limits({row("3", "0", "5"), Row{}}, {1});
    ASSERT_FALSE(r.error.has_value());
    EXPECT_EQ(r.coeffs, (std::vector<double>{3, 1}));
    EXPECT_EQ(r.bounds.lower, (std::vector<double>{0, -kInf}));
    EXPECT_EQ(r.bounds.upper, (std::vector<double>{5, kInf}));
}

// ---- spline run ---------------------------------------------------------------

TEST(SplineRun, SliderScale) {
    // The position is 100 times the base-10 logarithm of the factor, rounded: log10(150) = 2.176,
    // which gives 218. A hundred steps are therefore one power of ten.
    EXPECT_EQ(dialogs::slider_from_factor(150.0), 218);
    EXPECT_EQ(dialogs::slider_from_factor(100.0), 200);
    EXPECT_EQ(dialogs::slider_from_factor(1e-6), -600);
    EXPECT_EQ(dialogs::slider_from_factor(1e9), 900);                   // the slider clamps it
    EXPECT_EQ(dialogs::slider_from_factor(std::pow(10.0, 0.125)), 12);  // 12.5: ties to even
    EXPECT_EQ(dialogs::factor_from_slider(0), 1.0);
    EXPECT_EQ(dialogs::factor_from_slider(200), 100.0);
    // The inverse is 10 to the power of position / 100. The result of pow may differ from the
    // literal in its last digits, hence the comparison with a small tolerance.
    EXPECT_DOUBLE_EQ(dialogs::factor_from_slider(-600), 1e-6);
    EXPECT_DOUBLE_EQ(dialogs::factor_from_slider(600), 1e6);
}

TEST(SplineRun, GridPoints) {
    struct Case {
        // The point count of the whole data line, the count inside the fit range, and the expected
        // size of the curve's grid.
        std::size_t line, range, grid;
    };
    // The whole line's count picks the rule. Up to 5000 points the grid has 5000, up to 50000 it
    // has as many as the range, and beyond that 50000. Both limits belong to the lower group, as
    // 5000 and 5001 show.
    const Case cases[] = {{10, 10, 5000},      {5000, 1200, 5000},   {5001, 1200, 1200},
                          {50000, 1200, 1200}, {50001, 1200, 50000}, {200000, 7, 50000}};
    for (const Case& c : cases) {
        EXPECT_EQ(dialogs::spline_grid_points(c.line, c.range), c.grid) << c.line;
    }
    const Array grid = dialogs::linspace(-1.0, 3.0, 5);
    EXPECT_EQ(grid, (Array{-1.0, 0.0, 1.0, 2.0, 3.0}));
    // One point is a case of its own, because a step of (stop - start) / (n - 1) would divide by
    // 0.
    EXPECT_EQ(dialogs::linspace(2.0, 2.0, 1), (Array{2.0}));
}

TEST(SplineRun, FitReportAndRSquared) {
    const Array x{0, 1, 2, 3, 4, 5, 6, 7};
    const Array y{0, 1, 4, 9, 16, 25, 36, 49};
    const Array grid = dialogs::linspace(0, 7, 15);
    // s = 0: the interpolating spline, R-squared exactly 1.
    const dialogs::SplineValues through = dialogs::run_spl(x, y, grid, 0.0, 3);
    EXPECT_EQ(through.at_grid.size(), grid.size());
    EXPECT_EQ(through.at_data.size(), x.size());
    EXPECT_NEAR(through.ssr, 0.0, 1e-12);
    for (std::size_t i = 0; i < x.size(); ++i) {
        EXPECT_NEAR(through.at_data[i], y[i], 1e-9);
    }
    // With no residual sum, R-squared is 1 - 0 / total = 1, printed with five decimals.
    EXPECT_EQ(dialogs::spline_report("spline(x)", QStringLiteral("Cubic"), dialogs::r_squared(y, 0.0)),
              QStringLiteral("<b>Fitting function:</b><br><br>y = spline(x)<br><br>Interpolation: "
                             "Cubic<br><br>R-squared : 1.00000"));
    // A large factor gives the least-squares line for degree 1.
    const dialogs::SplineValues line = dialogs::run_spl(x, y, grid, 1e9, 1);
    EXPECT_GT(line.ssr, 0.0);
    // For these squares the total sum is 2226 and the least-squares line leaves 168, so R-squared
    // is about 0.925 and falls between the two limits below.
    const double r2 = dialogs::r_squared(y, line.ssr);
    EXPECT_GT(r2, 0.9);
    EXPECT_LT(r2, 1.0);
    // Equal y: the total sum of squares is 0.
    const Array flat{2, 2, 2};
    // The formula's division is left to floating-point rules: 0 / 0 gives NaN here, and 1 - 1 / 0
    // gives minus infinity in the next check.
    EXPECT_TRUE(std::isnan(dialogs::r_squared(flat, 0.0)));
    EXPECT_EQ(dialogs::r_squared(flat, 1.0), -kInf);
    EXPECT_TRUE(dialogs::spline_report("spline(x)", QStringLiteral("Linear"), kNaN)
                    .endsWith(QStringLiteral("R-squared : nan")));
}

TEST(SplineRun, RefusedDataMessages) {
    const Array grid{0.0, 1.0};
    // Returns the text a user would see for the data, or "accepted" when nothing is thrown.
    // Exceptions that are not a ValueError pass through and fail the test.
    const auto message_for = [&](const Array& x, const Array& y) {
        try {
            dialogs::run_spl(x, y, grid, 1.0, 3);
        } catch (const ValueError& e) {
            return dialogs::spline_error_message(e.what());
        }
        return QStringLiteral("accepted");
    };
    EXPECT_EQ(message_for({0, 1, 3, 2, 4, 5}, {1, 2, 3, 4, 5, 6}),
              QStringLiteral("X data should increase monotonically for spline fit"));
    // This error text is passed on and not replaced by one of the dialog's own, so the check looks
    // for the part that matters.
    EXPECT_TRUE(message_for({0, 1, 2, 3, 4, 5}, {1, 2, kNaN, 4, 5, 6})
                    .contains(QStringLiteral("x and y array must not contain NaNs or infs")));
    // A cubic spline needs at least four points.
    EXPECT_EQ(message_for({0, 1}, {1, 2}), QStringLiteral("Error in data : cannot perform spline"));
    // Equal neighbouring x values are allowed; a step down is what gets refused.
    EXPECT_EQ(message_for({0, 1, 1, 2, 3, 4}, {1, 2, 3, 4, 5, 6}), QStringLiteral("accepted"));
}

}  // namespace
}  // namespace pravix
