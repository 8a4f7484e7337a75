/*
 * Converts doubles and 64-bit integers to text and back with std::to_chars and std::from_chars, so
 * the locale has no influence. On the way out, non-finite doubles are split off first; repr then
 * lays out the shortest digits by hand, while the three notations with a chosen precision share
 * to_text. On the way in, parse_double strips blanks and sign, tries the special words, then a
 * direct from_chars, and only then the slower path for underscores and out-of-range values.
 * Malformed input is reported through the return value, and parse_int is a thin wrapper over
 * parse_int_status.
 */
#include "core/text/number_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace pravix::num {

namespace {

constexpr bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

constexpr char lower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Only a is lowered, so b must already be given in lower case.
bool equals_nocase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != b[i]) {
            return false;
        }
    }
    return true;
}

// Expects a non-finite value: whatever is neither NaN nor negative becomes "inf". The sign of a
// NaN is dropped.
std::string special_text(double v) {
    if (std::isnan(v)) {
        return "nan";
    }
    return v < 0 ? "-inf" : "inf";
}

// Writes with std::to_chars into a buffer sized for the longest fixed text.
template <typename... Args>
std::string to_text(double v, Args... args) {
    // 309 integer digits, sign, point and up to the requested fraction digits.
    std::string buf(400, '\0');
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, args...);
    if (res.ec != std::errc()) {
        // Only a very long precision can overflow the buffer; retry larger.
        buf.assign(5000, '\0');
        res = std::to_chars(buf.data(), buf.data() + buf.size(), v, args...);
    }
    // to_chars writes no terminator, so the end pointer is what gives the length of the text.
    buf.resize(static_cast<std::size_t>(res.ptr - buf.data()));
    return buf;
}

// Grammar check of an unsigned decimal literal with optional single
// underscores between digits. Returns false when the text is not one.
// `has_underscore` tells whether a copy without them is needed.
bool check_decimal(std::string_view s, bool& has_underscore) noexcept {
    has_underscore = false;
    std::size_t i = 0;
    const std::size_t n = s.size();
    // Moves pos past one run of digits. An underscore is taken only together with a digit after
    // it, so "1_" and "1__0" stop at the underscore and fail the final i == n test.
    auto digit_run = [&](std::size_t& pos) -> bool {
        // digit (["_"] digit)*
        if (pos >= n || !is_digit(s[pos])) {
            return false;
        }
        ++pos;
        while (pos < n) {
            if (is_digit(s[pos])) {
                ++pos;
            } else if (s[pos] == '_' && pos + 1 < n && is_digit(s[pos + 1])) {
                has_underscore = true;
                pos += 2;
            } else {
                break;
            }
        }
        return true;
    };
    bool int_digits = false;
    if (i < n && is_digit(s[i])) {
        digit_run(i);
        int_digits = true;
    }
    // Digits may be absent on one side of the point but not on both: "5." and ".5" pass, "." does
    // not.
    if (i < n && s[i] == '.') {
        ++i;
        if (i < n && is_digit(s[i])) {
            digit_run(i);
        } else if (!int_digits) {
            return false;
        }
    } else if (!int_digits) {
        return false;
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) {
            ++i;
        }
        // An exponent mark needs at least one digit after it, so "1e" and "1e+" are refused.
        if (!digit_run(i)) {
            return false;
        }
    }
    return i == n;
}

// Decides between overflow and underflow for a literal that from_chars could
// not represent: the decimal exponent of its first nonzero digit.
bool literal_overflows(std::string_view s) noexcept {
    // Expects text that has passed check_decimal and holds no underscores, since each scan stops
    // at the first character that is not a digit.
    long long first = 0;
    bool found = false;
    long long int_digits = 0;
    std::size_t i = 0;
    for (; i < s.size() && is_digit(s[i]); ++i) {
        if (!found && s[i] != '0') {
            found = true;
            first = int_digits;
        }
        ++int_digits;
    }
    long long magnitude = 0;
    if (found) {
        // Leading zeros do not count: "00123" has 5 digits with the first nonzero one at position
        // 2, so the magnitude is 5 - 1 - 2 = 2.
        magnitude = int_digits - 1 - first;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        long long pos = 0;
        for (; i < s.size() && is_digit(s[i]); ++i) {
            ++pos;
            if (!found && s[i] != '0') {
                found = true;
                // The first nonzero digit after the point sets a negative magnitude: -4 for
                // "0.00012".
                magnitude = -pos;
            }
        }
    }
    long long exp = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool neg = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            neg = s[i] == '-';
            ++i;
        }
        for (; i < s.size() && is_digit(s[i]); ++i) {
            // Further digits are ignored once exp reaches a billion, which keeps a very long
            // exponent from overflowing the integer without changing its sign.
            if (exp < 1'000'000'000LL) {
                exp = exp * 10 + (s[i] - '0');
            }
        }
        if (neg) {
            exp = -exp;
        }
    }
    // The sign alone decides, because the value is already known to be out of range: "1e400" gives
    // 400 and overflows, "0.001e-400" gives -403 and underflows.
    return magnitude + exp > 0;
}

}  // namespace

// The result is a view into the caller's characters, so it must not outlive them. Text made of
// blanks alone gives an empty view.
std::string_view trim(std::string_view text) noexcept {
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && is_space(text[b])) {
        ++b;
    }
    while (e > b && is_space(text[e - 1])) {
        --e;
    }
    return text.substr(b, e - b);
}

std::string repr(double v) {
    if (!std::isfinite(v)) {
        return special_text(v);
    }
    if (v == 0.0) {
        return std::signbit(v) ? "-0.0" : "0.0";
    }
    // Shortest round-trip digits, then laid out by the decimal exponent.
    std::array<char, 64> buf{};
    // 64 characters are ample: the shortest form needs at most 17 digits plus sign, point and an
    // exponent such as e-308.
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific);
    std::string_view sci(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
    std::string out;
    std::size_t pos = 0;
    if (sci[0] == '-') {
        out.push_back('-');
        pos = 1;
    }
    const std::size_t epos = sci.find('e');
    std::string digits;
    for (std::size_t i = pos; i < epos; ++i) {
        if (sci[i] != '.') {
            digits.push_back(sci[i]);
        }
    }
    int exp = 0;
    // from_chars accepts a minus but no plus, so a '+' in the exponent has to be skipped first.
    std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp);
    const int n = static_cast<int>(digits.size());
    if (exp >= -4 && exp < 16) {
        // 0.00012 arrives as digits "12" with exp -4, so three zeros go between the point and the
        // digits.
        if (exp < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exp - 1), '0');
            out += digits;
        } else if (n <= exp + 1) {
            // All digits lie before the point: 1500 is "15" with exp 3, so two zeros are added,
            // then ".0".
            out += digits;
            out.append(static_cast<std::size_t>(exp + 1 - n), '0');
            out += ".0";
        } else {
            // The point falls inside the digits: 123.5 is "1235" with exp 2, so three digits come
            // before it.
            out.append(digits, 0, static_cast<std::size_t>(exp + 1));
            out.push_back('.');
            out.append(digits, static_cast<std::size_t>(exp + 1), std::string::npos);
        }
        return out;
    }
    out.push_back(digits[0]);
    if (n > 1) {
        out.push_back('.');
        out.append(digits, 1, std::string::npos);
    }
    out.push_back('e');
    out.push_back(exp < 0 ? '-' : '+');
    const int a = exp < 0 ? -exp : exp;
    if (a < 10) {
        out.push_back('0');
    }
    out += std::to_string(a);
    return out;
}

std::string repr(std::int64_t v) {
    std::array<char, 24> buf{};
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    return std::string(buf.data(), res.ptr);
}

std::string fixed(double v, int digits) {
    if (!std::isfinite(v)) {
        return special_text(v);
    }
    return to_text(v, std::chars_format::fixed, digits < 0 ? 0 : digits);
}

std::string scientific(double v, int digits) {
    if (!std::isfinite(v)) {
        return special_text(v);
    }
    return to_text(v, std::chars_format::scientific, digits < 0 ? 0 : digits);
}

std::string general(double v, int precision) {
    if (!std::isfinite(v)) {
        return special_text(v);
    }
    return to_text(v, std::chars_format::general, precision < 1 ? 1 : precision);
}

std::optional<double> parse_double(std::string_view text) {
    // White space is all at or below ' ': most texts need no trimming.
    const auto at_or_below_space = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    std::string_view s = !text.empty() && !at_or_below_space(text.front()) && !at_or_below_space(text.back())
                             ? text
                             : trim(text);
    if (s.empty()) {
        return std::nullopt;
    }
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        // from_chars would refuse a leading plus, so the sign is taken off here and applied at the
        // end. A second sign, as in "+-1", then fails the next test.
        s.remove_prefix(1);
        if (s.empty()) {
            return std::nullopt;
        }
    }
    // Words are compared whole, which keeps from_chars from seeing forms such as "nan(1)" that it
    // would accept itself.
    if (!is_digit(s[0]) && s[0] != '.') {
        if (equals_nocase(s, "inf") || equals_nocase(s, "infinity")) {
            return negative ? -std::numeric_limits<double>::infinity()
                            : std::numeric_limits<double>::infinity();
        }
        if (equals_nocase(s, "nan")) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        return std::nullopt;
    }
    // Fast path: plain decimal text that std::from_chars reads whole. What it
    // accepts from a leading digit or point is a subset of the grammar below.
    {
        double value = 0.0;
        // The general format reads no hex: for "0x10" it stops after the 0, the end test fails,
        // and check_decimal refuses the rest.
        auto res = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
        if (res.ec == std::errc() && res.ptr == s.data() + s.size()) {
            return negative ? -value : value;
        }
    }
    bool has_underscore = false;
    if (!check_decimal(s, has_underscore)) {
        return std::nullopt;
    }
    std::string clean;
    if (has_underscore) {
        clean.reserve(s.size());
        for (char c : s) {
            if (c != '_') {
                clean.push_back(c);
            }
        }
        // s now points into clean, which is why clean is declared outside this block.
        s = clean;
    }
    double value = 0.0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    // from_chars reports overflow and underflow with the same code and leaves value untouched, so
    // the text has to tell them apart. With the sign applied below, "-1e-400" becomes -0.0.
    if (res.ec == std::errc::result_out_of_range) {
        value = literal_overflows(s) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (res.ec != std::errc() || res.ptr != s.data() + s.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// Writes out only when the result is ok; otherwise the caller's value stays as it was.
IntParse parse_int_status(std::string_view text, std::int64_t& out) {
    std::string_view s = trim(text);
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // Digits at both ends also guarantee that an underscore met in the loop has a neighbour on
    // each side to read.
    if (s.empty() || !is_digit(s.front()) || !is_digit(s.back())) {
        return IntParse::invalid;
    }
    // Accumulate as a negative number so that INT64_MIN fits.
    std::int64_t acc = 0;
    bool overflow = false;
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '_') {
            if (!is_digit(s[i + 1]) || !is_digit(s[i - 1])) {
                return IntParse::invalid;
            }
            continue;
        }
        if (!is_digit(c)) {
            return IntParse::invalid;
        }
        const int d = c - '0';
        // After an overflow the scan still goes on, so that a bad character later in the text
        // yields invalid rather than overflow.
        if (!overflow) {
            // Division truncates toward zero, which makes this the exact limit for acc * 10 - d >=
            // min. At acc = -922337203685477580 a digit 8 still fits and a 9 does not.
            if (acc < (min + d) / 10) {
                overflow = true;
            } else {
                acc = acc * 10 - d;
            }
        }
    }
    // 9223372036854775808 without a minus ends exactly at min, which has no positive counterpart
    // in 64 bits.
    if (overflow || (!negative && acc == min)) {
        return IntParse::overflow;
    }
    out = negative ? acc : -acc;
    return IntParse::ok;
}

std::optional<std::int64_t> parse_int(std::string_view text) {
    std::int64_t v = 0;
    if (parse_int_status(text, v) != IntParse::ok) {
        return std::nullopt;
    }
    return v;
}

}  // namespace pravix::num
