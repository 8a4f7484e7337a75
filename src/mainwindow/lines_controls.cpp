// Which controls can be used in the current view, the residual panel in
// Full Graph, the six option boxes, and which custom formula a line's fit
// record stands for.

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include "../forms/ui_mainwindow.h"
#include "mainwindow/mainwindow.hpp"
#include "project/stored_rules.hpp"

namespace pravix {

namespace {

// Derives the state of the controls from the view mode, the current line and its data, and settles
// which formula a fit record stands for. Full Graph locks the fit panel and hides the residuals,
// remembering the button's earlier state for the way back. The option boxes and the flags of the
// current line are copied in both directions, with signals blocked when the boxes are written. The
// formula rules feed the formula box, and this default text is used there when a record names no
// custom formula.
const std::string kDefaultFormula = "a*x^2+b*x+c";

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n\f\v");
    if (b == std::string::npos) {
        return {};
    }
    const auto e = s.find_last_not_of(" \t\r\n\f\v");
    return s.substr(b, e - b + 1);
}

}  // namespace

// ---- availability -----------------------------------------------------------

void MainWindow::_sync_control_availability() {
    const bool locked = view_mode == VIEW_MODE_BOTH;
    // Whether the current line may take new data from a file or a form.
    bool can_replace = false;
    if (!locked) {
        can_replace =
            c_line == 0 || (!projname.empty() && dsets[1].x.has_value() && !_generated_line2_active());
    }
    ui->actionBlank_Data_Form->setEnabled(can_replace);
    ui->actionOpen->setEnabled(!locked);
    ui->actionImport_Data->setEnabled(can_replace);
    ui->actionEdit_Data->setEnabled(!locked);
    ui->actionClear_Line_2->setEnabled(!locked && _line2_has_content());
    for (QAction* a : {ui->actionSave_Fit_Data, ui->actionSave_Residuals, ui->actionSave_Fit_Info,
                       ui->actionSave_Integral_Data, ui->actionSave_Derivative_Data}) {
        a->setEnabled(!locked);
    }
    menu_bar();

    // The fit panel, in the order of the table; enabled in a line view
    // unless kept, disabled in Function Mode where marked.
    struct Control {
        QWidget* widget;
        bool line_view_enabled;
        bool function_mode_disabled;
    };
    // The first flag says whether a line view switches the control on, the second whether Function
    // Mode switches it off. A false first flag leaves the control as it is in a line view, because
    // its state depends on more than the view; Full Graph still disables it.
    const Control controls[] = {
        {ui->fitType, false, false},   {ui->fitOptions, true, false}, {ui->fitButton, true, false},
        {ui->customchk, true, false},  {ui->fnBox, true, false},      {ui->trialButton, false, false},
        {ui->fnChoose, true, false},   {ui->PreChoose, true, false},  {ui->sigmaBox, false, false},
        {ui->yweightck, false, false}, {ui->compck, false, false},    {ui->errorck, false, false},
        {ui->predBox, true, true},     {ui->predck, false, true},     {ui->funck, false, true},
        {ui->xweightck, false, false}, {ui->xerrButton, true, false}, {ui->xminBox, true, true},
        {ui->xmaxBox, true, true},     {ui->resetButton, true, true}, {ui->limck, true, true},
    };
    if (locked) {
        for (const Control& c : controls) {
            c.widget->setEnabled(false);
        }
        return;
    }
    for (const Control& c : controls) {
        if (c.line_view_enabled) {
            c.widget->setEnabled(true);
        }
    }
    // This pass must follow the enabling one, or it would be undone: predBox is marked in both
    // columns, so it is switched on above and off again here.
    if (ui->trialButton->isChecked()) {
        for (const Control& c : controls) {
            if (c.function_mode_disabled) {
                c.widget->setEnabled(false);
            }
        }
    }
}

void MainWindow::_sync_residual_view_mode() {
    if (view_mode == VIEW_MODE_BOTH) {
        // The button's state is saved only on entering Full Graph. A repeated call would otherwise
        // save the forced state, and the user's choice would be lost.
        if (!_resids_hidden_by_full_graph) {
            _resids_checked_before_full_graph = ui->residsButton->isChecked();
            _resids_hidden_by_full_graph = true;
        }
        _set_residual_button_state(true);
        _clear_residual_view();
    } else if (_resids_hidden_by_full_graph) {
        _set_residual_button_state(_resids_checked_before_full_graph);
        _resids_hidden_by_full_graph = false;
    }
}

void MainWindow::_set_residual_button_state(bool hidden) {
    {
        const QSignalBlocker block(ui->residsButton);
        ui->residsButton->setChecked(hidden);
    }
    // The button's signals were blocked, so the handler is called directly, exactly once, even if
    // the state did not change.
    resids_changed();
}

void MainWindow::_clear_residual_view() {
    residline.set_data(Array{}, Array{});
    canvas2->clear_axes();
    canvas2->set_ylabel("Residuals", 10.0);
    // A closed panel has nothing to paint into.
    if (canvas2->width() > 0 && canvas2->height() > 0) {
        canvas2->draw();
    }
    QCoreApplication::processEvents();
}

// ---- the option boxes -------------------------------------------------------

void MainWindow::checkbox_changed() {
    // While checkflag is set, changes of the boxes are not written to the line's flags.
    if (checkflag) {
        return;
    }
    auto& bounds = dsets[static_cast<std::size_t>(c_line)].errs_bounds;
    // The order here is the meaning of the flag slots: yweightck is slot 0 and xweightck slot 5.
    // Other code uses these numbers directly, so the order must not change.
    const QCheckBox* boxes[] = {ui->yweightck, ui->compck, ui->errorck, ui->predck, ui->funck, ui->xweightck};
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        bounds[i] = boxes[i]->isChecked();
    }
}

void MainWindow::set_checked_silently(const std::vector<QAbstractButton*>& boxes,
                                      const std::vector<std::optional<int>>& values) {
    // Each value is the flag slot for the box at the same position, not a checked state. With
    // values 3 and empty, the first box shows flag 3 and the second is unchecked; an index outside
    // the flags also unchecks. Boxes beyond the shorter list keep their state. The blockers live
    // until the method returns.
    std::vector<std::unique_ptr<QSignalBlocker>> blocks;
    blocks.reserve(boxes.size());
    for (QAbstractButton* b : boxes) {
        blocks.push_back(std::make_unique<QSignalBlocker>(b));
    }
    const auto& flags = dsets[static_cast<std::size_t>(c_line)].errs_bounds;
    const std::size_t n = std::min(boxes.size(), values.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto& v = values[i];
        const bool on = v && *v >= 0 && static_cast<std::size_t>(*v) < flags.size() &&
                        flags[static_cast<std::size_t>(*v)];
        boxes[i]->setChecked(on);
    }
}

// ---- custom-formula record rules --------------------------------------------

bool MainWindow::_is_builtin_function_label(const std::string& function_name) {
    // The same rule as the project files': a catalogue key or a generated
    // "n=K Family" name, exactly.
    return project::detail::is_builtin_function_name(function_name);
}

std::string MainWindow::_custom_function_for_record(const std::string& function_name,
                                                    const std::string& custom_function) {
    // The custom field wins unless it is blank, holds a built-in name, or holds just the default
    // text while the name says something else. Then the name is taken if it is not built in. Name
    // "a*sin(x)" with the default formula gives "a*sin(x)"; name "Linear" with custom text "a*x"
    // gives "a*x". An empty result means that the record is not a custom fit.
    const std::string name = trimmed(function_name);
    const std::string custom = trimmed(custom_function);
    if (!custom.empty() && !_is_builtin_function_label(custom)) {
        if (!(custom == kDefaultFormula && !name.empty() && name != kDefaultFormula)) {
            return custom;
        }
    }
    if (!name.empty() && !_is_builtin_function_label(name)) {
        return name;
    }
    return {};
}

std::string MainWindow::_custom_function_for_ui(const FitRecord* fit_record) {
    if (fit_record == nullptr) {
        return kDefaultFormula;
    }
    const std::string f = _custom_function_for_record(fit_record->function_name, fit_record->custom_function);
    return f.empty() ? kDefaultFormula : f;
}

void MainWindow::_restore_custom_function(const FitRecord* fit_record) {
    const std::string text = _custom_function_for_ui(fit_record);
    // The member is set by hand because the blocked box does not report its new text.
    customfn = text;
    const QSignalBlocker block(ui->fnBox);
    ui->fnBox->setText(QString::fromStdString(text));
}

}  // namespace pravix
