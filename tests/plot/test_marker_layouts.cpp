// Markers of many points redrawn: the graph keeps where the markers of the
// last views fell, and a redraw with new values, a new range or a new size
// shows the new picture, as a canvas drawing it for the first time does.

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <limits>

#include "plot/graph_canvas.hpp"
#include "plot/marker_layouts.hpp"

namespace pravix::plot {
namespace {

bool reddish(QRgb c) {
    return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80;
}

// 5000 red square markers on a level line at height `level`.
LineRecord level_markers(double level) {
    Array x(5000), y(5000, level);
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = 10.0 * static_cast<double>(i) / 4999.0;
    }
    LineRecord line(std::move(x), std::move(y));
    line.set_linestyle("None");
    line.set_marker(std::string("s"));
    line.set_markersize(4);
    line.set_color("r");
    return line;
}

struct Picture {
    GraphCanvas canvas{72.0};
    explicit Picture(QSize size = QSize(400, 300)) {
        canvas.resize(size);
        canvas.set_xlim(0, 10);
        canvas.set_ylim(0, 10);
    }
    QImage draw(LineRecord& line) {
        canvas.clear_axes();
        canvas.add_line(line);
        canvas.set_xlim(xlim.first, xlim.second);
        canvas.set_ylim(ylim.first, ylim.second);
        canvas.draw();
        return canvas.toPixmap(canvas.width(), canvas.height()).toImage();
    }
    QPoint at(double x, double y) const {
        return QPoint(static_cast<int>(std::lround(canvas.axis_x()->coordToPixel(x))),
                      static_cast<int>(std::lround(canvas.axis_y()->coordToPixel(y))));
    }
    std::pair<double, double> xlim{0, 10};
    std::pair<double, double> ylim{0, 10};
};

TEST(MarkerLayouts, RedrawsShowNewValuesRangesAndSizesAsAFirstDrawDoes) {
    Picture shown;
    LineRecord low = level_markers(2);
    const QImage first = shown.draw(low);
    EXPECT_TRUE(reddish(first.pixel(shown.at(5, 2))));
    // The same line drawn again gives the same picture.
    EXPECT_EQ(shown.draw(low), first);

    // New values of the same count on the very same x array.
    LineRecord high = level_markers(7);
    high.set_data(low.shared_x(), high.shared_y());
    const QImage moved = shown.draw(high);
    EXPECT_TRUE(reddish(moved.pixel(shown.at(5, 7))));
    EXPECT_FALSE(reddish(moved.pixel(shown.at(5, 2))));
    Picture fresh;
    EXPECT_EQ(fresh.draw(high), moved);

    // Back to the first line: the first picture.
    EXPECT_EQ(shown.draw(low), first);

    // Another range: the markers of x in [0, 5] spread over the width.
    shown.xlim = {0, 5};
    const QImage zoomed = shown.draw(low);
    EXPECT_TRUE(reddish(zoomed.pixel(shown.at(4.9, 2))));
    Picture fresh_zoom;
    fresh_zoom.xlim = {0, 5};
    LineRecord low_again = level_markers(2);
    EXPECT_EQ(fresh_zoom.draw(low_again), zoomed);

    // The y range shifted only (the same tick texts, so the same plot
    // area): the same points lower on the screen.
    shown.xlim = {0, 10};
    shown.ylim = {1, 11};
    const QImage lowered = shown.draw(low);
    EXPECT_TRUE(reddish(lowered.pixel(shown.at(5, 2))));
    Picture fresh_lowered;
    fresh_lowered.ylim = {1, 11};
    EXPECT_EQ(fresh_lowered.draw(low_again), lowered);
    shown.ylim = {0, 10};

    // Another size.
    shown.xlim = {0, 10};
    shown.canvas.resize(300, 200);
    const QImage smaller = shown.draw(low);
    Picture fresh_small(QSize(300, 200));
    EXPECT_EQ(fresh_small.draw(low_again), smaller);
}

// The pixels of a layout, one point after the other, each kept where
// first met: the order the stamps are drawn in, so overlapping markers
// cover each other as they would point by point.
std::vector<std::uint32_t> pixels_in_order(const Array& x, const Array& y, std::size_t begin, std::size_t end,
                                           const MarkerView& v, int w, int h) {
    std::vector<std::uint32_t> out;
    std::vector<bool> seen(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), false);
    for (std::size_t i = begin; i < end; ++i) {
        const double px = v[1] + (x[i] - v[0]) * v[2];
        const double py = v[4] + (y[i] - v[3]) * v[5];
        if (!(px >= v[6] && px <= v[8] && py >= v[7] && py <= v[9]))
            continue;
        const auto nearest = [](double d) {
            const auto t = static_cast<std::size_t>(d);
            return t + (d - static_cast<double>(t) >= 0.5 ? 1 : 0);
        };
        const std::size_t dx = nearest((px - v[6]) * v[10]);
        const std::size_t dy = nearest((py - v[7]) * v[10]);
        const std::size_t idx = dy * static_cast<std::size_t>(w) + dx;
        if (idx < seen.size() && !seen[idx]) {
            seen[idx] = true;
            out.push_back(static_cast<std::uint32_t>(idx));
        }
    }
    return out;
}

TEST(MarkerLayouts, ManyPointsKeepEachPixelWhereFirstMet) {
    // A noisy line, a scatter that comes back to the same pixels from far
    // apart, and points off the grid or not finite.
    const std::size_t n = 300'000;
    Array lx(n), ly(n), sx(n), sy(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(n);
        lx[i] = 10.0 * t;
        ly[i] = 5.0 + 3.0 * std::sin(40.0 * t) + 0.5 * std::sin(7919.0 * t);
        sx[i] = std::fmod(static_cast<double>(i) * 0.6180339887, 1.0) * 12.0 - 1.0;
        sy[i] = std::fmod(static_cast<double>(i) * 0.4142135623, 1.0) * 12.0 - 1.0;
    }
    sx[17] = std::nan("");
    sy[70'000] = std::numeric_limits<double>::infinity();
    const MarkerView view{0.0, 10.0, 38.0, 0.0, 290.0, -28.0, 8.0, 8.0, 392.0, 292.0, 1.0};
    const int w = 386, h = 286;
    const std::pair<std::size_t, std::size_t> spans[] = {{0, n}, {12'345, 250'001}, {0, 1000}, {5, 5}};
    for (const auto& [xs, ys] : {std::pair{&lx, &ly}, std::pair{&sx, &sy}}) {
        const SharedArray x = share(*xs), y = share(*ys);
        for (const auto& [begin, end] : spans) {
            EXPECT_EQ(marker_pixels_of(x, y, begin, end, view, w, h),
                      pixels_in_order(*xs, *ys, begin, end, view, w, h))
                << begin << ".." << end;
        }
    }
}

}  // namespace
}  // namespace pravix::plot
