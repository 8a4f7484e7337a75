/*
 * Pins how cell text is read as a number and how numbers are written back in two forms: xy values
 * keep 12 significant digits, sigma values 3. Tables of texts go through the number test, the
 * formatters and the canonicalizers, which must agree: formatting a formatted text changes
 * nothing, and reading it gives the canonical value. A reference file then checks the reader
 * against the two number tests over many texts, and the last test covers the white-space trim by
 * itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>

#include "core/cellformat/cell_value_format.hpp"
#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"
#include "project/dataimport/data_import.hpp"

namespace pravix::cellformat {
namespace {

TEST(CellValueFormat, WhichTextsAreNumbers) {
    // Values too large or too small for a double still count as numbers, as does a text with
    // Unicode white space at its ends. Some literals are split because a hex escape swallows the
    // hex digits after it: \xA0 followed directly by 9 would be one escape.
    for (const char* s : {"inf", "nan", "-Infinity", "+INF", "1_000", ".5", "5.", "1.e5", "-0", "1e400",
                          "1e-400", " 7 ", "\t8\n",
                          "\xC2\xA0"
                          "9\xE2\x80\x83",
                          "\xE3\x80\x80"
                          "1.5",
                          "2\xE2\x80\xA8",
                          "\xC2\x85"
                          "6"}) {
        EXPECT_TRUE(is_number(s)) << s;
    }
    // An underscore counts only singly between digits, so 1_000 passes above while 1__0, _1 and 1_
    // fail.
    for (const char* s :
         {"", " ", "\xC2\xA0", "1,5", "1.000,5", "1 000", "0x10", "12 kg", "1__0", "_1", "1_", "1e", "1e+",
          ".", "-", "e5", "nan(1)", "infinit", "1.2.3", "\xD9\xA1", "1\xC2", "\xC2\xA0\xC2",
          // The ASCII separators U+001C..U+001F are no white space,
          // also next to other white space.
          "\x1C",
          "\x1C"
          "7",
          "7\x1F", "\x1E 3.5\x1D",
          "\xC2\xA0\x1C"
          "7",
          "7\x1D\xE3\x80\x80"}) {
        EXPECT_FALSE(is_number(s)) << s;
    }
}

TEST(CellValueFormat, WorkedValues) {
    struct Case {
        const char* value;
        const char* xy;
        const char* sigma;
    };
    // Rounding comes before the choice of notation: 999999.9999999 at 12 digits is 1000000, so it
    // is written 1.0E+06, while 123456.789012345 stays in plain form. The sigma form pads with
    // zeros, 1234.5678 becoming 1230.0, and the largest double rounds up to 1.80E+308, which no
    // double holds, hence inf.
    const Case cases[] = {
        {"5", "5.0", "5.0"},
        {"-0", "0.0", "0.0"},
        {"0.30000000000000004", "0.3", "0.3"},
        {"3.14159265358979", "3.14159265359", "3.14"},
        {"1234.5678901234567", "1234.56789012", "1230.0"},
        {"123456.789012345", "123456.789012", "123000.0"},
        {"999999.9999999", "1.0E+06", "1.0E+06"},
        {"1234567.891", "1.234567891E+06", "1.23E+06"},
        {"0.00012345678901234", "0.000123456789012", "0.000123"},
        {"0.00001234", "1.234E-05", "1.23E-05"},
        {"-2.5e-7", "-2.5E-07", "-2.5E-07"},
        {"1e-123", "1.0E-123", "1.0E-123"},
        {"1_000", "1000.0", "1000.0"},
        {" 7 ", "7.0", "7.0"},
        {"nan", "nan", "nan"},
        {"-inf", "-inf", "-inf"},
        {"1e400", "inf", "inf"},
        {"1e-400", "0.0", "0.0"},
        {"100", "100.0", "100.0"},
        {"120", "120.0", "120.0"},
        {"99.96", "99.96", "100.0"},
        {"1234.5678", "1234.5678", "1230.0"},
        {"1.7976931348623157e308", "1.79769313486E+308", "inf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string xy = format_xy_value(std::string_view(c.value));
        const std::string sigma = format_sigma_value(std::string_view(c.value));
        EXPECT_EQ(xy, c.xy);
        EXPECT_EQ(sigma, c.sigma);
        // Idempotent: the text formats to itself, and reads as the canonical value.
        EXPECT_EQ(format_xy_value(std::string_view(xy)), xy);
        EXPECT_EQ(format_sigma_value(std::string_view(sigma)), sigma);
        const double canon = canonicalize_xy_value(std::string_view(c.value));
        // NaN is unequal to itself and needs its own check. The comparison below cannot see a
        // zero's sign, since -0.0 == 0.0.
        if (std::isnan(canon)) {
            EXPECT_TRUE(std::isnan(*read_number(xy)));
        } else {
            EXPECT_EQ(*read_number(xy), canon);
        }
    }
}

TEST(CellValueFormat, CanonicalValues) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(canonicalize_xy_value(0.1 + 0.2), 0.3);
    EXPECT_EQ(canonicalize_sigma_value(3.14159), 3.14);
    EXPECT_EQ(canonicalize_sigma_value(-0.012345), -0.0123);  // the sign stays
    // signbit is needed because -0.0 == 0.0; the value keeps the sign that the formatted text
    // drops.
    EXPECT_TRUE(std::signbit(canonicalize_xy_value(-0.0)));
    EXPECT_EQ(canonicalize_xy_value(-inf), -inf);
    EXPECT_TRUE(std::isnan(canonicalize_sigma_value(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_EQ(canonicalize_sigma_value(1.7976931348623157e308), inf);
    // At 12 digits the largest double rounds down and stays finite, unlike at 3.
    EXPECT_EQ(canonicalize_xy_value(1.7976931348623157e308), 1.79769313486e308);
    EXPECT_EQ(canonicalize_xy_value(std::string_view(" 2.5 ")), 2.5);
    // Doubles format like their texts.
    EXPECT_EQ(format_xy_value(5.0), "5.0");
    EXPECT_EQ(format_sigma_value(0.000123456), "0.000123");
}

TEST(CellValueFormat, TextsThatAreNotNumbersThrow) {
    EXPECT_THROW(canonicalize_xy_value(std::string_view("12 kg")), ValueError);
    EXPECT_THROW(canonicalize_sigma_value(std::string_view("")), ValueError);
    EXPECT_THROW(format_xy_value(std::string_view("1,5")), ValueError);
    // A plain try block lets the message be compared; ADD_FAILURE catches the case where nothing
    // is thrown.
    try {
        format_sigma_value(std::string_view("abc"));
        ADD_FAILURE();
    } catch (const ValueError& e) {
        EXPECT_EQ(std::string(e.what()), "could not convert string to float: 'abc'");
    }
}

// UTF-8 of a reference table's escaped cell text (\t, \\, \xNN, \uNNNN).
std::string unescape(std::string_view e) {
    // Code points up to U+FFFF need at most three bytes, and four hex digits cannot name more.
    auto append = [](std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    };
    auto hex = [](std::string_view digits) {
        unsigned v = 0;
        for (char c : digits) {
            // Setting bit 0x20 turns A-F into a-f, so both cases work: 'F' gives 15.
            v = v * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        return v;
    };
    std::string out;
    for (std::size_t i = 0; i < e.size(); ++i) {
        if (e[i] != '\\') {
            out += e[i];
            continue;
        }
        const char kind = e[++i];
        if (kind == 't') {
            out += '\t';
        } else if (kind == 'x') {
            // The two digits name a code point, not a raw byte: \xa0 becomes the bytes C2 A0.
            append(out, hex(e.substr(i + 1, 2)));
            // This leaves i on the last digit; the loop's ++i moves past it.
            i += 2;
        } else if (kind == 'u') {
            append(out, hex(e.substr(i + 1, 4)));
            i += 4;
        } else {
            out += kind;
        }
    }
    return out;
}

// Texts made of digits, signs, points, exponents, underscores, the letters of
// inf and nan and several kinds of white space, with the value the usual
// reading of number text gives them (shortest form) or ERR, computed
// independently. The data reader's cell test agrees with the editor's.
TEST(CellValueFormat, ReadsNumbersAsTheReferenceTable) {
    std::ifstream in(PRAVIX_TEST_DATA_DIR "/dataimport/number_text_reference.tsv");
    ASSERT_TRUE(in) << "reference table missing";
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // The value follows the last tab; the part before it is still escaped.
        const std::size_t tab = line.rfind('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        const std::string text = unescape(std::string_view(line).substr(0, tab));
        const std::string expected = line.substr(tab + 1);
        const std::optional<double> v = read_number(text);
        // Comparing texts lets a nan row match, which == on doubles would not.
        EXPECT_EQ(v ? num::repr(*v) : std::string("ERR"), expected) << line;
        EXPECT_EQ(is_number(text), v.has_value()) << line;
        EXPECT_EQ(dataimport::_is_number(text), v.has_value()) << line;
        ++checked;
    }
    // An exact count keeps a shortened table from passing unnoticed.
    EXPECT_EQ(checked, 2000);
}

TEST(CellValueFormat, TrimsUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim_unicode_space("\xC2\xA0 x\xE2\x80\x89y \xE3\x80\x80"), "x\xE2\x80\x89y");
    // This character shares its first byte with the no-break space, so a trim that looked at
    // single bytes would damage it.
    EXPECT_EQ(trim_unicode_space("\xC2\xB5"), "\xC2\xB5");
    EXPECT_EQ(trim_unicode_space("a\xE2\x80"), "a\xE2\x80");  // broken sequence kept
    EXPECT_EQ(trim_unicode_space(""), "");
    EXPECT_EQ(trim_unicode_space("\x1C"
                                 "7\x1F"),
              "\x1C"
              "7\x1F");
    EXPECT_EQ(trim_unicode_space("\xC2\xA0\x1C"
                                 "7 \xC2\x85"),
              "\x1C"
              "7");
    // A space's bytes after a broken sequence end the trim at the space only.
    EXPECT_EQ(trim_unicode_space("a\x80\xE3\x80\x80"), "a\x80");
    EXPECT_EQ(trim_unicode_space("\xE3\x80\x80\x80"), "\x80");
}

}  // namespace
}  // namespace pravix::cellformat
