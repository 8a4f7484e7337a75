#pragma once
// Fit-range limits of a line read from an older project: stored as row
// indices or as x values, turned into a valid index range over the line's
// numeric data rows.

#include "core/model/types.hpp"
#include "project/project_model.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace pravix::project::detail {

// x values of the rows whose first two TAB fields are both number text.
std::vector<double> numeric_data_x_values(const Rows& data_lines);

// Scan index of an x value ("right": first value greater, else the count;
// any other side: first value greater or equal, else count - 1); for a
// descending list the scan runs over the reversed values and the count
// minus that position is returned.
std::int64_t index_from_x_value(const std::vector<double>& x_values, double value, std::string_view side);

// An integer, or a finite double with no fractional part.
bool legacy_limit_is_index(const Number& value) noexcept;

// Rewrites low_limit and high_limit of `fit` as 0 <= low < high <= count of
// numeric rows; leaves them untouched when there is no numeric row. A type
// error when the fit has no coefficients (and there are numeric rows).
void normalise_fit_limits_for_data(FitModel& fit, const Rows& data_lines);

}  // namespace pravix::project::detail
