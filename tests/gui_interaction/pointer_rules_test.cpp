/*
 * Checks the rules for the mouse as plain functions of numbers, texts and rectangles, with no
 * window or events involved. One rule tells which limit line a press grabs, one whether a release
 * resets the limits, judged from the texts of the two boxes, and one which axis label or title
 * lies under a point. Most cases stand in tables whose entries name the failing case, and the
 * tests share no state.
 */
#include "mainwindow/pointer_rules.hpp"

#include <gtest/gtest.h>

namespace pravix {
namespace {

TEST(LimitGrab, FivePercentOfTheGapEitherSideStrictly) {
    struct Case {
        const char* name;
        double x;
        bool low;
        bool high;
    };
    // Lines at 2 and 12: the gap is 10, the grab zone 0.5 each side.
    const Case cases[] = {
        {"just inside the low zone", 2.4, true, false},  {"on the low zone's edge", 2.5, false, false},
        {"left of the low line", 1.6, true, false},      {"between the lines", 7.0, false, false},
        {"inside the high zone", 11.6, false, true},     {"right of the high line", 12.45, false, true},
        {"on the high zone's edge", 12.5, false, false},
    };
    for (const Case& c : cases) {
        // The zone reaches outward as well: 12.45 is 0.45 past the high line and grabs it, while
        // 12.5 is exactly 0.5 away and does not.
        const LimitGrab g = limit_grab_at(c.x, 2.0, 12.0);
        EXPECT_EQ(g.low, c.low) << c.name;
        EXPECT_EQ(g.high, c.high) << c.name;
    }
}

// Equal lines have a gap of 0 and reversed ones a negative gap, so no distance can be smaller than
// 5 percent of it, not even a press right on a line.
TEST(LimitGrab, CoincidentOrReversedLinesGrabNothing) {
    EXPECT_FALSE(limit_grab_at(5.0, 5.0, 5.0).low);
    EXPECT_FALSE(limit_grab_at(5.0, 5.0, 5.0).high);
    EXPECT_FALSE(limit_grab_at(12.0, 12.0, 2.0).low);
    EXPECT_FALSE(limit_grab_at(2.0, 12.0, 2.0).high);
}

TEST(LimitRelease, ResetsWhenLowReachesHighOrABoxHoldsNoNumber) {
    struct Case {
        const char* low;
        const char* high;
        bool resets;
    };
    // The texts are compared as numbers. Equal limits reset just as crossed ones do, spaces around
    // a number do no harm, and an empty or unreadable box counts as a reset.
    const Case cases[] = {
        {"2.0000e+00", "1.2000e+01", false},
        {"1.3000e+01", "1.2000e+01", true},
        {"1.2000e+01", "1.2000e+01", true},
        {"abc", "1.2000e+01", true},
        {"2", "", true},
        {" 2.5 ", "3", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(limit_release_resets(QString::fromUtf8(c.low), QString::fromUtf8(c.high)), c.resets)
            << c.low << " / " << c.high;
    }
}

TEST(LabelZones, EachZoneOpensItsLabel) {
    // A 640 x 480 figure whose plot area spans x 80..600 and y 60..440
    // (display pixels from the lower left): xmid 340, ymid 250.
    const QRectF figure(0, 0, 640, 480);
    // The last two arguments are width and height: 80 + 520 = 600 and 60 + 380 = 440.
    const QRectF axes(80, 60, 520, 380);
    // The first size is the x label's width: half of 100 on each side of 340 gives the band from
    // 290, included, to 390, excluded. The third is 0 for the empty title.
    const std::array<double, 4> sizes{100, 80, 0, 60};
    struct Case {
        const char* name;
        QPointF at;
        QStringList zones;
    };
    const Case cases[] = {
        {"below the plot, inside the x label", {300, 20}, {QStringLiteral("xlabel")}},
        {"below the plot, outside the x label", {400, 20}, {}},
        {"left edge of the x label band", {290, 0}, {QStringLiteral("xlabel")}},
        {"right end of the x label band is open", {390, 0}, {}},
        {"left of the plot, on the y label", {10, 250}, {QStringLiteral("ylabel")}},
        // An empty title: the band is centred on the figure, 320 +- 128.
        {"empty title, centred on the figure", {192, 460}, {QStringLiteral("title")}},
        {"empty title, right end open", {448, 460}, {}},
        {"right of the plot, the secondary label", {620, 240}, {QStringLiteral("y2label")}},
        {"a fractional coordinate lies in no zone", {300.5, 20}, {}},
        {"inside the plot area", {300, 200}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(label_zones_at(c.at, sizes, figure, axes), c.zones) << c.name;
    }
}

}  // namespace
}  // namespace pravix
