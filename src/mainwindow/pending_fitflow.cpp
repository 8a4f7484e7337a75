// Least stand-ins for members of the graph, line and interaction code that
// the fit workflow calls; each goes when its own code lands.

#include <QAbstractButton>
#include <QSignalBlocker>

#include "mainwindow/mainwindow.hpp"

namespace pravix {

// ---- graph -----------------------------------------------------------------

bool MainWindow::_is_default_function_line_label(const std::string& label) {
    return label.empty() || label.find("_child") != std::string::npos || label == "$Fit2$" ||
           label == "Fit2" || label == "$Function$" || label == "Function";
}

void MainWindow::plot_int(bool deriv_, bool /*clear_axis*/) {
    deriv = deriv_;
}

void MainWindow::clear_persistent_axis_limits(bool /*mark_dirty*/) {}

void MainWindow::_apply_marker_scale_sizes(bool /*first*/) {}

// ---- lines -----------------------------------------------------------------

// ---- interaction -----------------------------------------------------------

}  // namespace pravix
