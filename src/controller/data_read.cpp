// Reading a data file into the current line: the table, the column
// mapping (with the column dialog where the layout needs a choice), the
// arrays and the line's flags; and importing new data into a project line.

#include <QCheckBox>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>

#include "../forms/ui_mainwindow.h"
#include "app/prompter.hpp"
#include "controller/project_controller.hpp"
#include "core/numerics/parallel_chunks.hpp"
#include "core/text/errors.hpp"
#include "dialogs/columns/columnwin.hpp"
#include "mainwindow/mainwindow.hpp"
#include "mainwindow/scope_guards.hpp"
#include "project/dataimport/data_import.hpp"

namespace pravix {

namespace {

// True when every column the mapping names lies inside the table.
bool mapping_fits(const ColumnMapping& m, std::size_t ncols) {
    // The sign is tested first, because a negative index cast to size_t would become a huge
    // number.
    const auto inside = [ncols](std::int64_t c) { return c >= 0 && static_cast<std::size_t>(c) < ncols; };
    return inside(m.x_col) && inside(m.y_col) && (!m.yerr_col || inside(*m.yerr_col)) &&
           (!m.xerr_col || inside(*m.xerr_col));
}

// Puts a backslash before every dollar sign: "Cost $" becomes "Cost \$".
std::string escaped_dollars(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        if (ch == '$') {
            out += '\\';
        }
        out += ch;
    }
    return out;
}

}  // namespace

// Loads a file into the current line, and returns false when reading stopped before anything was
// applied. For a project, rows already read are used first; otherwise read_data_file stages the
// data and apply_staged_data writes it to the line.
bool ProjectController::get_xywdata(const QString& filename, bool project, bool force_prompt) {
    // A per-line file's rows, read when the project was.
    if (const auto kept = per_line_reads_.find(filename); project && kept != per_line_reads_.end()) {
        // The rows are moved out and their entry erased, so they serve one load; a later call for
        // the same name reads the file again.
        LineRows rows = std::move(kept->second);
        per_line_reads_.erase(kept);
        if (auto* columns = std::get_if<project::RowColumns>(&rows)) {
            return apply_per_line_columns(std::move(*columns), force_prompt);
        }
        apply_staged_data(std::get<StagedData>(std::move(rows)), project);
        return true;
    }
    std::optional<StagedData> staged = read_data_file(filename, project, force_prompt);
    if (!staged) {
        return false;
    }
    apply_staged_data(std::move(*staged), project);
    return true;
}

// Reads and checks a file without lasting changes to the line: the result is handed back as
// StagedData, or none when a step fails or the user cancels. With `bytes` given, the check that
// the file exists is skipped.
std::optional<ProjectController::StagedData> ProjectController::read_data_file(
    const QString& filename, bool project, bool force_prompt, std::optional<ColumnMapping> start,
    const std::string* bytes) {
    const QString wrong = QString::fromLatin1(dataimport::kWrongFileType.data(),
                                              static_cast<qsizetype>(dataimport::kWrongFileType.size()));
    // The line's mapping is only read here; the chosen one goes with the
    // points when they are applied.
    FitData& line = main.dsets[static_cast<std::size_t>(main.c_line)];
    const ColumnMapping kept_colorder = line.colorder;
    const int kept_line = main.c_line;
    // _resolve_column_mapping looks at the line itself, so a caller's starting mapping has to be
    // placed there for the time of the read.
    if (start) {
        line.colorder = *start;
    }
    // Runs on every way out, exceptions included. It uses the saved index rather than main.c_line,
    // so the mapping returns to the line it was taken from.
    const ScopeExit colorder_back([this, kept_colorder, kept_line] {
        main.dsets[static_cast<std::size_t>(kept_line)].colorder = kept_colorder;
    });
    // The table.
    if (bytes == nullptr && !QFileInfo(filename).exists()) {
        main.timed_text(QStringLiteral("File not found - it may have been moved, renamed or deleted"));
        return std::nullopt;
    }
    std::optional<dataimport::RawTable> table;
    std::optional<bool> open_int;
    try {
        std::tie(table, open_int) = main._load_raw_data_table(filename, project, bytes);
    } catch (const Error&) {
        main.timed_text(wrong);  // unreadable: no permission, a folder, a read error
        return std::nullopt;
    }
    if (!table) {
        return std::nullopt;
    }
    // The header row.
    const std::optional<std::int64_t> headrow = main._find_header_row(*table);
    if (!headrow) {
        return std::nullopt;
    }
    // An empty result above ends the read, whereas -1 means that the table simply has no header.
    const bool header = *headrow != -1;
    // The mapping.
    const auto [mapping, useheader] = _resolve_column_mapping(static_cast<int>(table->cols()), header,
                                                              open_int.value_or(false), force_prompt);
    if (!mapping) {
        return std::nullopt;
    }
    // A mapping kept from an earlier file may not suit this one: yerr_col 3 is refused for a table
    // of three columns, whose indexes end at 2. A one-column table fails here too, since y is then
    // mapped to column 1.
    if (!mapping_fits(*mapping, table->cols())) {
        main.timed_text(wrong);
        return std::nullopt;
    }
    // The columns.
    StagedData staged;
    try {
        staged.cols = dataimport::extract_columns(*table, *mapping, *headrow);
    } catch (const Error&) {
        main.timed_text(wrong);
        return std::nullopt;
    }
    if (staged.cols.xdata.empty()) {
        main.timed_text(QString::fromLatin1(dataimport::kNoDataFound.data(),
                                            static_cast<qsizetype>(dataimport::kNoDataFound.size())));
        return std::nullopt;
    }
    staged.mapping = *mapping;
    staged.own_format = open_int.value_or(false);
    if (useheader) {
        // Titles are staged only when the column dialog asked for them, and must be read before
        // the table is given away below.
        staged.xtitle = std::string(table->cell(0, static_cast<std::size_t>(mapping->x_col)));
        staged.ytitle = std::string(table->cell(0, static_cast<std::size_t>(mapping->y_col)));
    }
    // The table's text is large: its pages go back to the system elsewhere.
    numerics::release_in_background(std::move(*table));
    return staged;
}

// Writes a finished read into the current line: first the mapping and titles, then the x-error
// switch, then the points. Reading has succeeded by now, so a bad file never gets this far.
void ProjectController::apply_staged_data(StagedData staged, bool project) {
    main.dsets[static_cast<std::size_t>(main.c_line)].colorder = staged.mapping;
    // Header titles from the topmost row, once the file has been read.
    if (staged.xtitle && staged.ytitle) {
        const auto title = [this](const std::string& text, bool x) {
            // A header is the user's text: math it cannot be drawn as is
            // shown with its dollar signs as they are.
            for (const std::string& candidate : {text, escaped_dollars(text)}) {
                // The text is tried as it stands and then with its dollar signs escaped. If both
                // are refused the loop just ends: a header that cannot be drawn does not stop the
                // data from loading.
                try {
                    if (x) {
                        main.canvas1->set_xlabel(candidate, 10.0);
                    } else {
                        main.canvas1->set_ylabel(candidate, 10.0);
                    }
                    return;
                } catch (const Error&) {
                }
            }
        };
        title(*staged.xtitle, true);
        title(*staged.ytitle, false);
        main.sync_plot_state_from_artists();
    }
    // x errors in the file switch their use on.
    if (staged.cols.has_xerr) {
        main.ui->xerrButton->setChecked(true);
        main.enable_xerr(true, false, false);
    }
    // The points into the line.
    main.dsets[static_cast<std::size_t>(main.c_line)].source_is_pravix_text = staged.own_format;
    _apply_loaded_dataset(std::move(staged.cols.xdata), std::move(staged.cols.ydata),
                          std::move(staged.cols.ywdata), std::move(staged.cols.xwdata), project);
}

// Takes rows that are already split into columns, so there is no table to check or extract. Unlike
// read_data_file, it leaves the mapping resolved here in the line.
bool ProjectController::apply_per_line_columns(project::RowColumns columns, bool force_prompt) {
    // A per-line file is in the program's own format: no header, the
    // columns in order, every error column mapped that the rows hold.
    const auto mapping =
        _resolve_column_mapping(static_cast<int>(columns.fields), false, true, force_prompt).first;
    if (!mapping) {
        return false;
    }
    if (!columns.xerr.empty()) {
        main.ui->xerrButton->setChecked(true);
        main.enable_xerr(true, false, false);
    }
    main.dsets[static_cast<std::size_t>(main.c_line)].source_is_pravix_text = true;
    // The last argument marks this as project data, which keeps the line's stored choice of y
    // weighting.
    _apply_loaded_dataset(std::move(columns.x), std::move(columns.y), std::move(columns.yerr),
                          std::move(columns.xerr), true);
    return true;
}

// Chooses the columns and returns them with a flag that says whether the header gives the axis
// titles. The choice is also written to the current line, which read_data_file undoes afterwards.
// A cancelled dialog gives no mapping.
std::pair<std::optional<ColumnMapping>, bool> ProjectController::_resolve_column_mapping(int ncols,
                                                                                         bool header,
                                                                                         bool open_int,
                                                                                         bool force_prompt) {
    bool useheader = false;
    FitData& line = main.dsets[static_cast<std::size_t>(main.c_line)];
    line.colorder = ColumnMapping::from_legacy(line.colorder);
    if (open_int) {
        // The program's own format has a fixed order, so no dialog is needed. Three columns are x,
        // y and y error; a fourth is the x error. With five columns, column 2 is still the y error
        // but no x error is mapped.
        line.colorder = ColumnMapping{.x_col = 0,
                                      .y_col = 1,
                                      .yerr_col = ncols > 2 ? std::optional<std::int64_t>(2) : std::nullopt,
                                      .xerr_col = ncols == 4 ? std::optional<std::int64_t>(3) : std::nullopt,
                                      .total_cols = ncols};
    } else if (ncols > 2 || header) {
        // A total_cols of 0 stands for a mapping not chosen yet. Otherwise, unless a prompt is
        // forced, the line's mapping is reused without asking and the header gives no titles.
        if (force_prompt || line.colorder.total_cols == 0) {
            ColumnWindow dialog(ncols, header, main.px);
            if (prompter().run(dialog) != QDialog::Accepted) {
                return {std::nullopt, false};
            }
            ColumnMapping chosen = dialog.colorder;
            chosen.has_header = header;
            main.dsets[static_cast<std::size_t>(main.c_line)].colorder = chosen;
            useheader = dialog.useheader;
        }
    } else {
        // Up to two columns without a header leave nothing to choose, so even a forced prompt
        // shows no dialog.
        line.colorder = ColumnMapping{.x_col = 0, .y_col = 1, .total_cols = 2};
    }
    return {main.dsets[static_cast<std::size_t>(main.c_line)].colorder, useheader};
}

// Moves the arrays into the line and brings its flags and the check boxes into step with them. An
// empty error array means the file had none, and the old weights are then dropped so that they
// cannot be paired with the new points.
void ProjectController::_apply_loaded_dataset(Array xdata, Array ydata, Array ywdata, Array xwdata,
                                              bool project) {
    FitData& line = main.dsets[static_cast<std::size_t>(main.c_line)];
    // A baseline taken off the old points must not come back over the new.
    main._forget_baseline_for_line(main.c_line);
    main.dataflag = true;
    main.line1.set_label("$Data$");
    line.x = std::move(xdata);
    line.y = std::move(ydata);
    {
        // The flag stays true while the boxes are set from code and falls back to false when this
        // block ends, also if a call in it throws.
        main.checkflag = true;
        const ScopeExit checks_back([this] { main.checkflag = false; });
        if (!ywdata.empty()) {
            line.yweights = std::move(ywdata);
            line.is_ywted = true;
            main.ui->yweightck->setEnabled(true);
            // A project keeps its saved choice, so a line with y errors may come back unweighted.
            // For a plain file, y errors switch weighting on.
            const bool weighted = project ? line.errs_bounds[ERRS_Y_WEIGHTS] : true;
            main.ui->yweightck->setChecked(weighted);
            line.errs_bounds[ERRS_Y_WEIGHTS] = weighted;
            main.ui->errorck->setChecked(true);
            line.errs_bounds[ERRS_ERROR_BARS] = true;
        } else {
            line.yweights.reset();
            line.is_ywted = false;
            main.ui->yweightck->setChecked(false);
        }
        if (!xwdata.empty()) {
            line.xweights = std::move(xwdata);
            line.xerr_enabled = true;
            line.is_xwted = true;
        } else {
            line.xweights.reset();
            // Without x errors in the file the setting stays as it was, except that an ODR fit
            // turns it on.
            line.xerr_enabled = line.xerr_enabled || line.fit_record.fit_type == FIT_TYPE_ODR;
            line.is_xwted = false;
            main.ui->xweightck->setChecked(false);
        }
        main._sync_xerr_controls_for_current_line();
        main.reorder();
    }
    // Called after the block, when checkflag is false again and the arrays and flags agree.
    main.weight_checked();
}

// ---- importing ------------------------------------------------------------------

bool ProjectController::_current_line_allows_project_data_replacement() const {
    if (main.view_mode == VIEW_MODE_BOTH) {
        return false;
    }
    if (main.c_line != 1) {
        return true;
    }
    return !main.projname.empty() && main.dsets[1].x.has_value() && !main._generated_line2_active();
}

void ProjectController::import_data() {
    if (main.projname.empty()) {
        QMessageBox box(&main);
        box.setWindowTitle(QStringLiteral("Pravix"));
        box.setText(QStringLiteral("This tool imports new data\ninto a saved project"));
        box.setStandardButtons(QMessageBox::Ok);
        box.setIcon(QMessageBox::Critical);
        QFont f;
        // Qt accepts only pixel sizes above zero, so the size is held at 1 or more.
        f.setPixelSize(std::max(1, main.px));
        box.setFont(f);
        prompter().ask(box);
        return;
    }
    if (!_current_line_allows_project_data_replacement()) {
        main.timed_text(QStringLiteral("Switch to an editable project line before importing data"));
        return;
    }
    const QString file = _show_open_file_dialog(main.tr("Load File"), main._preferred_file_dialog_path(),
                                                main.tr("Text Files(*.txt *.csv)"))
                             .first;
    if (file.isEmpty()) {
        return;
    }
    // The line's mapping and sigma-x go only once the new file has been
    // read: a failed or cancelled import keeps the line as it was.
    const std::size_t index = static_cast<std::size_t>(main.c_line);
    // These copies undo what is cleared just below. x and y need none, because a failed read
    // returns before the points are touched.
    const ColumnMapping kept_colorder = main.dsets[index].colorder;
    const OptArray kept_xweights = main.dsets[index].xweights;
    const bool kept_xerr = main.dsets[index].xerr_enabled;
    const bool kept_xwted = main.dsets[index].is_xwted;
    const std::array<bool, 6> kept_bounds = main.dsets[index].errs_bounds;
    const bool kept_own_format = main.dsets[index].source_is_pravix_text;
    // With total_cols at 0 the old mapping cannot be reused for the new file. read_data_file puts
    // back what it finds on entry, which is this blank mapping, so the failure branch has to
    // restore the real one itself.
    main.dsets[index].colorder = ColumnMapping{.total_cols = 0};
    main.dsets[index].xweights.reset();
    // Read as a plain file and with a forced prompt, so the dialog appears when the layout leaves
    // a choice, and y errors switch weighting on.
    if (!get_xywdata(file, false, true)) {
        FitData& line = main.dsets[index];
        line.colorder = kept_colorder;
        line.xweights = kept_xweights;
        line.xerr_enabled = kept_xerr;
        line.is_xwted = kept_xwted;
        line.errs_bounds = kept_bounds;
        line.source_is_pravix_text = kept_own_format;
        return;
    }
    FitData& line = main.dsets[index];
    // Excluded points belonged to the old data.
    if (line.exx) {
        (main.c_line == 1 ? main.exline2 : main.exline).reset();
        line.exx.reset();
        line.exy.reset();
        line.exxweights.reset();
        line.exyweights.reset();
    }
    // Line 1 without markers or a line gets the form's styles back.
    if (main.c_line == 0) {
        // "None", a space and an empty text all mean that nothing is drawn. The styles are reset
        // only when marker and line are both blank, as the new points would then be invisible.
        const auto blank = [](const std::string& s) { return s == "None" || s == " " || s.empty(); };
        if (blank(plot::marker_text(main.line1.marker())) && blank(main.line1.linestyle())) {
            main.reset_form(2);
        }
    }
    // New data, not fitted, not yet saved.
    main.dataflag = true;
    main.needsave = true;
    main.dsets[static_cast<std::size_t>(main.c_line)].fitted_flag = false;
    // Weighting and bands start off.
    main.ui->xweightck->setChecked(false);
    main.set_xerror(false);
    main.ui->predck->setChecked(false);
    main.ui->funck->setChecked(false);
    // The graph shows the new points without the old fit.
    FitData& now = main.dsets[static_cast<std::size_t>(main.c_line)];
    if (main.c_line == 1) {
        // value_or turns absent data into an empty array, so the curve is emptied instead of an
        // empty optional being read.
        main.line2.set_data(now.x.value_or(Array{}), now.y.value_or(Array{}));
        main.fitline2.set_data(Array{}, Array{});
        main.exline2.reset();
        main.ui->textEdit_3->clear();
    } else {
        main.line1.set_data(now.x.value_or(Array{}), now.y.value_or(Array{}));
        main.fitline.set_data(Array{}, Array{});
        // These curves were computed from the old points or mark some of them, so they are removed
        // rather than left over the new data.
        for (auto* artist : {&main.compline, &main.pbandl, &main.pbandu, &main.fbandl, &main.fbandu,
                             &main.exline, &main.intline}) {
            artist->reset();
        }
        // The save actions for the integral and the derivative are hidden too, as those results
        // came from the replaced data.
        main.ui->actionSave_Integral_Data->setVisible(false);
        main.ui->actionSave_Derivative_Data->setVisible(false);
        main.ui->textEdit->clear();
    }
    // The fit range spans the new points.
    main.set_lims(true, false);
    // Set once more after the calls above, so the project counts as unsaved when the import ends.
    main.needsave = true;
}

}  // namespace pravix
