// Stand-ins for members of other areas that the data editor's launcher
// calls; each is replaced when its own code lands.

#include <QString>

#include "mainwindow/data_editor_launch.hpp"
#include "mainwindow/mainwindow.hpp"

namespace pravix {

void MainWindow::recombine_data(bool /*replot*/) {}

void MainWindow::remove_subtract(bool /*replot*/) {}

namespace editor_controller {

bool current_line_allows_project_data_replacement(MainWindow& mw) {
    return mw.view_mode != VIEW_MODE_BOTH;
}

bool dataset_uses_internal_text_format(MainWindow& mw, int line) {
    const FitData& data = mw.dsets[static_cast<std::size_t>(line)];
    return data.source_is_pravix_text ||
           QString::fromStdString(data.filename).endsWith(QStringLiteral(".pxt"), Qt::CaseInsensitive);
}

}  // namespace editor_controller

}  // namespace pravix
