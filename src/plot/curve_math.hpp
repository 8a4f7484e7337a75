#pragma once
// Arithmetic on drawn curves: derivative and running integral, the span of
// a curve between two markers, crossings of two curves, the x range of a
// redraw and the fixed range of a flat derivative, and the number text of
// the crossings list. No canvas, no window.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/model/types.hpp"
#include "plot/range_edges.hpp"

namespace pravix::plot {

// Forward differences of y over x, placed at the midpoints of neighbouring
// x values; n - 1 values (none for n < 2).
std::pair<Array, Array> num_deriv(const Array& x, const Array& y);

// Cumulative trapezoid integral starting at 0; one value per sample.
Array cumulative_trapezoid(const Array& x, const Array& y);

// The samples [low, high) of an ascending x between two marker positions,
// both ends included, at least one sample; all of them when a marker is absent.
std::pair<std::size_t, std::size_t> integral_span(const Array& x, std::optional<double> low_x,
                                                  std::optional<double> high_x);

struct Crossing {
    double x = 0.0;
    double y = 0.0;
};
// Where two sampled curves cross inside their common x range, compared on
// the merged grid of their x values; ascending x, near-equal x reported once.
std::vector<Crossing> curve_crossings(const Array& x1, const Array& y1, const Array& x2, const Array& y2,
                                      double rtol = 1e-12, double atol = 1e-12);

// Fixed point or exponent notation by size, right-aligned in 10 characters.
std::string smart_format(double val, int decimals = 5);

// A derivative line whose values are all alike gets ten per cent of its
// value on each side; anything else keeps the automatic range.
std::optional<std::pair<double, double>> flat_derivative_range(const Array& y, bool deriv);

// One shown line's points and extension factors for the x range.
struct LimitLine {
    const Array* x = nullptr;    // active points, or null
    const Array* exx = nullptr;  // excluded points, or null
    double left_margin = 10.0;
    double right_margin = 10.0;
};
struct LimitInputs {
    std::vector<LimitLine> lines;
    std::vector<const Array*> curves;  // x data of the drawn curves
    bool scalefit = true;
    double lmargin = 10.0;  // window-wide factors, already checked
    double rmargin = 10.0;
};
struct XLimits {
    double xmin = 0.0;
    double xmax = 1.0;
    double leftxtra = 0.0;
    double rightxtra = 0.0;
    // The x range shown: the points with their room, within the doubles.
    double lower() const { return within_doubles(xmin - leftxtra); }
    double upper() const { return within_doubles(xmax + rightxtra); }
    friend bool operator==(const XLimits&, const XLimits&) = default;
};
// The points' x extent over finite values and the room at both ends, widened
// to reach every curve, and finite (a span beyond the doubles taken from its
// half, room past their ends held to them). A factor that is not above 0
// falls back to the window-wide one.
XLimits replot_x_limits(const LimitInputs& in);

}  // namespace pravix::plot
