/*
 * Checks how label texts with math between dollar signs are parsed, measured, painted and wrapped.
 * Two ways in are contrasted: MathText::validate and MathText::parse throw a ValueError on bad
 * math, while draw_text and text_rect fall back to the literal text. Layout is checked mainly by
 * comparing rectangles measured at the same font size, and painting by looking for dark pixels in
 * an image.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QImage>
#include <QPainter>

#include "core/text/errors.hpp"
#include "plot/math_text.hpp"

namespace pravix::plot {
namespace {

// Among the edge cases, "$5" and "a $b$ c $d" have an odd number of dollars and so are plain text,
// "$$" is empty math, "${}^{2}$" puts a script on an empty base, and "\\$" inside math is a dollar
// sign that does not close it.
TEST(MathText, ParsesWhatLabelsUse) {
    for (const char* ok : {"$Data$",
                           "$X$",
                           "plain text",
                           "$\\alpha + \\beta$",
                           "$x^2$",
                           "$x_{i}^{2}$",
                           "$a^{-1}$",
                           "$\\frac{a}{b}$",
                           "$\\sqrt{n}$",
                           "$\\sqrt[3]{x}$",
                           "$\\sin(x) + \\ln(y)$",
                           "$Unweighted\\ Fit$",
                           "$\\nabla \\degree$",
                           "$\\times 10^{4}$",
                           "two\nlines $x$",
                           "$\\Omega \\Delta \\mu$",
                           "cost $\\$5$",
                           "$5",
                           "a $b$ c $d",
                           "$\\mathrm{kg}$",
                           "$$",
                           "$\\left( x \\right)$",
                           "${}^{2}$",
                           "$x^\\alpha$"}) {
        SCOPED_TRACE(ok);
        EXPECT_NO_THROW(MathText::validate(ok));
    }
}

struct BadCase {
    const char* text;
    // For a text of several lines this is only the line that failed, as in the case with "first
    // ok".
    const char* source_line;  // second line of the error text
};

TEST(MathText, ParseErrorsCarryTheFailingLine) {
    const BadCase cases[] = {
        {"$\\foo$", "$\\foo$"},
        {"$\\frac{a$", "$\\frac{a$"},
        {"$a}$", "$a}$"},
        {"$x^$", "$x^$"},
        {"$^$", "$^$"},
        {"$x^2^3$", "$x^2^3$"},
        {"$x_$", "$x_$"},
        {"$\\frac{a}$", "$\\frac{a}$"},
        {"first ok\n$\\bogus$ second", "$\\bogus$ second"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            MathText::validate(c.text);
            ADD_FAILURE() << "no error";
        } catch (const ValueError& e) {
            // The message starts with a newline, then gives the source line, then the parser's own
            // words.
            const std::string msg = e.what();
            ASSERT_FALSE(msg.empty());
            EXPECT_EQ(msg[0], '\n');
            EXPECT_NE(msg.find("Parse"), std::string::npos);
            const auto second_end = msg.find('\n', 1);
            // The source line starts at index 1 and ends before the next newline. For "$a}$" that
            // newline is at 5, so 5 - 1 = 4 characters are compared.
            EXPECT_EQ(msg.substr(1, second_end - 1), c.source_line);
        }
    }
}

// With an odd count nothing is parsed, so even the unknown command "\\foo" passes. Escaped dollars
// do not count, which leaves "\\$x\\$" without math.
TEST(MathText, OddDollarCountIsLiteral) {
    EXPECT_FALSE(MathText::has_math("$5 and \\foo"));
    EXPECT_NO_THROW(MathText::validate("costs $5 \\foo"));
    EXPECT_TRUE(MathText::has_math("$x$"));
    EXPECT_FALSE(MathText::has_math("\\$x\\$"));
}

// Counts the columns holding at least one pixel darker than mid grey. The break makes a column
// count once, however much ink it has.
int ink_columns(const QImage& img) {
    int n = 0;
    for (int x = 0; x < img.width(); ++x)
        for (int y = 0; y < img.height(); ++y)
            if (qGray(img.pixel(x, y)) < 128) {
                ++n;
                break;
            }
    return n;
}

TEST(MathText, DrawsInkAndScriptsRaise) {
    QImage img(300, 100, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        // The scope ends the painter before the image's pixels are read, and before a second
        // painter is opened on the same image below.
        QPainter p(&img);
        p.setPen(Qt::black);
        draw_text(p, "$x^{2}$", QPointF(10, 70), 40);
    }
    EXPECT_GT(ink_columns(img), 20);
    // The superscript stands higher than the base letter's top.
    int top = img.height();
    // The scan ends at the first row with ink. If nothing was drawn, top stays at the image height
    // and the check below fails.
    for (int y = 0; y < img.height() && top == img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 128) {
                top = y;
                break;
            }
    // The text was drawn at y = 70, so its ink has to begin above row 40.
    EXPECT_LT(top, 70 - 30);

    const QRectF plain = text_rect("xx", 40);
    const QRectF frac = text_rect("$\\frac{x}{x}$", 40);
    EXPECT_GT(frac.height(), plain.height());
    // A math space is visible, ordinary spaces in math are not.
    EXPECT_GT(text_rect("$a\\ b$", 40).width(), text_rect("$a b$", 40).width() + 5);
    EXPECT_NEAR(text_rect("$a b$", 40).width(), text_rect("$ab$", 40).width(), 0.01);
    // A text that does not parse still draws (literally), never throws.
    QPainter p(&img);
    EXPECT_NO_THROW(draw_text(p, "$\\bogus$", QPointF(10, 50), 20));
    // The fallback must measure exactly as the literal text does. It keeps the dollars and the
    // backslash, hence it is wider than "bogus" alone.
    EXPECT_NEAR(text_rect("$\\bogus$", 20).width(), MathText::literal("$\\bogus$").layout_rect(20).width(),
                0.01);
    EXPECT_GT(text_rect("$\\bogus$", 20).width(), text_rect("bogus", 20).width());
}

// "$" + n copies of `unit` + `close` + "$".
std::string math(const std::string& unit, int n, const std::string& close = {}) {
    // For example, math("a^{", 2, "a}}") gives "$a^{a^{a}}$".
    std::string out = "$";
    for (int i = 0; i < n; ++i)
        out += unit;
    out += close;
    out += '$';
    return out;
}

// A parser that recursed once per level without a bound would run out of stack on these texts,
// which no catch could handle. The error must have the same shape as for any other bad text.
TEST(MathText, DeepNestingIsAParseErrorNotACrash) {
    struct Deep {
        const char* unit;
        int count;
    };
    const Deep cases[] = {
        {"{", 100000},         {"\\sqrt{", 100000}, {"a^{", 100000},    {"\\left", 100000},
        {"\\mathrm ", 100000}, {"\\sqrt ", 100000}, {"\\frac{", 20000}, {"x_", 100000},
    };
    for (const Deep& d : cases) {
        SCOPED_TRACE(d.unit);
        const std::string text = math(d.unit, d.count);
        try {
            MathText::parse(text);
            ADD_FAILURE() << "no parse error";
        } catch (const ValueError& e) {
            const std::string what = e.what();
            // Searching backwards from position 0 can only match there, so this asks whether the
            // text starts with a newline.
            EXPECT_EQ(what.rfind('\n', 0), 0U);
            EXPECT_NE(what.find("ParseException"), std::string::npos);
        }
        // Drawn literally, never thrown out of the drawing code.
        const std::string shorter = math(d.unit, 500);
        // 500 copies are still malformed, since the units are left open or lack an argument, so
        // the measured width must be that of the literal text.
        EXPECT_NEAR(text_rect(shorter, 12).width(), MathText::literal(shorter).layout_rect(12).width(), 1e-9);
    }
}

TEST(MathText, ModerateNestingStillLaysOut) {
    // Nesting well inside the bound draws; each level raises the script.
    std::string close = "a";
    // One "a" as the innermost script, then a closing brace for each of the 60 opened by the unit.
    close.append(60, '}');
    const std::string nested = math("a^{", 60, close);
    EXPECT_NO_THROW(MathText::validate(nested));
    const QRectF deep = text_rect(nested, 20);
    EXPECT_GT(deep.height(), text_rect("$a^{a}$", 20).height());

    // Long flat chains lay out once per glyph: width grows with the count.
    const std::string flat = math("a^{a}", 800);
    const QRectF wide = MathText::parse(flat).layout_rect(20);
    const QRectF one = MathText::parse("$a^{a}$").layout_rect(20);
    // The tolerance is relative, because rounding adds up over 800 widths.
    EXPECT_NEAR(wide.width(), 800 * one.width(), 1e-6 * wide.width());
    EXPECT_FALSE(MathText::parse(flat).path(20).isEmpty());
}

// The width of 150 is too small for the title at size 20, so at least one break is needed, and the
// spaces inside the formula are not allowed as places for it.
TEST(MathText, WrapBreaksAtSpacesButNeverInsideMath) {
    const std::string text = "a long axis title with $\\alpha + \\beta$ in it and more words";
    const std::string wrapped = wrap_text(text, 20, 150);
    EXPECT_NE(wrapped.find('\n'), std::string::npos);
    EXPECT_NE(wrapped.find("$\\alpha + \\beta$"), std::string::npos);
    EXPECT_EQ(wrap_text("short", 20, 500), "short");
    // A break replaces a space one for one. Turning the newlines back into spaces must give the
    // original text, with no character lost or added.
    std::string joined = wrapped;
    std::replace(joined.begin(), joined.end(), '\n', ' ');
    EXPECT_EQ(joined, text);
}

}  // namespace
}  // namespace pravix::plot
