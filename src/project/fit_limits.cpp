/*
 * Turns the stored limits of a fit into a half-open range of row indices.
 * normalise_fit_limits_for_data gathers the x values of the numeric rows, takes the limits as
 * indices or looks them up as x values, then clamps the range and widens it when it holds too few
 * rows for the parameters. Indices count numeric rows only, so a marker or text row takes up no
 * index.
 */
#include "project/fit_limits.hpp"

#include "core/text/number_text.hpp"
#include "project/project_error.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pravix::project::detail {

namespace {

// Compares just the two ends, so the list must not be empty; a single value counts as ascending.
bool is_ascending(const std::vector<double>& v) {
    return v.front() <= v.back();  // false when either end is NaN
}

// Position of the scan over `values` in the given order.
std::int64_t scan(const std::vector<double>& values, double value, bool right) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (right ? values[i] > value : values[i] >= value) {
            return static_cast<std::int64_t>(i);
        }
    }
    const auto n = static_cast<std::int64_t>(values.size());
    // Without a hit the two sides differ: for 1, 2, 3 and the value 5, "right" gives 3, an
    // exclusive end, and the other side gives 2, the last row.
    return right ? n : n - 1;
}

// Converting a double outside the int64 range is undefined behaviour, so such values saturate
// first; kLimit is 2^63, one above the largest int64. NaN would pass both tests, but
// legacy_limit_is_index has ruled it out before index_value is called.
std::int64_t clamp_to_int(double d) {
    constexpr double kLimit = 9.2233720368547758e18;
    if (d >= kLimit) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (d <= -kLimit) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(d);
}

std::int64_t index_value(const Number& n) {
    return std::holds_alternative<std::int64_t>(n) ? std::get<std::int64_t>(n)
                                                   : clamp_to_int(std::get<double>(n));
}

}  // namespace

std::vector<double> numeric_data_x_values(const Rows& data_lines) {
    std::vector<double> xs;
    for (const std::string_view r : data_lines) {
        const std::size_t tab = r.find('\t');
        if (tab == std::string_view::npos) {
            continue;
        }
        const std::size_t tab2 = r.find('\t', tab + 1);
        const std::optional<double> x = num::parse_double(r.substr(0, tab));
        const std::optional<double> y = num::parse_double(
            r.substr(tab + 1, tab2 == std::string_view::npos ? std::string_view::npos : tab2 - tab - 1));
        if (x && y) {
            xs.push_back(*x);
        }
    }
    return xs;
}

std::int64_t index_from_x_value(const std::vector<double>& x_values, double value, std::string_view side) {
    if (x_values.empty()) {
        return 0;
    }
    const bool right = side == "right";
    if (is_ascending(x_values)) {
        return scan(x_values, value, right);
    }
    const std::vector<double> reversed(x_values.rbegin(), x_values.rend());
    // For 5, 4, 3, 2, 1 and the value 4, "right" finds position 4 in the reversed list and returns
    // 5 - 4 = 1; the value 2 on the left side gives 5 - 1 = 4. Rows 1 to 3 then hold exactly 4, 3
    // and 2.
    return static_cast<std::int64_t>(x_values.size()) - scan(reversed, value, right);
}

bool legacy_limit_is_index(const Number& value) noexcept {
    if (std::holds_alternative<std::int64_t>(value)) {
        return true;
    }
    const double d = std::get<double>(value);
    return std::isfinite(d) && std::trunc(d) == d;
}

void normalise_fit_limits_for_data(FitModel& fit, const Rows& data_lines) {
    const std::vector<double> xs = numeric_data_x_values(data_lines);
    const auto count = static_cast<std::int64_t>(xs.size());
    if (count == 0) {
        return;
    }
    if (!fit.coefficients) {
        type_error("The fit of a line has no start values");
    }
    const auto param_count =
        static_cast<std::int64_t>(std::max(fit.coefficients->size(), fit.letters.size()));
    const std::int64_t minimum_span = std::max<std::int64_t>(1, param_count + 1);
    if (!fit.low_limit || !fit.high_limit) {
        fit.low_limit = Number{std::int64_t{0}};
        fit.high_limit = Number{count};
        return;
    }
    std::int64_t low = 0;
    std::int64_t high = 0;
    // Both limits must look like indices: 2.0 and 5.0 are taken as rows 2 and 5, but 2.0 and 5.5
    // are both looked up as x values.
    if (legacy_limit_is_index(*fit.low_limit) && legacy_limit_is_index(*fit.high_limit)) {
        low = index_value(*fit.low_limit);
        high = index_value(*fit.high_limit);
    } else {
        double lower = to_double(*fit.low_limit);
        double upper = to_double(*fit.high_limit);
        if (upper < lower) {
            std::swap(lower, upper);
        }
        if (is_ascending(xs)) {
            low = index_from_x_value(xs, lower, "left");
            high = index_from_x_value(xs, upper, "right");
        } else {
            // Descending x: the range starts where the upper value is passed.
            low = index_from_x_value(xs, upper, "right");
            high = index_from_x_value(xs, lower, "left");
        }
    }
    // low is settled first because high is bounded by it, which keeps at least one row in the
    // range. With 10 rows, 12 and 15 become 9 and 10.
    low = std::max<std::int64_t>(0, std::min(low, count - 1));
    high = std::max(low + 1, std::min(high, count));
    // Two parameters ask for three rows, so the range 4 to 6 of 10 rows becomes 0 to 10. When the
    // data has fewer rows than that altogether, the clamped range stays.
    if (high - low < minimum_span && count >= minimum_span) {
        low = 0;
        high = count;
    }
    fit.low_limit = Number{low};
    fit.high_limit = Number{high};
}

}  // namespace pravix::project::detail
