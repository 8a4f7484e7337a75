#pragma once
// What a data file's cell holds: nothing, a number or text.

#include <optional>
#include <string_view>

#include "core/cellformat/cell_value_format.hpp"
#include "core/text/number_text.hpp"

namespace pravix::dataimport {

// A cell's number, absent when it is not one.
inline std::optional<double> read_cell(std::string_view s) noexcept {
    if (std::optional<double> v = num::parse_double(s)) {
        return v;
    }
    return cellformat::read_number(s);  // other white space around it
}

// True for plain decimal text: a sign, digits with at most one point among or
// around them, and an exponent with digits. All of it reads as a number.
constexpr bool is_plain_decimal(std::string_view s) noexcept {
    std::size_t i = 0;
    const std::size_t n = s.size();
    if (i < n && (s[i] == '+' || s[i] == '-')) {
        ++i;
    }
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < n && s[i] >= '0' && s[i] <= '9') {
            ++i;
        }
        return i - from;
    };
    std::size_t mantissa = digits();
    if (i < n && s[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) {
        return false;
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) {
            ++i;
        }
        if (digits() == 0) {
            return false;
        }
    }
    return i == n;
}

enum class CellKind { empty, number, text };

inline CellKind cell_kind(std::string_view s) noexcept {
    if (s.empty()) {
        return CellKind::empty;
    }
    return is_plain_decimal(s) || read_cell(s).has_value() ? CellKind::number : CellKind::text;
}

}  // namespace pravix::dataimport
