/*
 * Sets up the data editor's table widget and supplies the cell access that its formula and column
 * operations build on. Cell texts are the working data: numbers are parsed from them on reading
 * and formatted back on writing, while an item's FORMULA_ROLE holds the formula behind the text.
 * Header texts are turned into aliases, which give each row its named values. Code that writes
 * cells holds a Block, so that its own changes are not handled as typing. The table can also take
 * over the place of an existing widget.
 */
#include "dialogs/dataeditor/spreadsheet_table.hpp"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLayout>
#include <QTimer>

#include <cmath>
#include <limits>

#include "app/crash.hpp"
#include "core/cellformat/cell_value_format.hpp"
#include "core/model/number_format.hpp"
#include "core/text/errors.hpp"

namespace pravix::dataeditor {

double _to_float(const QString& s) {
    if (s.isEmpty()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // The byte array is named so that the view passed to the reader stays valid through the call.
    const QByteArray bytes = s.toUtf8();
    const auto v =
        cellformat::read_number(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    return v ? *v : std::numeric_limits<double>::quiet_NaN();
}

QStringList SpreadsheetTable::default_headers() {
    return {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("\u03c3y"), QStringLiteral("\u03c3x")};
}

SpreadsheetTable::SpreadsheetTable(int rows, const QStringList& headers, QWidget* parent,
                                   const Settings& settings)
    : QTableWidget(rows, static_cast<int>(headers.size()), parent),
      last_formula_body(settings.last_formula_body) {
    setHorizontalHeaderLabels(headers);
    setAlternatingRowColors(true);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::AnyKeyPressed);
    connect(this, &QTableWidget::itemChanged, this,
            guard("table item changed", [this](QTableWidgetItem* it) { _on_item_changed(it); }));
    if (settings.font_px) {
        _apply_font_px(*settings.font_px, settings.font_family, settings.bold);
    }
    // Comes after the labels are set, because the aliases are computed from the header texts.
    refresh_aliases();
}

SpreadsheetTable::~SpreadsheetTable() {
    // The pointer turns null once the deferred deletion has run, so the old widget is deleted here
    // only if it still exists.
    delete replaced_.data();
}

SpreadsheetTable* SpreadsheetTable::install_into(QTableWidget* existing, const QStringList& headers,
                                                 const Settings& settings) {
    // A null existing takes the same path as one without a parent and ends in the exception,
    // before anything is changed.
    QWidget* parent = existing ? existing->parentWidget() : nullptr;
    if (parent == nullptr) {
        throw ValueError("install_into needs a table with a parent widget");
    }
    QLayout* layout = parent->layout();
    // Takes over the old row count but never starts below 200: 50 rows become 200, while 500 stay
    // 500.
    const int rows = std::max(existing->rowCount(), 200);
    auto* sheet = new SpreadsheetTable(rows, headers, parent, settings);
    if (layout != nullptr) {
        // The position must be read before the old widget is removed, as the layout forgets it
        // then.
        const int idx = layout->indexOf(existing);
        if (auto* grid = qobject_cast<QGridLayout*>(layout); grid && idx >= 0) {
            int row = 0, column = 0, row_span = 1, column_span = 1;
            grid->getItemPosition(idx, &row, &column, &row_span, &column_span);
            grid->removeWidget(existing);
            grid->addWidget(sheet, row, column, row_span, column_span);
        } else if (auto* box = qobject_cast<QBoxLayout*>(layout); box && idx >= 0) {
            box->removeWidget(existing);
            box->insertWidget(idx, sheet);
        } else if (idx >= 0) {
            layout->removeWidget(existing);
            layout->addWidget(sheet);
        } else {
            // The old widget is not a direct item of this layout, so there is no position to take
            // over and the table goes to the end.
            layout->addWidget(sheet);
        }
    } else {
        sheet->setGeometry(existing->geometry());
    }
    existing->hide();
    // Without a parent, the old widget depends on deleteLater, which needs the event loop to run;
    // replaced_ covers the case where the table is destroyed first.
    existing->setParent(nullptr);
    existing->deleteLater();
    sheet->replaced_ = existing;
    sheet->show();
    sheet->raise();
    return sheet;
}

// The destructor undoes the two steps in reverse. Each blocker restores the signal state it found,
// so an inner block ending does not unblock the signals for an outer one.
SpreadsheetTable::Block::Block(SpreadsheetTable& table) : table_(table) {
    ++table_._updating;
    blocker_.emplace(&table_);
}

SpreadsheetTable::Block::~Block() {
    blocker_.reset();
    --table_._updating;
}

void SpreadsheetTable::_apply_font_px(int px, const std::optional<QString>& family, bool bold) {
    QFont f = font();
    if (family && !family->isEmpty()) {
        f.setFamily(*family);
    }
    f.setBold(bold);
    f.setPixelSize(px);
    setFont(f);
    horizontalHeader()->setFont(QFont(f));
    verticalHeader()->setFont(QFont(f));
    // Row height follows the font: a font height of 20 pixels gives rows of 26.
    verticalHeader()->setDefaultSectionSize(QFontMetrics(f).height() + 6);
    viewport()->update();
}

// For display only, "x**2" becomes "x^2"; the stored body keeps its spelling.
QString SpreadsheetTable::_pretty(const QString& body) {
    QString out = body;
    out.replace(QStringLiteral("**"), QStringLiteral("^"));
    return out;
}

// A column without a header item still gets an entry, so that positions in the result remain
// column numbers.
HeaderTexts SpreadsheetTable::header_texts() const {
    HeaderTexts out;
    out.reserve(static_cast<std::size_t>(columnCount()));
    for (int c = 0; c < columnCount(); ++c) {
        const QTableWidgetItem* h = horizontalHeaderItem(c);
        out.push_back(h ? std::optional<QString>(h->text()) : std::nullopt);
    }
    return out;
}

std::map<QString, int> SpreadsheetTable::_headers_map() const {
    return headers_map(header_texts());
}

// The aliases are a snapshot; after a header changes they stay as they were until this is called
// again.
void SpreadsheetTable::refresh_aliases() {
    _alias_col = build_aliases(header_texts());
}

// Reads a value for every known name, used or not, and works out the names anew on each call. That
// suits a single cell; passes over many cells go through Recalc, which reads only the columns a
// formula uses.
std::map<std::string, double> SpreadsheetTable::_env_for_row(int r) const {
    std::map<std::string, double> env;
    for (const auto& [name, column] : environment_columns(_alias_col, header_texts())) {
        env[name] = _to_float(_text(r, column));
    }
    return env;
}

int SpreadsheetTable::_sig_figs_for_col(std::optional<int> col) {
    // Columns 2 and 3 hold the sigma values under the default headers and show 3 significant
    // digits; other columns, or no column, get 12.
    return (col && (*col == 2 || *col == 3)) ? SIGMA_DISPLAY_SIG_FIGS : DISPLAY_SIG_FIGS;
}

QString SpreadsheetTable::_fmt(double v, std::optional<int> col) {
    if (std::isnan(v)) {
        return {};
    }
    return QString::fromStdString(format_sig_num(v, _sig_figs_for_col(col)));
}

QString SpreadsheetTable::_text(int r, int c) const {
    const QTableWidgetItem* it = item(r, c);
    return it ? it->text() : QString();
}

void SpreadsheetTable::_apply_default_alignment(QTableWidgetItem* item) {
    item->setTextAlignment(DEFAULT_ALIGNMENT);
}

// A new item belongs to the table once setItem has it. Outside a Block its creation is signalled
// as a change, which _on_item_changed passes over because the text is empty.
QTableWidgetItem* SpreadsheetTable::_ensure_item(int r, int c) {
    if (QTableWidgetItem* it = item(r, c)) {
        return it;
    }
    auto* it = new QTableWidgetItem();
    _apply_default_alignment(it);
    setItem(r, c, it);
    return it;
}

QString SpreadsheetTable::formula_of(int r, int c) const {
    const QTableWidgetItem* it = item(r, c);
    return it ? it->data(FORMULA_ROLE).toString() : QString();
}

void SpreadsheetTable::keyPressEvent(QKeyEvent* e) {
    if ((e->modifiers() & Qt::ControlModifier) && e->key() == Qt::Key_D) {
        fill_down();
        return;
    }
    // The editor window copies, pastes and clears the selection itself.
    if (e->matches(QKeySequence::Copy) || e->matches(QKeySequence::Paste) ||
        e->matches(QKeySequence::Delete)) {
        e->ignore();
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Read before the base class handles the key, so the move starts from the cell where
        // Return was pressed.
        const int r = currentRow();
        const int c = currentColumn();
        QTableWidget::keyPressEvent(e);
        // The move is the key's whole effect: it must not go on to press the
        // dialog's default button.
        e->accept();
        // Tied to the table: the timer is dropped when the table goes.
        QTimer::singleShot(0, this, guard("table next row", [this, r, c] { _next(r, c); }));
        return;
    }
    QTableWidget::keyPressEvent(e);
}

// Runs from a timer after the key event. Return in the last row adds one: with 200 rows and r =
// 199, the count becomes 201 and the target is row 200.
void SpreadsheetTable::_next(int r, int c) {
    if (r + 2 > rowCount()) {
        setRowCount(r + 2);
    }
    const int target = std::min(r + 1, rowCount() - 1);
    // The column is checked again because the table may have changed since the key was pressed.
    if (r < 0 || c < 0 || c >= columnCount()) {
        return;
    }
    setCurrentCell(target, c);
    QTableWidgetItem* it = item(target, c);
    // editItem needs an existing item, so an empty cell gets one first.
    if (it == nullptr) {
        it = new QTableWidgetItem();
        _apply_default_alignment(it);
        setItem(target, c, it);
    }
    editItem(it);
}

}  // namespace pravix::dataeditor
