#pragma once
// The one locale-free module for number text. Every number written to or read
// from a file, a message or a table goes through these functions; nothing
// else in the program uses printf, strtod, streams or QString::number for it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pravix::num {

// Shortest text that reads back to the same double, laid out the way the
// program's files and messages write floats: positional with at least one
// digit after the point for decimal exponents -4..15 ("0.0001", "1.0",
// "123.5", "1e+16" is the first scientific one), otherwise scientific with a
// sign and at least two exponent digits ("1e-05", "1.5e+16"). Special values
// are "nan" (never signed), "inf", "-inf"; negative zero is "-0.0".
std::string repr(double v);

// Decimal text of an integer ("-12").
std::string repr(std::int64_t v);

// Fixed notation with `digits` digits after the point ("{:.Kf}", "%.Kf"),
// correctly rounded from the exact double, ties to even. digits >= 0.
std::string fixed(double v, int digits);

// Scientific notation with `digits` digits after the point, lower-case e,
// exponent sign and at least two exponent digits ("{:.Ke}", "%.Ke"):
// scientific(1.99, 3) == "1.990e+00". Correctly rounded, ties to even.
std::string scientific(double v, int digits);

// General notation with `precision` significant digits ("%.Pg", "{:.Pg}"):
// trailing zeros removed, scientific when the exponent is < -4 or >= P.
std::string general(double v, int precision);

// Reads a double the way the program reads number text: surrounding white
// space, an optional sign, single underscores between digits, "inf",
// "infinity" and "nan" in any case; overflow gives +-inf and underflow +-0.
// Hex floats, "nan(...)" and non-ASCII digits are refused. Absent when the
// whole text is not one number.
std::optional<double> parse_double(std::string_view text);

// Reads a whole number: surrounding white space, an optional sign, ASCII
// digits with single underscores between them. Absent when the text is not
// a whole number or does not fit into 64 bits (see parse_int_status).
std::optional<std::int64_t> parse_int(std::string_view text);

enum class IntParse { ok, invalid, overflow };
// As parse_int, but tells a malformed text from one too large for 64 bits.
IntParse parse_int_status(std::string_view text, std::int64_t& out);

// True for the white space the parsers strip (ASCII space, \t \n \v \f \r).
constexpr bool is_space(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The text without leading and trailing white space.
std::string_view trim(std::string_view text) noexcept;

}  // namespace pravix::num
