// The launchers of the formula form, the settings window and the fit-line
// extension dialog: each builds its window from the main window's state,
// runs it through the prompter and applies what an accepted run hands back.

#include <QSignalBlocker>
#include <QSlider>
#include <QTextEdit>

#include <cmath>

#include "../forms/ui_mainwindow.h"
#include "app/prompter.hpp"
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
    SettingsChoice choice;
    choice.okay = window.okay;
    choice.reset = window.reset;
    choice.basefont = window.basefont;
    choice.fontratios = window.fontratios;
    choice.resfont = static_cast<int>(window.resfont);
    choice.custfont = static_cast<int>(window.custfont);
    choice.residmarkersize = static_cast<int>(window.residmarkersize);
    choice.dpiscale = window.dpiscale;
    _apply_settings_choice(choice);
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
