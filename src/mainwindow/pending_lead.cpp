// Least stand-ins for graph members the print window calls.

#include "mainwindow/mainwindow.hpp"

namespace pravix {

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
