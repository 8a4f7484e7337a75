// What the data editor's launcher asks of the project controller.

#include "controller/project_controller.hpp"
#include "mainwindow/data_editor_launch.hpp"
#include "mainwindow/mainwindow.hpp"

namespace pravix::editor_controller {

// With no controller the answer is no, so edit_data refuses to create blank data.
bool current_line_allows_project_data_replacement(MainWindow& mw) {
    return mw.project != nullptr && mw.project->_current_line_allows_project_data_replacement();
}

bool dataset_uses_internal_text_format(MainWindow& mw, int line) {
    return mw.project != nullptr && mw.project->_dataset_uses_internal_text_format(line);
}

// False without a controller, so edit_data keeps the line's own file name for the editor.
bool is_per_line_file(MainWindow& mw, const QString& path) {
    return mw.project != nullptr && mw.project->is_per_line_file(path);
}

}  // namespace pravix::editor_controller
