// Switching between Line 1, Line 2 and Full Graph, and bringing the one set
// of fit controls into step with the line that becomes current.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>

#include <cmath>

#include "../forms/ui_mainwindow.h"
#include "controller/project_controller.hpp"
#include "core/text/number_text.hpp"
#include "mainwindow/mainwindow.hpp"

namespace pravix {

bool MainWindow::swap_lines(bool fit, std::optional<int> target_line, bool refit, bool restore_scalefit) {
    _disarm_box_selector();
    c_line = target_line ? (*target_line == 0 ? 0 : 1) : 1 - c_line;
    if (c_line != 0 && !_line2_has_content() && !dataflag) {
        c_line = 0;
        if (view_mode != VIEW_MODE_BOTH) {
            view_mode = VIEW_MODE_LINE1;
        }
        _sync_mode_ui();
        return false;
    }
    if (view_mode != VIEW_MODE_BOTH) {
        view_mode = c_line == 1 ? VIEW_MODE_LINE2 : VIEW_MODE_LINE1;
    }
    // Looks the dataset up at each use, so it follows c_line and no reference is held across the
    // calls below.
    const auto ds = [this]() -> FitData& { return dsets[static_cast<std::size_t>(c_line)]; };
    if (restore_scalefit && ds().fitted_flag) {
        scalefit = ds().scalefit;
    }
    if (fit && !projname.empty()) {
        needsave = true;
    }
    {
        const QSignalBlocker block(ui->limck);
        ui->limck->setChecked(ds().vlines);
    }
    ui->tabWidget->setCurrentIndex(c_line == 1 && dsets[1].fitted_flag ? 1 : 0);
    if (c_line == 0) {
        // Signals are not blocked here, so unchecking a checked button also runs trial_toggled.
        ui->trialButton->setChecked(false);
    }
    // The numbers pair with the boxes in order. Index 5, for xweightck, is the same slot of
    // errs_bounds that _sync_xerr_controls_for_current_line reads.
    set_checked_silently({ui->yweightck, ui->compck, ui->errorck, ui->predck, ui->funck, ui->xweightck},
                         {0, 1, 2, 3, 4, 5});
    ui->trialButton->setChecked(ds().trial);

    if (!ds().fitlist().empty()) {
        // A copy, as the calls below work on the window's state while the record is still needed.
        const FitRecord rec = ds().fit_record;
        _restore_fit_controls(&rec);
        _restore_custom_function(&rec);
        // Bounds and coefficients are put back after set_function, so that the line's own values
        // win over the ones that come with the function.
        const OptBounds kept = ds().bounds;
        set_function(rec.function_name);
        ds().coeffs = rec.coefficients.value_or(std::vector<Number>{});
        ds().bounds = kept;
    } else {
        _restore_fit_controls(nullptr);
        _restore_custom_function(nullptr);
        set_function("n=2 Polynomial");
    }
    // Follows _restore_fit_controls because x errors override the stored fit type and lock the
    // box.
    _sync_xerr_controls_for_current_line();
    weight_checked();

    const QString titled =
        !projname.empty() ? QString::fromStdString(projname) : QString::fromStdString(ds().filename);
    // A per-line file in the private folder is never shown as the file.
    if (projname.empty() && project != nullptr && project->is_per_line_file(titled)) {
        setWindowTitle(QStringLiteral("Pravix"));
    } else {
        setWindowTitle(QStringLiteral("Pravix    File = ") + without_extension(titled));
    }

    if (!ds().x) {
        if (_generated_line2_active() && _restore_limit_display_for_dataset(0)) {
            replot(true);
        } else {
            set_lims(true, false);
        }
    } else if (!ds().fitted_flag) {
        set_lims(true, false);
    } else {
        const FitRecord& rec = ds().fit_record;
        // A fit without saved limits gets the reset range and is run again over it, whatever refit
        // says.
        if (!rec.low_limit || !rec.high_limit) {
            set_lims(true, false);
            if (ds().fitted_flag) {
                run_fit(true);
            }
            return true;
        }
        const auto n = static_cast<std::int64_t>(ds().x->size());
        if (n <= 1) {
            set_lims(true, false);
            return true;
        }
        const auto [lo, hi] = points::clamp_range(*rec.low_limit, *rec.high_limit, n);
        lowlim_n = static_cast<int>(lo);
        highlim_n = static_cast<int>(hi);
        const Array& x = *ds().x;
        const double low_x = x[static_cast<std::size_t>(lowlim_n)];
        // highlim_n is one past the last point: limits 10 and 60 show x[10] and x[59].
        const double high_x = x[static_cast<std::size_t>(highlim_n - 1)];
        _set_limit_line_positions(c_line, low_x, high_x);
        ui->xminBox->setText(QString::fromStdString(num::scientific(low_x, 4)));
        ui->xmaxBox->setText(QString::fromStdString(num::scientific(high_x, 4)));
    }
    _sync_mode_ui();
    if (refit && ds().fitted_flag) {
        run_fit(true);
    }
    return true;
}

void MainWindow::line_selector_changed(int index) {
    const PaintHold hold(*this);
    _disarm_box_selector();
    const std::string_view mode = index == 1   ? VIEW_MODE_LINE2
                                  : index == 2 ? VIEW_MODE_BOTH
                                               : VIEW_MODE_LINE1;
    if (mode == VIEW_MODE_BOTH && _generated_line2_active()) {
        view_mode = VIEW_MODE_LINE2;
        swap_lines(false, 1);
        replot(true);
        return;
    }
    if (mode == VIEW_MODE_BOTH) {
        // Set first, because swap_lines keeps Full Graph mode but would replace either of the
        // others.
        view_mode = VIEW_MODE_BOTH;
        c_line = _line2_has_content() ? 1 : 0;
        swap_lines(false, c_line);
        replot(true);
        return;
    }
    view_mode = mode;
    if (!swap_lines(false, mode == VIEW_MODE_LINE2 ? 1 : 0)) {
        view_mode = VIEW_MODE_LINE1;
        swap_lines(false, 0);
    }
}

void MainWindow::_sync_mode_ui() {
    _sync_line_selector();
    _sync_control_availability();
    _sync_residual_view_mode();
    _sync_scalefit_button_ui();
}

void MainWindow::_sync_line_selector() {
    // The selector's index signal is wired to line_selector_changed, so setting the index
    // unblocked would start another switch from within this one.
    const QSignalBlocker block(ui->lineSelector);
    const bool function_line = _generated_line2_active();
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

void MainWindow::_sync_xerr_controls_for_current_line() {
    const FitData& ds = dsets[static_cast<std::size_t>(c_line)];
    const bool xe = ds.xerr_enabled;
    const bool xw = ds.errs_bounds[5];
    {
        const QSignalBlocker b1(ui->xerrButton);
        const QSignalBlocker b2(ui->xweightck);
        ui->xerrButton->setChecked(xe);
        ui->xweightck->setChecked(xw);
    }
    if (xe) {
        // Entry 2 is the ODR method used with x errors. The constructor disables it for the user,
        // but code can still select it.
        ui->fitType->setCurrentIndex(2);
        ui->fitType->setEnabled(false);
    } else {
        ui->fitType->setEnabled(true);
    }
}

// A null record means defaults, index 0 in both boxes.
void MainWindow::_restore_fit_controls(const FitRecord* fit_record) {
    int fit_type = 0;
    int sigma = 0;
    if (fit_record != nullptr) {
        const std::int64_t t = fit_record->fit_type;
        // Only 0 to 2 are valid entries; a stored 3 or -1 falls back to 0.
        fit_type = t >= 0 && t <= 2 ? static_cast<int>(t) : 0;
        sigma = fit_record->absolute_sigma ? 1 : 0;
    }
    ui->fitType->setCurrentIndex(fit_type);
    // A change in sigmaBox would otherwise start run_fit in the middle of the restore.
    const QSignalBlocker block(ui->sigmaBox);
    ui->sigmaBox->setCurrentIndex(sigma);
}

}  // namespace pravix
