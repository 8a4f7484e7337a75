/*
 * Multiplies base by ratio and clamps the product to +-100000 before the int cast, which could
 * otherwise overflow.
 */
#include "plot/font_size.hpp"

#include <cmath>

namespace pravix::plot {

int font_points(double base, double ratio) {
    constexpr double kLargest = 100000.0;
    const double v = base * ratio + 1e-9;
    if (!std::isfinite(v)) {
        return 0;
    }
    return static_cast<int>(std::trunc(std::fmax(-kLargest, std::fmin(v, kLargest))));
}

}  // namespace pravix::plot
