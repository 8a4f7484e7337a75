#pragma once
// Where the markers of a series fall on the device pixels of a view, kept
// for the last few views.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "plot/line_record.hpp"

namespace pravix::plot {

// The view a marker layout is made for: the key axis map (lower end, its
// pixel, pixels per unit), the same for the value axis, the kept rectangle
// (left, top, right, bottom) and the device scale.
using MarkerView = std::array<double, 11>;

// The device pixels (row * w + column, in the order first met) that the
// markers of points [begin, end) of x, y fall on, in a w x h grid over the
// kept rectangle. The layouts of the last few views are kept: the arrays
// are shared and immutable, so the same arrays in the same view give the
// same pixels, and a redraw that changed neither (a repaint, the other
// canvas drawn, a switch back) skips the points. The result stays valid
// until the next call.
const std::vector<std::uint32_t>& marker_pixels_of(const SharedArray& x, const SharedArray& y,
                                                   std::size_t begin, std::size_t end, const MarkerView& view,
                                                   int w, int h);

}  // namespace pravix::plot
