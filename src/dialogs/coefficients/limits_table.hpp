#pragma once
// The text rules of the coefficient and bounds table, apart from the
// widgets: the number test of a cell, and the checks that Ok runs over the
// start values and bounds of every row.

#include <QString>

#include <optional>
#include <vector>

#include "core/model/fit_records.hpp"

namespace pravix::dialogs {

// The number a cell text reads as: white space around it, a sign, digits
// with one point and an exponent (single underscores between digits), or
// inf / infinity / nan in any case; decimal digits of other scripts count.
std::optional<double> read_number(const QString& s);
inline bool is_number(const QString& s) {
    return read_number(s).has_value();
}

// The texts of one row's value and bound cells; none for a cell without an
// item, which reads like an empty cell.
struct LimitRowTexts {
    std::optional<QString> initial;
    std::optional<QString> lower;
    std::optional<QString> upper;
};

// Refusal codes, in the order of the checks' texts.
enum LimitError : int {
    LOWER_ABOVE_START = 0,
    BOUNDS_EQUAL = 1,
    UPPER_BELOW_START = 2,
    NOT_POSITIVE = 3,
};

struct LimitsResult {
    std::optional<int> error;  // the first refusal, or none
    std::vector<double> coeffs;
    ParamBounds bounds;
};

// Start value: its number, or 1. Bounds: their numbers, or -inf / +inf.
// Rows listed in `positive` need a positive finite start value; that test
// runs over all rows before any bound test.
LimitsResult check_limits(const std::vector<LimitRowTexts>& rows, const std::vector<int>& positive);

// The warning's informative text for a refusal code.
QString limit_error_text(int code);

}  // namespace pravix::dialogs
