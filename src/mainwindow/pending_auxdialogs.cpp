// Stand-ins for members of other areas that the dialog launchers call;
// dropped when their own code lands.

#include "mainwindow/mainwindow.hpp"

namespace pravix {

QString MainWindow::_line_extension_name(std::optional<int> dataset_index) const {
    const int index = dataset_index.value_or(c_line);
    if (index == 0) {
        return QStringLiteral("Primary Line");
    }
    return dsets[1].trial ? QStringLiteral("Function Line") : QStringLiteral("Secondary Line");
}

bool MainWindow::_current_line_extension_editable() const {
    return view_mode != VIEW_MODE_BOTH && !(c_line == 1 && dsets[1].trial);
}

void MainWindow::remove_fit() {}

}  // namespace pravix
