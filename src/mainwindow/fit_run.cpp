// The fit run: from the fit panel and the current line to one run of the
// fit engine, and the outcome back onto both graphs.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include "../forms/ui_mainwindow.h"
#include "core/fit/fit.hpp"
#include "core/text/number_text.hpp"
#include "core/workflow/fit_workflow.hpp"
#include "mainwindow/fit_reuse.hpp"
#include "mainwindow/mainwindow.hpp"
#include "mainwindow/spline_launch.hpp"

namespace pravix {

namespace {

const QString kPeakReport = QStringLiteral("You have selected:");
const QString kLimitsInvalid = QStringLiteral("Limits not valid - you may need to reset");

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// The ends of the fit range into the boxes from `x`, as far as its x values
// are finite; a range outside the line is reported and reset to the whole
// of line `line`.
void write_range_boxes(MainWindow& w, const OptArray& x, int line) {
    const std::int64_t first = w.lowlim_n;
    const std::int64_t last = std::int64_t{w.highlim_n} - 1;
    // A range without a finite x shows its own ends.
    const auto ends = workflow::finite_ends(x, first, last + 1);
    const auto low = workflow::point_at(x, first);
    if (low) {
        w.ui->xminBox->setText(qs(workflow::limit_text(ends ? *workflow::point_at(x, ends->first) : *low)));
    }
    const auto high = workflow::point_at(x, last);
    if (low && high) {
        w.ui->xmaxBox->setText(qs(workflow::limit_text(ends ? *workflow::point_at(x, ends->second) : *high)));
    } else {
        w.timed_text(kLimitsInvalid);
        w.reset_fit_range(line);
    }
}

// The band and comparison lines of Line 1's last fit are dropped.
void drop_overlays(MainWindow& w) {
    for (auto* line : {&w.compline, &w.pbandl, &w.pbandu, &w.fbandl, &w.fbandu}) {
        line->reset();
    }
}

}  // namespace

void set_residual_axes(MainWindow& w, bool fitted) {
    w.canvas2->clear_axes();
    if (fitted) {
        w.canvas2->add_line(w.residline);
    }
    w.canvas2->set_ylabel("Residuals", 10.0);
    w.canvas2->autoscale();
}

void MainWindow::run_fit(bool opening, bool spline_dialog) {
    if (nofit) {
        return;
    }
    reset_gauss(false);
    showcross = 0;
    if (!ui->textEdit_2->toPlainText().contains(kPeakReport)) {
        ui->textEdit_2->clear();
    }
    if (residline.resolved_marker() == plot::MarkerShape::none) {
        residline.set_marker(std::string("."));
    }
    residline.set_markersize(resid_marker_size);
    canvas2->clear_axes();
    canvas2->add_line(residline);
    canvas2->set_ylabel("Residuals", 10.0);

    if (ui->fnChoose->currentIndex() == 6 && !ui->customchk->isChecked()) {
        fit_spline(opening, spline_dialog && !opening);
    } else {
        fit_parameter(opening);
    }
    hist_plot();
    if (!opening) {
        dsets[static_cast<std::size_t>(c_line)].scalefit = scalefit;
    }
}

void MainWindow::reset_fit_range(int dataset_index) {
    const FitData& line = dsets[static_cast<std::size_t>(dataset_index)];
    if (!line.x || line.x->empty()) {
        lowlim_n = 0;
        highlim_n = 0;
        return;
    }
    // The points whose x is finite, which lie together: -inf sorts first,
    // inf and not-a-number last.
    const auto n = static_cast<std::int64_t>(line.x->size());
    const auto [first, last] =
        workflow::finite_ends(line.x, 0, n).value_or(std::pair{std::int64_t{0}, n - 1});
    const double low_x = (*line.x)[static_cast<std::size_t>(first)];
    const double high_x = (*line.x)[static_cast<std::size_t>(last)];
    const std::string low = workflow::limit_text(low_x);
    const std::string high = workflow::limit_text(high_x);
    ui->xminBox->setText(qs(low));
    ui->xmaxBox->setText(qs(high));
    repaint_widget(ui->xminBox);
    repaint_widget(ui->xmaxBox);
    lowlim_n = static_cast<int>(first);
    highlim_n = static_cast<int>(last + 1);
    // The lines stand at the ends as the boxes show them.
    _set_limit_line_positions(dataset_index, workflow::limit_value(low).value_or(low_x),
                              workflow::limit_value(high).value_or(high_x));
    replot(true);
}

void MainWindow::fit_parameter(bool opening) {
    FitData* cur = &dsets[static_cast<std::size_t>(c_line)];
    const bool trial = ui->trialButton->isChecked();

    // Start values of periodic models from the spectrum, once per choice.
    if (info == "fft" && !trial && cur->x) {
        if (cur->coeffs.size() < 3) {
            get_params(false);
            cur = &dsets[static_cast<std::size_t>(c_line)];
        }
        if (const auto estimate = fft_estimate()) {
            std::vector<Number> coeffs = cur->coeffs;
            if (workflow::apply_fft_estimate(coeffs, letters.value_or(std::vector<std::string>{}),
                                             *estimate)) {
                cur->coeffs = std::move(coeffs);
            }
        }
        info.clear();
    }
    // Without a model function, the parameters of the chosen one.
    if (!fn) {
        get_params(false);
        cur = &dsets[static_cast<std::size_t>(c_line)];
    }

    // The range boxes from the line that is fitted.
    const int range_line = (c_line == 1 && !dsets[1].x) || trial ? 0 : c_line;
    write_range_boxes(*this, dsets[static_cast<std::size_t>(range_line)].x, range_line);

    // The function name; the peak family's prompt runs nothing.
    std::string name;
    if (!ui->customchk->isChecked()) {
        const QString preset = ui->PreChoose->currentText();
        if (preset.contains(QStringLiteral("Select"))) {
            return;
        }
        name = preset.toStdString();
    } else {
        name = customfn;
    }

    // The trial mark; a fit of Line 1 drops the drawn overlays.
    cur->trial = trial;
    if (c_line == 0) {
        drop_overlays(*this);
    }

    // The panel and the model, into one request.
    workflow::FitPanelState panel;
    panel.fit_type = ui->fitType->currentIndex();
    panel.trial_mode = trial;
    panel.sigma_mode_index = ui->sigmaBox->currentIndex();
    panel.y_weighted = ui->yweightck->isChecked();
    panel.x_weighted = ui->xweightck->isChecked();
    panel.compare_enabled = ui->compck->isChecked();
    panel.custom_function_enabled = ui->customchk->isChecked();
    panel.prediction_text = ui->predBox->currentText().toStdString();
    panel.show_prediction_bounds = ui->predck->isChecked();
    panel.show_functional_bounds = ui->funck->isChecked();
    panel.scalefit = scalefit;
    workflow::ModelChoice model{name, fn, odrfn, letters.value_or(std::vector<std::string>{}), info};
    // The request holds the graph's shared copies of the lines' arrays.
    _share_line_points(0);
    _share_line_points(1);
    std::array<workflow::SharedLinePoints, 2> shared;
    for (std::size_t n = 0; n < 2; ++n) {
        const GraphArrays& a = graph_arrays[n];
        shared[n] = {a.x, a.y, a.yweights, a.xweights};
    }
    const FitRequest request =
        workflow::build_fit_request(dsets, shared, c_line, model, panel, lowlim_n, highlim_n);

    // Run the fit, or reuse the last outcome for unchanged inputs.
    fit::FitOptions options;
    options.line_width = lwidth2[static_cast<std::size_t>(std::clamp(linesize, 0, 13))];
    options.unwtd_label = unwtdLabel;
    options.custom_function = customfn;
    if (trial) {
        options.plain_function = plainfn;
    }
    // A run of unchanged inputs (a view switch, the read-back after a save)
    // takes the line's last outcome.
    const std::string model_source =
        ui->customchk->isChecked()
            ? "custom\x1f" + customfn
            : "preset\x1f" + name + "\x1f" + num::repr(lgratio) + "\x1f" + num::repr(std::int64_t{peakn});
    const std::size_t at = request.line_index == 1 ? 1 : 0;
    std::optional<FitRunInputs> inputs =
        fit_run_inputs(request, options, {&dsets[0], &dsets[1]}, model_source);
    std::shared_ptr<const FitRunOutcome>& last = last_fit_runs[at];
    if (last && inputs && last->inputs == inputs) {
        dsets[at].fitted_flag = last->fitted_flag;
        dsets[at].fit_record = last->fit_record;
    } else {
        last.reset();
        fit::Fit run(request, dsets, std::move(options));
        last = std::make_shared<const FitRunOutcome>(
            keep_outcome(std::move(inputs), std::move(run.result), dsets[at]));
    }
    _apply_fit_outcome(*last, c_line);

    // The function label, the integral line, the unsaved mark, the plot state.
    _sync_generated_function_line_label();
    if (intline) {
        plot_int(deriv);
    }
    const bool fitted = dsets[static_cast<std::size_t>(c_line)].fitted_flag;
    if (fitted && !opening) {
        needsave = true;
    }
    if (!opening) {
        sync_plot_state_from_artists();
    }
    // The residuals set up first, so the redraw draws each graph once.
    set_residual_axes(*this, fitted);
    replot(true);
    if (!plotoff) {
        QCoreApplication::processEvents();
    }
}

void MainWindow::redraw_residuals(bool fitted) {
    set_residual_axes(*this, fitted);
    if (!plotoff) {
        canvas2->draw();
        QCoreApplication::processEvents();
    }
}

void MainWindow::fit_spline(bool opening, bool show_dialog) {
    // The spline has no fall-back to Line 1.
    write_range_boxes(*this, dsets[static_cast<std::size_t>(c_line)].x, c_line);
    if (c_line == 0) {
        drop_overlays(*this);
        intline.reset();
    }
    ui->actionSave_Integral_Data->setVisible(false);
    ui->actionSave_Derivative_Data->setVisible(false);
    launch_spline_window(*this, opening, show_dialog);
    if (!opening) {
        sync_plot_state_from_artists();
        needsave = true;
    }
}

void MainWindow::_sync_generated_function_line_label() {
    if (!_generated_line2_active() || !dsets[1].fitted_flag) {
        return;
    }
    const std::string stored = plot_state.fit_line2.label;
    const std::string current = fitline2.label();
    std::string label;
    if (_is_default_function_line_label(stored)) {
        label = _is_default_function_line_label(current) ? std::string("$Function$") : current;
    } else {
        label = stored;
    }
    fitline2.set_label(label);
    plot_state.fit_line2.label = label;
}

std::optional<std::array<double, 3>> MainWindow::fft_estimate() {
    const FitData& cur = dsets[static_cast<std::size_t>(c_line)];
    if (!cur.x || !cur.y) {
        return std::nullopt;
    }
    return workflow::fft_estimate(*cur.x, *cur.y);
}

}  // namespace pravix
