// Stand-ins for members of other parts of the window that the graph
// interaction calls; each goes when its part lands.

#include "mainwindow/mainwindow.hpp"

namespace pravix {

bool MainWindow::_show_line2_data_in_current_view() const {
    return _show_line2_in_current_view() && dsets[1].x && !_generated_line2_active();
}

void MainWindow::intersections(double /*rtol*/, double /*atol*/) {}

}  // namespace pravix
