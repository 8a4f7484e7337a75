// Fit workflow. The handlers are wired; their bodies stand in until the
// fit workflow lands.

#include <QPushButton>

#include "../forms/ui_mainwindow.h"
#include "core/formula/pfunctions.hpp"
#include "mainwindow/mainwindow.hpp"

namespace pravix {

// Two methods here do work of their own: weight_checked words the buttons from the state of
// trialButton, and from_fdef turns a definition string into the callables, start values and
// parameter letters a fit needs. The others pass a label to not_built_yet or return at once, and
// get_params answers true without touching any state.
void MainWindow::new_form() {
    not_built_yet("New");
}

void MainWindow::reset_form(int /*opening*/) {
    not_built_yet("Clear Form");
}

void MainWindow::choose_fn(bool /*param*/) {}

bool MainWindow::get_params(bool /*gauss*/, bool /*openpks*/, std::optional<QString> /*previous*/) {
    return true;
}

void MainWindow::trial_toggled(bool /*checked*/) {}

void MainWindow::weight_checked() {
    const bool trial = ui->trialButton->isChecked();
    ui->fitButton->setText(trial ? QStringLiteral("Plot") : QStringLiteral("Run Fit"));
    ui->fitOptions->setText(trial ? QStringLiteral("Function Coefficients")
                                  : QStringLiteral("Fitting Coefficients"));
}

void MainWindow::run_fit(bool /*opening*/, bool /*spline_dialog*/) {
    not_built_yet("Fitting");
}

void MainWindow::set_lims(bool /*reset*/, bool /*check*/, bool /*mouse*/,
                          std::optional<int> /*dataset_index*/) {}

void MainWindow::read_limits() {
    not_built_yet("The coefficient dialog");
}

FunctionDefinition MainWindow::from_fdef(const std::string& definition) {
    FunctionDefinition out;
    const auto def = formula::parse_definition(definition);
    // A definition that does not parse gives back a default FunctionDefinition and no error.
    if (!def) {
        return out;
    }
    out.fn = formula::eval_lambda_src(def->source).function();
    // The second form takes the parameters as one argument P ahead of x, so the expression's own
    // parameter names must be rewritten in terms of P before it is evaluated.
    const std::string odr =
        "lambda P, x :" + formula::_substitute_params_to_beta(def->expression, def->params, "P");
    out.odrfn = formula::eval_lambda_src(odr).odr_function();
    out.coeffs = def->start_values;
    out.letters = def->params;
    out.info = def->info;
    return out;
}

}  // namespace pravix
