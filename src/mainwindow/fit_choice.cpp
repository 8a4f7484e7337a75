// The function choice: family and preset lists, the model set up from a
// preset or the custom formula, counts and Voigt ratios asked for, and a
// stored function name put back into the controls.

#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QMessageBox>
#include <QTextEdit>

#include <cmath>
#include <limits>

#include "../forms/ui_mainwindow.h"
#include "app/prompter.hpp"
#include "core/formula/pfunctions.hpp"
#include "core/formula/validate.hpp"
#include "core/log/log.hpp"
#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"
#include "core/workflow/fit_workflow.hpp"
#include "mainwindow/mainwindow.hpp"
#include "mainwindow/scope_guards.hpp"

namespace pravix {

namespace {

// Turns a choice of function into the model the fit uses, and a stored name back into that choice.
// choose_fn fills the presets of a family; get_params then reads the preset or the custom formula,
// has get_peaks_info ask for a count where the name lacks one, and stores the callables, letters,
// start values and bounds. set_function moves the controls first and goes through the same
// get_params for built-in names, while check_function builds a model and throws it away. The steps
// share lgratio, peakn, customfn and letters, so these must be set before the model is built.
const char* const kDefaultFormula = "a*x^2+b*x+c";

// Case-sensitive substring test that stops at the first hit; an empty list of parts gives false.
bool has_any(const QString& text, std::initializer_list<const char*> parts) {
    for (const char* p : parts) {
        if (text.contains(QLatin1String(p))) {
            return true;
        }
    }
    return false;
}

// Qt accepts only pixel sizes above zero, so zero or a negative px becomes 1.
QFont pixel_font(int px) {
    QFont f;
    f.setPixelSize(std::max(1, px));
    return f;
}

}  // namespace

// Rebuilds the preset list for the current family. With param false only the lists change, and the
// caller has to run get_params and weight_checked itself when it wants the model and the boxes to
// follow.
void MainWindow::choose_fn(bool param) {
    preblk->reblock();
    {
        const Unblock release(*preblk);
        // get_params looks at this box first, so it has to be off for the new preset to count
        // instead of the custom formula.
        ui->customchk->setChecked(false);
        const int index = ui->fnChoose->currentIndex();
        ui->PreChoose->clear();
        // A combo box with no selection reports -1; that or an index past the family table leaves
        // the preset list empty.
        if (index >= 0 && index < static_cast<int>(formula::FAMILY_IDS.size())) {
            const std::string_view family = formula::FAMILY_IDS[static_cast<std::size_t>(index)];
            if (const auto names = formula::get_func_map(family)) {
                for (std::size_t n = 0; n < names->size(); ++n) {
                    ui->PreChoose->addItem(QString::fromStdString((*names)[n].first));
                    const auto tip = formula::get_tip(family, static_cast<int>(n));
                    ui->PreChoose->setItemData(static_cast<int>(n), QString::fromStdString(tip.value_or("")),
                                               Qt::ToolTipRole);
                }
            }
            // Index 6 is the spline family, which starts on its third preset; the count test keeps
            // index 2 inside the list.
            if (index == 6 && ui->PreChoose->count() > 2) {
                ui->PreChoose->setCurrentIndex(2);
            }
        }
    }
    // The block above has ended by now, so preblk is released before the model is set up.
    if (param) {
        get_params(true);
        weight_checked();
    }
}

// Sets up the model for the current line and returns false when the choice gives none, as with a
// "Select" entry, a cancelled question or a custom formula that fails to build. openpks skips the
// count question for names that come from storage. previous is the preset chosen before: picking
// the same counted name again asks for its count anew.
bool MainWindow::get_params(bool gauss_, bool openpks, std::optional<QString> previous) {
    reset_gauss(gauss_);
    if (showcross > 0) {
        showcross = 0;
        replot(false);
    }
    if (!plotoff) {
        pick_cursor(0, false);
    }
    // Index 5 holds the peak and resonance presets, the same position set_function gives them.
    if (!ui->customchk->isChecked() && ui->fnChoose->currentIndex() == 5) {
        gauss = 1;
    }
    QString fname = ui->PreChoose->currentText();
    if (previous && fname == *previous && previous->contains(QStringLiteral("n="))) {
        if (has_any(fname, {"Gaussian", "Lorentzian", "Voigt"})) {
            // Dropping the "n=" part makes the name count as unanswered further down: "n=2
            // Gaussian" becomes "Gaussian", and the number of peaks is asked for again.
            fname = fname.split(QLatin1Char(' ')).value(1);
        } else {
            // A counted name outside the peak families, such as "n=2 Polynomial", becomes "Input",
            // which get_peaks_info reads as a question for the polynomial order.
            fname = QStringLiteral("Input");
        }
    } else if (fname.contains(QStringLiteral("Select")) && !ui->customchk->isChecked()) {
        return false;
    }

    FitData* cur = &dsets[static_cast<std::size_t>(c_line)];
    if (ui->customchk->isChecked()) {
        const auto model = get_custom();
        if (model) {
            fn = model->fn;
            odrfn = model->odrfn;
            plainfn = model->plainfn;
        } else {
            fn = nullptr;
        }
        // Both callables are required. Unchecking the box takes the window out of custom mode,
        // since there is no model behind it.
        if (!fn || !odrfn) {
            ui->customchk->setChecked(false);
            return false;
        }
        // Looked up again after get_custom, so that the pointer follows c_line and dsets as they
        // stand now.
        cur = &dsets[static_cast<std::size_t>(c_line)];
        // A custom formula brings no start values, so each letter starts at 1: letters a, b and c
        // give {1, 1, 1}.
        cur->coeffs.assign(letters ? letters->size() : 0, Number{std::int64_t{1}});
        info.clear();
    } else if (!openpks && !fname.contains(QStringLiteral("n="))) {
        if (fname.contains(QStringLiteral("Function Below"))) {
            return false;
        }
        if (has_any(fname, {"Gaussian", "Lorentzian", "Voigt", "Input", "Resonance"})) {
            const auto [count, name] = get_peaks_info(std::nullopt, fname);
            fname = name;
            // An empty count means the question was cancelled; peakn and the present model stay as
            // they were.
            if (!count) {
                return false;
            }
            peakn = *count;
        }
    }
    if (!ui->customchk->isChecked()) {
        if (fname.isEmpty()) {
            return false;
        }
        // Runs after the count question because a Voigt answer changes lgratio, which is passed in
        // here. from_fdef throws on a definition that does not parse before any of the members
        // below are replaced.
        FunctionDefinition d = from_fdef(formula::get_func(fname.toStdString(), lgratio));
        cur = &dsets[static_cast<std::size_t>(c_line)];
        fn = std::move(d.fn);
        odrfn = std::move(d.odrfn);
        plainfn = std::move(d.plainfn);
        cur->coeffs = std::move(d.coeffs);
        letters = std::move(d.letters);
        info = std::move(d.info);
    }
    // Without letters the size falls back to 1, so the bounds still have one entry.
    const std::size_t n = letters ? letters->size() : 1;
    cur->nparams = static_cast<std::int64_t>(n);
    const double inf = std::numeric_limits<double>::infinity();
    // Coefficients start out unbounded. Three letters give nparams 3 and two arrays of three,
    // filled with minus and plus infinity.
    cur->bounds = ParamBounds{Array(n, -inf), Array(n, inf)};
    if (ui->customchk->isChecked() && letters && !letters->empty()) {
        read_limits();
    }
    return true;
}

// Asks for the count, and for Voigt the ratio, and returns them as a count and a completed name.
// An empty count tells the caller to stop. On the way it can change lgratio, relabel the first
// preset and start peak picking. A resonance skips both questions and keeps its count of 1.
std::pair<std::optional<int>, QString> MainWindow::get_peaks_info(std::optional<int> npeaks,
                                                                  const QString& fname_) {
    QString fname = fname_;
    QString title = QStringLiteral("Number of peaks");
    QString label = QStringLiteral("Peaks: 1 to 10");
    // "Input" stands for a polynomial of an order still to be asked, so the wording changes and
    // the name becomes "Polynomial"; the number returned is then the order.
    if (fname.contains(QStringLiteral("Input"))) {
        title = QStringLiteral("Polynomial order");
        label = QStringLiteral("Order: 1 to 10");
        fname = QStringLiteral("Polynomial");
    }
    int count = 1;
    QString name = fname;
    if (!fname.contains(QStringLiteral("Resonance"))) {
        QInputDialog counter(this);
        counter.setInputMode(QInputDialog::IntInput);
        counter.setIntMaximum(10);
        counter.setIntMinimum(1);
        counter.setWindowTitle(title);
        counter.setLabelText(label);
        counter.resize(230, 100);
        counter.setFont(pixel_font(px));
        counter.setMinimumWidth(20 * px);
        // Cancelling hands npeaks back unchanged. get_params passes nullopt, so for it this means
        // stop.
        if (prompter().run(counter) != QDialog::Accepted) {
            ui->PreChoose->setCurrentIndex(0);
            return {npeaks, fname};
        }
        count = counter.intValue();
        if (fname.contains(QStringLiteral("Voigt"))) {
            QInputDialog ratio(this);
            ratio.setInputMode(QInputDialog::DoubleInput);
            ratio.setDoubleMaximum(0.9);
            ratio.setDoubleMinimum(0.1);
            ratio.setDoubleDecimals(1);
            ratio.setDoubleStep(0.1);
            ratio.setWindowTitle(QStringLiteral("Voigt Ratio"));
            ratio.setLabelText(QStringLiteral("Set Voigt Ratio\n\nRange 0.1 to 0.9"));
            ratio.setDoubleValue(lgratio);
            ratio.resize(230, 100);
            ratio.setFont(pixel_font(px));
            ratio.setMinimumWidth(20 * px);
            // Unlike the first dialog, cancelling here returns no count even if npeaks was given.
            // lgratio and the preset list are still untouched at this point.
            if (prompter().run(ratio) != QDialog::Accepted) {
                return {std::nullopt, fname};
            }
            // Rounding to one decimal removes floating-point residue, so that 0.30000000000000004
            // is stored as 0.3.
            lgratio = std::round(ratio.doubleValue() * 10.0) / 10.0;
            name =
                QString::fromStdString(workflow::complete_function_name(count, fname.toStdString(), lgratio));
        } else {
            name = QString::fromStdString(workflow::complete_function_name(count, fname.toStdString()));
        }
        // The first entry takes over the completed name, so currentText() afterwards yields the
        // answered name and not the bare family.
        ui->PreChoose->setItemText(0, name);
        ui->PreChoose->setCurrentIndex(0);
    }
    // A polynomial has no peaks to mark. The other names, resonances included, go on to picking,
    // with the wording following count.
    if (!name.contains(QStringLiteral("Polynomial"))) {
        QMessageBox box(this);
        box.setWindowTitle(QStringLiteral("Pravix"));
        box.setTextFormat(Qt::RichText);
        box.setText(QStringLiteral("<p align='center'>Select the ") +
                    (count == 1 ? QStringLiteral("peak") : QStringLiteral("peaks")) +
                    QStringLiteral(" to be fitted.<br>To repeat operation<br>right-click -> Pick Peaks</p>"));
        box.setStandardButtons(QMessageBox::Ok);
        box.setIcon(QMessageBox::Information);
        box.setFont(pixel_font(px));
        prompter().ask(box);
        pick_peaks();
    }
    return {count, name};
}

// Builds the plain, fitting and ODR callables from one definition. Text that does not parse
// throws, which check_function reports as no_model and get_params passes on to its caller.
FunctionDefinition MainWindow::from_fdef(const std::string& definition) {
    const auto def = formula::parse_definition(definition);
    if (!def) {
        throw ValueError("Not a function definition: " + definition);
    }
    FunctionDefinition out;
    const formula::Model model = formula::eval_lambda_src(def->source);
    out.fn = model.function();
    out.plainfn = model.plain_function();
    // The ODR callable receives its parameters as the single argument P, so the names are replaced
    // in the expression before this second lambda is evaluated.
    const std::string odr =
        "lambda P, x :" + formula::_substitute_params_to_beta(def->expression, def->params, "P");
    out.odrfn = formula::eval_lambda_src(odr).odr_function();
    out.coeffs = def->start_values;
    out.letters = def->params;
    out.info = def->info;
    return out;
}

// Builds a model from customfn. It returns nullopt for a blank formula or a failed build, and only
// the failed build leads to get_formula. letters is replaced before the build, so after a failure
// it holds the names of the rejected formula.
std::optional<CustomModel> MainWindow::get_custom() {
    const std::string formula_text(num::trim(customfn));
    if (formula_text.empty()) {
        // The placeholder goes into both the member and the box so that they agree, but it is not
        // built in this call.
        customfn = kDefaultFormula;
        ui->fnBox->setText(QString::fromLatin1(kDefaultFormula));
        return std::nullopt;
    }
    const std::vector<std::string> names = formula::get_coeffs_from_expr(formula_text);
    if (names.empty()) {
        timed_text(QStringLiteral("Error in Function - No adjustable coefficients found"));
    }
    letters = names;
    // The model is returned only if both forms build; an exception from either one is logged with
    // the formula text.
    try {
        const formula::Model model = formula::build_function_model(formula_text, names).first;
        const formula::Model odr = formula::build_odr_model(formula_text, names).first;
        return CustomModel{model.function(), odr.odr_function(), model.plain_function()};
    } catch (const std::exception& e) {
        log::app().error("Custom function build failed for expression '" + formula_text + "'\n" + e.what());
    }
    get_formula();
    return std::nullopt;
}

// Puts a stored name back into the controls and builds its model, returning true for a built-in
// and false for a custom formula. It asks for no count on the way, since a stored name carries its
// own.
bool MainWindow::set_function(const std::string& func) {
    std::string name = formula::normalize_builtin_function_name(func);
    if (name == "Resonance") {
        name = "Amplitude Resonance";
    }
    bool builtin = false;
    int location = 0;
    if (const auto all = formula::get_func_map()) {
        for (const auto& entry : *all) {
            if (entry.first != name) {
                continue;
            }
            builtin = true;
            // The numbers are positions in fnChoose. A name listed under "trig", for instance,
            // gives location 2.
            const std::pair<const char*, int> families[] = {
                {"linear", 1}, {"trig", 2}, {"exp", 3}, {"power", 4}, {"spline", 6}};
            for (const auto& [family, value] : families) {
                const auto names = formula::get_func_map(family);
                for (const auto& e : names.value_or(formula::FunctionMap{})) {
                    if (e.first == name) {
                        location = value;
                    }
                }
            }
            break;
        }
    }
    // Signals from fnChoose are held while code moves it; choose_fn is called directly after each
    // move instead.
    fchooseblk->reblock();
    const Unblock release_family(*fchooseblk);
    preblk->reblock();
    const Unblock release_presets(*preblk);

    const QString qname = QString::fromStdString(name);
    // A family word alone makes no built-in name: "Not a Gaussian" is a
    // formula like any other.
    if (_is_builtin_function_label(name) &&
        has_any(qname, {"Gaussian", "Lorentzian", "Voigt", "Polynomial", "Resonance"})) {
        builtin = true;
        // Polynomials sit at position 0; the peak shapes and resonances share position 5.
        location = qname.contains(QStringLiteral("Polynomial")) ? 0 : 5;
        if (qname.contains(QStringLiteral("Voigt"))) {
            if (const auto r = workflow::voigt_ratio_from_name(name)) {
                // The ratio has to be in place before get_params, which builds the Voigt model
                // from lgratio.
                lgratio = *r;
            }
        }
        if (qname.contains(QStringLiteral("n=")) && !qname.contains(QStringLiteral("Polynomial")) &&
            !qname.contains(QStringLiteral("Resonance"))) {
            // Only counted peak names get here, so a count that cannot be read is an error; "n=3
            // Gaussian" sets peakn to 3.
            const auto count = workflow::count_from_name(name);
            if (!count) {
                throw ValueError("No peak count in the function name " + name);
            }
            peakn = *count;
        }
        ui->fnChoose->setCurrentIndex(location);
        // This refills the preset list for the new family, so the name can be looked up only
        // afterwards.
        choose_fn(false);
        const int index = ui->PreChoose->findText(qname);
        if (index >= 0) {
            ui->PreChoose->setCurrentIndex(index);
        } else {
            // A name with its own count may not be among the presets; it then replaces the text of
            // the first entry, where get_params reads it.
            ui->PreChoose->setItemText(0, qname);
            ui->PreChoose->setCurrentIndex(0);
        }
    }
    if (builtin) {
        // Positions 0 and 5 were dealt with in the label branch above; this moves the chooser for
        // the other families.
        if (location != 0 && location != 5) {
            ui->fnChoose->setCurrentIndex(location);
            choose_fn(false);
            ui->PreChoose->setCurrentIndex(ui->PreChoose->findText(qname));
        }
        // The second argument keeps get_params from opening the count dialogs.
        get_params(false, true);
        if (location == 5) {
            gauss = 1;
        }
    } else {
        // With the signals of fnBox held, customfn is set by hand, and this must happen before
        // get_custom reads it.
        fnblk->reblock();
        ui->fnBox->setText(qname);
        fnblk->unblock();
        customfn = name;
        cusblk->reblock();
        ui->customchk->setChecked(true);
        cusblk->unblock();
        if (const auto model = get_custom()) {
            fn = model->fn;
            odrfn = model->odrfn;
            plainfn = model->plainfn;
        } else {
            fn = nullptr;
        }
        info.clear();
    }
    return builtin;
}

// Tries out a name without installing anything: fn, letters, peakn and the controls stay as they
// are, and no dialog opens. A build failure comes back as a result value, not as an exception.
MainWindow::FunctionCheck MainWindow::check_function(const std::string& func) {
    const std::string name = formula::normalize_builtin_function_name(func);
    if (!_is_builtin_function_label(name)) {
        // A custom formula, built as get_custom builds it; the blank one is
        // replaced by the placeholder.
        const std::string text(num::trim(name));
        if (text.empty()) {
            return FunctionCheck::usable;
        }
        try {
            const std::vector<std::string> names = formula::get_coeffs_from_expr(text);
            formula::build_function_model(text, names);
            formula::build_odr_model(text, names);
            return FunctionCheck::usable;
        } catch (const std::exception&) {
            return FunctionCheck::formula_not_built;
        }
    }
    // The chooser's "Select Function" sets up no model and asks nothing.
    if (name.find("Select") != std::string::npos) {
        return FunctionCheck::usable;
    }
    try {
        // Uses the same resonance alias as set_function and the current lgratio, not a ratio read
        // from the name.
        from_fdef(formula::get_func(name == "Resonance" ? "Amplitude Resonance" : name, lgratio));
        return FunctionCheck::usable;
    } catch (const std::exception& e) {
        log::app().warning("No model for the function name '" + name + "': " + e.what());
        return FunctionCheck::no_model;
    }
}

}  // namespace pravix
