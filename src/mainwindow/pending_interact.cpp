// Stand-ins for members of other parts of the window that the graph
// interaction calls; each goes when its part lands.

#include "mainwindow/mainwindow.hpp"

namespace pravix {

bool MainWindow::_generated_line2_active() const {
    return dsets[1].trial && !dsets[1].x;
}

bool MainWindow::_line2_has_content() const {
    return dsets[1].x || !dsets[1].fitlist().empty() || exline2 || dsets[1].trial || !fitline2.x().empty();
}

bool MainWindow::_show_line1_in_current_view() const {
    return view_mode == VIEW_MODE_LINE1 || view_mode == VIEW_MODE_BOTH ||
           (view_mode == VIEW_MODE_LINE2 && _generated_line2_active());
}

bool MainWindow::_show_line2_in_current_view() const {
    return (view_mode == VIEW_MODE_LINE2 || view_mode == VIEW_MODE_BOTH) && _line2_has_content();
}

bool MainWindow::_show_line2_data_in_current_view() const {
    return _show_line2_in_current_view() && dsets[1].x && !_generated_line2_active();
}

void MainWindow::plot_int(bool /*deriv*/, bool /*clear_axis*/) {}

void MainWindow::_apply_marker_scale_sizes(bool /*first*/) {}

void MainWindow::intersections(double /*rtol*/, double /*atol*/) {}

void MainWindow::multi_peak() {}

std::pair<plot::LineRecord&, plot::LineRecord&> MainWindow::_limit_lines_for_dataset(int dataset_index) {
    if (dataset_index == 1) {
        return {lowline2, highline2};
    }
    return {lowline, highline};
}

void MainWindow::ex_one_point(const std::vector<std::size_t>& /*ind*/) {}

void MainWindow::recombine_data(bool /*ex*/) {}

void MainWindow::baseline_subtract() {}

void MainWindow::remove_subtract(bool /*replt*/) {}

}  // namespace pravix
