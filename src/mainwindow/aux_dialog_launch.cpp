// The launchers of the formula form, the settings window and the fit-line
// extension dialog: each builds its window from the main window's state,
// runs it through the prompter and applies what an accepted run hands back.

#include <QApplication>
#include <QSettings>
#include <QSignalBlocker>
#include <QSlider>
#include <QTextEdit>

#include <cmath>

#include "../forms/ui_mainwindow.h"
#include "app/prompter.hpp"
#include "app/settings.hpp"
#include "dialogs/extension/extension_window.hpp"
#include "dialogs/formula/formula_window.hpp"
#include "dialogs/settings/settings_window.hpp"
#include "mainwindow/mainwindow.hpp"

namespace pravix {

namespace {

// A usable extension factor; positive infinity (no extension) is usable.
double usable_factor(double value, double fallback) {
    if (std::isinf(value) && value > 0.0) {
        return value;
    }
    return MainWindow::_safe_extension_factor(value, fallback);
}

}  // namespace

void MainWindow::get_formula() {
    // The box's own cursor signal must not open the form again.
    const QSignalBlocker block(ui->fnBox);
    FormWindow form(QString::fromStdString(customfn), px);
    if (prompter().run(form) == QDialog::Accepted) {
        customfn = form.formula.toStdString();
        ui->fnBox->setPlainText(form.formula);
    }
}

void MainWindow::set_fonts() {
    SettingWindow window(slider->value(), fontratios, resfont, custfont, resid_marker_size, px, dpiscale);
    if (prompter().run(window) != QDialog::Accepted) {
        return;
    }
    if (window.okay) {
        fontratios = window.fontratios;
        resfont = static_cast<int>(window.resfont);
        custfont = static_cast<int>(window.custfont);
        resid_marker_size = static_cast<int>(window.residmarkersize);
        slider->setValue(window.basefont);
        slider_changed();
        if (window.dpiscale != dpiscale) {
            dpiscale = window.dpiscale;
            px = static_cast<int>(dpix * dpiscale);
            update_main(false);
        }
        QFont pane(QStringLiteral("Tahoma"));
        pane.setPixelSize(std::max(1, static_cast<int>(dpix * resfont / 100.0)));
        ui->textEdit->setFont(pane);
        ui->textEdit_2->setFont(pane);
        ui->textEdit_3->setFont(pane);
        pane.setPixelSize(std::max(1, static_cast<int>(dpix * custfont / 100.0)));
        ui->fnBox->setFont(pane);
        for (QWidget* w : {static_cast<QWidget*>(ui->textEdit), static_cast<QWidget*>(ui->textEdit_2),
                           static_cast<QWidget*>(ui->textEdit_3), static_cast<QWidget*>(ui->fnBox)}) {
            w->repaint();
        }
        residline.set_markersize(resid_marker_size);
        if (dsets[static_cast<std::size_t>(c_line)].fitted_flag) {
            remove_fit();
            replot(true);
            run_fit(false);
        } else {
            replot(true);
        }
        return;
    }
    if (window.reset) {
        settings::open_settings()->clear();
        // The new instance starts once this window has closed; the close
        // writes no settings back.
        resetting_defaults = true;
        relaunch_on_close = true;
        if (close()) {
            if (QCoreApplication* app = QCoreApplication::instance()) {
                app->quit();
            }
        } else {
            resetting_defaults = false;  // this instance stays
        }
    }
}

void MainWindow::edit_current_line_extension() {
    if (!_current_line_extension_editable()) {
        return;
    }
    FitData& line = dsets[static_cast<std::size_t>(c_line)];
    const double left_now = usable_factor(line.left_margin, lmargin);
    const double right_now = usable_factor(line.right_margin, rmargin);
    ExtensionWindow window(_line_extension_name(), left_now, right_now, px, this);
    if (prompter().run(window) != QDialog::Accepted || !window.okay) {
        return;
    }
    const double left = usable_factor(window.left_margin, lmargin);
    const double right = usable_factor(window.right_margin, rmargin);
    const bool changed = left != left_now || right != right_now;
    line.left_margin = left;
    line.right_margin = right;
    if (!changed) {
        return;
    }
    if (!projname.empty()) {
        needsave = true;
    }
    if (scalefit && line.fitted_flag) {
        run_fit(false);
    } else {
        replot(true);
    }
}

}  // namespace pravix
