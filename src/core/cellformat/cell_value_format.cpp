#include "core/cellformat/cell_value_format.hpp"

#include <cmath>
#include <cstdint>

#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"

namespace pravix::cellformat {

namespace {

bool is_unicode_space(std::uint32_t cp) noexcept {
    switch (cp) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x1C:
        case 0x1D:
        case 0x1E:
        case 0x1F:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

constexpr bool is_continuation(unsigned char c) noexcept {
    return (c & 0xC0) == 0x80;
}

// The code point starting at s[i] and its length in bytes; length 0 when the
// bytes there are not a well-formed sequence.
std::pair<std::uint32_t, std::size_t> decode_at(std::string_view s, std::size_t i) noexcept {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    std::uint32_t cp;
    if (c < 0x80) {
        return {c, 1};
    } else if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
    } else {
        return {0, 0};
    }
    if (i + len > s.size()) {
        return {0, 0};
    }
    for (std::size_t k = 1; k < len; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + k]);
        if (!is_continuation(cc)) {
            return {0, 0};
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    return {cp, len};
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
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto [cp, len] = decode_at(text, begin);
        if (len == 0 || !is_unicode_space(cp)) {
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
        const auto [cp, len] = decode_at(text, start);
        if (len != end - start || !is_unicode_space(cp)) {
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
