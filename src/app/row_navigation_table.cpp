/*
 * A table in which Return and Enter finish the current cell and open the one below for editing.
 * keyPressEvent notes the position, lets QTableWidget handle the key, and queues edit_next_row on
 * a zero timer, so the move runs from the event loop after the key has been dealt with.
 */
#include "app/row_navigation_table.hpp"

#include "app/crash.hpp"

#include <QKeyEvent>
#include <QTableWidgetItem>
#include <QTimer>
#include <exception>
#include <string>

#include "core/log/log.hpp"

namespace pravix {

CustomTableWidget::CustomTableWidget(QWidget* parent) : QTableWidget(parent) {
    setup();
}

CustomTableWidget::CustomTableWidget(int rows, int columns, QWidget* parent)
    : QTableWidget(rows, columns, parent) {
    setup();
}

void CustomTableWidget::setup() {
    setAlternatingRowColors(true);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::AnyKeyPressed);
}

void CustomTableWidget::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QTableWidget::keyPressEvent(event);
        return;
    }
    // Read before the base handler runs, since that may change the current cell.
    const int row = currentRow();
    const int column = currentColumn();
    // The base commits an open editor; the move waits until that is done.
    QTableWidget::keyPressEvent(event);
    // Both are -1 when the table has no current cell.
    if (row < 0 || column < 0) {
        return;
    }
    // Passing this as context drops the pending move if the table is destroyed first.
    QTimer::singleShot(
        0, this, [this, row, column] { guarded("table cell move", [&] { edit_next_row(row, column); }); });
}

void CustomTableWidget::edit_next_row(int row, int column) {
    // Checked here because rows may have gone since the key press. With 5 rows, row 3 moves on to
    // row 4, while row 4 gives 6 > 5 and stays.
    if (row + 2 > rowCount() || column >= columnCount()) {
        return;
    }
    setCurrentCell(row + 1, column);
    QTableWidgetItem* cell = item(row + 1, column);
    // A cell that was never filled has no item, and editItem needs one to open an editor.
    if (cell == nullptr) {
        cell = new QTableWidgetItem();
        setItem(row + 1, column, cell);  // the table owns the item
    }
    editItem(cell);
}

}  // namespace pravix
