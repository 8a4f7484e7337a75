// Graph interaction. The handlers are wired; most bodies stand in until the
// interaction code lands.

#include <QKeyEvent>
#include <QPushButton>
#include <QSlider>
#include <QTextEdit>

#include "../forms/ui_mainwindow.h"
#include "dialogs/qvhistwin.hpp"
#include "mainwindow/mainwindow.hpp"

namespace pravix {

void MainWindow::print_file() {
    not_built_yet("Printing and export");
}

void MainWindow::graph_layout(const QString& /*select*/) {
    not_built_yet("The label editor");
}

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

void MainWindow::get_formula() {
    not_built_yet("The custom formula form");
}

void MainWindow::enable_xerr(bool /*reset*/, bool /*messg*/, bool /*wtck*/) {}

void MainWindow::set_xerror(bool /*fit*/, bool /*clear*/) {}

void MainWindow::set_custom() {}

void MainWindow::set_fonts() {
    not_built_yet("The settings window");
}

void MainWindow::get_gauss() {}

void MainWindow::mouse_move(const plot::CanvasEvent& /*event*/) {}

void MainWindow::slider_changed() {
    replot(true);
}

void MainWindow::slider2_changed(bool /*first*/) {
    linesize = slider2->value() - 1;
    replot(false);
}

void MainWindow::zoom_toggle() {
    switch (toolbar->mode()) {
        case plot::NavMode::zoom:
            ui->textEdit_2->setText(QStringLiteral("Context menu deactivated while Zoom is selected"));
            break;
        case plot::NavMode::pan:
            ui->textEdit_2->setText(QStringLiteral("Context menu deactivated while Pan is selected"));
            break;
        case plot::NavMode::none:
            ui->textEdit_2->clear();
            break;
    }
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    QMainWindow::keyPressEvent(event);
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
    QMainWindow::contextMenuEvent(event);
}

void MainWindow::on_pick(const plot::PickEvent& /*event*/) {}

void MainWindow::on_press(const plot::CanvasEvent& /*event*/) {}

void MainWindow::on_release(const plot::CanvasEvent& /*event*/) {}

void MainWindow::show_limits(bool /*plot*/, bool /*opening*/) {}

}  // namespace pravix
