// Least stand-ins for graph members the print window calls.

#include "mainwindow/mainwindow.hpp"

namespace pravix {

bool MainWindow::_show_line1_in_current_view() const {
    if (view_mode == VIEW_MODE_LINE2) {
        return dsets[1].trial && !dsets[1].x;
    }
    return true;
}

bool MainWindow::_show_line2_in_current_view() const {
    if (view_mode == VIEW_MODE_LINE1) {
        return false;
    }
    return dsets[1].x.has_value() || dsets[1].trial || !fitline2.x().empty();
}

std::vector<int> MainWindow::_visible_dataset_indices() const {
    std::vector<int> out;
    if (_show_line1_in_current_view()) {
        out.push_back(0);
    }
    if (_show_line2_in_current_view()) {
        out.push_back(1);
    }
    return out;
}

}  // namespace pravix
