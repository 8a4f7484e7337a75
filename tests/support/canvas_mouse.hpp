#pragma once
// Mouse gestures on a graph canvas at data coordinates, as a user makes them.

#include <QPoint>
#include <QPointF>
#include <QTest>
#include <cmath>

#include "plot/graph_canvas.hpp"

namespace pravix {

// The pixel of data point (x, y) on the canvas.
inline QPoint canvas_pixel(plot::GraphCanvas* canvas, double x, double y) {
    return QPoint(static_cast<int>(std::lround(canvas->axis_x()->coordToPixel(x))),
                  static_cast<int>(std::lround(canvas->axis_y()->coordToPixel(y))));
}

// A left-button drag between two data points, through their midpoint.
inline void drag_on_canvas(plot::GraphCanvas* canvas, QPointF from, QPointF to) {
    const QPointF mid = (from + to) / 2.0;
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, canvas_pixel(canvas, from.x(), from.y()));
    QTest::mouseMove(canvas, canvas_pixel(canvas, mid.x(), mid.y()));
    QTest::mouseMove(canvas, canvas_pixel(canvas, to.x(), to.y()));
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, canvas_pixel(canvas, to.x(), to.y()));
}

}  // namespace pravix
