// Least stand-ins for graph members the print window calls.

#include "mainwindow/mainwindow.hpp"

namespace pravix {

std::vector<int> MainWindow::_visible_dataset_indices() const {
    if (view_mode == VIEW_MODE_LINE1) {
        return {0};
    }
    if (view_mode == VIEW_MODE_LINE2) {
        return {1};
    }
    return {0, 1};
}

}  // namespace pravix
