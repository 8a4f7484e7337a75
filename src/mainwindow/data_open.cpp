// The main window's helpers of the data path: clearing a line before new
// data enter it, the reader with its messages, and reading a saved project
// back into the window.

#include <QAction>
#include <QCheckBox>
#include <QTextEdit>

#include "../forms/ui_mainwindow.h"
#include "controller/project_controller.hpp"
#include "core/log/log.hpp"
#include "mainwindow/mainwindow.hpp"
#include "mainwindow/scope_guards.hpp"
#include "project/dataimport/data_import.hpp"

namespace pravix {

// Drops what belonged to the outgoing data but leaves x, y and the file name alone. exx has to go
// as well, because edit_data calls recombine_data whenever it is set.
void MainWindow::_clear_current_line_results_for_data_open() {
    FitData& line = dsets[static_cast<std::size_t>(c_line)];
    line.fitted_flag = false;
    line.fit_record = FitRecord{};
    line.coeffs.clear();
    line.bounds = ParamBounds{};
    line.trial = false;
    line.vlines = false;
    line.exx.reset();
    line.exy.reset();
    line.exxweights.reset();
    line.exyweights.reset();
    line.delx.reset();
    line.dely.reset();
    line.delxweights.reset();
    line.delyweights.reset();
    ui->predck->setChecked(false);
    ui->funck->setChecked(false);
    ui->limck->setChecked(false);
    // For c_line 1 the early return leaves the curves, text and save actions of the other line
    // untouched.
    if (c_line == 1) {
        exline2.reset();
        fitline2.set_data(Array{}, Array{});
        ui->textEdit_3->clear();
        return;
    }
    for (auto* artist : {&exline, &intline, &compline, &pbandl, &pbandu, &fbandl, &fbandu}) {
        artist->reset();
    }
    fitline.set_data(Array{}, Array{});
    ui->textEdit->clear();
    ui->actionSave_Integral_Data->setVisible(false);
    ui->actionSave_Derivative_Data->setVisible(false);
}

// With bytes the table is parsed from memory and filename is still passed along; a null pointer
// reads the file. A reader message is shown here and both results come back empty, so the caller
// need not report it again. An empty message counts as none.
std::pair<std::optional<dataimport::RawTable>, std::optional<bool>> MainWindow::_load_raw_data_table(
    const QString& filename, bool project, const std::string* bytes) {
    dataimport::RawLoad load =
        bytes != nullptr ? dataimport::load_raw_data_table_from_bytes(*bytes, filename.toStdString(), project)
                         : dataimport::load_raw_data_table(filename.toStdString(), project);
    if (load.message && !load.message->empty()) {
        timed_text(QString::fromStdString(*load.message));
        return {std::nullopt, std::nullopt};
    }
    return {std::move(load.table), load.open_int};
}

// A message from the search is shown here and gives nullopt, so the caller can stop without a
// report of its own.
std::optional<std::int64_t> MainWindow::_find_header_row(dataimport::RawTable& data) {
    const dataimport::HeaderSearch found = dataimport::find_header_row(data);
    if (found.message && !found.message->empty()) {
        timed_text(QString::fromStdString(*found.message));
        return std::nullopt;
    }
    return found.headrow;
}

void MainWindow::set_proj_ui() {
    // Both guards last to the end of the function, past the catch block, and are released in
    // reverse order: updates_off first, then hold.
    const PaintHold hold(*this);
    repaint_window();
    const UpdatesOff updates_off(this);
    // The file is complete on disk; a failure to read it back is reported
    // and the save stands.
    try {
        const std::optional<ProjectOpenState> state = project->open_project();
        if (!state) {
            timed_text(QStringLiteral("File failed to open - Project data could not be read"));
        } else {
            project->_set_project_open_view(state->twoline, state->trial);
            _sync_mode_ui();
            project->set_project(state->fitted, state->calc, state->twoline, state->trial,
                                 state->xerr_enabled);
        }
    } catch (const std::exception& e) {
        log::projectui().error("Could not read back project " + projname + ": " + e.what());
        // An exception can break off the sequence midway, so plotoff is cleared here in case it
        // was left set.
        plotoff = false;
        timed_text(QStringLiteral("File failed to open - Project data could not be read"));
    }
    project->release_per_line_copies();
    // Cleared after a failed read too, since the save itself succeeded; coming last, this also
    // overrides flags set while reading back.
    modified = false;
    needsave = false;
}

}  // namespace pravix
