#pragma once
// Small value types shared by the records, the formula language, the fit
// engine and the file formats.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace pravix {

// A one-dimensional array of doubles; "array or none" is OptArray.
using Array = std::vector<double>;
using OptArray = std::optional<Array>;

// A start value or coefficient: integers stay integers (a catalogue's "1"
// prints as 1, a typed "1.0" as 1.0).
using Number = std::variant<std::int64_t, double>;

inline double to_double(const Number& n) {
    return std::holds_alternative<std::int64_t>(n) ? static_cast<double>(std::get<std::int64_t>(n))
                                                   : std::get<double>(n);
}

// A model in ordinary form f(x; p1..pn): writes out[i] = f(x[i]; params).
// `out` has the size of `x`. Failures are thrown as the core's error kinds.
using ModelFunction =
    std::function<void(std::span<const double> x, std::span<const double> params, std::span<double> out)>;

}  // namespace pravix
