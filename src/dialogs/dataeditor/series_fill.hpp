#pragma once
// The arithmetic series of "Auto Fill Range" and the column statistics of
// the column conversions, without widgets.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pravix::dataeditor {

// Longest series the editor writes.
inline constexpr std::int64_t kMaxSeriesRows = 1000000;

// The number of values start, start + step, ... before end + step/10 in the
// direction of the step; absent when a value is not finite, the step is
// zero, or the count is beyond what a double can count exactly.
std::optional<std::int64_t> series_length(double start, double end, double step);

// The i-th value of the series.
inline double series_value(double start, double step, std::int64_t i) {
    return start + static_cast<double>(i) * step;
}

// The span of a column's values and what lies inside it.
struct ColumnStats {
    std::vector<int> gap_rows;  // rows inside the span without a value
    int top = 0;                // first row with a value; 0 when none
    int bottom = -1;            // last row with a value; -1 when none
    bool negative = false;      // some value of the span is <= 0
};

// From one entry per row, NaN where the row holds no value.
ColumnStats column_stats(std::span<const double> values);

}  // namespace pravix::dataeditor
