// Whole-column access of the spreadsheet table: writing and reading by
// name, the span of a column's values, and element-wise conversions.

#include <QMessageBox>

#include <cmath>
#include <limits>

#include "core/text/number_text.hpp"
#include "dialogs/dataeditor/editor_boxes.hpp"
#include "dialogs/dataeditor/spreadsheet_table.hpp"

namespace pravix::dataeditor {

// The alias table is asked first, with the name exactly as given; only then are the live headers
// compared, ignoring case and the difference between "-" and "_". The first matching header wins
// here, and -1 means that no column fits.
int SpreadsheetTable::resolve_column(const QString& header) const {
    const int hit = _alias_col.find(header);
    if (hit >= 0) {
        return hit;
    }
    const QString wanted = normalised_header(header);
    for (int c = 0; c < columnCount(); ++c) {
        const QTableWidgetItem* h = horizontalHeaderItem(c);
        if (h != nullptr && normalised_header(h->text()) == wanted) {
            return c;
        }
    }
    return -1;
}

// Writes from row 0 down and never adds rows: surplus values are dropped, and rows past the last
// value keep their content. An absent value empties its cell, and an unknown header changes
// nothing.
void SpreadsheetTable::set_column(const QString& header, const std::vector<std::optional<QString>>& values) {
    const int col = resolve_column(header);
    if (col < 0) {
        return;
    }
    // Without the block each setText would reach _on_item_changed, and a text starting with "="
    // would be taken as a typed formula.
    const Block block = _block();
    const int rows = rowCount();
    for (std::size_t i = 0; i < values.size() && static_cast<int>(i) < rows; ++i) {
        QTableWidgetItem* it = _ensure_item(static_cast<int>(i), col);
        // The cell becomes plain text; a formula left behind would overwrite it at the next
        // recalculation.
        it->setData(FORMULA_ROLE, QVariant());
        it->setToolTip(QString());
        _apply_default_alignment(it);
        it->setText(values[i] ? *values[i] : QString());
    }
}

void SpreadsheetTable::set_column(const QString& header, const std::vector<std::optional<double>>& values) {
    std::vector<std::optional<QString>> texts;
    texts.reserve(values.size());
    for (const auto& v : values) {
        texts.push_back(v ? std::optional<QString>(QString::fromStdString(num::repr(*v))) : std::nullopt);
    }
    set_column(header, texts);
}

// Gives one entry per table row, NaN where the text is no number, so indexes match rows. An
// unknown header gives an empty vector instead.
std::vector<double> SpreadsheetTable::get_column(const QString& header) const {
    const int col = resolve_column(header);
    if (col < 0) {
        return {};
    }
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(rowCount()));
    for (int r = 0; r < rowCount(); ++r) {
        out.push_back(_to_float(_text(r, col)));
    }
    return out;
}

// Creates the cell's item when there is none, which is why the method is not const.
bool SpreadsheetTable::_cell_has_value(int r, int col) {
    const QString text = _ensure_item(r, col)->text().trimmed();
    return !text.isEmpty() && !std::isnan(_to_float(text));
}

ColumnStats SpreadsheetTable::column_stats(int col) {
    if (col < 0 || col >= columnCount()) {
        return {};
    }
    // One entry per row, NaN where the cell holds no value.
    std::vector<double> values(static_cast<std::size_t>(rowCount()),
                               std::numeric_limits<double>::quiet_NaN());
    for (int r = 0; r < rowCount(); ++r) {
        values[static_cast<std::size_t>(r)] = _to_float(_text(r, col).trimmed());
    }
    // The namespace is spelled out because the member of the same name hides the free function.
    return dataeditor::column_stats(values);
}

// Replaces each number between the first and last filled row by the function's result. All checks
// come before the first write, so a refused column stays untouched. With requires_positive a
// column of 2, 0, 5 is refused, because zero counts as negative in the statistics.
void SpreadsheetTable::_transform_column(int col, const QString& /*func_name*/,
                                         const std::function<double(double)>& pyfunc,
                                         bool requires_positive) {
    if (col < 0 || col >= columnCount()) {
        show_box(this, QMessageBox::Information, QStringLiteral("Transform column"),
                 QStringLiteral("No valid column selected."));
        return;
    }
    const ColumnStats stats = column_stats(col);
    if (stats.negative && requires_positive) {
        show_box(this, QMessageBox::Information, QStringLiteral("Invalid numbers"),
                 QStringLiteral("Numbers must be > 0."));
        return;
    }
    if (!stats.gap_rows.empty()) {
        show_box(this, QMessageBox::Information, QStringLiteral("Gaps in the data"),
                 QStringLiteral("There are gaps in the data."));
        return;
    }
    const Block block = _block();
    // For a column without numbers the span is 0 to -1, so the loop does not run.
    for (int r = stats.top; r <= stats.bottom; ++r) {
        QTableWidgetItem* it = _ensure_item(r, col);
        const double x = _to_float(it->text());
        double y = 0.0;
        try {
            y = pyfunc(x);
        } catch (...) {
            // A function that throws leaves this cell as it was, formula included, and the rest of
            // the column is still converted.
            continue;
        }
        it->setData(FORMULA_ROLE, QVariant());
        it->setToolTip(QString());
        _apply_default_alignment(it);
        // A NaN result is written as empty text.
        it->setText(_fmt(y, col));
    }
}

}  // namespace pravix::dataeditor
