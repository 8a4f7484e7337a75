// The open flow: every file reaching the main window, whatever its origin,
// passes here.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QTextEdit>

#include "../forms/ui_mainwindow.h"
#include "controller/project_controller.hpp"
#include "core/formula/pfunctions.hpp"
#include "core/text/errors.hpp"
#include "mainwindow/mainwindow.hpp"
#include "mainwindow/scope_guards.hpp"

namespace pravix {

namespace {

bool is_dialog_or_recent(int reopen) {
    return reopen == OPEN_FROM_DIALOG || reopen == OPEN_FROM_RECENT;
}

bool is_reading_origin(int reopen) {
    return reopen == OPEN_FROM_DIALOG || reopen == OPEN_FROM_EDITOR || reopen == OPEN_FROM_RECENT;
}

QString window_title_for(const QString& name) {
    return QStringLiteral("Pravix    File = ") + without_extension(name);
}

}  // namespace

bool ProjectController::read_current_line(int reopen, bool is_project, const QString& title) {
    main.setWindowTitle(title);
    FitData& line = main.dsets[static_cast<std::size_t>(main.c_line)];
    const bool force = is_dialog_or_recent(reopen) && !is_project;
    if (!get_xywdata(QString::fromStdString(line.filename), is_project, force)) {
        return false;
    }
    if (reopen == OPEN_FROM_EDITOR) {
        main.dsets[static_cast<std::size_t>(main.c_line)].source_is_pravix_text = true;
    }
    main.nofit = false;
    return true;
}

bool ProjectController::is_per_line_file(const QString& path) const {
    if (path.isEmpty()) {
        return false;
    }
    const QString clean = QDir::cleanPath(path);
    for (const QString& written : main.pxtlist) {
        if (QDir::cleanPath(written) == clean) {
            return true;
        }
    }
    return false;
}

QString ProjectController::current_line_title() const {
    const QString file = QString::fromStdString(main.dsets[static_cast<std::size_t>(main.c_line)].filename);
    if (!is_per_line_file(file)) {
        return window_title_for(file);
    }
    // A per-line file lies in the private folder: the project names it.
    if (main.projname.empty()) {
        return QStringLiteral("Pravix");
    }
    const QString stem = without_extension(QString::fromStdString(main.projname));
    return window_title_for(main.c_line == 1 ? stem + QStringLiteral("-2") : stem);
}

void ProjectController::open_file(int reopen, std::optional<QString> newfile, bool project) {
    // What the open may replace: Line 2's data, or Line 1 beside a Line 2.
    const bool mod_proj_line2 = _line2_open_import_target() && !project;
    bool mod_line1_replace = _line1_open_replacement_target() && !project;
    ProjectOpenState state;
    bool is_file = false;
    bool opened_as_new = false;

    // An open from the dialog or the recent list that opens nothing keeps
    // the unsaved-changes flags its save question may have cleared, unless
    // that question saved.
    const bool kept_needsave = main.needsave;
    const bool kept_modified = main.modified;
    const int saves_before = saves_;
    bool window_changed = !is_dialog_or_recent(reopen);
    const ScopeExit flags_back([&] {
        if (!window_changed && saves_ == saves_before) {
            main.needsave = kept_needsave;
            main.modified = kept_modified;
        }
    });
    // Unsaved changes are offered a save first.
    if (is_dialog_or_recent(reopen) && main.c_line == 0 && !_prompt_save_before_open()) {
        return;
    }
    // The window paints once, when the flow is done.
    const MainWindow::PaintHold hold(main, true);
    // No redraw of a half-loaded state; every exit draws again.
    main.plotoff = true;
    const ScopeExit drawing_back([this] { main.plotoff = false; });
    // The file chosen in the dialog; a cancel ends the open.
    QString dialog_path;
    if (reopen == OPEN_FROM_DIALOG) {
        dialog_path = _prompt_for_open_path(project);
        is_file = !dialog_path.isEmpty();
        if (!is_file) {
            return;
        }
    }
    // A project replaces the whole window, never only Line 1.
    const std::optional<QString> openpath = is_file ? std::optional<QString>(dialog_path) : newfile;
    const bool is_project = _is_project_path(openpath);
    if (is_project) {
        mod_line1_replace = false;
    }
    // From Line 2, a project is offered the save question too.
    if (is_dialog_or_recent(reopen) && is_project && main.c_line == 1 && !_prompt_save_before_open()) {
        return;
    }
    // Data go into one line, not into the Full Graph.
    if (main.view_mode == VIEW_MODE_BOTH && !is_project) {
        main.timed_text(QStringLiteral("Switch to Primary or Secondary Line mode before opening data"));
        return;
    }
    // Where the data go; a New form is made once the file has been read.
    const std::string open_action =
        _prompt_open_target_for_line2(is_project, mod_proj_line2, reopen, mod_line1_replace);
    if (open_action == "abort") {
        return;
    }
    if (open_action == "new") {
        mod_line1_replace = false;
        opened_as_new = true;
    }

    // What a data file that is never read must not change.
    FitData& before_line = main.dsets[static_cast<std::size_t>(main.c_line)];
    const std::string kept_filename = before_line.filename;
    const ColumnMapping kept_colorder = before_line.colorder;
    const bool kept_own_format = before_line.source_is_pravix_text;
    const QString kept_title = main.windowTitle();
    const int kept_line = main.c_line;

    // A project that is missing or of no known format.
    if (is_project) {
        if (const std::optional<QString> error = _project_open_error(*openpath)) {
            main.timed_text(*error);
            return;
        }
    }
    // The file is read and checked before anything of the window goes: a
    // read that fails or is cancelled leaves the window as it was. A data
    // file starts from a fresh column mapping.
    const bool from_file = is_file || reopen == OPEN_FROM_RECENT;
    const QString file = openpath.value_or(QString());
    std::optional<StagedProject> staged_project;
    std::optional<StagedData> staged_data;
    if (from_file && !file.isEmpty()) {
        if (is_project) {
            // Read, checked against what the window takes, its per-line
            // files written: what is left cannot fail.
            staged_project = read_project_file(file.toStdString());
            if (!staged_project || !check_project_functions(*staged_project) ||
                !write_per_line_files(*staged_project, file.toStdString())) {
                return;
            }
        } else {
            staged_data =
                read_data_file(file, false, is_dialog_or_recent(reopen), ColumnMapping{.total_cols = 0});
            if (!staged_data) {
                // The folder and the recent-files entry still follow the
                // choice.
                main.path = QFileInfo(file).absolutePath();
                if (reopen != OPEN_FROM_RECENT) {
                    main.file_list(file);
                }
                return;
            }
        }
    }
    window_changed = true;
    if (staged_project) {
        // The form's reset deletes the per-line files of the project that
        // was open; one of the same name now holds the new project's rows.
        for (const QString& written : staged_project->per_line_files) {
            main.pxtlist.removeAll(written);
        }
    }
    if (opened_as_new) {
        main.reset_form(1);
    }
    // A data file chosen by the user is mapped afresh.
    if (is_dialog_or_recent(reopen) && !is_project) {
        main.dsets[static_cast<std::size_t>(main.c_line)].colorder = ColumnMapping{.total_cols = 0};
    }
    // The form reset, or the line cleared, for the file read.
    if (from_file) {
        if ((main.c_line == 0 && !mod_line1_replace && !opened_as_new) || (main.c_line != 0 && is_project)) {
            main.reset_form(1);
        } else if (mod_line1_replace || (main.c_line == 1 && is_dialog_or_recent(reopen))) {
            main._clear_current_line_results_for_data_open();
        }
        main.dsets[static_cast<std::size_t>(main.c_line)].filename = file.toStdString();
        main.path = QFileInfo(file).absolutePath();
    }
    // The recent-files list.
    if (reopen != OPEN_FROM_RECENT) {
        main.file_list(QString::fromStdString(main.dsets[static_cast<std::size_t>(main.c_line)].filename));
    }
    // The project into the window.
    if (is_dialog_or_recent(reopen) && is_project) {
        if (!staged_project) {
            return;
        }
        const std::optional<ProjectOpenState> loaded =
            _load_project_from_current_file(std::move(*staged_project));
        if (!loaded) {
            // The form has been reset: the line names no file, least of all
            // the project or a per-line file that is gone.
            FitData& line = main.dsets[static_cast<std::size_t>(main.c_line)];
            line.filename.clear();
            line.source_is_pravix_text = false;
            return;
        }
        state = *loaded;
    }
    // The results pane starts empty; a line without a file has nothing
    // to read.
    main.ui->textEdit_2->clear();
    if (main.dsets[static_cast<std::size_t>(main.c_line)].filename.empty()) {
        return;
    }
    // The points: each line of a project from its per-line file, or the
    // data file read.
    if (is_reading_origin(reopen)) {
        main.modified = false;
        if (is_project) {
            const QString stem = without_extension(QString::fromStdString(main.projname));
            for (int pass = 0; pass < 2; ++pass) {
                if (pass == 1) {
                    _set_project_open_view(state.twoline, state.trial);
                    if (!state.twoline) {
                        break;
                    }
                }
                const QString title = window_title_for(pass == 0 ? stem : stem + QStringLiteral("-2"));
                if (pass == 1 && state.trial) {
                    main.setWindowTitle(title);
                    continue;
                }
                if (!read_current_line(reopen, true, title)) {
                    return;
                }
            }
        } else if (staged_data) {
            main.setWindowTitle(current_line_title());
            apply_staged_data(std::move(*staged_data), false);
            main.nofit = false;
        } else {
            if (!read_current_line(reopen, false, current_line_title())) {
                // The line keeps what it held: nothing names a file that was
                // never read.
                if (main.c_line == kept_line) {
                    FitData& line = main.dsets[static_cast<std::size_t>(main.c_line)];
                    line.filename = kept_filename;
                    line.colorder = kept_colorder;
                    line.source_is_pravix_text = kept_own_format;
                    main.setWindowTitle(kept_title);
                }
                main.plotoff = false;
            }
        }
    }
    // Deleted points of either line keep the data apart from their
    // files, also after a file was read into the other line.
    if (main.dsets[0].delx || main.dsets[1].delx) {
        main.modified = true;
    }
    // The graph takes the lines' points.
    main._share_line_points(0);
    if (main.c_line == 1) {
        main._share_line_points(1);
    }
    // The x errors, when they are used.
    if (main.ui->xweightck->isChecked()) {
        main.set_xerror(false);
    }
    main.plotoff = false;
    // The fit range and, for a project, the refits of its lines.
    if (main.projname.empty()) {
        const QString preset = main.ui->PreChoose->currentText();
        if (!preset.isEmpty()) {
            try {
                main.info = main.from_fdef(formula::get_func(preset.toStdString(), main.lgratio)).info;
            } catch (const Error&) {
                // Only the description is taken over; an unknown preset has none.
            }
        }
        main.set_lims(true, false);
        if (reopen == OPEN_FROM_DATA_REMOVAL && state.fitted == 1) {
            main.run_fit(true);
        }
    } else {
        main.show_limits(false, true);
        if (is_reading_origin(reopen) && !is_project) {
            main.set_lims(true, false);
        } else {
            const OptArray& x = main.dsets[0].x;
            const long n = x ? static_cast<long>(x->size()) : 0;
            const long low = main.lowlim_n;
            const long high = static_cast<long>(main.highlim_n) - 1;
            if (low >= 0 && low < n && high >= 0 && high < n && low <= high) {
                main._set_limit_line_positions(0, (*x)[static_cast<std::size_t>(low)],
                                               (*x)[static_cast<std::size_t>(high)]);
            } else {
                main.timed_text(QStringLiteral("Limits not valid - you may need to reset"));
                main.set_lims(true, false);
            }
        }
        if (reopen != OPEN_FROM_EDITOR) {
            main.repaint_window();
            main.setUpdatesEnabled(false);
            const ScopeExit updates_back([this] {
                main.setUpdatesEnabled(true);
                main.repaint_window();
            });
            const int gauss = main.gauss;
            const ScopeExit gauss_back([this, gauss] { main.gauss = gauss; });
            if (state.fitted != 0) {
                set_project(state.fitted, state.calc, state.twoline, state.trial, state.xerr_enabled);
            } else {
                main.replot(true);
            }
        }
    }
    // A project just opened has no unsaved changes.
    if (is_dialog_or_recent(reopen) && is_project) {
        main.modified = false;
        main.needsave = false;
    }
}

}  // namespace pravix
