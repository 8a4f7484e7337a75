#include "core/cellformat/cell_value_format.hpp"

#include <cmath>

#include "core/formula/unicode.hpp"
#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"

namespace pravix::cellformat {

namespace {

using formula::detail::decode_before;
using formula::detail::decode_utf8;

// Unicode's White_Space: the formula module's class without the ASCII
// separators U+001C..U+001F, which are no white space around a number.
bool is_white_space(char32_t c) noexcept {
    return (c < 0x1C || c > 0x1F) && formula::detail::is_unicode_space(c);
}

// Bytes of a code point in UTF-8.
constexpr std::size_t utf8_length(char32_t c) noexcept {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

std::string not_a_number_message(std::string_view text) {
    return "could not convert string to float: '" + std::string(text) + "'";
}

double read_or_throw(std::string_view text) {
    const std::optional<double> v = read_number(text);
    if (!v) {
        throw ValueError(not_a_number_message(text));
    }
    return *v;
}

double canonical(double value, int sig) {
    // Written with `sig` significant digits and read back: exact rounding
    // of the double's own value, overflow to inf.
    if (!std::isfinite(value)) {
        return value;
    }
    return *num::parse_double(num::general(value, sig));
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) noexcept {
    // Malformed bytes decode as U+FFFD, which is no space: trimming stops there.
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t len = 0;
        if (!is_white_space(decode_utf8(text, begin, len))) {
            break;
        }
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const char32_t last = decode_before(text, end);
        if (!is_white_space(last)) {
            break;
        }
        end -= utf8_length(last);
    }
    return text.substr(begin, end - begin);
}

std::optional<double> read_number(std::string_view text) noexcept {
    if (std::optional<double> v = num::parse_double(text)) {
        return v;
    }
    // The number parser strips ASCII blanks only; other white space at either
    // end (U+00A0, U+3000, ...) is trimmed here.
    const std::string_view trimmed = trim_unicode_space(text);
    if (trimmed.empty() || trimmed.size() == text.size()) {
        return std::nullopt;
    }
    return num::parse_double(trimmed);
}

bool is_number(std::string_view s) noexcept {
    return read_number(s).has_value();
}

double canonicalize_xy_value(double value) {
    return canonical(value, XY_SIG_FIGS);
}
double canonicalize_xy_value(std::string_view value) {
    return canonicalize_xy_value(read_or_throw(value));
}
double canonicalize_sigma_value(double value) {
    return canonical(value, SIGMA_SIG_FIGS);
}
double canonicalize_sigma_value(std::string_view value) {
    return canonicalize_sigma_value(read_or_throw(value));
}

std::string format_xy_value(double value) {
    return format_sig_num(canonicalize_xy_value(value), XY_SIG_FIGS);
}
std::string format_xy_value(std::string_view value) {
    return format_xy_value(read_or_throw(value));
}
std::string format_sigma_value(double value) {
    return format_sig_num(canonicalize_sigma_value(value), SIGMA_SIG_FIGS);
}
std::string format_sigma_value(std::string_view value) {
    return format_sigma_value(read_or_throw(value));
}

}  // namespace pravix::cellformat
