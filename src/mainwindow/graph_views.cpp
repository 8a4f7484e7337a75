// Which lines the current view draws, and what Line 2 holds.

#include "mainwindow/mainwindow.hpp"

namespace pravix {

bool MainWindow::_generated_line2_active() const {
    return dsets[1].trial && !dsets[1].x;
}

bool MainWindow::_line2_has_content() const {
    const FitData& d = dsets[1];
    // A fit list exists exactly when the record names a function.
    return d.x.has_value() || !d.fit_record.function_name.empty() || exline2.has_value() || d.trial ||
           !fitline2.x().empty();
}

bool MainWindow::_show_line1_in_current_view() const {
    return view_mode == VIEW_MODE_LINE1 || view_mode == VIEW_MODE_BOTH ||
           (view_mode == VIEW_MODE_LINE2 && _generated_line2_active());
}

bool MainWindow::_show_line2_in_current_view() const {
    return (view_mode == VIEW_MODE_LINE2 || view_mode == VIEW_MODE_BOTH) && _line2_has_content();
}

bool MainWindow::_show_line2_data_in_current_view() const {
    return _show_line2_in_current_view() && dsets[1].x.has_value();
}

std::vector<int> MainWindow::_visible_dataset_indices() const {
    std::vector<int> out;
    if (_show_line1_in_current_view())
        out.push_back(0);
    if (_show_line2_in_current_view())
        out.push_back(1);
    return out;
}

// A missing label counts as default, just like an empty one, and "_child" counts wherever it
// stands in the text.
bool MainWindow::_is_default_function_line_label(const std::optional<std::string>& label) {
    const std::string text = label.value_or(std::string());
    return text.empty() || text.find("_child") != std::string::npos || text == "$Fit2$" || text == "Fit2" ||
           text == "$Function$" || text == "Function";
}

}  // namespace pravix
