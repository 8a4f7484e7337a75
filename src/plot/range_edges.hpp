#pragma once
// Range arithmetic out to the ends of the doubles, where a span, or an end
// moved by its room, overflows.

#include <algorithm>
#include <cmath>
#include <limits>

namespace pravix::plot {

// `v` within the doubles: an end that overflowed to -+inf is -+DBL_MAX.
inline double within_doubles(double v) {
    const double max = std::numeric_limits<double>::max();
    return std::clamp(v, -max, max);
}

// The room `part(span)` for the span from `lo` to `hi`, `part` being a share
// or a quotient of it. A span beyond the doubles (-1.5e308 to 1.5e308) is
// taken from its half.
template <class Part>
double span_room(double lo, double hi, Part part) {
    const double room = part(hi - lo);
    if (std::isfinite(room))
        return room;
    return 2.0 * part(hi / 2.0 - lo / 2.0);
}

}  // namespace pravix::plot
