// The data editor's clipboard, series and sigma fills, the exchange of x
// and y, and its context menu.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>

#include <cmath>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "app/crash.hpp"
#include "app/prompter.hpp"
#include "core/text/errors.hpp"
#include "dialogs/dataeditor/clipboard_block.hpp"
#include "dialogs/dataeditor/data_window.hpp"
#include "dialogs/dataeditor/editor_boxes.hpp"

namespace pravix::dataeditor {

namespace {

// Shows the widget in its destructor, so a table hidden for a long update comes back on an early
// return or an exception as well as at the normal end. It holds a plain pointer and owns nothing,
// so the widget must outlive the scope.
struct ShowOnExit {
    QWidget* widget;
    ~ShowOnExit() { widget->show(); }
};

// Empty when is_number rejects the text, so callers have to test the result before they use the
// number.
std::optional<double> read_edit(const QLineEdit* edit) {
    if (!DataWindow::is_number(edit->text())) {
        return std::nullopt;
    }
    return _to_float(edit->text());
}

}  // namespace

// Puts a new centred item in the cell instead of editing the old one. The table takes ownership of
// the new item and deletes the one it replaces. Unlike paste_cell, it does not hold back change
// signals.
void DataWindow::write_cell(int r, int c, const QString& text) {
    auto* it = new QTableWidgetItem(text);
    it->setTextAlignment(Qt::AlignCenter);
    table->setItem(r, c, it);
}

// ---- clipboard --------------------------------------------------------------

void DataWindow::paste_cell(int r, int c, const QString& text) {
    // What the table's change signals would do for this item, in the same
    // order, without sending them: a formula is set and evaluated first,
    // then the cell takes its display form.
    const bool formula = text.trimmed().startsWith(QLatin1Char('='));
    // A number takes the x/y format in columns 0 and 1 and the sigma format in columns 2 and 3.
    // Formulas, other text and further columns keep the pasted string as it is.
    QString shown = text;
    if (!formula && !text.isEmpty()) {
        if ((c == 0 || c == 1) && is_number(text)) {
            shown = format_xy_value(text);
        } else if ((c == 2 || c == 3) && is_number(text)) {
            shown = format_sigma_value(text);
        }
    }
    auto* it = new QTableWidgetItem(shown);
    it->setTextAlignment(Qt::AlignCenter);
    {
        // The inner scope ends the block right after setItem, so the formula calls below run with
        // signals no longer held back by it.
        const auto block = table->_block();
        table->setItem(r, c, it);
    }
    // With signals held back, nothing else reacts to the new item, so a formula is handed to both
    // handlers here. A plain value only marks the data as changed, and an empty field replaces the
    // cell without setting that mark.
    if (formula) {
        table->_on_item_changed(it);
        on_cell_changed(r, c);
    } else if (!text.isEmpty()) {
        data_change = true;
    }
}

void DataWindow::copy_selection() {
    // An empty selection returns before the clipboard is touched, so its earlier content survives.
    const QModelIndexList selected = table->selected_cells();
    if (selected.isEmpty()) {
        return;
    }
    // Finds the smallest rectangle around the selection, which need not be contiguous. Cells (2,0)
    // and (4,1) give rows 2 to 4 and columns 0 to 1, hence a grid of 3 by 2.
    int top = selected.front().row(), bottom = top;
    int left = selected.front().column(), right = left;
    for (const QModelIndex& i : selected) {
        top = std::min(top, i.row());
        bottom = std::max(bottom, i.row());
        left = std::min(left, i.column());
        right = std::max(right, i.column());
    }
    Records grid(static_cast<std::size_t>(bottom - top + 1),
                 std::vector<QString>(static_cast<std::size_t>(right - left + 1)));
    // Indices are shifted by the top left corner, so with top 2 and left 0 the cell (4,1) lands in
    // grid[2][1]. Cells inside the rectangle that were not selected stay empty strings, which
    // keeps the columns aligned.
    for (const QModelIndex& i : selected) {
        grid[static_cast<std::size_t>(i.row() - top)][static_cast<std::size_t>(i.column() - left)] =
            table->_text(i.row(), i.column());
    }
    QApplication::clipboard()->setText(write_block(grid));
}

void DataWindow::paste_selection() {
    // With no current cell the block starts at the first cell.
    const int r0 = std::max(table->currentRow(), 0);
    const int c0 = std::max(table->currentColumn(), 0);
    // The text is fetched once, so the dialect is chosen from the same content that is then
    // parsed.
    const QString text = QApplication::clipboard()->text();
    const ReadBlock block = read_block(text, paste_dialect(text));
    // Only an oversized block gets a message. Any other status that is not ok, or a block without
    // records, ends the paste silently.
    if (block.status == ReadBlock::Status::too_large) {
        show_box(this, QMessageBox::Critical, QStringLiteral("Pravix"),
                 QStringLiteral("<center>The clipboard block is too large to paste"),
                 QStringLiteral("<center>The data editor pastes at most 500,000 rows and 64 MB at a time."));
        return;
    }
    if (block.status != ReadBlock::Status::ok || block.records.empty()) {
        return;
    }
    // Asked before the table is hidden or resized, so declining leaves it exactly as it was.
    if (!_confirm_large_table_action(static_cast<long long>(block.records.size()),
                                     QStringLiteral("paste block"))) {
        return;
    }
    table->hide();
    const ShowOnExit show{table};
    // Rows past the end are appended first, all at once.
    const int needed = r0 + static_cast<int>(block.records.size());
    // Pasting 5 records at row 18 needs 23 rows, so a table of 20 rows grows by 3. A table that is
    // already long enough is not shortened.
    if (needed > table->rowCount()) {
        table->setRowCount(needed);
    }
    // Covers every row the block touches, existing ones included, not just the appended ones.
    set_row_heights(r0, needed);
    for (std::size_t k = 0; k < block.records.size(); ++k) {
        const int n = r0 + static_cast<int>(k);
        const auto& record = block.records[k];
        for (std::size_t j = 0; j < record.size(); ++j) {
            const int c = c0 + static_cast<int>(j);
            // The table does not gain columns: fields past the last one are dropped. A record
            // shorter than the others leaves the remaining cells of its row untouched.
            if (c >= table->columnCount()) {
                break;
            }
            paste_cell(n, c, record[j]);
        }
    }
    // Tests all columns, so a row with content only in a work column survives. Blank rows go
    // wherever they are, not just inside the pasted block, and one empty row is then added at the
    // end.
    trim_table(false);
    add_lines(1);
}

// Each selected cell gets a fresh empty item, while the rows themselves stay. Change signals are
// not held back here, and an empty selection changes nothing.
void DataWindow::clear_selection() {
    const QModelIndexList selected = table->selected_cells();
    table->hide();
    const ShowOnExit show{table};
    for (const QModelIndex& i : selected) {
        table->setItem(i.row(), i.column(), new QTableWidgetItem());
    }
}

// ---- series and sigma fill --------------------------------------------------

void DataWindow::fill_range() {
    const auto start = read_edit(lowEdit);
    const auto end = read_edit(highEdit);
    const auto step = read_edit(stepEdit);
    // A step of zero would never get from start to end. It ends the fill without a message, as
    // does a field that holds no number.
    if (!start || !end || !step || *step == 0.0) {
        return;
    }
    const auto length = series_length(*start, *end, *step);
    if (!length) {
        return;  // a value that is not finite
    }
    const QModelIndexList selected = table->selected_cells();
    if (selected.isEmpty()) {
        show_box(this, QMessageBox::Critical, QStringLiteral("Pravix"),
                 QStringLiteral("Select a table cell to start data series"));
        return;
    }
    // Row and column minima are taken separately, so the starting cell may lie outside the
    // selection: (5,0) and (2,3) start the series at row 2, column 0.
    int first = selected.front().row();
    int col = selected.front().column();
    for (const QModelIndex& i : selected) {
        first = std::min(first, i.row());
        col = std::min(col, i.column());
    }
    // This limit comes before the confirmation and before the length is narrowed to int below, so
    // the row arithmetic works on a bounded count.
    if (*length > kMaxSeriesRows) {
        show_box(this, QMessageBox::Critical, QStringLiteral("Pravix"),
                 QStringLiteral("<center>This data series is too long"),
                 QStringLiteral("<center>The data editor fills at most 1,000,000 rows at a time."));
        return;
    }
    if (!_confirm_large_table_action(*length, QStringLiteral("data series"))) {
        return;
    }
    const int n = static_cast<int>(*length);
    // Grows the table only when needed: 50 values from row 10 require 60 rows. Existing rows below
    // the series are kept.
    if (table->rowCount() < first + n) {
        table->setRowCount(first + n);
    }
    for (int i = 0; i < n; ++i) {
        // Each value is computed from start, step and its index, not from the cell above it.
        write_cell(first + i, col, format_xy_value(series_value(*start, *step, i)));
    }
    reset_length();
}

// Fills one sigma column from x or y and rewrites the table from the values read. Mode 0 gives
// every row the absolute value of the entered number, mode 1 gives the absolute value of data
// times that number, and any other mode gives the square root of the data.
void DataWindow::fill_sigma(int mult) {
    TableData data;
    std::optional<QString> failure;
    try {
        // Both flags are false, so sigma cells are not validated and a half-filled sigma column
        // does not stop the fill. A bad x or y throws and ends up in the message below.
        data = get_table_data(false, false);
        // A column of nothing but zeros counts as missing. any_of is false for an empty range, so
        // an empty table is refused by the same test.
        auto nonzero = [](const std::vector<double>& v) {
            return std::any_of(v.begin(), v.end(), [](double d) { return d != 0.0; });
        };
        if (!nonzero(data.xdata) || !nonzero(data.ydata)) {
            failure = QStringLiteral("Missing or Invalid Data");
        }
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (failure) {
        show_box(this, QMessageBox::Critical, QStringLiteral("Pravix"), QStringLiteral("Error in data table"),
                 QStringLiteral("<center>") + *failure);
        // Reading has trimmed blank rows, so a short table is padded back to 20: with 7 rows left,
        // 13 are added.
        if (table->rowCount() < 20) {
            add_lines(20 - table->rowCount());
        }
        return;
    }
    // Column 2 is the target without any selection while column 3 is hidden. Once column 3 is
    // visible, the leftmost selected column decides, and x or y as that column ends the fill.
    int target = 2;
    if (!table->isColumnHidden(3)) {
        const QModelIndexList selected = table->selected_cells();
        if (selected.isEmpty()) {
            show_box(this, QMessageBox::Critical, QStringLiteral("Pravix"),
                     QStringLiteral("Select the target Sigma column"));
            return;
        }
        int col = selected.front().column();
        for (const QModelIndex& i : selected) {
            col = std::min(col, i.column());
        }
        if (col == 0 || col == 1) {
            return;
        }
        target = col;
    }
    // Column 3 holds the sigmas of x and column 2 those of y, so the source column follows from
    // the target.
    const bool to_x = target == 3;
    std::vector<double> sigmas;
    const std::vector<double>& base = to_x ? data.xdata : data.ydata;
    const std::optional<double> n = read_edit(lineEdit1);
    if (target == 2 || target == 3) {
        for (const double v : base) {
            if (mult == 0) {
                // Without a number the loop stops at the first value and leaves the list empty, so
                // no sigma is written further down.
                if (!n) {
                    break;
                }
                sigmas.push_back(std::fabs(*n));
            } else if (mult == 1) {
                if (!n) {
                    break;
                }
                // The absolute value is taken after the product, so -20 with a factor of 0.05
                // gives a sigma of 1.
                sigmas.push_back(canonicalize_sigma_value(std::fabs(v * *n)));
            } else {
                if (v < 0.0) {
                    show_box(this, QMessageBox::Critical, QStringLiteral("Pravix"),
                             QStringLiteral("Error in data table"),
                             QStringLiteral("<center>Roots of positive numbers only"));
                    break;
                }
                sigmas.push_back(canonicalize_sigma_value(std::sqrt(v)));
            }
        }
    }
    table->hide();
    const ShowOnExit show{table};
    // One row per data point. x and y have equal length, because get_table_data adds both for each
    // row or throws.
    table->setRowCount(static_cast<int>(data.xdata.size()));
    for (std::size_t r = 0; r < data.xdata.size(); ++r) {
        write_cell(static_cast<int>(r), 0, format_xy_value(data.xdata[r]));
    }
    for (std::size_t r = 0; r < data.ydata.size(); ++r) {
        write_cell(static_cast<int>(r), 1, format_xy_value(data.ydata[r]));
    }
    if (target == 2 || target == 3) {
        // Bounded by the sigma list and not by the data, because the loop above can stop early and
        // leave it shorter.
        for (std::size_t r = 0; r < sigmas.size(); ++r) {
            write_cell(static_cast<int>(r), target, format_sigma_value(sigmas[r]));
        }
    } else {
        // The work column chooses neither sigma column: both are cleared.
        for (std::size_t r = 0; r < data.xdata.size(); ++r) {
            write_cell(static_cast<int>(r), 2, QStringLiteral("-"));
            write_cell(static_cast<int>(r), 3, QStringLiteral("-"));
        }
    }
    reset_length();
}

// ---- swapping x and y -------------------------------------------------------

void DataWindow::swap_xy() {
    TableData data;
    try {
        data = get_table_data(false, false);
    } catch (const std::exception& e) {
        if (table->isHidden()) {
            table->show();
        }
        show_box(this, QMessageBox::Critical, QStringLiteral("Pravix"), QStringLiteral("Error in data table"),
                 QStringLiteral("<center>") + QString::fromUtf8(e.what()));
        return;
    }
    // An empty table is no error here: it just gets 12 blank rows and no message.
    if (data.xdata.empty()) {
        table->setRowCount(12);
        return;
    }
    table->hide();
    const ShowOnExit show{table};
    // The exchange happens in memory before any cell is written, so no value is overwritten before
    // it has been read. A row of 1 and 5 becomes 5 and 1.
    std::swap(data.xdata, data.ydata);
    for (std::size_t r = 0; r < data.xdata.size(); ++r) {
        write_cell(static_cast<int>(r), 0, format_xy_value(data.xdata[r]));
    }
    for (std::size_t r = 0; r < data.ydata.size(); ++r) {
        write_cell(static_cast<int>(r), 1, format_xy_value(data.ydata[r]));
    }
    reset_length();
}

// ---- context menu -----------------------------------------------------------

void DataWindow::contextMenuEvent(QContextMenuEvent* e) {
    // indexAt expects viewport coordinates, so the global position is mapped first. Clicks outside
    // the viewport, such as on a header, go to the dialog's default handling.
    const QPoint at = table->viewport()->mapFromGlobal(e->globalPos());
    if (!table->viewport()->rect().contains(at)) {
        QDialog::contextMenuEvent(e);
        return;
    }
    guarded("data editor menu", [&] {
        const QModelIndex index = table->indexAt(at);
        // A click below the last row has no cell, so the current column stands in. That is -1 when
        // there is no current cell, and the conversion entries are then left out.
        const int col = index.isValid() ? index.column() : table->currentColumn();
        QMenu menu(this);
        // The chosen entry runs after the menu closes.
        std::vector<std::pair<QAction*, std::function<void()>>> handlers;
        // Pairs each action with its operation for the lookup after the menu. The actions are
        // children of the local menu and are destroyed with it.
        auto entry = [&](const QString& text, const char* /*where*/, std::function<void()> op) {
            auto* action = new QAction(text, &menu);
            menu.addAction(action);
            handlers.emplace_back(action, std::move(op));
        };
        entry(QStringLiteral("Paste Selection"), "Paste Selection", [this] { paste_selection(); });
        entry(QStringLiteral("Copy Selection"), "Copy Selection", [this] { copy_selection(); });
        entry(QStringLiteral("Clear Selection"), "Clear Selection", [this] { clear_selection(); });
        entry(QStringLiteral("Fill Down (Ctrl+D)"), "Fill Down", [this] { table->fill_down(); });
        entry(QStringLiteral("Recalculate"), "Recalculate", [this] { table->recalc_selection(); });
        entry(QStringLiteral("Edit Formula"), "Edit Formula", [this] { table->edit_formula(); });
        const QString coldat = col == 1 ? QStringLiteral("y") : QStringLiteral("x");
        const QString sup = col == 1 ? QStringLiteral("\u02b8") : QStringLiteral("\u02e3");
        if (col == 0 || col == 1) {
            const QTableWidgetItem* header = table->horizontalHeaderItem(col);
            const QString title = header ? header->text() : QStringLiteral("Column ") + QString::number(col);
            // Disabled and not in the handler list, so this blank entry only adds space.
            QAction* spacer = menu.addAction(QString());
            spacer->setEnabled(false);
            menu.addSection(QStringLiteral("Convert ") + title);
            entry(QStringLiteral("Column \u2192 log\u2081\u2080(") + coldat + QStringLiteral(")"), "log10",
                  [this, col] {
                      // The function itself rejects nothing: std::log10 gives minus infinity for
                      // zero and NaN for a negative number.
                      table->_transform_column(
                          col, QStringLiteral("log10"), [](double x) { return std::log10(x); }, true);
                  });
            entry(QStringLiteral("Column \u2192 ln(") + coldat + QStringLiteral(")"), "ln", [this, col] {
                table->_transform_column(
                    col, QStringLiteral("ln"), [](double x) { return std::log(x); }, true);
            });
            menu.addSeparator();
            entry(QStringLiteral("Column \u2192 10") + sup + QStringLiteral("  (inverse log\u2081\u2080)"),
                  "pow10", [this, col] {
                      table->_transform_column(
                          col, QStringLiteral("pow10"),
                          [](double x) {
                              const double y = std::pow(10.0, x);
                              // A finite exponent whose power does not fit a double, such as 400,
                              // raises an error instead of storing infinity. An input that is
                              // already infinite passes through.
                              if (std::isinf(y) && std::isfinite(x)) {
                                  throw OverflowError("(34, 'Numerical result out of range')");
                              }
                              return y;
                          },
                          false);
                  });
            entry(QStringLiteral("Column \u2192 e") + sup + QStringLiteral(" (inverse ln)"), "exp",
                  [this, col] {
                      table->_transform_column(
                          col, QStringLiteral("exp"), [](double x) { return std::exp(x); }, false);
                  });
        }
        // Dismissing the menu yields no action that matches an entry, so the loop below then runs
        // nothing.
        QAction* chosen = prompter().menu(menu, e->globalPos());
        for (const auto& [action, op] : handlers) {
            if (action == chosen) {
                op();
            }
        }
    });
}

}  // namespace pravix::dataeditor
