#include "core/cellformat/cell_value_format.hpp"

#include <cmath>

#include "core/formula/unicode.hpp"
#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"

namespace pravix::cellformat {

namespace {

using formula::detail::decode_utf8;
using formula::detail::is_unicode_space;

constexpr bool is_continuation(unsigned char c) noexcept {
    return (c & 0xC0) == 0x80;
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
        if (!is_unicode_space(decode_utf8(text, begin, len))) {
            break;
        }
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Back to the first byte of the last code point.
        std::size_t start = end - 1;
        while (start > begin && is_continuation(static_cast<unsigned char>(text[start]))) {
            --start;
        }
        std::size_t len = 0;
        if (!is_unicode_space(decode_utf8(text, start, len)) || len != end - start) {
            break;
        }
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::optional<double> read_number(std::string_view text) noexcept {
    if (std::optional<double> v = num::parse_double(text)) {
        return v;
    }
    // Only a text with non-ASCII bytes at an end can hold other white space.
    const std::string_view ascii_trimmed = num::trim(text);
    if (ascii_trimmed.empty() || (static_cast<unsigned char>(ascii_trimmed.front()) < 0x80 &&
                                  static_cast<unsigned char>(ascii_trimmed.back()) < 0x80)) {
        return std::nullopt;
    }
    const std::string_view trimmed = trim_unicode_space(text);
    if (trimmed.size() == text.size()) {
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
