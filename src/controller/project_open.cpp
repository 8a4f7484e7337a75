// Opening a project into the window: reading the model, checking what the
// window must take, writing the per-line data files, applying both lines
// and refitting.

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QPushButton>
#include <QTextEdit>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <future>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../forms/ui_mainwindow.h"
#include "app/prompter.hpp"
#include "controller/project_controller.hpp"
#include "core/log/log.hpp"
#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"
#include "dialogs/formula/formula_window.hpp"
#include "mainwindow/mainwindow.hpp"
#include "mainwindow/scope_guards.hpp"
#include "project/project_error.hpp"
#include "project/project_format.hpp"
#include "project/stored_rules.hpp"

namespace pravix {

namespace {

// Integers and booleans stay exact integers and other values become doubles, so a coefficient
// stored as 2 is kept as the integer 2 and 2.5 as a double.
Number number_of(const Value& v) {
    if (v.is_int() || v.is_bool()) {
        return Number{v.to_int()};
    }
    return Number{v.to_double()};
}

std::vector<Number> numbers_of(const std::vector<Value>& values) {
    std::vector<Number> out;
    out.reserve(values.size());
    for (const Value& v : values) {
        out.push_back(number_of(v));
    }
    return out;
}

// Flattens every value to a double where numbers_of keeps integers apart; the length and order are
// those of the stored list, so positions still match the parameter letters.
Array doubles_of(const std::vector<Value>& values) {
    Array out;
    out.reserve(values.size());
    for (const Value& v : values) {
        out.push_back(v.to_double());
    }
    return out;
}

// A stored limit as a point index; none when it is no whole number.
std::optional<std::int64_t> index_of(const std::optional<Number>& limit) {
    if (!limit) {
        return std::nullopt;
    }
    if (const auto* i = std::get_if<std::int64_t>(&*limit)) {
        return *i;
    }
    const double d = std::get<double>(*limit);
    // Casting NaN, an infinity or a double beyond the integer range is undefined, so these give no
    // index. The bound 9e15 lies just below 2^53, up to which a double holds every whole number
    // exactly.
    if (!std::isfinite(d) || std::abs(d) > 9e15) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(d);
}

// The numbers at the start of a tab-separated row, up to the first field
// that is not one.
std::vector<double> leading_numbers(std::string_view row) {
    std::vector<double> out;
    while (true) {
        const std::size_t tab = row.find('\t');
        // Without a further tab, find gives npos and substr takes the rest of the row, so the last
        // field needs no case of its own. A row "1", "2", "abc", "4" gives 1 and 2: nothing after
        // the bad field is read.
        const std::optional<double> v = num::parse_double(row.substr(0, tab));
        if (!v) {
            break;
        }
        out.push_back(*v);
        if (tab == std::string_view::npos) {
            break;
        }
        row.remove_prefix(tab + 1);
    }
    return out;
}

namespace fs = std::filesystem;

// Takes the error number as an argument, because errno itself may be overwritten by a later system
// call before the message is built.
std::string reason(int err) {
    return std::system_category().message(err);
}

// Zero means that no failure is injected, as with a plain error number; absent hooks or an empty
// inject function also give zero, and the real system call then goes ahead.
int injected(const project::AtomicWriteHooks* hooks, project::AtomicStep step) {
    return hooks != nullptr && hooks->inject ? hooks->inject(step) : 0;
}

// `bytes` in a new file beside `target`, whose path it gives: a scratch
// copy, not synced. Throws OSError with the system's words for the failure.
fs::path write_scratch_file(const fs::path& target, std::string_view bytes,
                            const project::AtomicWriteHooks* hooks) {
    try {
        return project::write_temporary_beside(
            target, [bytes](const project::ByteSink& sink) { sink(bytes); }, false, hooks);
    } catch (const project::WriteStepError& e) {
        // A step error may carry no number, and the message for 0 would read as a success, so
        // EEXIST stands in for it.
        throw OSError(reason(e.err != 0 ? e.err : EEXIST));
    }
}

// Files written beside their targets, put in place all together or not at
// all; those not in place are removed with it.
class StagedFiles {
public:
    StagedFiles() = default;
    // Not copyable: each entry owns a file on disk, and two copies would both unlink it when
    // destroyed.
    StagedFiles(const StagedFiles&) = delete;
    StagedFiles& operator=(const StagedFiles&) = delete;
    ~StagedFiles() {
        // Entries already in place have an empty name here, on which unlink merely fails; the
        // others are scratch files that nothing else removes.
        for (const Staged& f : files_) {
            ::unlink(f.written.c_str());
        }
    }
    // Hands the scratch file over: from here on it is either moved to its target by commit or
    // removed by the destructor.
    void add(fs::path written, fs::path target) { files_.push_back({std::move(written), std::move(target)}); }

    // A target that was there waits under a name of its own until every
    // file is in place, and comes back when one cannot be. Throws OSError.
    void commit(const project::AtomicWriteHooks* hooks) {
        // Runs parallel to files_: the name under which the old target waits, or an empty path
        // when there was none. `placed` counts the files fully in place, which are the ones undo
        // has to take back.
        std::vector<fs::path> kept(files_.size());
        std::size_t placed = 0;
        // Walks back from the last placed file. Where nothing was before, the new file is removed;
        // otherwise the old one is renamed over it. If the second of two files fails, placed is 1
        // and only the first is undone here.
        const auto undo = [&] {
            while (placed > 0) {
                --placed;
                const fs::path& target = files_[placed].target;
                if (kept[placed].empty()) {
                    ::unlink(target.c_str());
                } else {
                    ::rename(kept[placed].c_str(), target.c_str());
                    kept[placed].clear();
                }
            }
        };
        try {
            for (; placed < files_.size(); ++placed) {
                Staged& f = files_[placed];
                struct stat st {};
                // lstat looks at the name itself and does not follow a symbolic link, so only a
                // regular file is moved aside. When nothing is there the call fails and the kept
                // entry stays empty.
                if (::lstat(f.target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                    const fs::path aside = project::temporary_path_for(f.target);
                    if (::rename(f.target.c_str(), aside.c_str()) != 0) {
                        throw OSError(reason(errno));
                    }
                    // Noted only after the rename succeeded, so a restore is not tried with a name
                    // that holds no file.
                    kept[placed] = aside;
                }
                // An injected error skips the real rename and then takes the same path as a
                // failure of the system.
                int err = injected(hooks, project::AtomicStep::rename);
                if (err == 0 && ::rename(f.written.c_str(), f.target.c_str()) != 0) {
                    err = errno;
                }
                if (err != 0) {
                    // The file at hand is not yet counted in placed, so undo would pass it by; its
                    // old target must be put back here before the throw.
                    if (!kept[placed].empty()) {
                        ::rename(kept[placed].c_str(), f.target.c_str());
                        kept[placed].clear();
                    }
                    throw OSError(reason(err));
                }
                // The scratch name no longer exists after the rename; clearing it tells the
                // destructor that there is nothing left to remove.
                f.written.clear();
            }
        } catch (const OSError&) {
            undo();
            throw;
        }
        // The old files go only now that no rename can fail any more, since undo needs them until
        // then. A failed unlink is ignored: the new files are already in place.
        for (const fs::path& old : kept) {
            if (!old.empty()) {
                ::unlink(old.c_str());
            }
        }
    }

private:
    // `written` is the scratch file and becomes empty once it has been moved to `target`.
    struct Staged {
        fs::path written, target;
    };
    std::vector<Staged> files_;
};

}  // namespace

void ProjectController::_set_project_open_view(bool twoline, bool trial) {
    if (twoline) {
        main.c_line = 1;
        main.view_mode = std::string(trial ? VIEW_MODE_LINE2 : VIEW_MODE_BOTH);
    } else {
        main.c_line = 0;
        main.view_mode = std::string(VIEW_MODE_LINE1);
    }
}

// Works in stages: format, model, presence of rows, then rows into numbers. A later stage relies
// on the earlier ones, and the caller gets a project only when all have passed.
std::optional<ProjectController::StagedProject> ProjectController::read_project_file(
    const std::string& path) {
    // Besides the message, each refusal must clear plotoff, or the window would stay with its
    // drawing switched off.
    const auto fail = [this](const char* message) {
        main.timed_text(QString::fromLatin1(message));
        main.plotoff = false;
    };
    std::string_view format;
    try {
        format = project::detect_project_format(path);
    } catch (const project::ProjectError& e) {
        // The log gets the path and the cause, the user a short message; trouble in the project
        // data is worded differently from a wrong or corrupt file.
        log::projectui().error("Could not open project file " + path + ": " + e.what());
        fail("File failed to open - Project data could not be read");
        return std::nullopt;
    } catch (const std::exception& e) {
        log::projectui().error("Could not open project file " + path + ": " + e.what());
        fail("File failed to open - Wrong file type or corrupt data");
        return std::nullopt;
    }
    // Detection can also return a format without throwing that is neither of the two handled here,
    // so the result is tested as well.
    if (format != project::NATIVE_PROJECT_FORMAT && format != project::LEGACY_PROJECT_FORMAT) {
        log::projectui().warning("Unknown project format for " + path);
        fail("File failed to open - Wrong file type or corrupt data");
        return std::nullopt;
    }
    std::optional<StagedProject> staged = load_project_file(path);
    if (!staged) {
        // load_project_file has already logged the cause, so only the message for the user is
        // added.
        fail("File failed to open - Project data could not be read");
        return std::nullopt;
    }
    // Each line that is read back from its rows needs some: such a project
    // is refused before the window changes.
    const project::ProjectModel& m = staged->model;
    const bool reads_line2 = m.metadata.twoline && !m.metadata.trial;
    // The test for a missing second line comes before its rows are looked at, and it also guards
    // the dereference of m.secondary in read_back below.
    if (m.primary.data.data_lines.empty() ||
        (reads_line2 && (!m.secondary || m.secondary->data.data_lines.empty()))) {
        main.timed_text(QString::fromLatin1(dataimport::kNoDataFound.data(),
                                            static_cast<qsizetype>(dataimport::kNoDataFound.size())));
        main.plotoff = false;
        return std::nullopt;
    }
    // Those rows are read into numbers now: rows the data reader refuses
    // refuse the project, with the reader's message.
    const project::DatasetModel* read_back[] = {&m.primary, reads_line2 ? &*m.secondary : nullptr};
    try {
        for (std::size_t index = 0; index < 2; ++index) {
            if (read_back[index] == nullptr) {
                continue;
            }
            const project::Rows& rows = read_back[index]->data.data_lines;
            // The direct route for plain rows; no result means another shape, which is left to the
            // data reader. Either way the rows land at the index of their line.
            if (std::optional<project::RowColumns> columns = project::row_columns(rows)) {
                staged->rows[index] = std::move(*columns);
                continue;
            }
            // The reader takes a pointer to a std::string, hence this copy of the rows, which has
            // to live until the call returns. The project's path is passed along, but the text is
            // what is read.
            const std::string text(rows.text());
            std::optional<StagedData> data =
                read_data_file(QString::fromStdString(path), true, false, std::nullopt, &text);
            // The reader has reported the failure itself, so no second message is shown.
            if (!data) {
                main.plotoff = false;
                return std::nullopt;
            }
            staged->rows[index] = std::move(*data);
        }
    } catch (const project::ProjectError& e) {
        log::projectui().error("Could not read the rows of " + path + ": " + e.what());
        fail("File failed to open - Project data could not be read");
        return std::nullopt;
    } catch (const std::exception& e) {
        log::projectui().error("Could not read the rows of " + path + ": " + e.what());
        fail("File failed to open - Wrong file type or corrupt data");
        return std::nullopt;
    }
    return staged;
}

// Turns every standard exception into an empty result after logging it, and shows no message:
// read_project_file adds its own, while open_project simply returns none.
std::optional<ProjectController::StagedProject> ProjectController::load_project_file(
    const std::string& path) {
    try {
        StagedProject staged;
        staged.model = project::load_project_model(path);
        // The format is detected again and kept as an owned string, so the staged project does not
        // depend on a view.
        staged.format = std::string(project::detect_project_format(path));
        return staged;
    } catch (const std::exception& e) {
        log::projectui().error("Could not load project model from " + path + ": " + e.what());
        return std::nullopt;
    }
}

std::optional<ProjectOpenState> ProjectController::_load_project_from_current_file(StagedProject staged) {
    // At this point the line's file name is the project's path. It is copied because apply_project
    // replaces that name with the one of the per-line file, while the messages below still need
    // the project.
    const std::string path = main.dsets[static_cast<std::size_t>(main.c_line)].filename;
    main.projname = path;
    bool done = false;
    // Empties the project name again on every exit where the project was not applied, exceptions
    // included.
    const ScopeExit name_back([this, &done] {
        if (!done) {
            main.projname.clear();
        }
    });
    const auto fail = [this](const char* message) {
        main.timed_text(QString::fromLatin1(message));
        main.plotoff = false;
    };
    try {
        main.ui->fnChoose->setCurrentIndex(0);
        const ProjectOpenState state = apply_project(std::move(staged));
        // Reached only when apply_project did not throw; from here the guard leaves the project
        // name in place.
        done = true;
        return state;
    } catch (const project::ProjectError& e) {
        log::projectui().error("Could not open project file " + path + ": " + e.what());
        fail("File failed to open - Project data could not be read");
    } catch (const std::exception& e) {
        log::projectui().error("Could not open project file " + path + ": " + e.what());
        fail("File failed to open - Wrong file type or corrupt data");
    }
    return std::nullopt;
}

std::optional<ProjectOpenState> ProjectController::open_project() {
    std::optional<StagedProject> staged = load_project_file(main.projname);
    // The order matters: the function check may ask the user and be cancelled, so it runs before
    // any file is written. No rows are read on this path, so the lines are later read from the
    // per-line files on disk.
    if (!staged || !check_project_functions(*staged) || !write_per_line_files(*staged, main.projname)) {
        return std::nullopt;
    }
    return apply_project(std::move(*staged));
}

ProjectOpenState ProjectController::apply_project(StagedProject staged) {
    // The copies and labels of the project before must go first; the loop over the lines fills
    // both stores anew, and clearing them later would lose the new entries.
    release_per_line_copies();
    forget_formula_labels();
    // A reference into staged, which therefore has to stay alive; the moves from staged.rows
    // further down do not touch the model.
    const project::ProjectModel& model = staged.model;
    main.project_storage_format = staged.format;
    const project::ProjectMetadata& m = model.metadata;
    ProjectOpenState state{.fitted = static_cast<int>(m.fitted),
                           .calc = static_cast<int>(m.calc),
                           .twoline = m.twoline,
                           .trial = m.trial,
                           .xerr_enabled = m.xerr_enabled};
    main.derivAxisLabel = m.deriv_axis_label;
    main.unwtdLabel = m.unwtd_label;
    main.exlineLabel = m.exline_label;
    main.dlabel = m.dlabel;
    main.exlineLabel2 = m.exline_label2;
    main.scale_to_fit(m.scalefit);
    // A value the project does not store leaves the window's present one as it is; the line weight
    // below works the same way.
    if (m.marker_scale) {
        main.marker_scale = *m.marker_scale;
    }
    if (m.minor_line_weight) {
        main.minor_line_weight = static_cast<int>(*m.minor_line_weight);
    }
    main.plot_state = model.display;
    main._sync_linesize_from_plot_state(&main.plot_state);
    if (main.plot_state.legend_visible) {
        main.legendck->setChecked(*main.plot_state.legend_visible);
    }
    // The whole plot state was replaced above, labels included. The labels from the metadata are
    // written over it, so they win where the two differ.
    main.plot_state.unweighted_line.label = main.unwtdLabel;
    main.plot_state.excluded_line.label = main.exlineLabel;
    main.plot_state.excluded_line2.label = main.exlineLabel2;

    const project::DatasetModel* lines[] = {&model.primary, model.secondary ? &*model.secondary : nullptr};
    for (int index = 0; index < 2; ++index) {
        if (lines[index] == nullptr) {
            continue;
        }
        _apply_project_dataset_model(index, *lines[index]);
        const std::size_t at = static_cast<std::size_t>(index);
        if (!staged.per_line_files[at].isEmpty()) {
            take_per_line_file(index, staged.per_line_files[at], std::move(staged.rows[at]));
        }
    }
    main.c_line = 0;
    // set_project runs its first two-line fit only for a fitted value of 1, so 2 skips that fit
    // just as 0 does.
    if (state.trial && lines[1] != nullptr && state.fitted == 0) {
        state.fitted = 2;
    }
    return state;
}

// Example: the name "mine" with the formula "a*x+b" gives the function "a*x+b" and the label
// "mine". The name "a*x+b" with no formula becomes its own formula and needs no label.
ProjectController::StoredChoice ProjectController::stored_choice(const project::FitModel& fit) {
    // The reader kept the formula stored beside the name, none beside a
    // built-in one; a name alone that is no built-in is its own formula.
    const std::string name(num::trim(fit.function_name));
    std::string formula = project::detail::custom_function_or_empty(fit.custom_function, name);
    if (formula.empty() && !MainWindow::_is_builtin_function_label(name)) {
        formula = name;
    }
    if (name.empty() || formula.empty() || MainWindow::_is_builtin_function_label(name) || name == formula) {
        // With no name the formula is returned, even if it is empty too. Otherwise the name goes
        // back as stored, untrimmed; the trimmed form serves only the comparisons.
        return {name.empty() ? formula : fit.function_name, std::nullopt};
    }
    // A formula stored under a name of its own is chosen by its formula:
    // the name alone is no model.
    return {formula, FormulaLabel{fit.function_name, formula}};
}

bool ProjectController::check_project_functions(StagedProject& staged) {
    project::ProjectModel& m = staged.model;
    for (project::DatasetModel* line : {&m.primary, m.secondary ? &*m.secondary : nullptr}) {
        if (line == nullptr) {
            continue;
        }
        project::FitModel& fit = line->fit;
        std::string function = stored_choice(fit).function;
        MainWindow::FunctionCheck check = main.check_function(function);
        if (check == MainWindow::FunctionCheck::formula_not_built) {
            // Asked once, here: the formula given is the line's, the stored
            // name its label; a cancel ends the open.
            FormWindow form(QString::fromStdString(function), main.px);
            if (prompter().run(form) != QDialog::Accepted) {
                main.plotoff = false;
                return false;
            }
            const std::string given = form.formula.toStdString();
            // A built-in name typed into the dialog must replace the stored name; otherwise it
            // would be taken for a formula labelled with the old name. For any other answer the
            // stored name stays as the label.
            if (MainWindow::_is_builtin_function_label(given)) {
                fit.function_name = given;
            }
            fit.custom_function = given;
            // Derived again from the changed fit by the same routine that the apply step uses, so
            // the function checked is the one that will be set.
            function = stored_choice(fit).function;
            check = main.check_function(function);
        }
        // Serves both the first check and the one repeated after the dialog.
        if (check == MainWindow::FunctionCheck::no_model) {
            main.timed_text(QStringLiteral("File failed to open - Function '") +
                            QString::fromStdString(function) + QStringLiteral("' cannot be set up"));
            main.plotoff = false;
            return false;
        }
    }
    return true;
}

void ProjectController::_apply_project_dataset_model(int dataset_index,
                                                     const project::DatasetModel& dataset) {
    const project::FitModel& fit = dataset.fit;
    FitData& line = main.dsets[static_cast<std::size_t>(dataset_index)];
    StoredChoice choice = stored_choice(fit);
    formula_labels_[static_cast<std::size_t>(dataset_index)] = std::move(choice.label);
    FitRecord record;
    record.function_name = choice.function;
    record.custom_function = fit.custom_function;
    record.letters = fit.letters;
    record.low_limit = index_of(fit.low_limit);
    record.high_limit = index_of(fit.high_limit);
    record.coefficients = fit.coefficients ? std::optional(numbers_of(*fit.coefficients)) : std::nullopt;
    record.absolute_sigma = fit.absolute_sigma;
    // A project without a fit type counts as type 0, here and in the test for x errors below.
    record.fit_type = fit.fit_type.value_or(0);
    // The formula box, its signals blocked on every exit.
    {
        if (main.fnblk) {
            main.fnblk->reblock();
        }
        const ScopeExit unblock([this] {
            if (main.fnblk) {
                main.fnblk->unblock();
            }
        });
        // Needs the record with the stored formula still in it; that field is given its final
        // value only after the function has been set.
        main.customfn = main._custom_function_for_ui(&record);
        main.ui->fnBox->setText(QString::fromStdString(main.customfn));
    }
    // The function choice, set up as the line's.
    {
        // set_function works on the current line, so the line being filled is made current for the
        // call and the former one comes back even if the call throws.
        const int kept = main.c_line;
        const ScopeExit line_back([this, kept] { main.c_line = kept; });
        main.c_line = dataset_index;
        main.set_function(record.function_name);
    }
    // The parameter letters and the values the line is drawn with.
    main.letters = fit.letters;
    std::optional<Array> fitted_parameters;
    if (!fit.letters.empty()) {
        // One parameter per letter. The line is drawn with the stored fitted values when there are
        // any, else with the coefficients; without letters neither is used.
        line.nparams = static_cast<std::int64_t>(fit.letters.size());
        if (fit.fitted_parameters) {
            fitted_parameters = doubles_of(*fit.fitted_parameters);
        } else if (fit.coefficients) {
            fitted_parameters = doubles_of(*fit.coefficients);
        }
    } else {
        line.nparams = 0;
    }
    // Line 1's stored fit range.
    if (dataset_index == 0 && record.low_limit && record.high_limit) {
        // The window holds plain ints and the record 64-bit values, so the limits are clamped:
        // 3000000000 becomes 2147483647. The record keeps the full value, which set_project tests
        // later.
        main.lowlim_n = static_cast<int>(std::clamp<std::int64_t>(*record.low_limit, INT32_MIN, INT32_MAX));
        main.highlim_n = static_cast<int>(std::clamp<std::int64_t>(*record.high_limit, INT32_MIN, INT32_MAX));
    }
    // Start values, margins, scaling and weighting.
    line.coeffs = record.coefficients.value_or(std::vector<Number>{});
    line.left_margin = MainWindow::_safe_extension_factor(fit.left_margin, main.lmargin);
    line.right_margin = MainWindow::_safe_extension_factor(fit.right_margin, main.rmargin);
    line.scalefit = fit.scalefit;
    // Either x weights already held by the line or an orthogonal distance fit in the project turns
    // x errors on.
    line.xerr_enabled = line.xweights.has_value() || fit.fit_type.value_or(0) == FIT_TYPE_ODR;
    line.errs_bounds[ERRS_X_WEIGHTS] = fit.x_weighted;
    line.errs_bounds[ERRS_Y_WEIGHTS] = fit.y_weighted;
    // The fit record and the fit-type and sigma controls.
    record.fitted_parameters = fitted_parameters;
    // Set even when no coefficients were stored: the record then holds an empty list, in agreement
    // with the line.
    record.coefficients = line.coeffs;
    record.custom_function = main._custom_function_for_record(record.function_name, fit.custom_function);
    line.fit_record = record;
    // Works on the line's own copy of the record, so it has to follow the assignment above.
    main._restore_fit_controls(&line.fit_record);
    // Bounds, range lines and the flags of what is shown.
    line.bounds = ParamBounds{fit.lower_bounds, fit.upper_bounds};
    line.vlines = dataset.show_vlines;
    line.errs_bounds[ERRS_SHOW_UNWEIGHTED] = dataset.show_fit_errors;
    line.errs_bounds[ERRS_ERROR_BARS] = dataset.show_error_bars;
    line.errs_bounds[ERRS_PREDICTION] = dataset.show_prediction_bands;
    line.errs_bounds[ERRS_FUNCTIONAL] = dataset.show_functional_bands;
    line.fitted_flag = dataset.fitted_flag;
    // The option boxes, without their handlers.
    {
        main.checkflag = true;
        const ScopeExit checks_back([this] { main.checkflag = false; });
        main.ui->errorck->setChecked(dataset.show_error_bars);
        main.ui->predck->setChecked(dataset.show_prediction_bands);
        main.ui->funck->setChecked(dataset.show_functional_bands);
    }
    // The excluded points.
    _restore_project_excluded_data(dataset_index, dataset);
}

void ProjectController::_restore_project_excluded_data(int dataset_index,
                                                       const project::DatasetModel& dataset) {
    FitData& line = main.dsets[static_cast<std::size_t>(dataset_index)];
    // Cleared before the test for stored rows, so that a project without excluded points does not
    // leave those of earlier data on the line.
    line.exx.reset();
    line.exy.reset();
    line.exyweights.reset();
    line.exxweights.reset();
    if (dataset.data.excluded_lines.empty()) {
        return;
    }
    Array xs, ys, sy, sx;
    bool any_sy = false;
    bool any_sx = false;
    for (const std::string_view row : dataset.data.excluded_lines) {
        const std::vector<double> v = leading_numbers(row);
        // A row without both x and y is no point and adds nothing to any of the four arrays, which
        // keeps them of equal length.
        if (v.size() < 2) {
            continue;
        }
        xs.push_back(v[0]);
        ys.push_back(v[1]);
        // Rows of uneven length: the missing values are NaN, so the arrays
        // stay parallel.
        sy.push_back(v.size() > 2 ? v[2] : std::nan(""));
        sx.push_back(v.size() == 4 ? v[3] : std::nan(""));
        // Remember whether any row really had a weight. A row "1", "2", "0.1" sets the y flag
        // only, and its x weight is NaN.
        any_sy = any_sy || v.size() > 2;
        any_sx = any_sx || v.size() == 4;
    }
    line.exx = xs;
    line.exy = ys;
    // Without one real weight the optional stays empty, instead of holding an array made up of
    // NaN.
    if (any_sy) {
        line.exyweights = std::move(sy);
    }
    if (any_sx) {
        line.exxweights = std::move(sx);
    }
    const bool second = dataset.second_dataset;
    // A reference to the window's own optional, so creating or updating it below changes what the
    // window holds.
    std::optional<plot::LineRecord>& artist = second ? main.exline2 : main.exline;
    if (!artist) {
        const plot::LineRecord& source = main._excluded_source_line(dataset_index);
        plot::LineRecord l(*line.exx, *line.exy);
        l.set_color("k");
        l.set_linestyle("");
        l.set_fillstyle("none");
        l.set_marker(main._excluded_marker_for_dataset(dataset_index));
        l.set_markersize(source.markersize());
        l.set_linewidth(source.linewidth());
        l.set_markerfacecolor("none");
        l.set_markeredgecolor("k");
        l.set_label(second ? main.exlineLabel2 : main.exlineLabel);
        artist = std::move(l);
    } else {
        // An existing artist only gets the new points here; the appearance call after the branch
        // is made for new and existing artists alike.
        artist->set_data(*line.exx, *line.exy);
    }
    main._apply_excluded_line_appearance(*artist, dataset_index);
}

void ProjectController::set_project(int fitted, int calc, bool twoline, bool trial, bool xerrchk) {
    // Holds back drawing while several fits and line swaps run, so that the picture is drawn once
    // at the end; the guard lifts this again if a step throws.
    main.plotoff = true;
    const ScopeExit drawing_back([this] { main.plotoff = false; });
    // Both are needed: x errors enabled for the project and x weighting stored for the current
    // line.
    main.ui->xweightck->setChecked(
        xerrchk && main.dsets[static_cast<std::size_t>(main.c_line)].errs_bounds[ERRS_X_WEIGHTS]);
    if (twoline) {
        main.swap_lines(false);
        if (fitted == 1) {
            main.run_fit(true);
            // For a calc of 1 plot_int gets true and for 2 false; any other value, such as 0,
            // draws no interval.
            if (calc == 1 || calc == 2) {
                main.plot_int(calc == 1);
            }
        }
        // A line without points (a function line) is not fitted before its
        // mode is set up: the fit below draws it.
        main.swap_lines(false, std::nullopt, main.dsets[1].x.has_value());
        if (trial) {
            main.ui->trialButton->setChecked(true);
            main.weight_checked();
        }
        // Runs whatever the fitted value is, unlike the fit between the two swaps.
        main.run_fit(true);
        // The stored range of Line 1 is shown only where it indexes its points.
        const FitRecord& record = main.dsets[0].fit_record;
        const std::size_t n = main.dsets[0].x ? main.dsets[0].x->size() : 0;
        if (record.low_limit && record.high_limit) {
            // The lower limit must be at least 0 and below the upper one, which makes the upper
            // one positive before its cast to unsigned. With 100 points 0 to 100 passes and 0 to
            // 101 does not; with no points every range fails.
            if (*record.low_limit >= 0 && *record.low_limit < *record.high_limit &&
                static_cast<std::uint64_t>(*record.high_limit) <= n) {
                main._restore_saved_limit_display_for_dataset(0);
            } else {
                main.timed_text(QStringLiteral("Limits not valid - you may need to reset"));
            }
        }
    } else {
        main.run_fit(true);
        if (calc == 1 || calc == 2) {
            main.plot_int(calc == 1);
        }
        // The box only mirrors the stored flag; with its signals blocked, setting it does not
        // start the handlers.
        const QSignalBlocker block(main.ui->limck);
        main.ui->limck->setChecked(main.dsets[static_cast<std::size_t>(main.c_line)].vlines);
    }
    // Must come before the replot, which would otherwise run with drawing still off; the guard
    // repeats it on exit without effect.
    main.plotoff = false;
    main.replot(true);
}

// ---- per-line data files ------------------------------------------------------------

QString ProjectController::per_line_file_name(int dataset_index) const {
    return per_line_file_name(dataset_index, main.projname);
}

QString ProjectController::per_line_file_name(int dataset_index, const std::string& project) const {
    const QString folder = main.private_data_folder();
    const QString suffix = dataset_index == 0 ? QStringLiteral(".pxt") : QStringLiteral("-2.pxt");
    // The project's own name may take every byte the system allows.
    const QByteArray stem = QFileInfo(without_extension(QString::fromStdString(project))).fileName().toUtf8();
    const std::size_t room =
        project::name_max(folder.toStdString()) - static_cast<std::size_t>(suffix.size());
    const std::string cut = project::cut_to_bytes(
        std::string_view(stem.constData(), static_cast<std::size_t>(stem.size())), room);
    return folder + QLatin1Char('/') + QString::fromStdString(cut) + suffix;
}

void ProjectController::take_per_line_file(int dataset_index, const QString& path,
                                           std::optional<LineRows> rows) {
    FitData& line = main.dsets[static_cast<std::size_t>(dataset_index)];
    // Replaces the project's path, so later reads of the line go to its own data file; the flag
    // set next marks that file as being in the internal text format.
    line.filename = path.toStdString();
    line.source_is_pravix_text = true;
    main.pxtlist << path;
    // Replaces rows kept from an earlier open under the same path. Without rows nothing is stored,
    // and the read takes the file from disk.
    if (rows) {
        per_line_reads_.insert_or_assign(path, std::move(*rows));
    }
}

bool ProjectController::write_per_line_files(StagedProject& staged, const std::string& project_path) {
    const project::ProjectModel& m = staged.model;
    // Line 2 of Function Mode has no points of its own, hence no file.
    const project::DatasetModel* lines[] = {&m.primary,
                                            m.secondary && !m.metadata.trial ? &*m.secondary : nullptr};
    std::array<QString, 2> targets;
    try {
        // Declared outside the write loop so that it collects all scratch files; leaving the block
        // before commit finishes removes those not in place.
        StagedFiles files;
        std::vector<std::pair<fs::path, std::future<fs::path>>> writes;
        for (std::size_t index = 0; index < 2; ++index) {
            if (lines[index] == nullptr) {
                continue;
            }
            targets[index] = per_line_file_name(static_cast<int>(index), project_path);
            // The store's text is the file's: every row followed by a line
            // feed.
            const std::string_view bytes = lines[index]->data.data_lines.text();
            const fs::path target = targets[index].toStdString();
            // The files are written in parallel. Each task copies the path and the view, but the
            // text stays in staged, which must outlive the tasks; every future is waited for
            // before this method returns.
            writes.emplace_back(target, std::async(std::launch::async, [target, bytes, hooks = write_hooks] {
                                    return write_scratch_file(target, bytes, hooks);
                                }));
        }
        // Every write ends before the first failure is reported.
        std::optional<OSError> failed;
        // get waits for the task and rethrows its failure. The loop goes on after one, so a file
        // that was written is still handed to files and cleaned up.
        for (auto& [target, written] : writes) {
            try {
                files.add(written.get(), target);
            } catch (const OSError& e) {
                // Keeps the first failure; later ones do not replace it.
                failed = failed.value_or(e);
            }
        }
        if (failed) {
            throw *failed;
        }
        files.commit(write_hooks);
    } catch (const OSError& e) {
        log::projectui().error("Could not write the per-line files of " + project_path + ": " + e.what());
        main.timed_text(QStringLiteral("File failed to open - ") + QString::fromStdString(e.what()));
        main.plotoff = false;
        return false;
    }
    // Set only after the commit, so apply_project is not given names of files that were never put
    // in place.
    staged.per_line_files = targets;
    return true;
}

bool ProjectController::_dataset_uses_internal_text_format(int dataset_index) const {
    const FitData& line = main.dsets[static_cast<std::size_t>(dataset_index)];
    // The flags decide first, and a trial line counts although it has no file; otherwise the
    // extension does, in any letter case, so "RUN.PXT" qualifies.
    if (line.source_is_pravix_text || line.trial) {
        return true;
    }
    return QString::fromStdString(line.filename).toLower().endsWith(QStringLiteral(".pxt"));
}

}  // namespace pravix
