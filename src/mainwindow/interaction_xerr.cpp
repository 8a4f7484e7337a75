// The x-error controls of the fit panel: the "Enable X Errors" button and
// the "Apply Weights (X)" box of the current line.

#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>

#include "../forms/ui_mainwindow.h"
#include "app/prompter.hpp"
#include "mainwindow/mainwindow.hpp"

namespace pravix {

namespace {

// Keeps the x-error button, the x-weight box, the fit type and the stored x sigmas of the current
// line in step, and refits when a change affects the result. Switching x errors off discards the
// sigmas of all three point sets, so a warning can come first and may put the button back.
// Applying weights needs sigmas to exist; without them the data editor is opened, and the box
// stays checked only if it supplied some.
bool has_any_sigma_x(const FitData& ds) {
    return ds.xweights || ds.exxweights || ds.delxweights;
}

bool holds_points(const OptArray& a) {
    return a && !a->empty();
}

// Sets the button without its signals, so a correction made by a handler does not start that
// handler again.
void check_silently(QAbstractButton* button, bool checked) {
    const QSignalBlocker block(button);
    button->setChecked(checked);
}

}  // namespace

void MainWindow::enable_xerr(bool reset, bool messg, bool wtck) {
    FitData& ds = dsets[static_cast<std::size_t>(c_line)];
    // The question is asked only when the line had x errors on, the button is now off and there
    // are sigmas to lose. Cancel, or a save that is missing or fails, leaves the line's data
    // untouched.
    if (ds.xerr_enabled && !ui->xerrButton->isChecked() && has_any_sigma_x(ds) && messg) {
        QMessageBox box(this);
        box.setWindowTitle(QStringLiteral("Pravix"));
        box.setText(QStringLiteral("X-Weights will be lost\n\nSave Project?"));
        box.setStandardButtons(QMessageBox::Save | QMessageBox::Cancel | QMessageBox::Discard);
        box.setIcon(QMessageBox::Warning);
        QFont f;
        f.setPixelSize(std::max(1, px));
        box.setFont(f);
        QAbstractButton* answer = prompter().ask(box);
        bool go_on = answer == box.button(QMessageBox::Discard);
        if (answer == box.button(QMessageBox::Save)) {
            // The values go only once they are safe in a file.
            go_on = save_project_as_hook && save_project_as_hook();
        }
        if (!go_on) {
            check_silently(ui->xerrButton, true);
            return;
        }
    }
    ds.xerr_enabled = ui->xerrButton->isChecked();
    if (ui->xerrButton->isChecked()) {
        // With x errors on, the fit type is held at index 2 and locked; switching off returns it
        // to index 0.
        ui->fitType->setCurrentIndex(2);
        ui->fitType->setEnabled(false);
    } else {
        ui->fitType->setCurrentIndex(0);
        ui->fitType->setEnabled(true);
        ds.xweights.reset();
        ds.exxweights.reset();
        ds.delxweights.reset();
        ds.is_xwted = false;
        // Slot 5 mirrors the x-weight box, so it is cleared along with the sigmas it refers to.
        ds.errs_bounds[5] = false;
        ui->xweightck->setChecked(false);
    }
    if (wtck) {
        weight_checked();
    }
    // A line without x or y points is not fitted, and a caller that passes reset takes over the
    // refit itself.
    if (!reset && holds_points(ds.x) && holds_points(ds.y)) {
        run_fit(false);
    }
}

void MainWindow::set_xerror(bool fit) {
    const bool apply = ui->xweightck->isChecked();
    dsets[static_cast<std::size_t>(c_line)].errs_bounds[5] = apply;
    if (!dsets[static_cast<std::size_t>(c_line)].xweights) {
        FitData& ds = dsets[static_cast<std::size_t>(c_line)];
        ds.errs_bounds[5] = false;
        ds.is_xwted = false;
        if (ui->xweightck->isChecked()) {
            edit_data(false);
            // The editor may have reloaded the line.
            if (dsets[static_cast<std::size_t>(c_line)].xweights) {
                return;
            }
            check_silently(ui->xweightck, false);
        }
        weight_checked();
        return;
    }
    dsets[static_cast<std::size_t>(c_line)].is_xwted = true;
    if (apply) {
        ui->fitType->setCurrentIndex(2);
        ui->fitType->setEnabled(false);
    } else {
        // Unchecking the weights unlocks the fit type only if the x-error button is off too, since
        // either one alone demands index 2.
        ui->fitType->setEnabled(!ui->xerrButton->isChecked());
        if (ui->xerrButton->isChecked()) {
            ui->fitType->setCurrentIndex(2);
        }
    }
    weight_checked();
    if (fit) {
        run_fit(false);
    }
}

}  // namespace pravix
