// Formula cells of the spreadsheet table: typed formulas, the formula
// dialog, fill-down and recalculation.

#include <QMessageBox>

#include <memory>
#include <unordered_map>

#include "app/prompter.hpp"
#include "core/formula/normalize.hpp"
#include "core/formula/sheet_eval.hpp"
#include "dialogs/dataeditor/bound_formula.hpp"
#include "dialogs/dataeditor/editor_boxes.hpp"
#include "dialogs/dataeditor/spreadsheet_table.hpp"

namespace pravix::dataeditor {

namespace {

// Rethrows the stored exception to get at its message; one that does not derive from
// std::exception gives an empty text.
QString error_text(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return {};
    }
}

QString normalised(const QString& body) {
    return QString::fromStdString(formula::normalize_for_eval(body.toStdString()));
}

}  // namespace

// Formulas parsed once per body and bound to the table's columns, for the
// operations that evaluate many cells; the names are read once per call.
class SpreadsheetTable::Recalc {
public:
    // The name map is a snapshot of the headers and aliases, so an instance must not outlive a
    // change to either. It also keeps a reference to the table.
    explicit Recalc(const SpreadsheetTable& table)
        : table_(table), names_(environment_columns(table._alias_col, table.header_texts())) {}

    // Parses a body the first time it is seen and reuses the result for further cells. If
    // normalising or binding throws, nothing enters the cache and the next cell with that body
    // tries again.
    double eval(const QString& body, int r) {
        auto it = cache_.find(body);
        if (it == cache_.end()) {
            const std::string norm = formula::normalize_for_eval(body.toStdString());
            it = cache_.emplace(body, std::make_unique<BoundFormula>(norm, names_)).first;
        }
        const BoundFormula& f = *it->second;
        // The buffer is reused between cells; its values must stand in the order of f.columns(),
        // since the formula receives them without names. They are read from the cell texts, so an
        // input computed by another formula counts with its displayed digits.
        values_.clear();
        for (const int col : f.columns()) {
            values_.push_back(_to_float(table_._text(r, col)));
        }
        return f.eval(values_);
    }

    // Writes the formula cell's value, or its failed form.
    void write(QTableWidgetItem* it, int r, int c, const QString& body) {
        // A failure is shown in the cell itself and goes no further, so one bad formula does not
        // stop a pass over many cells. On success the stored body is not touched: callers pass an
        // item that already holds it.
        try {
            const double v = eval(body, r);
            it->setToolTip(QStringLiteral("=") + _pretty(body));
            it->setText(_fmt(v, c));
        } catch (...) {
            it->setData(FORMULA_ROLE, body);
            it->setToolTip(table_._formula_error_tooltip(body, error_text(std::current_exception())));
            it->setText(QStringLiteral("=") + _pretty(body));
        }
    }

private:
    const SpreadsheetTable& table_;
    std::map<std::string, int> names_;
    std::unordered_map<QString, std::unique_ptr<BoundFormula>> cache_;
    std::vector<double> values_;
};

QString SpreadsheetTable::_formula_error_tooltip(const QString& body, const QString& error) const {
    QString out = QStringLiteral("=") + _pretty(body);
    // The stock name "w" belongs to column 4, so it is missing in a table of four columns or fewer
    // unless a header supplies it.
    if (error.contains(QStringLiteral("name 'w' is not defined")) && columnCount() <= 4) {
        out += QStringLiteral("\nAdd a Work column to evaluate 'w'.");
    }
    return out;
}

double SpreadsheetTable::_eval(const QString& expr, int r) const {
    const std::string text = expr.toStdString();
    return formula::sheet_eval(std::string_view(text), _env_for_row(r));
}

void SpreadsheetTable::_on_item_changed(QTableWidgetItem* it) {
    // Changes made by the table's own code run with _updating raised and are ignored here;
    // otherwise writing "=..." for a failed formula would start its evaluation again.
    if (_updating != 0 || it == nullptr) {
        return;
    }
    const QString text = it->text().trimmed();
    if (text.startsWith(QLatin1Char('='))) {
        // " = 2*x " is handed on as "2*x".
        _set_formula(it->row(), it->column(), text.mid(1).trimmed());
    }
}

// Evaluates first and touches the cell afterwards. The body is stored whether or not it evaluates,
// so a failed formula can succeed in a later recalculation.
void SpreadsheetTable::_set_formula(int r, int c, const QString& body) {
    const QString b = body.trimmed();
    if (!b.isEmpty()) {
        // Remembered before evaluation, so even a failing formula is offered by the next formula
        // dialog.
        last_formula_body = b;
    }
    double value = 0.0;
    try {
        value = _eval(normalised(b), r);
    } catch (...) {
        // The message has to be taken inside the handler, where current_exception still refers to
        // this failure.
        const QString tip = _formula_error_tooltip(b, error_text(std::current_exception()));
        // Blocked before _ensure_item, so neither a new item nor the texts below are reported as
        // edits.
        const Block block = _block();
        QTableWidgetItem* it = _ensure_item(r, c);
        it->setData(FORMULA_ROLE, b);
        it->setToolTip(tip);
        it->setText(QStringLiteral("=") + _pretty(b));
        return;
    }
    const Block block = _block();
    QTableWidgetItem* it = _ensure_item(r, c);
    it->setData(FORMULA_ROLE, b);
    it->setToolTip(QStringLiteral("=") + _pretty(b));
    it->setText(_fmt(value, c));
}

void SpreadsheetTable::edit_formula() {
    const int r = currentRow();
    const int c = currentColumn();
    if (r < 0 || c < 0) {
        show_box(this, QMessageBox::Information, QStringLiteral("Edit formula"),
                 QStringLiteral("Select a cell first."));
        return;
    }
    QTableWidgetItem* it = _ensure_item(r, c);
    const QString stored = it->data(FORMULA_ROLE).toString();
    // A cell without a formula starts from the last one used.
    const QString body = stored.isEmpty() ? last_formula_body : stored;
    const auto answer =
        prompter().text(this, QStringLiteral("Edit formula"), QStringLiteral("Formula (e.g. a*x^2+b*x+c):"),
                        QStringLiteral("=") + body);
    if (!answer) {
        return;
    }
    QString text = answer->trimmed();
    // Removes every "=" in the answer, not only the leading one.
    text.remove(QLatin1Char('='));
    // An emptied answer turns the cell into a plain value: the formula and tooltip go, the
    // displayed text stays.
    if (text.isEmpty()) {
        it->setData(FORMULA_ROLE, QVariant());
        it->setToolTip(QString());
        return;
    }
    last_formula_body = text;
    _set_formula(r, c, text);
}

// Copies the source cell to every other selected cell, whatever its column. A formula is copied as
// its body and evaluated for the target's row, so "2*x" reads the x of each row; other content is
// copied as text.
void SpreadsheetTable::fill_down() {
    const QModelIndexList selected = selectedIndexes();
    if (selected.isEmpty()) {
        return;
    }
    int sr = selected.front().row();
    int sc = selected.front().column();
    // The source is the leftmost selected cell of the topmost selected row: from (3,1), (2,4) and
    // (2,2) it is (2,2). The whole list is searched, so the order of selection does not matter.
    for (const QModelIndex& i : selected) {
        if (i.row() < sr || (i.row() == sr && i.column() < sc)) {
            sr = i.row();
            sc = i.column();
        }
    }
    const QTableWidgetItem* source = item(sr, sc);
    if (source == nullptr) {
        return;
    }
    const QString body = source->data(FORMULA_ROLE).toString();
    const QString text = source->text();
    const QVariant alignment = source->data(Qt::TextAlignmentRole);
    const Block block = _block();
    Recalc recalc(*this);
    for (const QModelIndex& i : selected) {
        const int r = i.row();
        const int c = i.column();
        // Replacing the source itself would delete the item that the source pointer refers to.
        if (r == sr && c == sc) {
            continue;
        }
        auto* fresh = new QTableWidgetItem();
        if (!body.isEmpty()) {
            fresh->setData(FORMULA_ROLE, body);
            recalc.write(fresh, r, c, body);
        } else {
            fresh->setText(text);
        }
        fresh->setData(Qt::TextAlignmentRole, alignment);
        // The table takes ownership of the new item and deletes the old one, so of the formatting
        // only the alignment set above carries over.
        setItem(r, c, fresh);
    }
}

// Cells are handled in the order of the selection list, each reading the texts as they stand at
// that moment. Cells without a formula are skipped.
void SpreadsheetTable::recalc_selection() {
    const QModelIndexList selected = selectedIndexes();
    if (selected.isEmpty()) {
        return;
    }
    const Block block = _block();
    Recalc recalc(*this);
    for (const QModelIndex& i : selected) {
        QTableWidgetItem* it = item(i.row(), i.column());
        if (it == nullptr) {
            continue;
        }
        const QString body = it->data(FORMULA_ROLE).toString();
        if (!body.isEmpty()) {
            recalc.write(it, i.row(), i.column(), body);
        }
    }
}

// Goes row by row, left to right. A formula therefore sees fresh results from columns to its left,
// but the previous text of formula cells to its right.
void SpreadsheetTable::recalc_all() {
    const Block block = _block();
    Recalc recalc(*this);
    const int rows = rowCount();
    const int columns = columnCount();
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            QTableWidgetItem* it = item(r, c);
            if (it == nullptr) {
                continue;
            }
            // An empty body marks a plain cell, which keeps its text.
            const QString body = it->data(FORMULA_ROLE).toString();
            if (!body.isEmpty()) {
                recalc.write(it, r, c, body);
            }
        }
    }
}

}  // namespace pravix::dataeditor
