#pragma once
// What the data editor's launcher asks of the project controller.

class QString;

namespace pravix {

class MainWindow;

namespace editor_controller {

// Whether the current line of the open project may take new data.
bool current_line_allows_project_data_replacement(MainWindow& mw);
// Whether the line's data come from a file in the program's own format.
bool dataset_uses_internal_text_format(MainWindow& mw, int line);
// Whether the file is one of the per-line files the window wrote into its
// private folder.
bool is_per_line_file(MainWindow& mw, const QString& path);

}  // namespace editor_controller

}  // namespace pravix
