#pragma once
// Pure rules of the mouse on the main graph: which label a click outside
// the plot area opens, which limit line a press grabs, what a release does.

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <array>

namespace pravix {

// The labels whose zones hold a pointer at `pixel` (display pixels from the
// lower-left corner), in the order "xlabel", "ylabel", "title", "y2label".
// `sizes`: width of the x label, height of the y label, width of the title,
// height of the secondary y label; `figure` and `axes` in display pixels.
QStringList label_zones_at(QPointF pixel, const std::array<double, 4>& sizes, const QRectF& figure,
                           const QRectF& axes);

struct LimitGrab {
    bool low = false;
    bool high = false;
};

// A press at x grabs a limit line when it lies within 5 % of the distance
// between the two lines (strictly); lines that coincide or are reversed
// grab nothing.
LimitGrab limit_grab_at(double x, double low, double high);

// After a drag: true when the range in the boxes must be reset (the low end
// reached the high end, or a box holds no number).
bool limit_release_resets(const QString& low_text, const QString& high_text);

}  // namespace pravix
