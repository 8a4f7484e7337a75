/*
 * Checks which texts the plot style parsers accept or refuse, for colours, number tuples, line
 * styles and markers, and then the LineRecord setters that take such codes. Tables of inputs go
 * through a parser call one by one, with a trace or streamed message that names the input on
 * failure. Refused input surfaces as ValueError, except in parse_number_tuple, which answers
 * std::nullopt. The tests share no state.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/text/errors.hpp"
#include "plot/line_record.hpp"
#include "plot/style.hpp"

namespace pravix::plot {
namespace {

struct ColourCase {
    const char* text;
    Rgba expected;
};

TEST(ColourParser, ReadsEveryForm) {
    // Names and "none" ignore case here. "g" is the half-bright green 128/255, while "#0f0" is
    // full green.
    const ColourCase cases[] = {
        {"b", {0, 0, 1, 1}},
        {"c", {0, 0.75, 0.75, 1}},
        {"m", {0.75, 0, 0.75, 1}},
        {"k", {0, 0, 0, 1}},
        {"g", {0, 128 / 255.0, 0, 1}},
        {"red", {1, 0, 0, 1}},
        {"Black", {0, 0, 0, 1}},
        {"lightgray", {211 / 255.0, 211 / 255.0, 211 / 255.0, 1}},
        {"#ff000080", {1, 0, 0, 128 / 255.0}},  // alpha last
        {"#00FF00", {0, 1, 0, 1}},
        {"#0f0", {0, 1, 0, 1}},
        {"0.5", {0.5, 0.5, 0.5, 1}},
        {"C1", {1.0, 127 / 255.0, 14 / 255.0, 1}},
        {"none", {0, 0, 0, 0}},
        {"NONE", {0, 0, 0, 0}},
        {"(0.2, 0.4, 0.6)", {0.2, 0.4, 0.6, 1}},
        {"[1, 0, 0, 0.5]", {1, 0, 0, 0.5}},
        {"(1.0, 0.0, 0.0, 1.0)", {1, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Rgba got = parse_colour(c.text);
        // The tolerance is smaller than one 8-bit step (1/255, about 0.0039), so a channel that is
        // off by a single step still fails.
        EXPECT_NEAR(got.r, c.expected.r, 1e-3);
        EXPECT_NEAR(got.g, c.expected.g, 1e-3);
        EXPECT_NEAR(got.b, c.expected.b, 1e-3);
        EXPECT_NEAR(got.a, c.expected.a, 1e-3);
    }
}

// Single letters are case-sensitive, so "B" fails although "Black" is a colour. Tuples need three
// or four components from 0 to 1, and a bare grey level has the same range.
TEST(ColourParser, RefusesWhatIsNoColour) {
    for (const char* bad :
         {"", "B", "bb", "#12345", "#gggggg", "blurple", "(2, 0, 0)", "(1, 0)", "(1, 0, 0, 0, 1)", "1.5",
          "-0.5", "transparent", "#ff0000ff00", "(a, b, c)", "(1, 0, 0", "nan"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(parse_colour(bad), ValueError);
        EXPECT_FALSE(is_colour(bad));
    }
    // The vector overload keeps the same rules: two components are too few, and 1.5 is out of
    // range although the count is right.
    EXPECT_THROW(parse_colour(std::vector<double>{0.1, 0.2}), ValueError);
    EXPECT_THROW(parse_colour(std::vector<double>{0.1, 0.2, 1.5}), ValueError);
}

TEST(ColourParser, HexWriterKeepsAlpha) {
    EXPECT_EQ(colour_hex(parse_colour("red")), "#ff0000ff");
    EXPECT_EQ(colour_hex(parse_colour("(0, 0, 1)")), "#0000ffff");
    EXPECT_EQ(colour_hex(parse_colour("#AbCdEf12")), "#abcdef12");
    // With false the alpha pair is dropped. Cyan's 0.75 becomes 0.75 * 255 = 191.25, written as bf
    // (191).
    EXPECT_EQ(colour_hex(parse_colour("c"), false), "#00bfbf");
}

TEST(ColourSpec, KeepsItsFormVerbatim) {
    EXPECT_EQ(ColourSpec("b").text(), "b");
    const ColourSpec tuple(std::vector<Number>{0.1, 0.2, 0.3, 1.0});
    EXPECT_EQ(tuple.text(), "(0.1, 0.2, 0.3, 1.0)");
    // The type held by Number decides the spelling: std::int64_t 1 prints as "1", the double 1.0
    // above as "1.0".
    EXPECT_EQ(ColourSpec(std::vector<Number>{std::int64_t{1}, std::int64_t{0}, 0.5}).text(), "(1, 0, 0.5)");
    // Compared without tolerance, so the text must read back to exactly the same doubles.
    EXPECT_EQ(parse_colour(tuple.text()), tuple.resolve());
}

TEST(NumberTuple, ReadsLiteralSequencesOnly) {
    EXPECT_EQ(parse_number_tuple("(1, 2, 3)"), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(parse_number_tuple("[0x10, 0b1, -0o7]"), (std::vector<double>{16, 1, -7}));
    // A single element needs its trailing comma; "(1)" is just a number in brackets and gives no
    // tuple.
    EXPECT_EQ(parse_number_tuple("(1,)"), (std::vector<double>{1}));
    EXPECT_EQ(parse_number_tuple("(1)"), std::nullopt);
    EXPECT_EQ(parse_number_tuple("(1,,2)"), std::nullopt);
    EXPECT_EQ(parse_number_tuple("(x, 1)"), std::nullopt);
    EXPECT_EQ(parse_number_tuple("1, 2"), std::nullopt);
}

TEST(LineStyles, CodesAndWords) {
    const std::pair<const char*, LineStyle> cases[] = {
        {"-", LineStyle::solid},       {"solid", LineStyle::solid},   {"--", LineStyle::dashed},
        {"dashed", LineStyle::dashed}, {"-.", LineStyle::dashdot},    {"dashdot", LineStyle::dashdot},
        {":", LineStyle::dotted},      {"dotted", LineStyle::dotted}, {"None", LineStyle::none},
        {"none", LineStyle::none},     {" ", LineStyle::none},        {"", LineStyle::none},
    };
    for (const auto& [code, style] : cases)
        EXPECT_EQ(parse_line_style(code), style) << code;
    for (const char* bad : {"Solid", "---", "..", "NONE", "dash"})
        EXPECT_THROW(parse_line_style(bad), ValueError) << bad;
    // A solid line has no pattern. The others alternate stroke and gap lengths: one pair for
    // dashed, two for dashdot.
    EXPECT_TRUE(dash_pattern(LineStyle::solid).isEmpty());
    EXPECT_EQ(dash_pattern(LineStyle::dashed).size(), 2);
    EXPECT_EQ(dash_pattern(LineStyle::dashdot).size(), 4);
}

TEST(Markers, EveryCodeTheGraphUses) {
    for (const char* code : {".", ",", "o", "v", "^", "<", ">", "1", "2", "3", "4", "8", "s",
                             "p", "P", "*", "h", "H", "+", "x", "X", "D", "d", "|", "_"}) {
        SCOPED_TRACE(code);
        // The std::string picks the text overload; the loop below passes ints, for which 0 to 11
        // are valid.
        const MarkerShape s = parse_marker(std::string(code));
        EXPECT_NE(s, MarkerShape::none);
        EXPECT_FALSE(marker_path(s).isEmpty());
    }
    for (int code = 0; code <= 11; ++code) {
        EXPECT_NE(parse_marker(code), MarkerShape::none);
        EXPECT_FALSE(marker_path(parse_marker(code)).isEmpty());
    }
    for (const char* none : {"None", "none", " ", ""})
        EXPECT_EQ(parse_marker(std::string(none)), MarkerShape::none);
    for (const char* bad : {"O", "oo", "4.5", "star", "NONE"})
        EXPECT_THROW(parse_marker(std::string(bad)), ValueError) << bad;
    EXPECT_THROW(parse_marker(12), ValueError);
    EXPECT_THROW(parse_marker(-1), ValueError);
    EXPECT_TRUE(marker_is_line_art(MarkerShape::plus));
    EXPECT_FALSE(marker_is_line_art(MarkerShape::circle));
    EXPECT_EQ(marker_text(MarkerSpec{4}), "4");
}

TEST(LineRecord, SettersValidateAndKeepTheOldValueOnError) {
    LineRecord line;
    line.set_color("b");
    EXPECT_THROW(line.set_color("bogus"), ValueError);
    EXPECT_EQ(line.color().text(), "b");
    EXPECT_EQ(line.resolved_color(), (Rgba{0, 0, 1, 1}));
    EXPECT_THROW(line.set_linestyle("~"), ValueError);
    // No style was set before the refused "~", so this is the default of a new record.
    EXPECT_EQ(line.linestyle(), "-");
    EXPECT_THROW(line.set_marker(std::string("Q")), ValueError);
    EXPECT_THROW(line.set_fillstyle("half"), ValueError);
    // Face and edge follow the line colour until they are set.
    EXPECT_EQ(line.resolved_face(), (Rgba{0, 0, 1, 1}));
    line.set_markerfacecolor("none");
    EXPECT_EQ(line.resolved_face().a, 0.0);
    line.set_vertical(2.5);
    EXPECT_EQ(line.kind(), LineKind::vertical);
    EXPECT_EQ(line.position(), 2.5);
}

}  // namespace
}  // namespace pravix::plot
