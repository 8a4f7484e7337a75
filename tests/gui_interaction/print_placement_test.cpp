#include "mainwindow/print_placement.hpp"

#include <gtest/gtest.h>

namespace pravix {
namespace {

TEST(PrintPlacement, FirstGeometryAndMinimumsFromTheScreen) {
    struct Case {
        QSize screen;
        QRect first;
        int min_width;
        int min_height;
    };
    const Case cases[] = {
        {{1920, 1080}, {96, 108, 1248, 773}, 1075, 672},
        // Wide and low: the height is cut to 0.9 of the screen, and the
        // minimum height too, so the window still fits.
        {{3840, 1080}, {192, 108, 2496, 972}, 2150, 972},
    };
    for (const Case& c : cases) {
        const PrintPlacement p = print_window_placement(c.screen);
        EXPECT_EQ(p.first, c.first) << c.screen.width();
        EXPECT_EQ(p.min_width, c.min_width) << c.screen.width();
        EXPECT_EQ(p.min_height, c.min_height) << c.screen.width();
        EXPECT_LE(p.min_height, c.screen.height());
    }
}

}  // namespace
}  // namespace pravix
