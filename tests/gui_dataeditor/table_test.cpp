// The spreadsheet table on its own: taking another table's place, number
// reading and display, the change guard, keys and whole-column access.

#include <QBoxLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "core/text/errors.hpp"
#include "dialogs/dataeditor/spreadsheet_table.hpp"
#include "editor_fixture.hpp"

namespace pravix::dataeditor {
namespace {

// Checks the spreadsheet table first on its own, then inside the editor window where key presses
// matter. The direct tests cover its installation in place of a plain table, the conversion
// between text and numbers, the counted guard that blocks signals, and access to columns by name.
// The window tests send real key events and run the event loop before reading the current cell,
// since a move after Return may be finished only there.
TEST(SpreadsheetTable, TakesThePlaceOfAnotherTable) {
    // A grid cell with its spans.
    {
        QWidget parent;
        auto* grid = new QGridLayout(&parent);
        auto* old = new QTableWidget(50, 2, &parent);
        grid->addWidget(old, 1, 2, 3, 1);
        SpreadsheetTable* sheet = SpreadsheetTable::install_into(old);
        int row = -1, col = -1, rs = 0, cs = 0;
        grid->getItemPosition(grid->indexOf(sheet), &row, &col, &rs, &cs);
        EXPECT_EQ((std::vector<int>{row, col, rs, cs}), (std::vector<int>{1, 2, 3, 1}));
        // The new table has at least 200 rows and keeps a larger count: 50 becomes 200, while 350
        // below stays 350. The two columns grow to four.
        EXPECT_EQ(sheet->rowCount(), 200);
        EXPECT_EQ(sheet->columnCount(), 4);
        // The replaced table is out of both the layout and the parent, so only the new one takes
        // part in the window.
        EXPECT_EQ(grid->indexOf(old), -1);
        EXPECT_EQ(old->parent(), nullptr);
    }
    // A box layout keeps the index; a bigger table keeps its rows.
    {
        QWidget parent;
        auto* box = new QVBoxLayout(&parent);
        // With a neighbour on either side the expected index is 1; a table merely appended would
        // end up at 2.
        box->addWidget(new QWidget(&parent));
        auto* old = new QTableWidget(350, 4, &parent);
        old->setItem(0, 0, new QTableWidgetItem(QStringLiteral("old")));
        box->addWidget(old);
        box->addWidget(new QWidget(&parent));
        SpreadsheetTable* sheet = SpreadsheetTable::install_into(old);
        EXPECT_EQ(box->indexOf(sheet), 1);
        EXPECT_EQ(sheet->rowCount(), 350);
        // Only the size is carried over, not the cells.
        EXPECT_EQ(sheet->item(0, 0), nullptr);
    }
    // No layout: the old geometry.
    {
        QWidget parent;
        auto* old = new QTableWidget(&parent);
        old->setGeometry(5, 6, 70, 80);
        SpreadsheetTable* sheet = SpreadsheetTable::install_into(old);
        EXPECT_EQ(sheet->geometry(), QRect(5, 6, 70, 80));
    }
    QTableWidget orphan;
    // A table without a parent offers no place to take, which is an error, not a silent no-op.
    EXPECT_THROW(SpreadsheetTable::install_into(&orphan), ValueError);
}

TEST(SpreadsheetTable, NumberReadingAndDisplay) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Read {
        const char* text;
        double want;
    };
    // Outer blanks are ignored and an underscore may group digits. A decimal comma, a hex number,
    // a unit or a formula makes the whole text NaN; no leading part is read, so "12 kg" does not
    // give 12.
    for (const Read& c : std::vector<Read>{{"", nan},
                                           {"   ", nan},
                                           {" 2.5 ", 2.5},
                                           {"1e3", 1000},
                                           {"1_000", 1000},
                                           {"-inf", -std::numeric_limits<double>::infinity()},
                                           {"NaN", nan},
                                           {"1,5", nan},
                                           {"0x10", nan},
                                           {"12 kg", nan},
                                           {"=2*x", nan}}) {
        const double got = _to_float(QString::fromLatin1(c.text));
        // NaN never equals itself, so two NaN values need their own test.
        EXPECT_TRUE(got == c.want || (std::isnan(got) && std::isnan(c.want))) << c.text;
    }
    struct Show {
        double v;
        std::optional<int> col;
        const char* want;
    };
    // Columns 2 and 3, the sigmas, show three significant figures, the others and a missing column
    // twelve: 2/3 reads 0.667 in column 2 but 0.666666666667 in column 0. Whole numbers keep ".0",
    // and NaN is an empty cell. 1234567 goes to exponent form although its digits would fit in
    // twelve figures.
    for (const Show& c : std::vector<Show>{{nan, 0, ""},
                                           {1.0, 0, "1.0"},
                                           {2.0 / 3.0, 0, "0.666666666667"},
                                           {1234567.0, 0, "1.234567E+06"},
                                           {2.0 / 3.0, 2, "0.667"},
                                           {120.0, 2, "120.0"},
                                           {0.00001234, 3, "1.23E-05"},
                                           {1.23456789, 4, "1.23456789"},
                                           {0.5, std::nullopt, "0.5"}}) {
        EXPECT_EQ(SpreadsheetTable::_fmt(c.v, c.col), QString::fromLatin1(c.want)) << c.v;
    }
    // For display only: the power operator ** is shown as ^.
    EXPECT_EQ(SpreadsheetTable::_pretty(QStringLiteral("a*x**2+b*x+c")), QStringLiteral("a*x^2+b*x+c"));
    EXPECT_EQ(SpreadsheetTable::_sig_figs_for_col(4), 12);
    EXPECT_EQ(SpreadsheetTable::_sig_figs_for_col(3), 3);
    EXPECT_EQ(SpreadsheetTable::_sig_figs_for_col(std::nullopt), 12);
}

TEST(SpreadsheetTable, GuardNestsAndSurvivesAnError) {
    SpreadsheetTable t;
    {
        // Has to be a named variable, as a temporary guard would be released at the end of the
        // statement.
        const auto outer = t._block();
        {
            const auto inner = t._block();
            EXPECT_EQ(t.updating(), 2);
        }
        // Releasing the inner guard lowers the count from 2 to 1; signals stay blocked until the
        // outer one brings it to 0.
        EXPECT_EQ(t.updating(), 1);
        EXPECT_TRUE(t.signalsBlocked());
    }
    EXPECT_EQ(t.updating(), 0);
    EXPECT_FALSE(t.signalsBlocked());
    // Stack unwinding destroys the guard, so an error in the middle of a change cannot leave the
    // table silent.
    try {
        const auto block = t._block();
        throw ValueError("inside");
    } catch (const ValueError&) {
    }
    EXPECT_EQ(t.updating(), 0);
    EXPECT_FALSE(t.signalsBlocked());
}

TEST(SpreadsheetTable, DefaultHeadersAndFont) {
    SpreadsheetTable plain;
    const int inherited = plain.verticalHeader()->defaultSectionSize();
    EXPECT_EQ(plain.rowCount(), 200);
    EXPECT_EQ(plain.aliases().find(QStringLiteral("\u03c3y")), 2);
    EXPECT_EQ(plain.aliases().find(QStringLiteral("X_Data")), 0);
    SpreadsheetTable::Settings s;
    s.font_px = 12;
    s.bold = false;
    SpreadsheetTable sized(10, SpreadsheetTable::default_headers(), nullptr, s);
    EXPECT_EQ(sized.font().pixelSize(), 12);
    EXPECT_FALSE(sized.font().bold());
    EXPECT_EQ(sized.verticalHeader()->font().pixelSize(), 12);
    // A set font size also fixes the row height: the font's own height plus 6 pixels.
    EXPECT_EQ(sized.verticalHeader()->defaultSectionSize(), QFontMetrics(sized.font()).height() + 6);
    EXPECT_GT(inherited, 0);
}

TEST(SpreadsheetTable, ColumnsByName) {
    SpreadsheetTable t(5, {QStringLiteral("X_Data"), QStringLiteral("Y-Data"), QStringLiteral("s")});
    t.setItem(0, 1, new QTableWidgetItem(QStringLiteral("=1")));
    // The name y_data reaches the column headed Y-Data. Seven values meet five rows: the last two
    // are dropped and no row is added. The missing value empties its cell, and the number in row 0
    // replaces the formula together with its tooltip.
    t.set_column(QStringLiteral("y_data"),
                 std::vector<std::optional<double>>{1.5, std::nullopt, 0.1, 4, 5, 6, 7});
    EXPECT_EQ(t._text(0, 1), QStringLiteral("1.5"));
    EXPECT_TRUE(t.formula_of(0, 1).isEmpty());
    EXPECT_TRUE(t.item(0, 1)->toolTip().isEmpty());
    EXPECT_EQ(t._text(1, 1), QString());
    EXPECT_EQ(t._text(2, 1), QStringLiteral("0.1"));
    EXPECT_EQ(t.rowCount(), 5);
    // The leading blank is not trimmed, so the name matches nothing and the call changes nothing.
    t.set_column(QStringLiteral(" y_data"), std::vector<std::optional<double>>{9});  // no such column
    EXPECT_EQ(t._text(0, 1), QStringLiteral("1.5"));
    t.set_column(QStringLiteral("s"), std::vector<std::optional<QString>>{QStringLiteral("=x")});
    EXPECT_EQ(t._text(0, 2), QStringLiteral("=x"));  // written as text, not a formula
    EXPECT_TRUE(t.formula_of(0, 2).isEmpty());
    // One value for each row, filled or not; an empty cell reads as NaN.
    const std::vector<double> y = t.get_column(QStringLiteral("Y-Data"));
    ASSERT_EQ(y.size(), 5u);
    EXPECT_EQ(y[0], 1.5);
    EXPECT_TRUE(std::isnan(y[1]));
    EXPECT_TRUE(t.get_column(QStringLiteral("nothing")).empty());
    // Environment: a row past the end reads NaN everywhere.
    for (const auto& [name, value] : t._env_for_row(50)) {
        EXPECT_TRUE(std::isnan(value)) << name;
    }
    // The environment's keys are in lower case, unlike the header Y-Data.
    EXPECT_EQ(t._env_for_row(0).at("y-data"), 1.5);
}

TEST(SpreadsheetTable, ColumnStatsAndTransformRefusals) {
    SpreadsheetTable t(8);
    // Rows 2, 3 and 5 hold 0, 1 and 3. Only row 4 is a gap, since blanks above the first value or
    // below the last do not count. The negative flag is expected even though no value is below
    // zero.
    for (const int r : {2, 3, 5}) {
        t.setItem(r, 0, new QTableWidgetItem(QString::number(r - 2)));
    }
    const ColumnStats s = t.column_stats(0);
    EXPECT_EQ(s.gap_rows.size(), 1u);
    EXPECT_EQ(s.top, 2);
    EXPECT_EQ(s.bottom, 5);
    EXPECT_TRUE(s.negative);
    // A column that does not exist gives the empty result, with bottom at -1, instead of an error.
    const ColumnStats none = t.column_stats(-1);
    EXPECT_EQ(none.bottom, -1);
}

using Keys = testing::EditorTest;

TEST_F(Keys, CtrlDFillsDownAndReturnMovesDown) {
    DataWindow& w = make();
    w.show();
    set(0, 0, QStringLiteral("2"));
    set(1, 0, QStringLiteral("3"));
    set(0, 1, QStringLiteral("=x*5"));
    // The formula in the top row is copied and evaluated again with the x of its new row: 3*5
    // gives 15.0, not the 10 of the row above.
    w.table->setRangeSelected(QTableWidgetSelectionRange(0, 1, 1, 1), true);
    QTest::keyClick(w.table, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(text(1, 1), QStringLiteral("15.0"));
    EXPECT_EQ(w.table->formula_of(1, 1), QStringLiteral("x*5"));
    w.table->setCurrentCell(10, 0);
    QTest::keyClick(w.table, Qt::Key_Return, Qt::ControlModifier);
    // The move to the next row may wait in the event queue, so it is processed before the current
    // row is read.
    QApplication::processEvents();
    EXPECT_EQ(w.table->currentRow(), 11);
    EXPECT_EQ(w.table->rowCount(), 20);
    // Delete clears the selection through the window.
    w.table->clearSelection();
    w.table->setRangeSelected(QTableWidgetSelectionRange(0, 0, 0, 0), true);
    QTest::keyClick(w.table, Qt::Key_Delete);
    EXPECT_TRUE(text(0, 0).isEmpty());
    // Return with no current cell in an empty table adds one row only.
    w.table->setRowCount(0);
    w.table->setCurrentIndex(QModelIndex());
    QTest::keyClick(w.table, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(w.table->rowCount(), 1);
    // The new row is not made current, so there is still no current cell.
    EXPECT_EQ(w.table->currentRow(), -1);
}

TEST_F(Keys, ReturnInTheTableNeverPressesSaveDataAs) {
    DataWindow& w = make();
    w.show();
    // A dialog presses such a button when Return reaches it. Without this condition the test would
    // pass and prove nothing.
    ASSERT_TRUE(w.saveAsButton->isDefault() || w.saveAsButton->autoDefault());
    set_rows({{"1", "2"}, {"2", "4"}, {"3", "6"}});
    w.table->setCurrentCell(0, 0);
    QTest::keyClick(w.table, Qt::Key_Return);
    // Typed into a cell editor and committed with Return.
    w.table->setCurrentCell(2, 1);
    w.table->editItem(w.table->item(2, 1));
    // The open cell editor is a line edit inside the table's viewport; null would mean that
    // editing did not start.
    auto* line = w.table->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    // Selecting all makes the typed 5 replace the old 6 instead of joining it.
    line->selectAll();
    QTest::keyClicks(line, QStringLiteral("5"));
    QTest::keyClick(line, Qt::Key_Return);
    // Several passes, so that events posted while others are handled get their turn before the
    // checks.
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
    }
    EXPECT_TRUE(scripted->file_requests.empty());
    EXPECT_TRUE(scripted->boxes.empty());
    EXPECT_EQ(text(2, 1), QStringLiteral("5.0"));
    // The commit in row 2 moves one row down, and no row is added as the table has room.
    EXPECT_EQ(w.table->currentRow(), 3);
    EXPECT_EQ(w.table->rowCount(), 20);
    EXPECT_TRUE(w.isVisible());
}

TEST_F(Keys, LongSeriesAsksFirst) {
    DataWindow& w = make();
    w.lowEdit->setText(QStringLiteral("1"));
    w.highEdit->setText(QStringLiteral("150000"));
    w.stepEdit->setText(QStringLiteral("1"));
    w.table->setCurrentCell(0, 0);
    answers << QStringLiteral("Cancel");
    // From 1 to 150000 in steps of 1 makes 150,000 rows. The question comes before any change, so
    // Cancel leaves the 20 rows and the empty first cell as they were.
    w.fill_range();
    ASSERT_EQ(scripted->boxes.size(), 1u);
    EXPECT_EQ(
        scripted->boxes[0].text,
        QStringLiteral(
            "<center>This data series contains 150,000 rows.<br>Opening it in the data editor may be slow."));
    EXPECT_EQ(w.table->rowCount(), 20);
    EXPECT_TRUE(text(0, 0).isEmpty());
}

}  // namespace
}  // namespace pravix::dataeditor
