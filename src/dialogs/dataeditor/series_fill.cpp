/*
 * Counts the values of an arithmetic series and finds which rows of a column hold numbers, using
 * plain doubles with NaN for an empty row.
 */
#include "dialogs/dataeditor/series_fill.hpp"

#include <cmath>

namespace pravix::dataeditor {

std::optional<std::int64_t> series_length(double start, double end, double step) {
    if (!std::isfinite(start) || !std::isfinite(end) || !std::isfinite(step) || step == 0.0) {
        return std::nullopt;
    }
    // The extra tenth of a step keeps the end value in the series despite rounding: 0 to 1 by 0.25
    // gives q = 4.1, rounded up to 5 values.
    const double q = (end + step / 10.0 - start) / step;
    if (!std::isfinite(q)) {
        return std::nullopt;
    }
    if (q <= 0.0) {
        return 0;
    }
    const double n = std::ceil(q);
    // Tested before the cast, because converting a double too large for the integer type is
    // undefined.
    if (n > 9.0e15) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(n);
}

// The values NaN, 4, NaN, -1, NaN give top 1, bottom 3, gap row 2 and negative set; the outer NaNs
// are not gaps.
ColumnStats column_stats(std::span<const double> values) {
    ColumnStats out;
    const int n = static_cast<int>(values.size());
    int top = 0;
    while (top < n && std::isnan(values[static_cast<std::size_t>(top)])) {
        ++top;
    }
    if (top == n) {
        return out;
    }
    int bottom = n - 1;
    // Needs no lower bound, since row top holds a value and stops the loop.
    while (std::isnan(values[static_cast<std::size_t>(bottom)])) {
        --bottom;
    }
    out.top = top;
    out.bottom = bottom;
    for (int r = top; r <= bottom; ++r) {
        const double v = values[static_cast<std::size_t>(r)];
        if (std::isnan(v)) {
            out.gap_rows.push_back(r);
        } else if (v <= 0.0) {
            out.negative = true;
        }
    }
    return out;
}

}  // namespace pravix::dataeditor
