// The main window's entry to the data editor: prepares the current line,
// runs the editor on its points and, after a save, reopens the line from
// the file the editor wrote.

#include <QFileInfo>
#include <QFont>
#include <QMessageBox>

#include "../forms/ui_mainwindow.h"
#include "app/prompter.hpp"
#include "controller/project_controller.hpp"
#include "dialogs/dataeditor/data_window.hpp"
#include "mainwindow/data_editor_launch.hpp"
#include "mainwindow/mainwindow.hpp"

namespace pravix {

namespace {

bool shows_nothing(const std::string& code) {
    return code == "None" || code == " " || code.empty();
}

// A new item per cell, centred; "-" in a sigma column without values.
void fill_column(dataeditor::DataWindow& editor, int col, const OptArray& values, std::size_t rows,
                 bool sigma) {
    dataeditor::SpreadsheetTable* table = editor.table;
    for (std::size_t r = 0; r < rows; ++r) {
        QString text = QStringLiteral("-");
        if (values && r < values->size()) {
            text = sigma ? dataeditor::DataWindow::format_sigma_value((*values)[r])
                         : dataeditor::DataWindow::format_xy_value((*values)[r]);
        }
        auto* it = new QTableWidgetItem(text);
        it->setTextAlignment(Qt::AlignCenter);
        table->setItem(static_cast<int>(r), col, it);
    }
}

}  // namespace

void MainWindow::edit_data(bool blank) {
    if (projname.empty() && blank) {
        QMessageBox box(this);
        box.setWindowTitle(QStringLiteral("Pravix"));
        box.setText(QStringLiteral("This tool creates new data\nin a saved project"));
        box.setIcon(QMessageBox::Critical);
        box.setStandardButtons(QMessageBox::Ok);
        QFont font;
        font.setPixelSize(px);
        box.setFont(font);
        prompter().ask(box);
        return;
    }
    if (blank && !editor_controller::current_line_allows_project_data_replacement(*this)) {
        timed_text(QStringLiteral("Switch to an editable project line before creating blank data"));
        return;
    }
    if (view_mode == VIEW_MODE_BOTH) {
        timed_text(QStringLiteral("Switch to Primary or Secondary Line mode before opening data"));
        return;
    }
    if (baseline_ydata) {
        remove_subtract(false);
    }
    const bool had_project = !projname.empty();
    FitData& line = dsets[static_cast<std::size_t>(c_line)];
    if (line.exx) {
        recombine_data(true);
    }
    const FitData& other = dsets[static_cast<std::size_t>(1 - c_line)];
    const std::optional<QString> blocked =
        other.filename.empty() ? std::nullopt
                               : std::optional<QString>(QString::fromStdString(other.filename));
    const int noted_gauss = gauss;

    // A per-line file of a project that is no longer open is no file of
    // the user's: the editor's Save asks where the data go.
    QString editor_file = QString::fromStdString(line.filename);
    if (!had_project && editor_controller::is_per_line_file(*this, editor_file)) {
        editor_file.clear();
    }
    auto editor = std::make_unique<dataeditor::DataWindow>(
        path, editor_file, modified, line.colorder, had_project, px, blocked,
        editor_controller::dataset_uses_internal_text_format(*this, c_line),
        QString::fromStdString(last_data_formula));
    dataeditor::SpreadsheetTable* table = editor->table;
    table->setColumnHidden(3, !line.xerr_enabled);
    table->setRowCount(20);
    editor->set_row_heights(0, 20);
    const std::size_t points = line.x ? line.x->size() : 0;
    if (points > 0 && !blank && !editor->confirm_large_table_open(static_cast<long long>(points))) {
        return;
    }
    if (points > 0 && dataflag && !blank) {
        // The cells come in their display form and centred, so the table's
        // change handling would only raise data_change, which is reset below.
        const auto quiet = table->_block();
        table->setRowCount(points < 20 ? 20 : static_cast<int>(points) + 1);
        const std::size_t yrows = line.y ? line.y->size() : 0;
        fill_column(*editor, 0, line.x, points, false);
        editor->set_row_heights(0, static_cast<int>(points));
        fill_column(*editor, 1, line.y, yrows, false);
        // sigma-y values are handed over whenever the line has them, so that
        // saving keeps them.
        fill_column(*editor, 2, line.yweights, yrows, true);
        fill_column(*editor, 3, line.xweights, yrows, true);
    }
    if (shows_nothing(plot::marker_text(line1.marker())) && shows_nothing(line1.linestyle())) {
        reset_form(2);
    }
    editor->data_change = false;
    const std::string comparison = dsets[static_cast<std::size_t>(c_line)].filename;
    const int result = prompter().run(*editor);
    last_data_formula = editor->table->last_formula_body.toStdString();
    if (result != QDialog::Accepted) {
        return;
    }
    FitData& current = dsets[static_cast<std::size_t>(c_line)];
    current.filename = editor->filename.toStdString();
    if (QFileInfo(editor->filename).size() == 0) {
        return;
    }
    current.colorder = editor->colorder;
    current.source_is_pravix_text = editor->source_is_pravix_text;
    path = QFileInfo(editor->filename).absolutePath();
    if (comparison != current.filename) {
        projname.clear();
    }
    if (had_project) {
        needsave = true;
    }
    current.fitted_flag = false;
    ui->predck->setChecked(false);
    ui->funck->setChecked(false);
    if (c_line == 1) {
        exline2.reset();
    } else {
        exline.reset();
        intline.reset();
        compline.reset();
        pbandl.reset();
        pbandu.reset();
        fbandl.reset();
        fbandu.reset();
    }
    ui->actionSave_Integral_Data->setVisible(false);
    ui->actionSave_Derivative_Data->setVisible(false);
    // The hook is the controller's open flow (tests put their own in).
    if (open_file_hook) {
        open_file_hook(OPEN_FROM_EDITOR, QString());
    } else if (project != nullptr) {
        project->open_file(OPEN_FROM_EDITOR);
    }
    gauss = noted_gauss;
}

}  // namespace pravix
