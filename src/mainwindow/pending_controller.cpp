// Stand-ins for members of other areas that the project controller calls,
// until their code lands.

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTextEdit>

#include <algorithm>
#include <numeric>

#include "../forms/ui_mainwindow.h"
#include "core/formula/pfunctions.hpp"
#include "core/text/errors.hpp"
#include "mainwindow/mainwindow.hpp"

namespace pravix {

namespace {
// Gives the project controller what it needs to restore lines, fit controls, limits and function
// names, with some drawing members reduced to storing a flag or doing nothing. dsets[0] and
// dsets[1] are the two lines and c_line picks the current one; it is used as an index unchecked,
// so it must stay 0 or 1. A saved function name passes from _custom_function_for_ui through
// _custom_function_for_record to _is_builtin_function_label, which separates built-in labels from
// typed formulas. Several controls are set with their signals blocked, so restoring them doesn't
// look like user input.
const std::string kDefaultFormula = "a*x^2+b*x+c";

std::string trimmed(const std::string& s) {
    return QString::fromStdString(s).trimmed().toStdString();
}
}  // namespace

// ---- graph --------------------------------------------------------------------

bool MainWindow::_line2_has_content() {
    const FitData& l2 = dsets[1];
    // One kind of content is enough: data, a fit list, excluded points, the trial flag or a drawn
    // fit curve.
    return l2.x.has_value() || !l2.fitlist().empty() || exline2.has_value() || l2.trial ||
           !fitline2.x().empty();
}

bool MainWindow::_generated_line2_active() {
    return dsets[1].trial && !dsets[1].x.has_value();
}

void MainWindow::_sync_linesize_from_plot_state(const project::DisplayModel& /*display*/) {}

std::vector<std::string> MainWindow::serialise_plot_state() {
    return project::display_to_legacy_projdata(plot_state);
}

plot::LineRecord& MainWindow::_excluded_source_line(int dataset_index) {
    return dataset_index != 0 ? line2 : line1;
}

std::string MainWindow::_excluded_marker_for_dataset(int dataset_index) {
    const std::string m = plot::marker_text(_excluded_source_line(dataset_index).marker());
    // A line drawn without markers would leave its excluded points invisible, so they fall back to
    // a dot.
    return (m.empty() || m == "None" || m == "none") ? std::string(".") : m;
}

void MainWindow::_apply_excluded_line_appearance(plot::LineRecord& /*line*/, int /*dataset_index*/) {}

void MainWindow::plot_int(bool d, bool /*clear_axis*/) {
    deriv = d;
}

// ---- fit ------------------------------------------------------------------------

void MainWindow::set_function(const std::string& func) {
    // Built-in labels leave the box and customfn untouched, so the last typed formula survives
    // them.
    if (func.empty() || _is_builtin_function_label(func)) {
        return;
    }
    // Blocks the text box alone; checking customchk below still emits its signals.
    const QSignalBlocker block(ui->fnBox);
    ui->fnBox->setText(QString::fromStdString(func));
    customfn = func;
    ui->customchk->setChecked(true);
}

// ---- lines ----------------------------------------------------------------------

bool MainWindow::swap_lines(bool /*fit*/, bool /*button*/, std::optional<int> target_line, bool /*refit*/,
                            bool /*restore_scalefit*/) {
    // Without a target the two lines alternate, 0 to 1 and 1 to 0.
    c_line = target_line.value_or(c_line == 0 ? 1 : 0);
    return true;
}

void MainWindow::_set_limit_line_positions(int dataset_index, double low_x, double high_x) {
    (dataset_index == 0 ? lowline : lowline2).set_vertical(low_x);
    (dataset_index == 0 ? highline : highline2).set_vertical(high_x);
}

bool MainWindow::_restore_saved_limit_display_for_dataset(int dataset_index,
                                                          std::optional<FitRecord> fit_record) {
    // A record passed in wins over the one stored with the dataset.
    const FitRecord r = fit_record.value_or(dsets[static_cast<std::size_t>(dataset_index)].fit_record);
    // Both limits are needed. With one missing, neither member changes and false tells the caller
    // that nothing was restored.
    if (!r.low_limit || !r.high_limit) {
        return false;
    }
    lowlim_n = static_cast<int>(*r.low_limit);
    highlim_n = static_cast<int>(*r.high_limit);
    return true;
}

void MainWindow::_sync_mode_ui() {
    _sync_line_selector();
}

void MainWindow::_sync_xerr_controls_for_current_line() {
    const FitData& line = dsets[static_cast<std::size_t>(c_line)];
    const QSignalBlocker b1(ui->xerrButton);
    const QSignalBlocker b2(ui->xweightck);
    ui->xerrButton->setChecked(line.xerr_enabled);
    ui->xweightck->setChecked(line.errs_bounds[ERRS_X_WEIGHTS]);
    // X errors force the fit type to index 2 and lock the box. Turning them off unlocks it but
    // doesn't bring back the earlier choice. Signals of fitType are not blocked here.
    if (line.xerr_enabled) {
        ui->fitType->setCurrentIndex(2);
    }
    ui->fitType->setEnabled(!line.xerr_enabled);
}

void MainWindow::_restore_fit_controls(const std::optional<FitRecord>& fit_record) {
    const std::int64_t t = fit_record ? fit_record->fit_type : 0;
    // A missing record or a type outside 0 to 2, such as 5, selects index 0.
    ui->fitType->setCurrentIndex(t >= 0 && t <= 2 ? static_cast<int>(t) : 0);
    const QSignalBlocker block(ui->sigmaBox);
    ui->sigmaBox->setCurrentIndex(fit_record && fit_record->absolute_sigma ? 1 : 0);
}

bool MainWindow::_is_builtin_function_label(const std::string& function_name) {
    const std::string name = formula::normalize_builtin_function_name(trimmed(function_name));
    if (name.empty()) {
        return false;
    }
    for (const char* family : {"Gaussian", "Lorentzian", "Voigt", "Polynomial", "Resonance"}) {
        // A family name anywhere in the text is enough, so a label with additions still counts as
        // built in.
        if (name.find(family) != std::string::npos) {
            return true;
        }
    }
    try {
        // For other names the lookup decides: an empty result or an Error means the text is not
        // built in.
        return !formula::get_func(name).empty();
    } catch (const Error&) {
        return false;
    }
}

std::string MainWindow::_custom_function_for_record(const std::string& function_name,
                                                    const std::string& custom_function) {
    const std::string name = trimmed(function_name);
    const std::string custom = trimmed(custom_function);
    // The custom text wins unless it is just the default formula beside a different name. With
    // name "m*x" and the default as custom text, the result is "m*x"; with an empty name the
    // default itself is returned.
    if (!custom.empty() && !_is_builtin_function_label(custom) &&
        !(custom == kDefaultFormula && !name.empty() && name != custom)) {
        return custom;
    }
    if (!name.empty() && !_is_builtin_function_label(name)) {
        return name;
    }
    return {};
}

std::string MainWindow::_custom_function_for_ui(const std::optional<FitRecord>& fit_record) {
    if (!fit_record) {
        return kDefaultFormula;
    }
    const std::string text =
        _custom_function_for_record(fit_record->function_name, fit_record->custom_function);
    // An empty result, as for a built-in name without its own formula, shows the default.
    return text.empty() ? kDefaultFormula : text;
}

void MainWindow::reorder() {
    FitData& line = dsets[static_cast<std::size_t>(c_line)];
    // Data already in order, or without x or y, is left as it is.
    if (!line.x || !line.y || std::is_sorted(line.x->begin(), line.x->end())) {
        return;
    }
    std::vector<std::size_t> order(line.x->size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const Array& x = *line.x;
    // Sorts positions instead of values, so one order serves all the arrays. Points with equal x
    // keep their sequence: x of 3, 1, 1 gives the order 1, 2, 0.
    std::stable_sort(order.begin(), order.end(), [&x](std::size_t a, std::size_t b) { return x[a] < x[b]; });
    const auto permute = [&order](OptArray& a) {
        // An array that is absent or of another length can't be matched to the points and stays
        // unchanged.
        if (!a || a->size() != order.size()) {
            return;
        }
        Array out(a->size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            out[i] = (*a)[order[i]];
        }
        *a = std::move(out);
    };
    permute(line.x);
    permute(line.y);
    permute(line.xweights);
    permute(line.yweights);
}

void MainWindow::scale_to_fit(bool fit) {
    scalefit = fit;
}

}  // namespace pravix
