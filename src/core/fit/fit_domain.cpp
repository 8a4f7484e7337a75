#include <algorithm>
#include <cmath>
#include <limits>

#include "core/fit/fit.hpp"
#include "core/fit/fit_numerics.hpp"

namespace pravix::fit {

namespace {

constexpr double kPointsPerSpacing = 4.0;
constexpr std::int64_t kMinGridPoints = 5000;
constexpr std::int64_t kMaxGridPoints = 50000;

// Smallest and largest finite value; false when there is none.
bool finite_range(std::span<const double> v, double& lo, double& hi) {
    bool any = false;
    for (const double d : v) {
        if (!std::isfinite(d)) {
            continue;
        }
        if (!any) {
            lo = hi = d;
            any = true;
        } else {
            lo = std::min(lo, d);
            hi = std::max(hi, d);
        }
    }
    return any;
}

}  // namespace

Array Fit::_fit_curve_domain() const {
    const OptArray* extra = &dataset->exx;
    if (request.trial_mode && line_index == 1 && !datasets[1].x) {
        extra = &datasets[0].exx;
    }
    return _smooth_domain_from_data(plot_x, *extra);
}

Array Fit::_smooth_domain_from_data(std::span<const double> xs, const OptArray& extra_x) const {
    double xmin = 0.0;
    double xmax = 0.0;
    // Non-finite x cannot span a grid; they are left out of the range.
    if (!finite_range(xs, xmin, xmax)) {
        return {};
    }
    double emin = 0.0;
    double emax = 0.0;
    if (extra_x && finite_range(*extra_x, emin, emax)) {
        xmin = std::min(xmin, emin);
        xmax = std::max(xmax, emax);
    }
    const auto [leftxtra, rightxtra] = _margin_extents(xmin, xmax);
    const double span = xmax - xmin;
    const double spacing = span > 0.0 ? span / static_cast<double>(xs.size()) : 1.0;
    const double s_range = ((xmax + rightxtra) + leftxtra) - xmin;
    const double raw = kPointsPerSpacing * s_range / spacing;
    std::int64_t points = kMinGridPoints;
    if (std::isfinite(raw)) {
        if (raw > static_cast<double>(kMaxGridPoints)) {
            points = kMaxGridPoints;
        } else {
            points = std::max<std::int64_t>(static_cast<std::int64_t>(raw), kMinGridPoints);
        }
    } else if (raw > 0.0) {
        points = kMaxGridPoints;
    }
    const double end = xmax + rightxtra;
    double start = xmin - leftxtra;
    // A resonance curve is not drawn at negative x, but the grid still
    // covers data that lie below zero.
    if (_fname.find("Resonance") != std::string::npos && request.scalefit && xmin >= 0.0) {
        start = std::max(0.0, start);
    }
    return detail::linspace(start, end, static_cast<std::size_t>(points));
}

std::pair<double, double> Fit::_margin_extents(double xmin, double xmax) const {
    if (!request.scalefit) {
        return {0.0, 0.0};
    }
    // A margin of zero or below (never stored by the dialog) extends nothing.
    auto extent = [&](double margin) { return margin > 0.0 ? (xmax - xmin) / margin : 0.0; };
    return {extent(request.left_margin), extent(request.right_margin)};
}

}  // namespace pravix::fit
