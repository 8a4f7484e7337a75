// Shows or hides the histogram window of the residuals.

#include <QPushButton>
#include <QTextEdit>

#include "../forms/ui_mainwindow.h"
#include "dialogs/hist_window.hpp"
#include "mainwindow/mainwindow.hpp"

namespace pravix {

void MainWindow::hist_plot() {
    if (hist_form == nullptr) {
        return;  // not made yet: the constructor's last step makes it
    }
    // No markers on the residual line: no residuals are drawn.
    if (residline.resolved_marker() == plot::MarkerShape::none) {
        ui->histButton->setChecked(false);
        hist_form->hide();
        return;
    }
    const QRect geometry = hist_form->geometry();
    if (ui->histButton->isChecked()) {
        hist_form->plot_hist(residline.y(), px);
        hist_form->show();
        hist_form->setGeometry(geometry);
    } else {
        hist_form->hide();
    }
}

}  // namespace pravix
