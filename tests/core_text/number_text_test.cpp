/*
 * Pins down how numbers turn into text and back, mostly through tables of inputs and exact
 * expected results run by a loop. The writing functions differ in how they choose digits: repr
 * takes the fewest that read back to the same double, fixed and scientific count digits after the
 * point, and general counts significant digits. The parsing functions report refusal through their
 * result, an empty optional or a status, so malformed text is an ordinary outcome here. Finite
 * repr cases also go back through parse_double, which ties the two directions together.
 */
#include "core/text/number_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pravix::num {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN compares unequal even to itself, so NaN results are checked by their text or with
// std::isnan, never with EXPECT_EQ on the value.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct ReprCase {
    double value;
    const char* text;
};

// Exponents from -4 to 15 are written positionally and those outside in scientific form, so both
// edges have a case on each side. NaN loses its sign in the text, but zero and infinity keep
// theirs.
TEST(NumberText, ReprIsShortestRoundTripInFileLayout) {
    const ReprCase cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {123.456, "123.456"},
        {0.0001, "0.0001"},  // exponent -4: positional
        {0.00001, "1e-05"},  // exponent -5: scientific
        {0.000015, "1.5e-05"},
        {1e15, "1000000000000000.0"},  // exponent 15: positional
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e+16"},  // exponent 16: scientific
        {1.5e16, "1.5e+16"},
        {1e22, "1e+22"},
        {123456789012345678.0, "1.2345678901234568e+17"},
        {1e100, "1e+100"},
        {5e-324, "5e-324"},  // smallest subnormal
        {2.2250738585072014e-308, "2.2250738585072014e-308"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {kInf, "inf"},
        {-kInf, "-inf"},
        {kNaN, "nan"},
        {-kNaN, "nan"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(repr(c.value), c.text) << c.text;
        // Infinities and NaN skip the round trip, which NaN would fail by comparing unequal. Since
        // -0.0 == 0.0, only the text comparison above checks the sign of zero.
        if (std::isfinite(c.value)) {
            EXPECT_EQ(parse_double(repr(c.value)), c.value) << c.text;
        }
    }
    EXPECT_EQ(repr(std::int64_t{-12}), "-12");
    // The magnitude of the smallest int64 does not fit in an int64, so code that negates first and
    // then prints digits would overflow here.
    EXPECT_EQ(repr(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

struct FormatCase {
    double value;
    int digits;
    const char* fixed_text;
    const char* sci_text;
};

TEST(NumberText, FixedAndScientificRoundCorrectlyTiesToEven) {
    const FormatCase cases[] = {
        {1.99, 3, "1.990", "1.990e+00"},
        {0.125, 2, "0.12", "1.25e-01"},  // exact tie in fixed goes to even
        {0.375, 2, "0.38", "3.75e-01"},
        {2.5, 0, "2", "2e+00"},
        {3.5, 0, "4", "4e+00"},
        {2.675, 2, "2.67", "2.67e+00"},  // the double lies below 2.675
        {1.005, 2, "1.00", "1.00e+00"},
        {-0.0, 2, "-0.00", "-0.00e+00"},
        {9.9999e-5, 2, "0.00", "1.00e-04"},  // rounding carries the exponent
        {1e-300, 1, "0.0", "1.0e-300"},
        {1e20, 2, "100000000000000000000.00", "1.00e+20"},
        {kNaN, 3, "nan", "nan"},
        {-kNaN, 3, "nan", "nan"},
        {kInf, 3, "inf", "inf"},
        {-kInf, 3, "-inf", "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fixed(c.value, c.digits), c.fixed_text) << c.fixed_text;
        EXPECT_EQ(scientific(c.value, c.digits), c.sci_text) << c.sci_text;
    }
    EXPECT_EQ(scientific(12345.678, 11), "1.23456780000e+04");
    // Eighteen digits go beyond what a round trip needs, so the stored binary value shows through:
    // the trailing 56 belongs to the double nearest 0.1.
    EXPECT_EQ(scientific(0.1, 18), "1.000000000000000056e-01");
    // The largest double has 309 digits before the point, and with zero digits asked for no point
    // follows. Any buffer for fixed text must allow for this length.
    EXPECT_EQ(fixed(1.7976931348623157e308, 0).size(), 309u);
}

// Precision counts significant digits and trailing zeros are dropped. With precision 12,
// 123456789012345 has exponent 14, too large for positional form, so it becomes 1.23456789012e+14.
TEST(NumberText, GeneralMatchesPercentG) {
    const struct {
        double value;
        int precision;
        const char* text;
    } cases[] = {
        {0.1 + 0.2, 12, "0.3"}, {1e-5, 12, "1e-05"},
        {0.0001, 12, "0.0001"}, {123456789012345.0, 12, "1.23456789012e+14"},
        {100.0, 12, "100"},     {2.5, 1, "2"},
        {-kInf, 12, "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(general(c.value, c.precision), c.text) << c.text;
    }
}

// Values too large become infinity and values too small become zero instead of being refused. The
// long digit strings show that mantissa and exponent count together: 1e290 alone would fit, but
// the zeros in front push it over.
TEST(NumberText, ParseDoubleAcceptsTheProgramsNumberText) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"1", 1.0},
        {"  -2.5\t\n", -2.5},
        {"+3", 3.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {"1E-3", 0.001},
        {"1_000.000_1", 1000.0001},
        {"1e1_0", 1e10},
        {"inf", kInf},
        {"-Infinity", -kInf},
        {"+INF", kInf},
        {"1e400", kInf},
        {"-1e400", -kInf},
        {"1e-400", 0.0},
        {"0.000000000000000000000000001e-380", 0.0},
        {"100000000000000000000000000000e290", kInf},
        {"4.9e-324", 5e-324},
        {"2.2250738585072011e-308", 2.2250738585072011e-308},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"007", 7.0},
        // White space at one end only, each kind.
        {" 1", 1.0},
        {"2 ", 2.0},
        {"\v3", 3.0},
        {"4\f", 4.0},
        {"\r5", 5.0},
        {"6\n", 6.0},
    };
    for (const auto& c : cases) {
        auto v = parse_double(c.text);
        ASSERT_TRUE(v.has_value()) << c.text;
        EXPECT_EQ(*v, c.value) << c.text;
    }
    // EXPECT_EQ cannot tell -0.0 from 0.0, so the sign that survives underflow is checked by its
    // bit.
    EXPECT_TRUE(std::signbit(*parse_double("-1e-400")));
    EXPECT_TRUE(std::signbit(*parse_double("-0")));
    EXPECT_TRUE(std::isnan(*parse_double(" NaN ")));
    EXPECT_TRUE(std::isnan(*parse_double("-nan")));
}

TEST(NumberText, ParseDoubleRefusesEverythingElse) {
    // An underscore needs a digit on both sides, and the whole text must be used up. Some literals
    // are split in two because a hex escape swallows following hex digits: "\x011" would be one
    // escape, not a control byte and a 1.
    const char* cases[] = {
        "",
        " ",
        "+",
        "-",
        ".",
        "e5",
        "1e",
        "1e+",
        "1.2.3",
        "1,5",
        "0x1p3",
        "0x10",
        "nan(1)",
        "infinit",
        "--1",
        "+-1",
        "1_",
        "_1",
        "1__0",
        "1_.0",
        "1._0",
        "1e_1",
        "1 2",
        "١",
        "1.5f",
        "in f",
        "nanx",
        "\x31\xd9\xa1",
        "1e5e5",
        "++1",
        "12abc",
        "\x01"
        "1",
        "1\x01",
        "1\x1f",
        "1\x7f",
        "\x7f"
        "1",
        "1\xc2\xa0",
    };
    for (const char* c : cases) {
        EXPECT_FALSE(parse_double(c).has_value()) << "'" << c << "'";
    }
}

// Well-formed text outside the int64 range is overflow, while anything else that fails is invalid.
// A whole value in decimal or exponent form, such as 1.0 or 1e3, is still invalid. The value left
// in v after a failure is not checked.
TEST(NumberText, ParseIntTellsMalformedFromOverflow) {
    std::int64_t v = 0;
    EXPECT_EQ(parse_int_status(" 42 ", v), IntParse::ok);
    EXPECT_EQ(v, 42);
    EXPECT_EQ(parse_int_status("-9223372036854775808", v), IntParse::ok);
    EXPECT_EQ(v, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(parse_int_status("9223372036854775807", v), IntParse::ok);
    EXPECT_EQ(v, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(parse_int_status("9223372036854775808", v), IntParse::overflow);
    EXPECT_EQ(parse_int_status("-99999999999999999999", v), IntParse::overflow);
    EXPECT_EQ(parse_int_status("1_000", v), IntParse::ok);
    EXPECT_EQ(v, 1000);
    EXPECT_EQ(parse_int("+007"), 7);
    for (const char* bad : {"", "-", "1.0", "1e3", "1_", "_1", "1__0", "0x10", "2.5", "1 2", "inf"}) {
        EXPECT_EQ(parse_int_status(bad, v), IntParse::invalid) << "'" << bad << "'";
    }
}

// White space inside the text stays, and text of nothing but spaces becomes empty.
TEST(NumberText, TrimStripsAsciiWhiteSpaceOnly) {
    EXPECT_EQ(trim(" \t\r\n\v\fa b\t "), "a b");
    EXPECT_EQ(trim(""), "");
    EXPECT_EQ(trim("   "), "");
}

}  // namespace
}  // namespace pravix::num
