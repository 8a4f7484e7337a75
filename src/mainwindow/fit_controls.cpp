// The weighting and option boxes kept in line with the current line, and
// Function Mode switched on and off.

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTextEdit>

#include "../forms/ui_mainwindow.h"
#include "core/text/errors.hpp"
#include "mainwindow/mainwindow.hpp"
#include "mainwindow/scope_guards.hpp"

namespace pravix {

// Sets the weighting boxes, the sigma box and the button texts from the state of the current line,
// and moves the window in and out of Function Mode. trial_toggled settles the line, the view mode
// and the trial flag first and then calls weight_checked, which works out the controls from them.
// weight_silently applies the result with signals blocked: a missing check value leaves a box's
// tick alone, while the enable value is applied regardless. Lists of unequal length throw before
// any box is changed.
void MainWindow::weight_silently(const std::vector<QAbstractButton*>& boxes,
                                 const std::vector<std::optional<bool>>& check,
                                 const std::vector<bool>& enable) {
    if (boxes.size() != check.size() || boxes.size() != enable.size()) {
        throw ValueError("boxes and values must be same length");
    }
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    blockers.reserve(boxes.size());
    // The whole set is blocked before the first box changes, so no handler runs on a half-updated
    // group.
    for (QAbstractButton* box : boxes) {
        blockers.push_back(std::make_unique<QSignalBlocker>(box));
    }
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (check[i]) {
            boxes[i]->setChecked(*check[i]);
        }
        boxes[i]->setEnabled(enable[i]);
    }
}

// Picks one of two layouts. The blank one, for Function Mode or a built-in spline, turns the
// weighting boxes off; the other follows the weighting flags and number of the current line.
// Calling it again with the same state gives the same controls.
void MainWindow::weight_checked() {
    repaint_window();
    {
        const UpdatesOff off(this);
        // Function Mode needs data on Line 1 and no points on Line 2.
        if (dsets[1].x.has_value() || !dataflag) {
            // Unchecked before trial is read below, so a Function Mode that is no longer possible
            // is treated as off in this same pass.
            ui->trialButton->setChecked(false);
            ui->trialButton->setEnabled(false);
        } else {
            ui->trialButton->setEnabled(true);
        }
        const bool trial = ui->trialButton->isChecked();
        // Index 6 is the spline family. A checked customchk overrides it, because the model then
        // comes from the formula.
        const bool blank = trial || (ui->fnChoose->currentIndex() == 6 && !ui->customchk->isChecked());
        if (auto* model = qobject_cast<QStandardItemModel*>(ui->fnChoose->model())) {
            // The spline entry cannot be chosen while Function Mode is on; trial_toggled moves the
            // chooser off it as well.
            if (QStandardItem* spline = model->item(6)) {
                spline->setEnabled(!trial);
            }
        }
        const std::vector<QAbstractButton*> six{ui->yweightck, ui->compck, ui->errorck,
                                                ui->predck,    ui->funck,  ui->xweightck};
        if (blank) {
            weight_silently(six, std::vector<std::optional<bool>>(6, false), std::vector<bool>(6, false));
            ui->sigmaBox->setEnabled(false);
            // The boxes were cleared with their signals blocked, so their change handler is called
            // by hand.
            checkbox_changed();
            if (trial) {
                ui->fitButton->setText(QStringLiteral("Plot"));
                ui->fitType->setEnabled(false);
                ui->fitOptions->setText(QStringLiteral("Function Coefficients"));
            }
            _sync_mode_ui();
        } else {
            const QSignalBlocker sigma(ui->sigmaBox);
            const FitData& cur = dsets[static_cast<std::size_t>(c_line)];
            const bool xerr = ui->xerrButton->isChecked();
            const bool line1 = c_line == 0;
            const std::optional<bool> kept;
            const std::optional<bool> off = false;
            weight_silently({ui->predck, ui->funck, ui->xweightck},
                            {line1 ? kept : off, line1 ? kept : off, xerr ? kept : off},
                            {line1, line1, xerr});
            if (cur.is_ywted) {
                weight_silently({ui->yweightck, ui->compck, ui->errorck}, {kept, line1 ? kept : off, kept},
                                {true, line1, true});
            } else if (cur.is_xwted) {
                // With weights in x alone there is no y weighting to choose, so sigmaBox returns
                // to its first entry and yweightck is cleared, while errorck stays available.
                ui->sigmaBox->setCurrentIndex(0);
                weight_silently({ui->yweightck, ui->compck, ui->errorck}, {off, line1 ? kept : off, kept},
                                {false, line1, true});
            } else {
                weight_silently({ui->yweightck, ui->compck, ui->errorck}, {off, off, off},
                                {false, false, false});
            }
            if (xerr) {
                ui->sigmaBox->setCurrentIndex(0);
                ui->sigmaBox->setEnabled(false);
            } else if (cur.is_ywted) {
                ui->sigmaBox->setEnabled(true);
            } else {
                ui->sigmaBox->setCurrentIndex(0);
                ui->sigmaBox->setEnabled(false);
            }
            if (!xerr) {
                ui->fitType->setEnabled(true);
            }
            // This comes after the branches above and can overrule them: y-weighted data gets
            // sigmaBox back even with xerrButton on, unless fitType is at index 2.
            if (cur.is_ywted && ui->fitType->currentIndex() != 2) {
                ui->sigmaBox->setEnabled(true);
            }
        }
        if (!blank) {
            ui->fitButton->setText(QStringLiteral("Run Fit"));
            ui->fitOptions->setText(QStringLiteral("Fitting Coefficients"));
            _sync_mode_ui();
        }
    }
    // Stands outside the block so that the updates held by the guard are on again.
    repaint_window();
}

void MainWindow::trial_toggled(bool checked) {
    if (checked) {
        // The button may have been switched off again by the time this runs; its present state
        // wins over the argument.
        if (!ui->trialButton->isChecked()) {
            return;
        }
        const bool was_line2 = c_line == 1;
        view_mode = VIEW_MODE_LINE2;
        dsets[1].trial = true;
        if (!was_line2) {
            swap_lines(false, 1);
        }
        if (ui->fnChoose->currentIndex() == 6) {
            ui->fnChoose->setCurrentIndex(0);
        }
        weight_checked();
        _sync_mode_ui();
        if (was_line2) {
            replot(true);
        }
        return;
    }
    if (c_line == 1 && dsets[1].trial) {
        FitData& line2 = dsets[1];
        // The curve and its report belong to Function Mode, so both go when the mode ends; an
        // unfitted line has nothing to clear.
        if (line2.fitted_flag) {
            line2.fitted_flag = false;
            ui->textEdit_3->clear();
            fitline2.set_data(Array{}, Array{});
        }
        fitline2.set_label("$Fit2$");
        // Into the record too: the next redraw applies the record's label.
        sync_plot_state_from_artists();
        line2.trial = false;
        if (!line2.x) {
            choose_fn(true);
            view_mode = VIEW_MODE_LINE1;
            swap_lines(false, 0);
        } else {
            weight_checked();
        }
    } else {
        weight_checked();
    }
    _sync_mode_ui();
}

}  // namespace pravix
