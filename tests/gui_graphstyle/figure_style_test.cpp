// Number and colour text of the graph style dialog's fields.

#include <gtest/gtest.h>

#include <limits>

#include "core/text/errors.hpp"
#include "dialogs/graphstyle/figure_style.hpp"
#include "plot/style.hpp"

namespace pravix::graphstyle {
namespace {

// Numbers are cut to eight significant digits with trailing zeros dropped. 12345678.0 has exactly
// eight and stays plain, while 123456789.0 has nine, so it is rounded to 1.2345679 and takes an
// exponent.
TEST(FigureStyleText, FmtWritesEightSignificantDigits) {
    const struct {
        double v;
        const char* text;
    } cases[] = {
        {0.5, "0.5"},
        {2.0, "2"},
        {100.0, "100"},
        {12345678.0, "12345678"},
        {123456789.0, "1.2345679e+08"},
        {0.00001, "1e-05"},
        {-3.14159265359, "-3.1415927"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fmt(c.v), c.text);
    }
    EXPECT_EQ(fmt(std::numeric_limits<double>::quiet_NaN()), "nan");
}

// A colour that can be read comes back as lower-case #rrggbbaa, with alpha ff added when the input
// gives none. Text that cannot be read is returned trimmed instead of raising an error, as with
// (2, 0, 0), whose first component is above 1.
TEST(FigureStyleText, DisplayColorShowsEightHexDigits) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {"NONE", "none"},
        {"red", "#ff0000ff"},
        {"b", "#0000ffff"},
        {"(0, 0, 1)", "#0000ffff"},
        {"(1.0, 0.0, 0.0, 1.0)", "#ff0000ff"},
        {"#AABBCC80", "#aabbcc80"},
        {"#ff0000", "#ff0000ff"},
        {"'red'", "#ff0000ff"},
        {" not a colour ", "not a colour"},
        {"(2, 0, 0)", "(2, 0, 0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(display_color(c.in), c.out);
    }
}

TEST(FigureStyleText, QuotedColourNamesReachTheGraphParser) {
    // What the dialog accepts, the graph can draw.
    EXPECT_EQ(plot::parse_colour("'red'"), plot::parse_colour("red"));
    EXPECT_EQ(plot::parse_colour("\"#00ff00\""), plot::parse_colour("#00ff00"));
    // Quotes count only as one matching pair: a missing end quote or a doubled pair is an error.
    EXPECT_THROW(plot::parse_colour("'red"), ValueError);
    EXPECT_THROW(plot::parse_colour("''red''"), ValueError);
}

// Only ValueError is caught, so another exception type still fails the test. The "(no error)" text
// keeps success apart from an error with an empty message.
std::string message_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const ValueError& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(FigureStyleText, FieldChecksCarryTheirMessages) {
    EXPECT_DOUBLE_EQ(parse_float(" 2.5 ", "X Left"), 2.5);
    EXPECT_DOUBLE_EQ(parse_float("1e3", "X Left"), 1000.0);
    // Infinity and NaN are refused although they are valid doubles, and so are a decimal comma and
    // trailing text.
    for (const char* bad : {"", "  ", "2,5", "abc", "inf", "-inf", "nan", "1 2"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(message_of([&] { parse_float(bad, "X Right"); }), "X Right is not a valid number.");
    }
    EXPECT_EQ(message_of([] { validate_color("  ", "Fit face color"); }), "Fit face color cannot be blank.");
    EXPECT_EQ(message_of([] { validate_color("(2, 0, 0)", "Data color"); }),
              "Data color is not a valid color.");
    EXPECT_EQ(message_of([] { validate_color("none", "Data color"); }), "(no error)");
    EXPECT_EQ(message_of([] { validate_color("'red'", "Data color"); }), "(no error)");
}

}  // namespace
}  // namespace pravix::graphstyle
