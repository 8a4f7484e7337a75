#pragma once
// Number text of the data tables: a chosen number of significant figures in
// fixed notation between two magnitudes, scientific notation outside them.

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pravix {

inline constexpr int XY_SIG_FIGS = 12;
inline constexpr int SIGMA_SIG_FIGS = 3;
inline constexpr int DISPLAY_SIG_FIGS = 12;
inline constexpr int SIGMA_DISPLAY_SIG_FIGS = 3;

// "nan", "inf", "-inf"; zero (or |x| < zero_to) as "0.0"; fixed notation with
// `sig` significant figures when sci_low <= |x| < sci_high, else a mantissa
// with at most `sig` figures, "E" and a signed exponent of at least two
// digits ("1.5E-07"). Trailing zeros of a fraction are removed; with
// show_trailing_zero a whole number or a mantissa without a point gets ".0".
// Rounding is correct rounding of the exact double, ties to even.
// sig must be at least 1 (ValueError when scientific notation is needed).
std::string format_sig_num(double x, int sig = 10, double sci_low = 0.0001, double sci_high = 1000000.0,
                           std::optional<double> zero_to = std::nullopt, bool show_trailing_zero = true);

// Absent gives the empty text.
std::string format_sig_num(std::optional<double> x, int sig = 10, double sci_low = 0.0001,
                           double sci_high = 1000000.0, std::optional<double> zero_to = std::nullopt,
                           bool show_trailing_zero = true);

// An integer is formatted as the double of the same value.
template <std::integral I>
requires(!std::same_as<I, bool>) std::string
    format_sig_num(I x, int sig = 10, double sci_low = 0.0001, double sci_high = 1000000.0,
                   std::optional<double> zero_to = std::nullopt, bool show_trailing_zero = true) {
    return format_sig_num(static_cast<double>(x), sig, sci_low, sci_high, zero_to, show_trailing_zero);
}

// Element-wise forms; the result has the shape of the input.
std::vector<std::string> format_sig_num(std::span<const double> xs, int sig = 10, double sci_low = 0.0001,
                                        double sci_high = 1000000.0,
                                        std::optional<double> zero_to = std::nullopt,
                                        bool show_trailing_zero = true);
std::vector<std::string> format_sig_num(std::span<const std::optional<double>> xs, int sig = 10,
                                        double sci_low = 0.0001, double sci_high = 1000000.0,
                                        std::optional<double> zero_to = std::nullopt,
                                        bool show_trailing_zero = true);
// Rows of a two-dimensional table, row-major.
std::vector<std::vector<std::string>> format_sig_num(
    const std::vector<std::vector<std::optional<double>>>& rows, int sig = 10, double sci_low = 0.0001,
    double sci_high = 1000000.0, std::optional<double> zero_to = std::nullopt,
    bool show_trailing_zero = true);

}  // namespace pravix
