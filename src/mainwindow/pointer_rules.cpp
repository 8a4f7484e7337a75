/*
 * Decides what a pointer position or a pair of limit texts means, from plain numbers and strings,
 * keeping no state between calls. label_zones_at splits the margins around the axes box into four
 * strips; centred_band gives each strip its extent along the axis and in_band tests the pixel
 * against it. limit_grab_at and limit_release_resets cover the start and the end of dragging a
 * limit line.
 */
#include "mainwindow/pointer_rules.hpp"

#include <cmath>
#include <optional>

#include "core/text/number_text.hpp"

namespace pravix {

namespace {

// Membership of a whole number in [a, b).
bool in_band(double v, int a, int b) {
    // A fractional coordinate lies in no band: 120.5 misses even [100, 200). NaN is unequal to
    // itself and is turned away here too.
    if (v != std::trunc(v)) {
        return false;
    }
    return v >= a && v < b;
}

// A known size gives a band around mid: size 81 at mid 300 has half 40, so [260, 340). Size 0
// takes a fifth of the whole on each side of the whole's centre, not of mid: 800 gives [240, 560).
std::pair<int, int> centred_band(double size, double mid, double whole) {
    if (size != 0.0) {
        const int half = static_cast<int>(size / 2);
        return {static_cast<int>(mid) - half, static_cast<int>(mid) + half};
    }
    const int centre = static_cast<int>(whole / 2);
    const int fifth = static_cast<int>(whole / 5);
    return {centre - fifth, centre + fifth};
}

}  // namespace

QStringList label_zones_at(QPointF pixel, const std::array<double, 4>& sizes, const QRectF& figure,
                           const QRectF& axes) {
    const double W = figure.width();
    const double H = figure.height();
    const double x0 = axes.left();
    const double y0 = axes.top();  // the box's lower edge: y grows upwards here
    const double x1 = axes.left() + axes.width();
    const double y1 = axes.top() + axes.height();
    const double xmid = static_cast<int>((x1 - x0) / 2 + x0);
    const double ymid = static_cast<int>((y1 - y0) / 2 + y0);
    const double px = pixel.x();
    const double py = pixel.y();

    // The four tests are independent, so two long labels whose bands reach into the same corner
    // can both be listed.
    QStringList out;
    const auto xlabel = centred_band(sizes[0], xmid, W);
    if (in_band(px, xlabel.first, xlabel.second) && in_band(py, 0, static_cast<int>(y0))) {
        out << QStringLiteral("xlabel");
    }
    const auto ylabel = centred_band(sizes[1], ymid, H);
    if (in_band(px, 0, static_cast<int>(x0)) && in_band(py, ylabel.first, ylabel.second)) {
        out << QStringLiteral("ylabel");
    }
    const auto title = centred_band(sizes[2], xmid, W);
    if (in_band(px, title.first, title.second) && in_band(py, static_cast<int>(y1), static_cast<int>(H))) {
        out << QStringLiteral("title");
    }
    const auto y2label = centred_band(sizes[3], ymid, H);
    if (in_band(px, static_cast<int>(x1), static_cast<int>(W)) &&
        in_band(py, y2label.first, y2label.second)) {
        out << QStringLiteral("y2label");
    }
    return out;
}

LimitGrab limit_grab_at(double x, double low, double high) {
    const double diff = high - low;
    LimitGrab g;
    // Limits 10 and 20 give a reach of 0.5: x = 10.4 grabs the low line, 10.5 does not.
    g.low = std::abs(x - low) < 0.05 * diff;
    g.high = std::abs(x - high) < 0.05 * diff;
    return g;
}

bool limit_release_resets(const QString& low_text, const QString& high_text) {
    const std::optional<double> low = num::parse_double(low_text.toStdString());
    const std::optional<double> high = num::parse_double(high_text.toStdString());
    if (!low || !high) {
        return true;
    }
    // Written as a negated less-than so that equal ends, such as 5 and 5, ask for a reset too.
    return !(*low < *high);
}

}  // namespace pravix
