// The fit range from the limit boxes, and the coefficient dialog's driver.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <map>
#include <string>
#include <vector>

#include "../forms/ui_mainwindow.h"
#include "app/prompter.hpp"
#include "core/workflow/fit_workflow.hpp"
#include "dialogs/coefficients/lim_window.hpp"
#include "mainwindow/mainwindow.hpp"

namespace pravix {

// The boxes are read first and everything else depends on both parsing. A drag may turn the call
// into a reset, and a reset leaves before the order checks. Then lowlim_n and highlim_n are
// updated as a half-open range: 2 and 5 cover points 2, 3 and 4.
void MainWindow::set_lims(bool reset, bool check, bool mouse, std::optional<int> dataset_index) {
    const std::string low_text = ui->xminBox->text().toStdString();
    const std::string high_text = ui->xmaxBox->text().toStdString();
    const auto low = workflow::limit_value(low_text);
    const auto high = workflow::limit_value(high_text);
    if (!low || !high) {
        // The message needs both texts to be more than partial numbers; if either one is still
        // partial, the method leaves quietly and the old range stays.
        if (!workflow::is_partial_number(low_text) && !workflow::is_partial_number(high_text)) {
            timed_text(QStringLiteral("Value not recognised - check input"));
        }
        return;
    }
    const int index = dataset_index.value_or(!dsets[1].x ? 0 : c_line) == 1 ? 1 : 0;
    const OptArray& x = dsets[static_cast<std::size_t>(index)].x;
    if (mouse && x &&
        workflow::drag_resets_range(*x, *low, *high, lowlim_n, highlim_n, movinglow, movinghigh)) {
        reset = true;
    }
    if (check) {
        ui->limck->setChecked(true);
        show_limits(false);
    }
    // This has to come before the order checks, so that boxes reading 5 and 5, or 7 and 3, can
    // still be reset.
    if (reset) {
        reset_fit_range(index);
        return;
    }
    if (*low == *high) {
        timed_text(QStringLiteral("Upper and lower limits are equal - check input"));
        return;
    }
    if (*low > *high) {
        timed_text(QStringLiteral("Lower limit is greater than upper limit - check input"));
        return;
    }
    if (!x || x->empty()) {
        return;
    }
    // An end whose box still shows the program's text for its point keeps
    // its index: the rounded text would otherwise move it by one point.
    const auto own_text = [&](std::int64_t i, const std::string& text) {
        const auto v = workflow::point_at(x, i);
        return v && workflow::limit_text(*v) == text;
    };
    // While one limit line is dragged, the index of the other end is left alone, even if its box
    // text no longer matches its point.
    if (!movinghigh && !own_text(lowlim_n, low_text)) {
        lowlim_n = static_cast<int>(workflow::low_index(*x, *low));
    }
    // highlim_n is one past the last point, hence the -1 when its own text is looked up.
    if (!movinglow && !own_text(std::int64_t{highlim_n} - 1, high_text)) {
        highlim_n = static_cast<int>(workflow::high_index(*x, *high));
    }
    // The lines are put on the x values of the chosen points, not on the typed numbers. If either
    // index has no point, they stay where they are.
    const auto first = workflow::point_at(x, lowlim_n);
    const auto last = workflow::point_at(x, std::int64_t{highlim_n} - 1);
    if (first && last) {
        _set_limit_line_positions(index, *first, *last);
    }
    replot(true);
}

// The panel's state decides how the table opens: read-only bounds, trial mode, names and positive
// coefficients. Bounds and coefficients go back to the current line when the dialog is accepted.
void MainWindow::read_limits() {
    FitData& line = dsets[static_cast<std::size_t>(c_line)];
    const workflow::LimitsDialogInputs inputs = workflow::limits_dialog_inputs(
        ui->fitType->currentIndex(), ui->fnChoose->currentIndex(), ui->customchk->isChecked(),
        ui->PreChoose->currentText().toStdString(), ui->trialButton->isChecked());
    const std::map<std::string, std::string> names(inputs.parameter_display_names.begin(),
                                                   inputs.parameter_display_names.end());
    // The table has no parent window.
    LimWindow table(line.bounds, line.coeffs, letters.value_or(std::vector<std::string>{}), line.nparams,
                    inputs.bounds_read_only, inputs.trial, px, nullptr, inputs.positive_coeff_indices, names);
    if (prompter().run(table) != QDialog::Accepted) {
        return;
    }
    line.bounds = table.bounds;
    line.coeffs = table.coeffs;
}

}  // namespace pravix
