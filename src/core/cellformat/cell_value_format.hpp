#pragma once
// How the data editor's cell texts and numbers relate: which texts are
// numbers, the precision kept for x, y and the uncertainties, and the
// standard cell text of a value.

#include <optional>
#include <string>
#include <string_view>

#include "core/model/number_format.hpp"

namespace pravix::cellformat {

// Figures kept: XY_SIG_FIGS (12) for x and y, SIGMA_SIG_FIGS (3) for sigma-y
// and sigma-x (core/model/number_format.hpp).
using pravix::SIGMA_SIG_FIGS;
using pravix::XY_SIG_FIGS;

// The text without Unicode white space at either end (UTF-8). The ASCII
// separators U+001C..U+001F are not white space here.
std::string_view trim_unicode_space(std::string_view text) noexcept;

// The number a text reads as: Unicode white space around it, an optional
// sign, a decimal numeral (single underscores between digits allowed) or
// inf, infinity, nan in any case. 1e400 reads as inf, 1e-400 as 0.
std::optional<double> read_number(std::string_view text) noexcept;

// True when the text reads as a number. Never fails.
bool is_number(std::string_view s) noexcept;

// The double nearest to the value rounded to XY_SIG_FIGS (SIGMA_SIG_FIGS)
// significant digits; inf and nan pass, zero keeps its sign, a rounding past
// the largest double gives inf. The text overloads throw pravix::ValueError
// when the text is not a number.
double canonicalize_xy_value(double value);
double canonicalize_xy_value(std::string_view value);
double canonicalize_sigma_value(double value);
double canonicalize_sigma_value(std::string_view value);

// The cell text of the canonical value ("5.0", "1.234E-05", "nan"); reading
// it back gives the canonical value, and formatting that text gives it again.
std::string format_xy_value(double value);
std::string format_xy_value(std::string_view value);
std::string format_sigma_value(double value);
std::string format_sigma_value(std::string_view value);

}  // namespace pravix::cellformat
