// Least stand-ins for members of other areas that the line code calls,
// until their own code lands.

#include "mainwindow/mainwindow.hpp"

namespace pravix {

// One filled item is enough, so a trial line with no points of its own still counts as content.
bool MainWindow::_line2_has_content() const {
    const FitData& d = dsets[1];
    return d.x.has_value() || !d.fitlist().empty() || exline2.has_value() || d.trial || !fitline2.x().empty();
}

bool MainWindow::_generated_line2_active() const {
    return dsets[1].trial && !dsets[1].x.has_value();
}

bool MainWindow::_show_line1_in_current_view() const {
    return view_mode == VIEW_MODE_LINE1 || view_mode == VIEW_MODE_BOTH ||
           (view_mode == VIEW_MODE_LINE2 && _generated_line2_active());
}

bool MainWindow::_show_line2_in_current_view() const {
    return (view_mode == VIEW_MODE_LINE2 || view_mode == VIEW_MODE_BOTH) && _line2_has_content();
}

plot::MarkerSpec MainWindow::_excluded_marker_for_dataset(int dataset_index) const {
    const plot::MarkerSpec& m = (dataset_index == 1 ? line2 : line1).marker();
    // get_if gives null when the marker holds something other than text, and such a marker is
    // returned as it is. Text that means no marker becomes a dot, so excluded points stay visible
    // even where the data line draws no markers.
    if (const auto* s = std::get_if<std::string>(&m); s && (s->empty() || *s == "None" || *s == "none")) {
        return std::string(".");
    }
    return m;
}

void MainWindow::_apply_excluded_line_appearance(plot::LineRecord& line, int dataset_index) {
    const plot::LineRecord& data = dataset_index == 1 ? line2 : line1;
    line.set_linestyle("");
    line.set_linewidth(data.linewidth());
    line.set_markersize(data.markersize());
    line.set_marker(_excluded_marker_for_dataset(dataset_index));
}

}  // namespace pravix
