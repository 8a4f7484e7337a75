#pragma once
// What the data editor's launcher asks of the project controller.

namespace pravix {

class MainWindow;

namespace editor_controller {

// Whether the current line of the open project may take new data.
bool current_line_allows_project_data_replacement(MainWindow& mw);
// Whether the line's data come from a file in the program's own format.
bool dataset_uses_internal_text_format(MainWindow& mw, int line);

}  // namespace editor_controller

}  // namespace pravix
