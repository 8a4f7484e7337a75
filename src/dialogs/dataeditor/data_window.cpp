// The data editor's frame: construction, show, close and key handling, the
// cell formats, cell entry, the work column and the table geometry.

#include "dialogs/dataeditor/data_window.hpp"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>

#include "app/crash.hpp"
#include "app/prompter.hpp"
#include "core/cellformat/cell_value_format.hpp"

namespace pravix::dataeditor {

namespace {

std::string utf8(const QString& s) {
    return s.toStdString();
}

}  // namespace

// setupUi runs first because install_into takes the form's plain table, and the signals are
// connected after that, when table and buttons are final. data_change is false before cellChanged
// is connected, so building the window does not count as an edit.
DataWindow::DataWindow(const QString& pathn, const QString& file, bool modified_,
                       const ColumnMapping& colorder_, bool proj_, int px_,
                       const std::optional<QString>& blocked_name_, bool source_is_pravix_text_,
                       const QString& last_formula_body, QWidget* parent)
    : QDialog(parent) {
    setupUi(this, px_);
    SpreadsheetTable::Settings settings;
    settings.font_px = px_;
    settings.font_family = QStringLiteral("Tahoma");
    settings.last_formula_body = last_formula_body;
    // This class has its own member named table that hides the form's one, hence the qualified
    // name. Both are set to the same widget below, so retranslateUi and the window's methods work
    // on one table.
    table = SpreadsheetTable::install_into(Ui_Dialog::table,
                                           {QStringLiteral("X_Data"), QStringLiteral("Y_Data"),
                                            QStringLiteral("\u03c3Y"), QStringLiteral("\u03c3X")},
                                           settings);
    Ui_Dialog::table = table;
    table->setObjectName(QStringLiteral("table"));
    setWindowTitle(QStringLiteral(" Pravix - Data Input Form"));
    path = pathn;
    filename = file;
    modified = modified_;
    colorder = ColumnMapping::from_legacy(colorder_).copy();
    proj = proj_;
    px = px_;
    data_change = false;
    blocked_name = blocked_name_;
    source_is_pravix_text = source_is_pravix_text_;

    // Each click runs its method inside guard under the given label. op is copied into the inner
    // lambda, since wire's own parameter is gone by the time a button is clicked.
    auto wire = [this](QPushButton* button, const char* where, auto op) {
        connect(button, &QPushButton::clicked, this, guard(where, [op] { op(); }));
    };
    wire(lineButton, "Add Row", [this] { add_lines(1); });
    wire(insertButton, "Insert Row", [this] { insert_line(); });
    wire(delButton, "Delete Row", [this] { delete_line(); });
    wire(tempButton, "Work Column", [this] { add_temp_column(); });
    wire(saveButton, "Save Data", [this] { save_close(false); });
    wire(saveAsButton, "Save Data As", [this] { save_close(true); });
    wire(constButton, "Insert: n", [this] { fill_sigma(0); });
    wire(multiButton, "Insert: x or y*n", [this] { fill_sigma(1); });
    wire(rootButton, "Insert: root", [this] { fill_sigma(2); });
    wire(swapButton, "Swap x and y data", [this] { swap_xy(); });
    wire(xfillButton, "Apply", [this] { fill_range(); });
    connect(table, &QTableWidget::cellChanged, this,
            guard("data cell changed", [this](int row, int col) { on_cell_changed(row, col); }));
    if (proj) {
        saveAsButton->setEnabled(false);
        saveAsButton->setToolTip(QStringLiteral(
            "Save As is disabled while editing project-managed data. Use File > Save Project As to "
            "create a new project copy."));
    }
}

DataWindow::~DataWindow() {
    // An open cell editor commits while the base dialog closes, after this
    // window's own part is gone: its changes must not reach this window.
    if (table != nullptr) {
        disconnect(table, nullptr, this, nullptr);
    }
}

// ---- cell formats -----------------------------------------------------------

bool DataWindow::is_number(const QString& s) {
    return cellformat::is_number(utf8(s));
}
double DataWindow::canonicalize_xy_value(double value) {
    return cellformat::canonicalize_xy_value(value);
}
double DataWindow::canonicalize_xy_value(const QString& value) {
    // The temporary std::string lives until the end of the full expression, so the view stays
    // valid during the call. The other QString overloads below rely on the same rule.
    return cellformat::canonicalize_xy_value(std::string_view(utf8(value)));
}
QString DataWindow::format_xy_value(double value) {
    return QString::fromStdString(cellformat::format_xy_value(value));
}
QString DataWindow::format_xy_value(const QString& value) {
    return QString::fromStdString(cellformat::format_xy_value(std::string_view(utf8(value))));
}
double DataWindow::canonicalize_sigma_value(double value) {
    return cellformat::canonicalize_sigma_value(value);
}
double DataWindow::canonicalize_sigma_value(const QString& value) {
    return cellformat::canonicalize_sigma_value(std::string_view(utf8(value)));
}
QString DataWindow::format_sigma_value(double value) {
    return QString::fromStdString(cellformat::format_sigma_value(value));
}
QString DataWindow::format_sigma_value(const QString& value) {
    return QString::fromStdString(cellformat::format_sigma_value(std::string_view(utf8(value))));
}

// ---- geometry ---------------------------------------------------------------

std::vector<int> DataWindow::_visible_column_indexes() const {
    std::vector<int> out;
    for (int c = 0; c < table->columnCount(); ++c) {
        if (!table->isColumnHidden(c)) {
            out.push_back(c);
        }
    }
    return out;
}

QString DataWindow::_column_sample_text(int col) const {
    // Only columns 2 and 3 hold sigmas; the work column falls under the x and y sample, the longer
    // of the two.
    return QString::fromLatin1((col == 2 || col == 3) ? SIGMA_COLUMN_SAMPLE : XY_COLUMN_SAMPLE);
}

int DataWindow::_column_width_for(int col) const {
    const QFontMetrics fm = table->fontMetrics();
    const QTableWidgetItem* header = table->horizontalHeaderItem(col);
    const QString header_text = header ? header->text() : QString();
    return std::max(fm.horizontalAdvance(_column_sample_text(col)), fm.horizontalAdvance(header_text)) + px;
}

void DataWindow::_apply_column_widths() {
    for (const int c : _visible_column_indexes()) {
        table->setColumnWidth(c, _column_width_for(c));
    }
}

// Not const, because measuring also fixes each button at the wider of its two size hints. That
// replaces the minimum width from setupUi, so captions need to be set before.
int DataWindow::_bottom_button_width() {
    int sum = 0;
    QPushButton* const buttons[] = {lineButton, insertButton, delButton,
                                    tempButton, saveButton,   saveAsButton};
    for (QPushButton* button : buttons) {
        const int w = std::max(button->minimumSizeHint().width(), button->sizeHint().width());
        button->setFixedWidth(w);
        sum += w;
    }
    const QMargins m = horizontalLayout->contentsMargins();
    sum += m.left() + m.right();
    const int count = static_cast<int>(std::size(buttons));
    // Six buttons have five gaps, so a spacing of 6 adds 30. A negative spacing counts as 0.
    sum += std::max(horizontalLayout->spacing(), 0) * std::max(count - 1, 0);
    return sum + 4 * px;
}

// The scroll bar's size hint is counted whether or not the bar is shown, so its later appearance
// does not cover a column.
int DataWindow::_table_width() const {
    int sum = 0;
    for (const int c : _visible_column_indexes()) {
        sum += table->columnWidth(c);
    }
    return sum + table->verticalHeader()->width() + 2 * table->frameWidth() +
           table->verticalScrollBar()->sizeHint().width() + px;
}

int DataWindow::_right_panel_width() const {
    return std::max({frame->width(), frame_2->width(), frame_4->width()});
}

// Widths are computed from the inside out: columns first, since _table_width reads them, then the
// table with the right panel, and the button bar. The wider of the two rows becomes the window's
// minimum width. The height is left alone.
void DataWindow::update_table_geometry(bool shrink_to_fit) {
    _apply_column_widths();
    const QMargins m = gridLayout->contentsMargins();
    const int spacing = std::max({gridLayout->horizontalSpacing(), gridLayout->spacing(), 0});
    const int controls = _table_width() + _right_panel_width() + m.left() + m.right() + spacing;
    const int bottom_buttons = _bottom_button_width();
    const int bottom = bottom_buttons + m.left() + m.right();
    const int minimum = std::max(controls, bottom);
    frame_3->setMinimumWidth(bottom - m.left() - m.right());
    setMinimumWidth(minimum);
    // With a minimum of 600, a window of 500 grows to 600, but one of 800 goes back to 600 only
    // when shrink_to_fit is set.
    if (width() < minimum || (shrink_to_fit && width() > minimum)) {
        resize(minimum, height());
    }
}

// ---- cell entry and the work column -----------------------------------------

void DataWindow::on_cell_changed(int row, int col) {
    QTableWidgetItem* it = table->item(row, col);
    if (it == nullptr) {
        return;
    }
    const QString text = it->text();
    if (text.isEmpty()) {
        return;
    }
    // Stays empty for text that is not a number and for the work column, so such cells keep what
    // was typed and are only centred.
    std::optional<QString> formatted;
    if ((col == 0 || col == 1) && is_number(text)) {
        formatted = format_xy_value(text);
    } else if ((col == 2 || col == 3) && is_number(text)) {
        formatted = format_sigma_value(text);
    }
    const bool needs_align = it->textAlignment() != static_cast<int>(Qt::AlignCenter);
    const bool needs_text = formatted && *formatted != text;
    if (needs_align || needs_text) {
        // Both setters would emit cellChanged again and re-enter this method. Only the table's own
        // signals are blocked; its model still tells the view to repaint.
        const QSignalBlocker blocker(table);
        it->setTextAlignment(Qt::AlignCenter);
        if (needs_text) {
            it->setText(*formatted);
        }
    }
    data_change = true;
}

// This method adds at most one work column: a second call only moves the cursor to the first row
// of the last column.
void DataWindow::add_temp_column() {
    if (table->columnCount() > CORE_COLUMN_COUNT) {
        table->setCurrentCell(0, table->columnCount() - 1);
        return;
    }
    const int col = table->columnCount();
    table->insertColumn(col);
    table->setHorizontalHeaderItem(col, new QTableWidgetItem(QString::fromLatin1(TEMP_COLUMN_LABEL)));
    table->refresh_aliases();
    table->recalc_all();
    table->horizontalHeader()->setDefaultSectionSize(_column_width_for(col));
    // The window may widen for the new column, but is not shrunk.
    update_table_geometry(false);
    table->setCurrentCell(0, col);
}

// Looks at every column, hidden ones and the work column included, and stops at the first cell
// with text. Blanks count as text.
bool DataWindow::check_column_for_data() const {
    const int rows = table->rowCount();
    const int columns = table->columnCount();
    for (int c = 0; c < columns; ++c) {
        for (int r = 0; r < rows; ++r) {
            const QTableWidgetItem* it = table->item(r, c);
            if (it != nullptr && !it->text().isEmpty()) {
                return true;
            }
        }
    }
    return false;
}

// ---- show, close and keys ---------------------------------------------------

void DataWindow::showEvent(QShowEvent* event) {
    // Runs at each show event and before the base class, with shrink_to_fit, so the window appears
    // at its minimum width.
    guarded("data editor show", [this] { update_table_geometry(true); });
    QDialog::showEvent(event);
}

// A named file without changes closes at once, and so does an empty table. A sheet with no file
// name asks whenever a cell holds text, even if data_change is false.
bool DataWindow::may_close() {
    if (!filename.isEmpty() && !data_change) {
        return true;
    }
    if (!check_column_for_data()) {
        return true;
    }
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("Pravix"));
    box.setText(QStringLiteral("<center>You have unsaved changes<br>Discard changes or Return to editor?"));
    box.setIcon(QMessageBox::Critical);
    box.addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    QPushButton* back = box.addButton(QStringLiteral("Return"), QMessageBox::RejectRole);
    // Enter and Escape both lead to Return, so a hasty key press does not throw the data away.
    box.setDefaultButton(back);
    box.setEscapeButton(back);
    QAbstractButton* clicked = prompter().ask(box);
    // A dismissed box counts as its escape button, "Return".
    return clicked != nullptr && clicked != back;
}

// Accepts the event itself and does not call QDialog::closeEvent, which would go through reject
// and ask the question a second time.
void DataWindow::closeEvent(QCloseEvent* event) {
    bool close = true;
    guarded("data editor close", [&] { close = may_close(); });
    if (close) {
        event->accept();
    } else {
        event->ignore();
    }
}

void DataWindow::reject() {
    bool close = true;
    guarded("data editor reject", [&] { close = may_close(); });
    if (close) {
        QDialog::reject();
    }
}

// Keys arrive here only when the focused child did not take them. The event goes on to the base
// class even after a copy, paste or clear, since QDialog handles Escape and Enter there.
void DataWindow::keyPressEvent(QKeyEvent* event) {
    guarded("data editor key", [&] {
        if (event->matches(QKeySequence::Copy)) {
            copy_selection();
        } else if (event->matches(QKeySequence::Paste)) {
            paste_selection();
        } else if (event->matches(QKeySequence::Delete)) {
            clear_selection();
        }
    });
    QDialog::keyPressEvent(event);
}

}  // namespace pravix::dataeditor
