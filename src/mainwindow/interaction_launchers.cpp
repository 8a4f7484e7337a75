// The "Apply Custom Function" box and the print window's closing geometry.

#include <QCheckBox>

#include "../forms/ui_mainwindow.h"
#include "mainwindow/mainwindow.hpp"

namespace pravix {

void MainWindow::onPrintClosed(const QRect& geometry) {
    printgeo = geometry;
}

void MainWindow::set_custom() {
    if (!get_params(ui->customchk->isChecked())) {
        timed_text(QStringLiteral("Error in Function"));
        // Unchecking runs this handler again, which sets up the preset.
        ui->customchk->setChecked(false);
    }
}

}  // namespace pravix
