// Markers of many points redrawn: the graph keeps where the markers of the
// last views fell, and a redraw with new values, a new range or a new size
// shows the new picture, as a canvas drawing it for the first time does.

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>

#include "plot/graph_canvas.hpp"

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

}  // namespace
}  // namespace pravix::plot
