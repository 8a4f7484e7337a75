// The data editor's rows, the large-table question, reading the table and
// saving it as a data text file.

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>

#include <cmath>
#include <filesystem>
#include <vector>

#include "app/prompter.hpp"
#include "core/text/errors.hpp"
#include "dialogs/dataeditor/data_window.hpp"
#include "dialogs/dataeditor/editor_boxes.hpp"
#include "project/atomic_file.hpp"

namespace pravix::dataeditor {

namespace {

// Inserts commas from the right, so the positions still to come do not shift: 1234567 becomes
// 1234,567 at index 4 and then 1,234,567 at index 1. The sign is put back last, so -123 never gets
// a comma after the minus.
QString grouped(long long n) {
    QString digits = QString::number(n < 0 ? -n : n);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3) {
        digits.insert(i, QLatin1Char(','));
    }
    return n < 0 ? QStringLiteral("-") + digits : digits;
}

// Shows the table again however the scope ends.
struct ShowOnExit {
    QWidget* widget;
    ~ShowOnExit() { widget->show(); }
};

// Makes two spellings of one path compare equal: relative names become absolute and parts such as
// "a/../" are folded, with letter case ignored on Windows. Symbolic links are not resolved. The
// result is for comparison, not for opening files.
QString comparable_path(const QString& name) {
    QString out = QDir::cleanPath(QFileInfo(name).absoluteFilePath());
#ifdef Q_OS_WIN
    out = out.toLower();
#endif
    return out;
}

}  // namespace

// ---- rows -------------------------------------------------------------------

bool DataWindow::cell_used(int r, int c) const {
    // A cell without an item, an empty one and a lone "-" all count as unused. fill_sigma writes
    // that dash as its placeholder, so such rows can still be trimmed. A cell holding only spaces
    // counts as used.
    const QTableWidgetItem* it = table->item(r, c);
    if (it == nullptr) {
        return false;
    }
    const QString text = it->text();
    return !text.isEmpty() && text != QStringLiteral("-");
}

void DataWindow::set_row_heights(int first, int last) {
    QHeaderView* header = table->verticalHeader();
    // Without updates a resize does not look up the section's position,
    // which costs a pass over all rows after every resize.
    struct NoUpdates {
        QWidget* widget;
        bool was;
        // Restores the earlier state instead of switching updates on, so a caller that had already
        // disabled them keeps them disabled.
        ~NoUpdates() { widget->setUpdatesEnabled(was); }
    } guard{header, header->updatesEnabled()};
    header->setUpdatesEnabled(false);
    // The range is half open: last itself is not resized, so callers can pass a row count.
    for (int r = first; r < last; ++r) {
        table->setRowHeight(r, 2 * px);
    }
}

void DataWindow::add_lines(int rows) {
    // Lets callers pass a computed difference without checking it, such as the 20 - rows in
    // reset_length, which is 0 for 20 rows.
    if (rows <= 0) {
        return;
    }
    // The old row count is also the index of the first new row, so only the appended rows are
    // resized.
    const int first = table->rowCount();
    table->setRowCount(first + rows);
    set_row_heights(first, first + rows);
}

// The new row goes in at the current row's index and pushes that row down. Without a current row
// nothing happens.
void DataWindow::insert_line() {
    const int row = table->currentRow();
    if (row < 0) {
        return;
    }
    table->insertRow(row);
    table->setRowHeight(row, 2 * px);
}

void DataWindow::delete_line() {
    const int row = table->currentRow();
    if (row < 0) {
        return;
    }
    table->removeRow(row);
}

// Removes every blank row, including those between data rows. With core_only the test looks only
// at the first CORE_COLUMN_COUNT columns, so a row whose only content lies further right is
// removed as well. Few gaps are removed in place, while many are handled by rebuilding the table.
void DataWindow::trim_table(bool core_only) {
    const int columns = core_only ? std::min(CORE_COLUMN_COUNT, table->columnCount()) : table->columnCount();
    const int rows = table->rowCount();
    std::vector<int> kept;
    kept.reserve(static_cast<std::size_t>(rows));
    int runs = 0;
    bool in_run = false;
    for (int r = 0; r < rows; ++r) {
        bool blank = true;
        for (int c = 0; c < columns && blank; ++c) {
            blank = !cell_used(r, c);
        }
        if (!blank) {
            kept.push_back(r);
        }
        // Counts stretches of blank rows, not single rows: used, blank, blank, used, blank gives
        // 2. The number decides which of the two methods below is cheaper.
        runs += (blank && !in_run) ? 1 : 0;
        in_run = blank;
    }
    // Every row is in use, so the table is left untouched.
    if (static_cast<int>(kept.size()) == rows) {
        return;
    }
    if (runs <= 8) {
        // A few runs of blank rows: each goes at once, from the bottom up.
        int k = static_cast<int>(kept.size()) - 1;
        // Walks upwards with k on the last kept row not yet passed. With 6 rows and rows 0 and 3
        // kept, it removes rows 4 to 5 and then rows 1 to 2. Going bottom up keeps the row numbers
        // in the kept list valid.
        int r = rows - 1;
        while (r >= 0) {
            if (k >= 0 && kept[static_cast<std::size_t>(k)] == r) {
                --k;
                --r;
                continue;
            }
            const int last = r;
            while (r >= 0 && (k < 0 || kept[static_cast<std::size_t>(k)] != r)) {
                --r;
            }
            // The inner loop stops on the kept row above the gap, or at -1, so the gap starts at r
            // + 1 and spans last - r rows.
            table->model()->removeRows(r + 1, last - r);
        }
        return;
    }
    // Many runs: the kept rows are moved up in one pass. Their items move
    // as they are; no cell counts as changed.
    const auto block = table->_block();
    const int all_columns = table->columnCount();
    // A flat array indexed by row times columns plus column: with 4 columns, row 2 and column 1 is
    // slot 9. Cells without an item stay null.
    std::vector<QTableWidgetItem*> items(kept.size() * static_cast<std::size_t>(all_columns), nullptr);
    std::vector<int> heights(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        heights[i] = table->rowHeight(kept[i]);
        for (int c = 0; c < all_columns; ++c) {
            // takeItem hands ownership over, so the item survives the row removal below. Items
            // still in the table when its row count drops to 0 are deleted with their rows.
            items[i * static_cast<std::size_t>(all_columns) + static_cast<std::size_t>(c)] =
                table->takeItem(kept[i], c);
        }
    }
    // Clearing to 0 first discards all old rows, so the rows created next start empty and need
    // their saved heights again.
    table->setRowCount(0);
    table->setRowCount(static_cast<int>(kept.size()));
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const int r = static_cast<int>(i);
        table->setRowHeight(r, heights[i]);
        for (int c = 0; c < all_columns; ++c) {
            if (QTableWidgetItem* it =
                    items[i * static_cast<std::size_t>(all_columns) + static_cast<std::size_t>(c)]) {
                table->setItem(r, c, it);
            }
        }
    }
}

// Pads the table so there is room to type: 7 rows become 20, 20 stay 20, and 21 become 22. From 21
// rows on, each call adds another row, so callers that want a stable length trim first. The table
// is visible on return, even if the caller had hidden it.
void DataWindow::reset_length() {
    table->hide();
    const ShowOnExit show{table};
    const int rows = table->rowCount();
    if (rows < 21) {
        add_lines(20 - rows);
    } else {
        add_lines(1);
    }
}

bool DataWindow::_confirm_large_table_action(long long rows, const QString& action) {
    // Small tables are accepted without a question, so callers can ask unconditionally.
    if (rows < LARGE_TABLE_WARN_ROWS) {
        return true;
    }
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("Pravix"));
    box.setIcon(QMessageBox::Warning);
    const QString ending =
        rows >= VERY_LARGE_TABLE_WARN_ROWS
            ? QStringLiteral(" rows.<br>The data editor may become slow or temporarily unresponsive.")
            : QStringLiteral(" rows.<br>Opening it in the data editor may be slow.");
    box.setText(QStringLiteral("<center>This ") + action + QStringLiteral(" contains ") + grouped(rows) +
                ending);
    box.setInformativeText(
        QStringLiteral("<center>Choose <b>Continue</b> to proceed or <b>Cancel</b> to return."));
    QPushButton* go = box.addButton(QStringLiteral("Continue"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    // Cancel is both the default and the escape button, so Enter or Esc does not start a long
    // operation by accident.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    // Only a click on Continue counts as consent; any other result is a refusal.
    return prompter().ask(box) == go;
}

bool DataWindow::confirm_large_table_open(long long rows) {
    return _confirm_large_table_action(rows, QStringLiteral("data set"));
}

// ---- reading the table ------------------------------------------------------

int DataWindow::_last_used_row(std::optional<int> columns) const {
    // Without a limit all columns are searched; a limit larger than the table is cut to its column
    // count.
    const int count = columns ? std::min(*columns, table->columnCount()) : table->columnCount();
    for (int r = table->rowCount() - 1; r >= 0; --r) {
        for (int c = 0; c < count; ++c) {
            if (cell_used(r, c)) {
                return r;
            }
        }
    }
    // -1 means no used cell, so callers that add 1 get a row count of 0.
    return -1;
}

// Reads x, y and optionally the sigmas into vectors after trimming blank rows, so the call changes
// the table as well as reading it. Invalid data throws ValueError with the offending row selected.
// Either way the table is visible again afterwards.
TableData DataWindow::get_table_data(bool col3, bool col4) {
    table->hide();
    const ShowOnExit show{table};
    trim_table(true);
    const int rows = _last_used_row(CORE_COLUMN_COUNT) + 1;
    TableData out;
    // A missing item and text that is not a number give the same empty result, so callers need
    // only one check.
    auto number_at = [&](int r, int c) -> std::optional<QString> {
        const QTableWidgetItem* it = table->item(r, c);
        if (it == nullptr || !is_number(it->text())) {
            return std::nullopt;
        }
        return it->text();
    };
    // One number anywhere in column 2 turns on y sigmas for the whole table. If col3 is also set,
    // every row then needs one. The flag is set even when the caller does not ask for the values.
    for (int r = 0; r < rows && !out.ywtck; ++r) {
        out.ywtck = number_at(r, 2).has_value();
    }
    // The same rule for column 3 and the x sigmas, with col4 as the caller's switch.
    for (int r = 0; r < rows && !out.xwtck; ++r) {
        out.xwtck = number_at(r, 3).has_value();
    }
    // Always throws, so the code after a failed check can dereference its optional. The callers
    // scroll to a different column than the faulty one, since a missing value may have no item to
    // scroll to.
    auto fail = [&](int r, int last_col, int scroll_col) {
        table->setRangeSelected(QTableWidgetSelectionRange(r, 0, r, last_col), true);
        if (QTableWidgetItem* it = table->item(r, scroll_col)) {
            table->scrollToItem(it, QAbstractItemView::PositionAtCenter);
        }
        throw ValueError("Missing or Invalid Data");
    };
    out.xdata.reserve(static_cast<std::size_t>(rows));
    out.ydata.reserve(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        const auto x = number_at(r, 0);
        if (!x) {
            fail(r, 1, 1);
        }
        out.xdata.push_back(canonicalize_xy_value(*x));
        const auto y = number_at(r, 1);
        if (!y) {
            fail(r, 1, 0);
        }
        out.ydata.push_back(canonicalize_xy_value(*y));
        if (out.ywtck && col3) {
            const auto sy = number_at(r, 2);
            if (!sy) {
                fail(r, 2, 0);
            }
            // Sigmas are stored as magnitudes, so a typed -0.5 is read as 0.5.
            out.ywdata.push_back(std::fabs(canonicalize_sigma_value(*sy)));
        }
        if (out.xwtck && col4) {
            const auto sx = number_at(r, 3);
            if (!sx) {
                fail(r, 3, 0);
            }
            out.xwdata.push_back(std::fabs(canonicalize_sigma_value(*sx)));
        }
    }
    return out;
}

// ---- saving -----------------------------------------------------------------

void DataWindow::save_close(bool save_as) {
    trim_table(true);
    // Counts rows up to the last one with core content; reset_length then restores the padding
    // that trimming took away.
    const int rows = _last_used_row(CORE_COLUMN_COUNT) + 1;
    reset_length();
    // At least three rows are needed. The window stays open, so points can still be added.
    if (rows < 3) {
        QMessageBox box;
        box.setText(QStringLiteral("Too few data points."));
        prompter().ask(box);
        return;
    }
    // Returns false when the dialog is cancelled and leaves filename as it was; otherwise it
    // stores the answer.
    auto choose_name = [this]() -> bool {
        const QString answer = prompter().save_file(this, tr("Save File"), path + QStringLiteral("/data.txt"),
                                                    tr("Text File (*.txt);; Comma Separated (*.csv)"));
        if (answer.isEmpty()) {
            return false;
        }
        filename = answer;
        return true;
    };
    // Remembers whether a file dialog ran in this call, which decides further down if an overwrite
    // question can be due.
    bool asked_name = false;
    // This question replaces the plain save_as path: when it appears, its own Save As button
    // decides whether a name is asked for.
    if (colorder.total_cols != 0 && (modified || colorder.uses_manual_selection())) {
        QMessageBox box(this);
        box.setWindowTitle(QStringLiteral("Pravix"));
        box.setIcon(QMessageBox::NoIcon);
        if (modified) {
            box.setText(QStringLiteral("<center>Data points were manually deleted from the graph"));
        } else if (colorder.has_header) {
            box.setText(
                QStringLiteral("<center>Data columns were manually selected from a file with a header row"));
        } else {
            box.setText(QStringLiteral("<center>Data columns were manually selected from a file"));
        }
        box.setInformativeText(
            proj ? QStringLiteral(
                       "<center>Choose <b>Save</b> to retain the changes in your project<br><b>Save "
                       "As</b> to save a new text file or <b>Cancel</b> to revert")
                 : QStringLiteral(
                       "<center>Choose <b>Save</b> to overwrite the original text file<br><b>Save As</b> "
                       "to save a new file or <b>Cancel</b> to revert"));
        box.addButton(QMessageBox::Save);
        QPushButton* other = box.addButton(QStringLiteral("Save As"), QMessageBox::NoRole);
        QPushButton* cancel = box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
        QAbstractButton* clicked = prompter().ask(box);
        // Closing the box counts as Cancel: nothing is written and the editor stays open.
        if (clicked == nullptr || clicked == cancel) {
            return;
        }
        if (clicked == other) {
            if (!choose_name()) {
                return;
            }
            asked_name = true;
        }
    } else if (save_as) {
        if (!choose_name()) {
            return;
        }
        asked_name = true;
    }

    TableData data;
    try {
        // Both sigma columns are requested, so a gap in a sigma column that is in use stops the
        // save. Reading trims the table, which is why reset_length runs on the success path and on
        // the error path.
        data = get_table_data(true, true);
        reset_length();
    } catch (const std::exception& e) {
        reset_length();
        QMessageBox box(this);
        box.setWindowTitle(QStringLiteral("Pravix"));
        box.setText(QStringLiteral("Error in data table<br>Data not saved!"));
        box.setInformativeText(QStringLiteral("<center>") + QString::fromUtf8(e.what()));
        box.setStandardButtons(QMessageBox::Ok);
        box.setIcon(QMessageBox::Critical);
        prompter().ask(box);
        return;
    }
    // Reached without a name when plain Save is used on data that has no file yet, so a name is
    // asked for even though save_as is false.
    if (filename.isEmpty()) {
        if (!choose_name()) {
            return;
        }
        asked_name = true;
    }
    // Keeps the name as it was confirmed, so the check below can tell whether adding an extension
    // produced a different file.
    const QString chosen = filename;
    filename = with_data_extension(filename);
    // Both names are normalised first, so another spelling of the same path is caught too.
    // Clearing filename makes the next save ask for a new one.
    if (blocked_name && comparable_path(*blocked_name) == comparable_path(filename)) {
        show_box(
            this, QMessageBox::Critical, QStringLiteral("Pravix"),
            QStringLiteral("Line 1 and Line 2 data files\nmust be different\nData not saved: Try again"));
        filename.clear();
        return;
    }
    // The file dialog confirmed the name it was given, not the one with
    // ".txt" appended.
    if (asked_name && filename != chosen && QFileInfo::exists(filename)) {
        QMessageBox box(this);
        box.setWindowTitle(QStringLiteral("Pravix"));
        box.setIcon(QMessageBox::Question);
        box.setText(QStringLiteral("<center>") + QFileInfo(filename).fileName() +
                    QStringLiteral(" already exists.<br>Do you want to replace it?"));
        QPushButton* yes = box.addButton(QMessageBox::Yes);
        QPushButton* no = box.addButton(QMessageBox::No);
        // Enter and Esc both mean No, so an existing file is replaced only after an explicit Yes.
        box.setDefaultButton(no);
        box.setEscapeButton(no);
        if (prompter().ask(box) != yes) {
            return;
        }
    }
    // Chosen from the finished name, so this has to come after the extension has been added.
    const char delimiter = data_delimiter(filename);
    DataText text = data_text(data, delimiter);
    try {
        // A failure in the write is reported below and returns before any state is updated, so the
        // editor stays open with the data still in the table.
        project::atomic_write(std::filesystem::path(filename.toStdU16String()),
                              [&](const project::ByteSink& sink) { sink(text.bytes); });
    } catch (const std::exception& e) {
        QMessageBox box(this);
        box.setWindowTitle(QStringLiteral("Pravix"));
        box.setText(QStringLiteral("Could not write the data file<br>Data not saved!"));
        box.setInformativeText(QStringLiteral("<center>") + QString::fromUtf8(e.what()));
        box.setStandardButtons(QMessageBox::Ok);
        box.setIcon(QMessageBox::Critical);
        prompter().ask(box);
        return;
    }
    // Updated only after the write has succeeded. The new mapping describes the columns of the
    // text just written and goes out with the signal, so it must be set before the emit.
    colorder = text.mapping;
    source_is_pravix_text = true;
    Q_EMIT data_saved(filename, colorder);
    accept();
    // Reached only after a completed save; the earlier returns leave the change mark as it was.
    data_change = false;
}

}  // namespace pravix::dataeditor
