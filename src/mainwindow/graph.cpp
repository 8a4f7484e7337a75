// Graph rendering and plot state. The handlers are wired; their bodies
// stand in until the graph code lands.

#include "mainwindow/mainwindow.hpp"

namespace pravix {

void MainWindow::replot(bool /*autoscale*/) {
    if (!plotoff) {
        canvas1->draw();
    }
}

void MainWindow::sync_plot_state_from_artists() {}

void MainWindow::open_figure_options() {
    not_built_yet("The graph style dialog");
}

void MainWindow::clear_persistent_axis_limits_from_home() {
    replot(true);
}

}  // namespace pravix
