// Lines, views and data points. The handlers are wired; most bodies stand
// in until the line and view code lands.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>
#include <QToolButton>

#include "../forms/ui_mainwindow.h"
#include "app/settings.hpp"
#include "mainwindow/mainwindow.hpp"

namespace pravix {

double MainWindow::_safe_extension_factor(const QVariant& value, double fallback) {
    const auto v = settings::to_float(value);
    return v && *v > 0.0 ? *v : fallback;
}

void MainWindow::_toggle_scalefit() {
    not_built_yet("Fit-line extension");
}

void MainWindow::_sync_scalefit_button_ui() {
    scalefitbtn->setText(QStringLiteral("Extend Fit"));
}

void MainWindow::_sync_line_selector() {
    const QSignalBlocker block(ui->lineSelector);
    const bool function_line = dsets[1].trial;
    ui->lineSelector->setItemText(0, QStringLiteral("Primary Line"));
    ui->lineSelector->setItemText(
        1, function_line ? QStringLiteral("Function Line") : QStringLiteral("Secondary Line"));
    ui->lineSelector->setItemText(2, QStringLiteral("Full Graph"));
    if (auto* model = qobject_cast<QStandardItemModel*>(ui->lineSelector->model())) {
        if (QStandardItem* item = model->item(2)) {
            item->setEnabled(!function_line);
        }
    }
    const int index = view_mode == VIEW_MODE_LINE2 ? 1 : view_mode == VIEW_MODE_BOTH ? 2 : 0;
    ui->lineSelector->setCurrentIndex(index);
}

void MainWindow::_clear_residual_view() {}

void MainWindow::line_selector_changed(int /*index*/) {}

void MainWindow::checkbox_changed() {
    if (checkflag) {
        return;
    }
    auto& bounds = dsets[static_cast<std::size_t>(c_line)].errs_bounds;
    const QCheckBox* boxes[] = {ui->yweightck, ui->compck, ui->errorck, ui->predck, ui->funck, ui->xweightck};
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        bounds[i] = boxes[i]->isChecked();
    }
}

void MainWindow::clear_line2(bool /*wtck*/) {
    not_built_yet("Clear Line 2");
}

void MainWindow::_show_context_menu(const QPoint& /*pos*/) {}

void MainWindow::trigger_box(bool /*ex*/) {}

void MainWindow::line_select(const plot::CanvasEvent& /*press*/, const plot::CanvasEvent& /*release*/) {}

void MainWindow::_update_graph_toolbar_buttons() {
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(px);
    legendck->setFont(f);
    legendck->setFixedSize(5 * px, 2 * px);
    scalefitbtn->setFont(f);
    scalefitbtn->setFixedSize(8 * px, 2 * px);
    scalefitmenu->setFont(f);
    editExtensionAction->setFont(f);
    QFont gear = f;
#ifdef Q_OS_WIN
    gear.setPixelSize(std::max(1, static_cast<int>(1.25 * px)));
#else
    gear.setPixelSize(std::max(1, static_cast<int>(1.8 * px)));
#endif
    graphsettingsbtn->setFont(gear);
    graphsettingsbtn->setFixedSize(3 * px, 2 * px);
}

}  // namespace pravix
