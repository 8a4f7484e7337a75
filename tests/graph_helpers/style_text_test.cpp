/*
 * Checks the conversions between style text and the values a line record holds: numbers, marker
 * codes, colours and short format strings. Bad text is met in two ways: style_float returns its
 * fallback and colour_conv returns the text unchanged, while marker_conv and parse_line_format
 * throw ValueError. A colour may convert and still be refused later by set_color. The last tests
 * go through LineRecord, setting it from a format string and turning it back into the text of a
 * style model.
 */
#include "plot/style_text.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/text/errors.hpp"
#include "mainwindow/graph_style_record.hpp"

namespace pravix::plot {
namespace {

// The fallback 7.0 differs from the parsed values, so a case shows which path it took. Base
// prefixes and nested parentheses are read, but a trailing comma makes a tuple, and sums are not
// evaluated; both fall back.
TEST(StyleFloat, ReadsNumbersAndLiteralsElseKeepsTheFallback) {
    struct Case {
        const char* text;
        double expected;
    };
    const Case cases[] = {
        {"", 7.0},       {"abc", 7.0},    {"2.5", 2.5},   {" 3 ", 3.0},   {"-1e2", -100.0},
        {"0x1f", 31.0},  {"0b101", 5.0},  {"0o17", 15.0}, {"(2.5)", 2.5}, {"((4))", 4.0},
        {"(2.5,)", 7.0}, {"[1, 2]", 7.0}, {"'2'", 7.0},   {"2+3", 7.0},   {"(2", 7.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(style_float(c.text, 7.0), c.expected) << c.text;
    EXPECT_TRUE(std::isinf(style_float("inf", 7.0)));
    EXPECT_TRUE(std::isnan(style_float("nan", 7.0)));
}

// Narrower than style_float: text with a base prefix, such as 0x10, is not a number here.
TEST(IsNumber, AcceptsDirectConversionsOnly) {
    EXPECT_TRUE(is_number("4"));
    EXPECT_TRUE(is_number(" -2.5e3 "));
    EXPECT_TRUE(is_number("nan"));
    EXPECT_FALSE(is_number("o"));
    EXPECT_FALSE(is_number("0x10"));
    EXPECT_FALSE(is_number(""));
}

// Text that reads as a number must be written as an integer. 1e3 throws although its value is
// whole, and nan throws because it counts as numeric; None does not, so it stays text.
TEST(MarkerConv, NumericTextBecomesAnIntegerCode) {
    EXPECT_EQ(marker_conv(std::string("4")), MarkerSpec(4));
    EXPECT_EQ(marker_conv(std::string(" -1 ")), MarkerSpec(-1));
    EXPECT_EQ(marker_conv(std::string("o")), MarkerSpec(std::string("o")));
    EXPECT_EQ(marker_conv(std::string("None")), MarkerSpec(std::string("None")));
    EXPECT_EQ(marker_conv(MarkerSpec(7)), MarkerSpec(7));
    for (const char* bad : {"2.5", "1e3", "nan"})
        EXPECT_THROW(marker_conv(std::string(bad)), ValueError) << bad;
}

// A sequence of three or four numbers is converted, and its integers stay integers rather than
// becoming 1.0. Two numbers, an unclosed bracket or names inside parentheses leave the text as it
// was, without an error.
TEST(ColourConv, NumberTextComesBackAsNumbersAndNamesPass) {
    const ColourSpec four = colour_conv(ColourSpec("(0.1, 0.2, 0.3, 1.0)"));
    ASSERT_FALSE(four.is_text());
    EXPECT_EQ(four, ColourSpec(std::vector<Number>{0.1, 0.2, 0.3, 1.0}));
    const ColourSpec ints = colour_conv(ColourSpec("[1, 0, 0]"));
    EXPECT_EQ(ints, ColourSpec(std::vector<Number>{std::int64_t{1}, std::int64_t{0}, std::int64_t{0}}));
    for (const char* pass : {"b", "red", "#ff0000", "(0.5, 0.5)", "[1, 0", "(0.5)", "(a, b, c)"})
        EXPECT_EQ(colour_conv(ColourSpec(pass)), ColourSpec(pass)) << pass;
    // A colour held as numbers survives its text form.
    const ColourSpec held(std::vector<Number>{0.25, 0.5, std::int64_t{1}, 0.75});
    EXPECT_EQ(colour_conv(ColourSpec(held.text())), held);
}

TEST(ColourConv, WholeNumbersPastTheIntegerRangeStayDoublesThatNoLineTakes) {
    struct Case {
        const char* text;
        std::vector<Number> numbers;
        bool valid;
    };
    // The largest 64-bit integer is 9223372036854775807. One more no longer fits and becomes a
    // double, as does 1e20, and 1e400 overflows to infinity. Conversion still succeeds; the
    // refusal comes from set_color.
    const Case cases[] = {
        {"(99999999999999999999, 0, 0)", {1e20, std::int64_t{0}, std::int64_t{0}}, false},
        {"[0, -99999999999999999999, 0, 1]",
         {std::int64_t{0}, -1e20, std::int64_t{0}, std::int64_t{1}},
         false},
        {"(9223372036854775808, 0, 0)", {9223372036854775808.0, std::int64_t{0}, std::int64_t{0}}, false},
        {"(0, 0, 1e400)", {std::int64_t{0}, std::int64_t{0}, HUGE_VAL}, false},
        {"(0, 1, 0)", {std::int64_t{0}, std::int64_t{1}, std::int64_t{0}}, true},
    };
    for (const Case& c : cases) {
        const ColourSpec got = colour_conv(ColourSpec(c.text));
        EXPECT_EQ(got, ColourSpec(c.numbers)) << c.text;
        LineRecord line;
        // A known colour first, so that a refused one can be shown to leave the line as it was.
        line.set_color(ColourSpec("b"));
        if (c.valid) {
            EXPECT_NO_THROW(line.set_color(got)) << c.text;
        } else {
            EXPECT_THROW(line.set_color(got), ValueError) << c.text;
            EXPECT_EQ(line.color(), ColourSpec("b")) << c.text;
        }
    }
}

TEST(LineFormat, ParsesColourStyleAndMarkerInAnyOrder) {
    struct Case {
        const char* fmt;
        LineFormat expected;
    };
    // Expected fields are colour, line style, marker. Longer styles win where they fit: -.m is
    // dash-dot in m, whereas b.- is a point marker and a solid line. C3 is one colour of two
    // characters. A second colour, style or marker is an error, as is an unknown letter.
    const Case cases[] = {
        {"-g", {"g", "-", std::nullopt}},
        {"k--", {"k", "--", std::nullopt}},
        {"o", {std::nullopt, std::nullopt, "o"}},
        {"r:", {"r", ":", std::nullopt}},
        {"b.-", {"b", "-", "."}},
        {"g--", {"g", "--", std::nullopt}},
        {"C3o", {"C3", std::nullopt, "o"}},
        {"-.m", {"m", "-.", std::nullopt}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_line_format(c.fmt), c.expected) << c.fmt;
    for (const char* bad : {"q", "--:", "rg", "oo", "-z"})
        EXPECT_THROW(parse_line_format(bad), ValueError) << bad;
}

TEST(LineFormat, MarkersAloneDrawNoLineAndALineAloneNoMarkers) {
    LineRecord points;
    // Starts from the opposite setting, so the test shows that the format clears what it does not
    // name; the marker on the second line serves the same end.
    points.set_linestyle("-");
    apply_line_format(points, "o");
    EXPECT_EQ(points.resolved_linestyle(), LineStyle::none);
    EXPECT_EQ(points.resolved_marker(), MarkerShape::circle);

    LineRecord line;
    line.set_marker(std::string("s"));
    apply_line_format(line, "-g");
    EXPECT_EQ(line.resolved_linestyle(), LineStyle::solid);
    EXPECT_EQ(line.resolved_marker(), MarkerShape::none);
    EXPECT_EQ(line.color(), ColourSpec("g"));
}

TEST(LineStyleRecord, HoldsTheTextFormsOfTheLine) {
    LineRecord l;
    l.set_label("$Data$");
    l.set_color(ColourSpec(std::vector<Number>{0.1, 0.2, 0.3, 1.0}));
    l.set_linestyle("--");
    l.set_linewidth(2.0);
    l.set_marker(4);
    l.set_markersize(6.0);
    l.set_fillstyle("none");
    l.set_markerfacecolor("none");
    l.set_markeredgecolor("k");
    // The second argument becomes legend_visible. Doubles keep their decimal in the text, 2.0,
    // while the integer marker code gives plain 4.
    const project::LineStyleModel s = graph::line_style_from_artist(&l, false);
    EXPECT_EQ(s.label, "$Data$");
    EXPECT_EQ(s.legend_visible, std::optional<bool>(false));
    EXPECT_EQ(s.color, "(0.1, 0.2, 0.3, 1.0)");
    EXPECT_EQ(s.linestyle, "--");
    EXPECT_EQ(s.linewidth, "2.0");
    EXPECT_EQ(s.marker, "4");
    EXPECT_EQ(s.markersize, "6.0");
    EXPECT_EQ(s.fillstyle, "none");
    EXPECT_EQ(s.markerfacecolor, "none");
    EXPECT_EQ(s.markeredgecolor, "k");

    project::LineStyleModel absent;
    absent.legend_visible = true;
    // A null line is allowed: the result is a default model with just the legend flag filled in.
    EXPECT_EQ(graph::line_style_from_artist(nullptr, true), absent);
}

}  // namespace
}  // namespace pravix::plot
