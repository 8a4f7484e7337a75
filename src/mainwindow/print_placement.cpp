#include "mainwindow/print_placement.hpp"

#include <algorithm>

namespace pravix {

PrintPlacement print_window_placement(QSize screen) {
    const double W = screen.width();
    const double H = screen.height();
    const int w = static_cast<int>(W * 0.65);
    int h = static_cast<int>(w * 0.62);
    if (h > H * 0.9) {
        h = static_cast<int>(H * 0.9);
    }
    PrintPlacement p;
    p.first = QRect(static_cast<int>(W * 0.05), static_cast<int>(H * 0.1), w, h);
    p.min_width = static_cast<int>(W * 0.56);
    // Taken from the width alone it would not fit on a wide, low screen.
    p.min_height = static_cast<int>(std::min(W * 0.35, H * 0.9));
    return p;
}

}  // namespace pravix
