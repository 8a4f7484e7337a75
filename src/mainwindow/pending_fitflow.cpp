// Least stand-ins for members of the graph, line and interaction code that
// the fit workflow calls; each goes when its own code lands.

#include <QAbstractButton>
#include <QSignalBlocker>

#include "mainwindow/mainwindow.hpp"

namespace pravix {

// ---- graph -----------------------------------------------------------------

bool MainWindow::_generated_line2_active() const {
    return dsets[1].trial && !dsets[1].x.has_value();
}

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

void MainWindow::_sync_mode_ui() {
    _sync_line_selector();
}

void MainWindow::set_checked_silently(const std::vector<QAbstractButton*>& boxes,
                                      const std::vector<std::optional<int>>& values) {
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    for (QAbstractButton* box : boxes) {
        blockers.push_back(std::make_unique<QSignalBlocker>(box));
    }
    const auto& flags = dsets[static_cast<std::size_t>(c_line)].errs_bounds;
    for (std::size_t i = 0; i < boxes.size() && i < values.size(); ++i) {
        const auto& v = values[i];
        boxes[i]->setChecked(v && *v >= 0 && static_cast<std::size_t>(*v) < flags.size() &&
                             flags[static_cast<std::size_t>(*v)]);
    }
}

bool MainWindow::swap_lines(bool /*fit*/, bool /*button*/, std::optional<int> target_line, bool /*refit*/,
                            bool /*restore_scalefit*/) {
    c_line = target_line.value_or(1 - c_line);
    view_mode = c_line == 1 ? VIEW_MODE_LINE2 : VIEW_MODE_LINE1;
    return true;
}

void MainWindow::scale_to_fit(bool fit) {
    scalefit = fit;
}

void MainWindow::_clear_baseline_snapshot() {
    baseline_ydata.reset();
    baseline_line_index.reset();
    baseline_snapshot.reset();
}

void MainWindow::_set_limit_line_positions(int dataset_index, double low_x, double high_x) {
    (dataset_index == 1 ? lowline2 : lowline).set_vertical(low_x);
    (dataset_index == 1 ? highline2 : highline).set_vertical(high_x);
}

// ---- interaction -----------------------------------------------------------

void MainWindow::reset_gauss(bool zero) {
    if (zero) {
        gauss = 0;
    }
    if (gauss == 2) {
        gauss = 1;
    }
    peakpos = {};
    sub_lines.clear();
}

void MainWindow::pick_peaks() {
    gauss = 2;
}

void MainWindow::pick_cursor(int ctype, bool replot_, bool rescale) {
    showcross = ctype;
    if (replot_) {
        replot(rescale);
    }
}

}  // namespace pravix
