// Saving a project and reading it back, the older-format question, and the
// text exports of fits and residuals.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <utility>

#include "../forms/ui_mainwindow.h"
#include "app/prompter.hpp"
#include "controller/project_controller.hpp"
#include "core/log/log.hpp"
#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"
#include "mainwindow/mainwindow.hpp"
#include "mainwindow/scope_guards.hpp"
#include "project/archive_writer.hpp"
#include "project/project_error.hpp"
#include "project/write_builder.hpp"

namespace pravix {

namespace {

// The kind of a failure as the save's error box names it.
std::string failure_kind(const std::exception& e) {
    // Tested from the most specific type down: a project error names its own kind, a failed
    // allocation reads as "memory", and whatever else was thrown falls through to the plain
    // "error".
    if (const auto* p = dynamic_cast<const project::ProjectError*>(&e)) {
        return std::string(project::kind_name(p->kind()));
    }
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) {
        return "memory";
    }
    return "error";
}

// The variant's alternative is kept, so an integer 3 goes into the project as an integer and not
// as 3.0. A number that holds no int64 must hold a double, or std::get throws.
Value value_of(const Number& n) {
    if (const auto* i = std::get_if<std::int64_t>(&n)) {
        return Value(*i);
    }
    return Value(std::get<double>(n));
}

// A line's point arrays and a write record's exchanged (no copy): lends them
// to the record, and gives them back when called again.
void swap_points(FitData& d, project::ProjectWriteDataset& w) noexcept {
    // A swap is its own inverse, which is why one function both lends and returns. Calling it an
    // odd number of times leaves the line without its points. A point array added to both types
    // has to be added here too, or it will be missing from the record.
    std::swap(d.x, w.x);
    std::swap(d.y, w.y);
    std::swap(d.yweights, w.yweights);
    std::swap(d.xweights, w.xweights);
    std::swap(d.exx, w.exx);
    std::swap(d.exy, w.exy);
    std::swap(d.exyweights, w.exyweights);
    std::swap(d.exxweights, w.exxweights);
}

}  // namespace

// The choice has two sources. For the line being worked on (c_line) the widgets are read, since
// they may be ahead of what the line has stored; for the other line its own fit_record is the
// answer. No function name in either case means no record.
std::optional<FitRecord> ProjectController::chosen_function_record(int dataset_index) const {
    const FitData& line = main.dsets[static_cast<std::size_t>(dataset_index)];
    if (dataset_index != main.c_line) {
        if (line.fit_record.function_name.empty()) {
            return std::nullopt;
        }
        return line.fit_record;
    }
    const std::string name =
        main.ui->customchk->isChecked() ? main.customfn : main.ui->PreChoose->currentText().toStdString();
    if (name.empty()) {
        return std::nullopt;
    }
    FitRecord r;
    r.function_name = name;
    // The window's letters win when it has some; otherwise those of the line's last record are
    // used.
    r.letters = main.letters.value_or(line.fit_record.letters);
    r.coefficients = line.coeffs;
    // A combo box with nothing selected reports index -1, which would be no valid fit type, so it
    // is raised to 0.
    r.fit_type = std::max(0, main.ui->fitType->currentIndex());
    r.absolute_sigma = main.ui->sigmaBox->currentIndex() == 1;
    return r;
}

// Overwrites the fit that the builder put into the stored line. When there is no chosen function
// it returns before touching anything, and the builder's fit stays as it is.
void ProjectController::keep_chosen_function(project::DatasetModel& stored, int dataset_index,
                                             const std::string& custom_function) const {
    const std::optional<FitRecord> r = chosen_function_record(dataset_index);
    if (!r) {
        return;
    }
    // A complete record, as a fitted line's is, without a fit result.
    project::FitModel& fit = stored.fit;
    fit.function_name = r->function_name;
    fit.custom_function = custom_function;
    fit.letters = r->letters;
    std::vector<Value> coefficients;
    // Missing coefficients count as an empty list, so both parameter lists below are then stored
    // empty.
    for (const Number& n : r->coefficients.value_or(std::vector<Number>{})) {
        coefficients.push_back(value_of(n));
    }
    // With no fit result to tell them apart, the current coefficients serve as both the fitted
    // parameters and the coefficients.
    fit.fitted_parameters = coefficients;
    fit.coefficients = coefficients;
    fit.absolute_sigma = r->absolute_sigma;
    fit.fit_type = r->fit_type;
    const OptBounds& bounds = main.dsets[static_cast<std::size_t>(dataset_index)].bounds;
    const std::size_t n = fit.letters.size();
    // Bounds are used only if both sides have one entry per letter. They can be left over from
    // another function: with three letters and bounds of length two, both are dropped and three
    // entries of -1e300 and 1e300 are written instead, so the lengths still match.
    if (bounds && bounds->lower.size() == n && bounds->upper.size() == n) {
        fit.lower_bounds = bounds->lower;
        fit.upper_bounds = bounds->upper;
    } else {
        fit.lower_bounds.assign(n, -1e300);
        fit.upper_bounds.assign(n, 1e300);
    }
}

// Gives the formula text to store with a line, or an empty string when the current line uses a
// built-in function. As in chosen_function_record, the current line is read from the widgets and
// the other one from its record. A built-in label sitting in customfn is not taken for a formula.
std::string ProjectController::_project_dataset_custom_function(int dataset_index) const {
    if (dataset_index == main.c_line) {
        if (main.ui->customchk->isChecked() && !MainWindow::_is_builtin_function_label(main.customfn)) {
            return main.customfn;
        }
        return {};
    }
    const FitRecord& r = main.dsets[static_cast<std::size_t>(dataset_index)].fit_record;
    return main._custom_function_for_record(r.function_name, r.custom_function);
}

// Returns "continue", "saveas" or "cancel", which save_project compares as text, so the words must
// agree in both places. Escape, closing the box and a null answer all end up as "cancel".
std::string ProjectController::_prompt_legacy_conversion_save() {
    QMessageBox box(&main);
    box.setWindowTitle(QStringLiteral("Pravix"));
    box.setIcon(QMessageBox::Question);
    box.setText(QStringLiteral(
        "This project uses the older Pravix format.\nSaving will convert it to the new format."));
    QPushButton* convert = box.addButton(QStringLiteral("Save New Format"), QMessageBox::AcceptRole);
    QPushButton* saveas = box.addButton(QStringLiteral("Save As..."), QMessageBox::ActionRole);
    box.addButton(QMessageBox::Cancel);
    box.setEscapeButton(box.button(QMessageBox::Cancel));
    QAbstractButton* answer = prompter().ask(box);
    if (answer != nullptr && answer == convert) {
        return "continue";
    }
    if (answer != nullptr && answer == saveas) {
        return "saveas";
    }
    return "cancel";
}

void ProjectController::show_save_failure(const std::string& kind, const std::string& what) {
    QMessageBox box(&main);
    box.setWindowTitle(QStringLiteral("Pravix"));
    box.setText(QStringLiteral("Project could not be saved"));
    box.setInformativeText(
        QStringLiteral("The previous project file has been left unchanged where possible.\n\n") +
        QString::fromStdString(kind) + QStringLiteral(": ") + QString::fromStdString(what));
    box.setStandardButtons(QMessageBox::Ok);
    box.setIcon(QMessageBox::Critical);
    QFont f;
    // Qt accepts only pixel sizes above zero, hence the floor of 1.
    f.setPixelSize(std::max(1, main.px));
    box.setFont(f);
    prompter().ask(box);
}

// Returns true only once the file is written; a refusal in one of the dialogs or a failed write
// gives false. The questions come first, then the target name, then the plot state and both lines
// are gathered into args, from which the model is built and written. The unsaved-changes flags are
// cleared after the write, so a failed save leaves them set.
bool ProjectController::save_project(bool saveas) {
    // Points with a baseline taken off are saved so only if the user agrees.
    if (main.baseline_ydata) {
        QMessageBox box(&main);
        box.setWindowTitle(QStringLiteral("Pravix"));
        box.setText(QStringLiteral("The data set has been modified\nThis will save the modified data"));
        box.setStandardButtons(QMessageBox::Save | QMessageBox::Discard);
        box.setIcon(QMessageBox::Warning);
        QFont f;
        f.setPixelSize(std::max(1, main.px));
        box.setFont(f);
        QAbstractButton* answer = prompter().ask(box);
        if (answer != nullptr && answer == box.button(QMessageBox::Discard)) {
            return false;
        }
    }
    // A project of the older format is converted once the user agrees.
    const QString current = QString::fromStdString(main.projname);
    // A project never saved and one whose file has since been moved or deleted both count as not
    // existing, and both are sent to the Save As dialog below.
    const bool exists = !current.isEmpty() && QFileInfo::exists(current);
    // An explicit Save As skips the question, because the user is already choosing where the file
    // goes.
    if (!saveas && main.project_storage_format == project::LEGACY_PROJECT_FORMAT && exists) {
        const std::string action = _prompt_legacy_conversion_save();
        if (action == "cancel") {
            return false;
        }
        if (action == "saveas") {
            saveas = true;
        }
    }
    if (!exists) {
        saveas = true;
    }
    // Save As asks where.
    if (saveas) {
        const QString prefname =
            current.isEmpty() ? QDir(main._preferred_file_dialog_path()).filePath(QStringLiteral("Project"))
                              : current;
        const QString chosen =
            _show_save_file_dialog(main.tr("Save Project"), prefname, main.tr("Project Files(*.pxp)")).first;
        if (chosen.isEmpty()) {
            return false;
        }
        QString name = chosen;
        // The test ignores case: "run.PXP" stays as typed, "run" becomes "run.pxp" and "run.txt"
        // becomes "run.txt.pxp".
        if (!chosen.toLower().endsWith(QStringLiteral(".pxp"))) {
            name = chosen + QStringLiteral(".pxp");
            // The dialog saw the name without the extension, so it could not
            // ask about the file that is about to be replaced.
            if (QFileInfo::exists(name) &&
                QFileInfo(name).absoluteFilePath() != QFileInfo(current).absoluteFilePath()) {
                // Reached only if the completed name belongs to a file other than the current
                // project; saving over the project's own file needs no second question.
                QMessageBox box(&main);
                box.setWindowTitle(QStringLiteral("Pravix"));
                box.setText(QFileInfo(name).fileName() +
                            QStringLiteral(" already exists.\nDo you want to replace it?"));
                box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
                // No is both the default and the escape button, so a stray Enter or Escape keeps
                // the existing file.
                box.setDefaultButton(QMessageBox::No);
                box.setEscapeButton(box.button(QMessageBox::No));
                box.setIcon(QMessageBox::Warning);
                QAbstractButton* answer = prompter().ask(box);
                if (answer == nullptr || answer != box.button(QMessageBox::Yes)) {
                    return false;
                }
            }
        }
        main.projname = name.toStdString();
        main.setWindowTitle(QStringLiteral("Pravix    File = ") + without_extension(name));
    }
    // The folder and the plot state go with the project.
    main.path = QFileInfo(QString::fromStdString(main.projname)).absolutePath();
    // Must come before the plot state is serialised here and copied into args.display further
    // down, so that both hold the same synced state.
    main.sync_plot_state_from_artists();
    const std::vector<std::string> plot_projdata = main.serialise_plot_state();
    // Both lines into the model.
    const FitData& l1 = main.dsets[0];
    // These are references to the live lines. While the arrays are lent their points are absent,
    // so only flags, margins and the like may be read through them until give_back has run.
    const FitData& l2 = main.dsets[1];
    // The point arrays are lent to the records while the model is built
    // (moved, not copied) and given back on every exit.
    const auto record = [&](int index) {
        FitData& d = main.dsets[static_cast<std::size_t>(index)];
        const bool generated = index == 1 && d.trial && !d.x;
        project::ProjectWriteDataset w;
        w.fitted_flag = d.fitted_flag;
        w.fitlist = d.fitlist();
        w.custom_function = _project_dataset_custom_function(index);
        w.bounds = d.bounds;
        w.projdata = plot_projdata;
        w.show_fit_errors = d.errs_bounds[ERRS_SHOW_UNWEIGHTED];
        w.show_error_bars = d.errs_bounds[ERRS_ERROR_BARS];
        w.show_prediction_bands = d.errs_bounds[ERRS_PREDICTION];
        w.show_functional_bands = d.errs_bounds[ERRS_FUNCTIONAL];
        w.show_vlines = d.vlines;
        w.x_weighted = d.errs_bounds[ERRS_X_WEIGHTS];
        w.y_weighted = d.errs_bounds[ERRS_Y_WEIGHTS];
        swap_points(d, w);
        w.left_margin = generated ? l1.left_margin : d.left_margin;
        w.right_margin = generated ? l1.right_margin : d.right_margin;
        w.scalefit = generated ? l1.scalefit : d.scalefit;
        if (index == 1) {
            w.second_dataset = true;
            w.trial_function = d.trial;
        }
        return w;
    };
    project::ProjectWriteArgs args;
    // Records whether the lines' points are out on loan. Since a second swap would take them away
    // again, give_back acts only while this is true and clears it first, so it can be called from
    // several places.
    bool lent = false;
    const auto give_back = [&] {
        if (!lent) {
            return;
        }
        lent = false;
        // Only records already in args are swapped back: if building the second one fails, the
        // loop ends after the first.
        for (std::size_t i = 0; i < args.datasets.size() && i < main.dsets.size(); ++i) {
            swap_points(main.dsets[i], args.datasets[i]);
        }
    };
    // Declared after args, lent and give_back, so it is destroyed before them and its call still
    // finds them alive. It holds a copy of the lambda, but the captures are references, so both
    // share the one flag.
    const ScopeExit arrays_back(give_back);
    args.fitted = l1.fitted_flag;
    args.has_calc_line = main.intline.has_value();
    args.deriv = main.deriv;
    args.scalefit = main.scalefit;
    args.marker_scale = main.marker_scale;
    args.minor_line_weight = main.minor_line_weight;
    args.xerr_enabled = l1.xerr_enabled || l2.xerr_enabled;
    // Room for both records is reserved before anything is lent, so neither push_back has to
    // reallocate while records hold the points.
    args.datasets.reserve(2);
    // Set before the first record is made, so a failure while making the second still returns the
    // first line's points.
    lent = true;
    args.datasets.push_back(record(0));
    args.datasets.push_back(record(1));
    args.display = main.plot_state;
    args.deriv_axis_label = main.derivAxisLabel;
    args.unwtd_label = main.unwtdLabel;
    args.exline_label = main.exlineLabel;
    args.dlabel = main.dlabel;
    args.exline_label2 = main.exlineLabel2;
    args.lowlim_n = main.lowlim_n;
    args.highlim_n = main.highlim_n;
    // The model built and written.
    const std::string source_format = main.project_storage_format == project::LEGACY_PROJECT_FORMAT
                                          ? std::string(project::LEGACY_PROJECT_FORMAT)
                                          : std::string(project::NATIVE_PROJECT_FORMAT);
    try {
        project::ProjectModel model = project::build_project_model_for_write(args);
        // The points go home as soon as the model exists, ahead of the file write. The records
        // stay in args, since their custom_function texts are still needed below.
        give_back();
        // The builder stores a default quadratic for an unfitted line; the
        // line's chosen function is kept instead.
        if (!l1.fitted_flag) {
            keep_chosen_function(model.primary, 0, args.datasets[0].custom_function);
        }
        // A trial line is left out although it is not fitted: what the builder stored for it
        // stands.
        if (model.secondary && !l2.fitted_flag && !l2.trial) {
            keep_chosen_function(*model.secondary, 1, args.datasets[1].custom_function);
        }
        // A formula that came with a name of its own keeps it while the
        // line still holds that formula.
        const auto give_name = [this](project::DatasetModel& stored, int index) {
            const std::optional<FormulaLabel>& label = formula_labels_[static_cast<std::size_t>(index)];
            project::FitModel& fit = stored.fit;
            // Both texts must still equal the formula after trimming. With the formula "a*x+b"
            // named "Line", function_name becomes "Line" while custom_function keeps "a*x+b"; once
            // the user edits the formula, the name no longer applies.
            if (label && num::trim(fit.function_name) == label->formula &&
                num::trim(fit.custom_function) == label->formula) {
                fit.function_name = label->name;
            }
        };
        // Has to follow keep_chosen_function, which writes function_name and would undo the name.
        give_name(model.primary, 0);
        if (model.secondary) {
            give_name(*model.secondary, 1);
        }
        args.datasets.clear();
        project::write_project_file(main.projname, model, source_format, write_hooks);
    } catch (const std::exception& e) {
        // Does nothing if the points were returned after the build. If the build itself threw,
        // they are back before the error box opens, so whatever reads the lines meanwhile finds
        // them.
        give_back();
        log::projectui().error("Could not save project " + main.projname + ": " + e.what());
        show_save_failure(failure_kind(e), e.what());
        return false;
    }
    // Saved: no unsaved changes, the recent list, the project read back.
    main.project_storage_format = std::string(project::NATIVE_PROJECT_FORMAT);
    // From here on the file is known to be written. With the format now set to native, the next
    // plain save does not ask about conversion.
    main.needsave = false;
    main.modified = false;
    ++saves_;
    main.file_list(QString::fromStdString(main.projname));
    main.set_proj_ui();
    return true;
}

// ---- exports ----------------------------------------------------------------------

QString ProjectController::export_target() {
    return prompter().save_file(&main, main.tr("Save File"), QString(), main.tr("Text files (*.txt)"));
}

// The common end of all the exports: asks for the target, writes the text and reports a failure in
// a box. An empty path means that the dialog was cancelled, and nothing is written.
void ProjectController::export_text(const std::string& text) {
    const QString path = export_target();
    if (path.isEmpty()) {
        return;
    }
#ifdef Q_OS_WIN
    // Text files end their lines the platform's way.
    std::string native;
    // Allows one extra byte per 16 characters for the added carriage returns, so 1600 characters
    // reserve 1700. This is only an estimate; text with shorter lines makes the string grow as
    // usual.
    native.reserve(text.size() + text.size() / 16);
    for (const char ch : text) {
        if (ch == '\n') {
            native += '\r';
        }
        native += ch;
    }
#else
    // No conversion is needed here, so the text is only referred to, not copied.
    const std::string& native = text;
#endif
    try {
        project::atomic_write(
            path.toStdString(), [&native](const project::ByteSink& sink) { sink(native); }, write_hooks);
    } catch (const std::exception& e) {
        log::projectui().error("Could not write " + path.toStdString() + ": " + e.what());
        QMessageBox box(&main);
        box.setWindowTitle(QStringLiteral("Pravix"));
        box.setText(QStringLiteral("File could not be saved"));
        box.setInformativeText(QString::fromStdString(failure_kind(e)) + QStringLiteral(": ") +
                               QString::fromStdString(e.what()));
        box.setStandardButtons(QMessageBox::Ok);
        box.setIcon(QMessageBox::Critical);
        prompter().ask(box);
    }
}

void ProjectController::export_points(const Array& x, const Array& y) {
    export_text(two_column_text(x, y));
}

void ProjectController::save_fit_info() {
    // With both lines in view there is no single line to export, so the user is asked to pick one.
    // The other two exports begin with the same test.
    if (main.view_mode == VIEW_MODE_BOTH) {
        main.timed_text(QStringLiteral("Switch to Primary or Secondary Line mode before exporting fit info"));
        return;
    }
    const QTextEdit* pane = main.c_line == 1 ? main.ui->textEdit_3 : main.ui->textEdit;
    const QByteArray utf8 = pane->toPlainText().toUtf8();
    export_text(std::string(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

// With dtype true the fitted curve of the current line is exported, otherwise the points of
// intline.
void ProjectController::save_fit_data(bool dtype) {
    if (main.view_mode == VIEW_MODE_BOTH) {
        main.timed_text(
            QStringLiteral("Switch to Primary or Secondary Line mode before exporting line data"));
        return;
    }
    if (dtype) {
        // A line without a fit has no curve to give: its file is empty.
        const FitData& line = main.dsets[static_cast<std::size_t>(main.c_line)];
        // Each line has its own curve object; index 1 is the secondary line.
        const plot::LineRecord& curve = main.c_line == 1 ? main.fitline2 : main.fitline;
        if (line.fitted_flag) {
            export_points(curve.x(), curve.y());
        } else {
            export_points(Array{}, Array{});
        }
        return;
    }
    // Unlike an unfitted curve above, a missing intline brings up a message only: no file dialog
    // opens and no file is written.
    if (!main.intline) {
        main.timed_text(QStringLiteral("Check fit"));
        return;
    }
    export_points(main.intline->x(), main.intline->y());
}

void ProjectController::save_resids() {
    if (main.view_mode == VIEW_MODE_BOTH) {
        main.timed_text(
            QStringLiteral("Switch to Primary or Secondary Line mode before exporting residuals"));
        return;
    }
    // There is one residline for both lines, so c_line is not consulted here.
    export_points(main.residline.x(), main.residline.y());
}

}  // namespace pravix
