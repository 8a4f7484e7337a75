#pragma once
// Where the print window first opens and how small it may get, from the
// size of the primary screen.

#include <QRect>
#include <QSize>

namespace pravix {

struct PrintPlacement {
    QRect first;  // geometry of the first print window
    int min_width = 0;
    int min_height = 0;
};

PrintPlacement print_window_placement(QSize screen);

}  // namespace pravix
