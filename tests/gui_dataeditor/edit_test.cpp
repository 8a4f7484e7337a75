// Clipboard, series and sigma fills, the exchange of x and y, column
// conversions, the context menu and the deferred Return move.

#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include "editor_fixture.hpp"

namespace pravix::dataeditor::testing {
namespace {

using Edit = EditorTest;

// Reads the shown text of rows 0 to rows - 1, so the comparisons cover number formatting as well
// as values.
QStringList column(const DataWindow& w, int col, int rows) {
    QStringList out;
    for (int r = 0; r < rows; ++r) {
        out << w.table->_text(r, col);
    }
    return out;
}

// Empty parts are kept: two spaces give three empty strings, and a trailing space gives an empty
// last one. Expected columns with blank cells rely on this.
QStringList words(const char* text) {
    return QString::fromUtf8(text).split(QLatin1Char(' '));
}

TEST_F(Edit, CopyOfTwoSeparateCells) {
    DataWindow& w = make();
    set(0, 0, QStringLiteral("1.5"));
    set(2, 1, QStringLiteral("2.5"));
    // The marker text shows that a copy without a selection leaves the clipboard as it was instead
    // of emptying it.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    w.copy_selection();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));  // nothing selected
    w.table->setRangeSelected(QTableWidgetSelectionRange(0, 0, 0, 0), true);
    // The copy covers the rectangle around both selections, rows 0 to 2 and columns 0 to 1. Cells
    // inside it that are not selected or hold nothing become empty fields, so three records of two
    // fields result.
    w.table->setRangeSelected(QTableWidgetSelectionRange(2, 1, 2, 1), true);
    w.copy_selection();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("1.5\t\r\n\t\r\n\t2.5\r\n"));
    // The key reaches the window through the table.
    QApplication::clipboard()->clear();
    w.show();
    QTest::keyClick(w.table, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("1.5\t\r\n\t\r\n\t2.5\r\n"));
}

TEST_F(Edit, PasteBlocks) {
    // A paste also sets the table's length: the start row plus the pasted records plus one spare
    // row. Two records at row 0 shrink the 20 rows of the fixture to 3, and one record shrinks
    // them to 2.
    struct Case {
        const char* name;
        QString clip;
        int r0, c0;
        bool work;
        int rows_after;
        std::vector<std::pair<QPoint, const char*>> cells;  // (column, row) -> text
    };
    // Plain numbers gain a decimal (1 becomes 1.0), while the sigma columns are cut to three
    // significant digits (3.14159 becomes 3.14). The third field of a paste at column 2 lands in
    // column 4, which exists only after add_temp_column, and is kept there as "9". A formula field
    // is calculated from its own row: x is 2, so 3*x shows 6.0.
    const std::vector<Case> cases{
        {"two tab records",
         QStringLiteral("1\t2\n3\t4\n"),
         0,
         0,
         false,
         3,
         {{{0, 0}, "1.0"}, {{1, 0}, "2.0"}, {{0, 1}, "3.0"}, {{1, 1}, "4.0"}}},
        {"comma records", QStringLiteral("0.5,1.25\n"), 0, 0, false, 2, {{{0, 0}, "0.5"}, {{1, 0}, "1.25"}}},
        {"one column", QStringLiteral("1\n2\n3\n"), 0, 1, false, 4, {{{1, 0}, "1.0"}, {{1, 2}, "3.0"}}},
        {"no current cell starts at the first cell",
         QStringLiteral("7\t8\n"),
         -1,
         -1,
         false,
         2,
         {{{0, 0}, "7.0"}, {{1, 0}, "8.0"}}},
        {"sigma columns round",
         QStringLiteral("3.14159\t2.71828\t9\n"),
         0,
         2,
         false,
         2,
         {{{2, 0}, "3.14"}, {{3, 0}, "2.72"}}},
        {"third field to the work column",
         QStringLiteral("3.14159\t2.71828\t9\n"),
         0,
         2,
         true,
         2,
         {{{4, 0}, "9"}}},
        {"formula field", QStringLiteral("2\t=3*x\n"), 0, 0, false, 2, {{{1, 0}, "6.0"}}},
        {"text stays", QStringLiteral("a b\tc d\n"), 0, 0, false, 2, {{{0, 0}, "a b"}, {{1, 0}, "c d"}}},
    };
    for (const Case& c : cases) {
        // make() replaces the previous window, so each case starts with an empty table, and text()
        // reads from the new one.
        DataWindow& w = make();
        if (c.work) {
            w.add_temp_column();
        }
        w.table->setCurrentCell(c.r0, c.c0);
        // A row of -1 stands for no current cell; the invalid index makes sure that none is left.
        if (c.r0 < 0) {
            w.table->setCurrentIndex(QModelIndex());
        }
        // The flag is cleared after the preparation, so that only the paste can set it again.
        w.data_change = false;
        QApplication::clipboard()->setText(c.clip);
        w.paste_selection();
        EXPECT_EQ(w.table->rowCount(), c.rows_after) << c.name;
        for (const auto& [at, want] : c.cells) {
            // QPoint holds the column as x and the row as y, hence the swapped order in the call.
            EXPECT_EQ(text(at.y(), at.x()), QString::fromUtf8(want)) << c.name;
        }
        EXPECT_TRUE(w.data_change) << c.name;
        EXPECT_TRUE(w.table->isVisible() || !w.isVisible()) << c.name;
    }
}

TEST_F(Edit, PasteThatChangesNothing) {
    DataWindow& w = make();
    set(0, 0, QStringLiteral("1.0"));
    w.table->setCurrentCell(0, 0);
    // Neither an empty clipboard nor a block with a carriage return in the middle of a line
    // touches the table, and neither raises a message.
    for (const QString& clip : {QString(), QStringLiteral("1\r2\n")}) {
        QApplication::clipboard()->setText(clip);
        w.paste_selection();
        EXPECT_EQ(w.table->rowCount(), 20);
        EXPECT_EQ(text(0, 0), QStringLiteral("1.0"));
    }
    EXPECT_TRUE(scripted->boxes.empty());
    // Over the record limit: refused with a message.
    QString many;
    many.reserve(1000002 * 2);
    for (int i = 0; i < 500001; ++i) {
        many += QStringLiteral("1\n");
    }
    QApplication::clipboard()->setText(many);
    w.paste_selection();
    ASSERT_EQ(scripted->boxes.size(), 1u);
    EXPECT_EQ(scripted->boxes[0].text, QStringLiteral("<center>The clipboard block is too large to paste"));
    EXPECT_EQ(w.table->rowCount(), 20);
}

TEST_F(Edit, LargePasteAsksFirst) {
    DataWindow& w = make();
    w.table->setCurrentCell(0, 0);
    QString block;
    // 100,000 rows are still allowed but need consent; the cancelled paste must leave both the row
    // count and the cells alone.
    for (int i = 0; i < 100000; ++i) {
        block += QStringLiteral("1\n");
    }
    QApplication::clipboard()->setText(block);
    // The fixture's box handler takes the answer while paste_selection is running, so it has to be
    // queued beforehand.
    answers << QStringLiteral("Cancel");
    w.paste_selection();
    ASSERT_EQ(scripted->boxes.size(), 1u);
    EXPECT_EQ(
        scripted->boxes[0].text,
        QStringLiteral(
            "<center>This paste block contains 100,000 rows.<br>Opening it in the data editor may be slow."));
    EXPECT_EQ(w.table->rowCount(), 20);
    EXPECT_TRUE(text(0, 0).isEmpty());
}

TEST_F(Edit, ClearKeepsRowsAndTheChangeFlag) {
    DataWindow& w = make();
    set(0, 1, QStringLiteral("=2"));
    set(1, 1, QStringLiteral("5"));
    // Setting the cells above runs with signals live and may mark the data as changed, so the flag
    // is reset to watch the clear alone.
    w.data_change = false;
    w.table->setRangeSelected(QTableWidgetSelectionRange(0, 1, 1, 1), true);
    w.clear_selection();
    EXPECT_TRUE(text(0, 1).isEmpty());
    // Clearing drops the stored formula along with the text; a formula left behind could bring the
    // value back at the next recalculation.
    EXPECT_TRUE(w.table->formula_of(0, 1).isEmpty());
    EXPECT_EQ(w.table->rowCount(), 20);
    EXPECT_FALSE(w.data_change);
}

TEST_F(Edit, SeriesFill) {
    struct Case {
        const char* start;
        const char* end;
        const char* step;
        int row, col;
        const char* want;  // space-separated texts from `row` down; "" for nothing written
    };
    // A series stops at the last value that does not pass the end: 1 to 2 by 0.3 ends at 1.9
    // because the next would be 2.2. The end itself is included when the steps reach it, as in 10,
    // 7, 4, 1. In sigma column 2 the texts are rounded, so 8 * 0.123456 = 0.987648 shows as 0.988.
    // A step in the wrong direction, a non-finite bound or a step that is no number writes
    // nothing.
    const std::vector<Case> cases{
        {"0", "1", "0.1", 3, 0, "0.0 0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.9 1.0"},
        {"10", "1", "-3", 0, 1, "10.0 7.0 4.0 1.0"},
        {"1", "2", "0.3", 0, 0, "1.0 1.3 1.6 1.9"},
        {"5", "5", "1", 0, 0, "5.0"},
        {"-5", "0", "1", 0, 0, "-5.0 -4.0 -3.0 -2.0 -1.0 0.0"},
        {"0", "1", "0.123456", 0, 2, "0.0 0.123 0.247 0.37 0.494 0.617 0.741 0.864 0.988"},
        {"0", "5", "-1", 0, 0, ""},
        {"0", "inf", "1", 0, 0, ""},
        {"nan", "1", "1", 0, 0, ""},
        {"0", "1", "abc", 0, 0, ""},
    };
    for (const Case& c : cases) {
        DataWindow& w = make();
        w.lowEdit->setText(QString::fromLatin1(c.start));
        w.highEdit->setText(QString::fromLatin1(c.end));
        w.stepEdit->setText(QString::fromLatin1(c.step));
        w.table->setCurrentCell(c.row, c.col);
        w.xfillButton->click();
        // Skipping empty parts turns "" into an empty list, which marks the cases where nothing
        // may be written.
        const QStringList want = QString::fromLatin1(c.want).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // At least one cell is read, so that a refused series is checked at the cell where it
        // would have started.
        const QStringList got =
            column(w, c.col, w.table->rowCount()).mid(c.row, std::max<qsizetype>(want.size(), 1));
        if (want.isEmpty()) {
            EXPECT_TRUE(got.join(QString()).isEmpty()) << c.start << " " << c.end << " " << c.step;
        } else {
            EXPECT_EQ(got, want) << c.start << " " << c.end << " " << c.step;
        }
    }
    // The prompter outlives the windows made in the loop, so this covers all the cases: refused
    // input stays silent.
    EXPECT_TRUE(scripted->boxes.empty());
}

TEST_F(Edit, SeriesFillNeedsACellAndLengthensTheTable) {
    DataWindow& w = make();
    w.lowEdit->setText(QStringLiteral("1"));
    w.highEdit->setText(QStringLiteral("30"));
    w.stepEdit->setText(QStringLiteral("1"));
    // A new table has no current cell, so the fill can only ask for one.
    w.fill_range();
    ASSERT_EQ(scripted->boxes.size(), 1u);
    EXPECT_EQ(scripted->boxes[0].text, QStringLiteral("Select a table cell to start data series"));
    w.table->setCurrentCell(5, 0);
    w.fill_range();
    EXPECT_EQ(w.table->rowCount(), 36);  // 5 + 30 rows and one spare
    // The first value sits in row 5, so value 30 sits in row 5 + 29 = 34.
    EXPECT_EQ(text(34, 0), QStringLiteral("30.0"));
    // Past the hard cap: a message and nothing written.
    w.highEdit->setText(QStringLiteral("2e6"));
    w.table->setCurrentCell(0, 1);
    // From 1 to 2e6 by 1 would be two million values. The length is refused before any cell is
    // written, so the start cell stays empty.
    w.fill_range();
    EXPECT_EQ(scripted->boxes.back().text, QStringLiteral("<center>This data series is too long"));
    EXPECT_TRUE(text(0, 1).isEmpty());
}

TEST_F(Edit, SigmaFill) {
    struct Case {
        const char* name;
        // Selects the rule: 0 writes the size of n, 1 writes n times the size of y, and 2 writes
        // the root of y and needs no n.
        int mult;
        const char* n;
        std::vector<std::vector<const char*>> rows;
        const char* want;  // sigma-y texts
        const char* box;   // informative text, or nullptr
    };
    // Signs do not reach the result: n = -2 gives 2.0, and 0.05 with y = -10 gives 0.5. Roundings
    // keep three significant digits, so 0.05 * 123.456 = 6.1728 shows as 6.17. A negative y under
    // the root keeps its old sigma (7.0) while the other rows are filled, and the message still
    // appears. A missing y or a column of zeros stops the whole fill, so the earlier texts remain.
    const std::vector<Case> cases{
        {"constant", 0, "-2", {{"1", "1"}, {"2", "2"}, {"3", "3"}}, "2.0 2.0 2.0", nullptr},
        {"proportional", 1, "0.05", {{"1", "123.456"}, {"2", "-10"}, {"3", "1"}}, "6.17 0.5 0.05", nullptr},
        {"root", 2, "", {{"1", "2"}, {"2", "0"}, {"3", "1000000"}}, "1.41 0.0 1000.0", nullptr},
        {"root of a negative",
         2,
         "",
         {{"1", "4"}, {"2", "9"}, {"3", "16"}, {"4", "-1", "7"}},
         "2.0 3.0 4.0 7.0",
         "<center>Roots of positive numbers only"},
        {"missing y",
         0,
         "1",
         {{"1", "1"}, {"2", nullptr, "5"}, {"3", "3"}},
         "- 5.0 -",
         "<center>Missing or Invalid Data"},
        {"all y zero",
         0,
         "1",
         {{"1", "0"}, {"2", "0"}, {"3", "0"}},
         "- - -",
         "<center>Missing or Invalid Data"},
    };
    for (const Case& c : cases) {
        scripted->boxes.clear();
        DataWindow& w = make();
        // With sigma-x hidden, column 2 is the only possible target and no current cell is needed.
        w.table->setColumnHidden(3, true);
        // The dashes go in before set_rows, so a row that brings its own third text replaces its
        // dash. A dash found afterwards proves that the fill skipped that cell.
        for (int r = 0; r < 3; ++r) {
            set(r, 2, QStringLiteral("-"));
        }
        set_rows(c.rows);
        w.lineEdit1->setText(QString::fromLatin1(c.n));
        w.fill_sigma(c.mult);
        EXPECT_EQ(column(w, 2, static_cast<int>(c.rows.size())).join(QLatin1Char(' ')),
                  QString::fromLatin1(c.want))
            << c.name;
        if (c.box == nullptr) {
            EXPECT_TRUE(scripted->boxes.empty()) << c.name;
        } else {
            ASSERT_EQ(scripted->boxes.size(), 1u) << c.name;
            EXPECT_EQ(scripted->boxes[0].text, QStringLiteral("Error in data table")) << c.name;
            EXPECT_EQ(scripted->boxes[0].informative, QString::fromLatin1(c.box)) << c.name;
        }
        EXPECT_GE(w.table->rowCount(), 20) << c.name;
    }
}

TEST_F(Edit, SigmaFillTargetWithSigmaXShown) {
    DataWindow& w = make();
    set_rows({{"4", "9"}, {"16", "25"}, {"1", "1"}});
    // Both sigma columns are visible and no cell is current, so the target is ambiguous and the
    // fill only asks for it.
    w.fill_sigma(2);
    EXPECT_EQ(scripted->boxes.back().text, QStringLiteral("Select the target Sigma column"));
    w.table->setCurrentCell(0, 3);
    w.fill_sigma(2);
    EXPECT_EQ(column(w, 3, 3), words("2.0 4.0 1.0"));
    // Three empty texts: filling sigma-x must not spill into sigma-y.
    EXPECT_EQ(column(w, 2, 3), words("  "));
    w.table->setCurrentCell(0, 0);
    w.lineEdit1->setText(QStringLiteral("1"));
    w.fill_sigma(0);  // x or y column: nothing
    EXPECT_EQ(column(w, 2, 3), words("  "));
}

TEST_F(Edit, SwapXY) {
    DataWindow& w = make();
    // Row 1 is blank and row 2 holds a formula, to show that the exchange closes gaps and works
    // with calculated values: =x*10 with x = 2 takes part as 20.
    set_rows({{"1", "10", "0.5"}, {}, {"2", "=x*10", "0.25"}, {"3", "30"}});
    w.swap_xy();
    EXPECT_EQ(column(w, 0, 3), words("10.0 20.0 30.0"));
    EXPECT_EQ(column(w, 1, 3), words("1.0 2.0 3.0"));
    // Column 2 is not exchanged but moves up with its row, so 0.25 follows the pair 2 and 20 from
    // row 2 to row 1. The last row had no sigma and stays blank.
    EXPECT_EQ(column(w, 2, 3), words("0.5 0.25 "));
    EXPECT_TRUE(w.table->formula_of(1, 0).isEmpty());
    EXPECT_EQ(w.table->rowCount(), 20);
    // A second exchange brings the numbers back, but not the blank row or the formula.
    w.swap_xy();
    EXPECT_EQ(column(w, 0, 3), words("1.0 2.0 3.0"));
    // An empty table ends with 12 rows, without a message.
    DataWindow& e = make();
    e.swap_xy();
    EXPECT_EQ(e.table->rowCount(), 12);
    set(0, 0, QStringLiteral("1"));
    set(0, 1, QStringLiteral("y?"));
    // A y that is no number refuses the whole exchange, and both cells keep their places.
    e.swap_xy();
    ASSERT_EQ(scripted->boxes.size(), 1u);
    EXPECT_EQ(scripted->boxes[0].informative, QStringLiteral("<center>Missing or Invalid Data"));
    EXPECT_EQ(text(0, 1), QStringLiteral("y?"));
}

// Records every entry of a menu: sections and separators as "[text]",
// disabled entries with a leading "~".
class MenuRecorder : public ScriptedPrompter {
public:
    using ScriptedPrompter::ScriptedPrompter;
    // The entries are copied before the call is passed on, while the menu still exists. The base
    // class keeps its own list without separators, which is why the two lists have different
    // lengths for the same menu.
    QAction* menu(QMenu& menu, const QPoint& global_pos) override {
        QStringList all;
        for (QAction* a : menu.actions()) {
            if (a->isSeparator()) {
                all << QStringLiteral("[") + a->text() + QStringLiteral("]");
            } else {
                all << (a->isEnabled() ? QString() : QStringLiteral("~")) + a->text();
            }
        }
        full.push_back(all);
        return ScriptedPrompter::menu(menu, global_pos);
    }
    std::vector<QStringList> full;
};

TEST_F(Edit, ContextMenuEntriesAndConversions) {
    auto recorder = std::make_unique<MenuRecorder>();
    MenuRecorder* rec = recorder.get();
    // This prompter takes over from the fixture's for the rest of the test and owns the recorder.
    // Being local, it is gone before TearDown releases the outer one, so the two end in reverse
    // order. The fixture's pointer is redirected too, so that checks through scripted see the
    // menus and boxes of this one.
    ScopedPrompter scope_menu(std::move(recorder));
    scripted = rec;
    DataWindow& w = make();
    w.show();
    set_rows({{"1", "0"}, {"100", "2"}, {"400", "800"}});
    // The event is sent to the window in its own coordinates and must be mapped back to a cell, so
    // the window has to be shown first for the cells to have real positions.
    auto right_click = [&](int r, int c) {
        const QRect cell = w.table->visualRect(w.table->model()->index(r, c));
        const QPoint global = w.table->viewport()->mapToGlobal(cell.center());
        QContextMenuEvent event(QContextMenuEvent::Mouse, w.mapFromGlobal(global), global);
        QApplication::sendEvent(&w, &event);
    };
    const QStringList six{QStringLiteral("Paste Selection"), QStringLiteral("Copy Selection"),
                          QStringLiteral("Clear Selection"), QStringLiteral("Fill Down (Ctrl+D)"),
                          QStringLiteral("Recalculate"),     QStringLiteral("Edit Formula")};
    right_click(0, 0);
    ASSERT_EQ(scripted->menus.size(), 1u);
    const QStringList block{QStringLiteral("~"),
                            QStringLiteral("[Convert X_Data]"),
                            QStringLiteral("Column \u2192 log\u2081\u2080(x)"),
                            QStringLiteral("Column \u2192 ln(x)"),
                            QStringLiteral("[]"),
                            QStringLiteral("Column \u2192 10\u02e3  (inverse log\u2081\u2080)"),
                            QStringLiteral("Column \u2192 e\u02e3 (inverse ln)")};
    EXPECT_EQ(rec->full[0], six + block);
    // Sigma columns offer no conversions, so only the six common entries appear.
    right_click(0, 2);
    EXPECT_EQ(scripted->menus[1], six);
    // ln of a column holding 0 is refused; the e-power converts.
    scripted->menu_answers << QStringLiteral("Column \u2192 ln(y)");
    right_click(0, 1);
    // Third menu: entries 0 to 5 are the common ones and 6 is the blank disabled entry, which puts
    // the section title at 7.
    EXPECT_EQ(rec->full[2][7], QStringLiteral("[Convert Y_Data]"));
    ASSERT_EQ(scripted->boxes.size(), 1u);
    EXPECT_EQ(scripted->boxes[0].title, QStringLiteral("Invalid numbers"));
    EXPECT_EQ(scripted->boxes[0].text, QStringLiteral("Numbers must be > 0."));
    EXPECT_EQ(column(w, 1, 3), words("0.0 2.0 800.0"));
    scripted->menu_answers << QStringLiteral("Column \u2192 e\u02b8 (inverse ln)");
    right_click(1, 1);
    // Here an overflow is written into the cell: e to the power of 800 exceeds a double and shows
    // as inf. The clicked row does not matter, as the whole column is converted.
    EXPECT_EQ(column(w, 1, 3), words("1.0 7.38905609893 inf"));
    // The 10-power keeps a cell whose result overflows.
    scripted->menu_answers << QStringLiteral("Column \u2192 10\u02e3  (inverse log\u2081\u2080)");
    right_click(0, 0);
    EXPECT_EQ(column(w, 0, 3), words("10.0 1.0E+100 400.0"));
    // The menu's clipboard entry runs the window's copy.
    w.table->setRangeSelected(QTableWidgetSelectionRange(0, 0, 0, 0), true);
    scripted->menu_answers << QStringLiteral("Copy Selection");
    right_click(0, 0);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("10.0\r\n"));
}

TEST_F(Edit, ContextMenuOnlyOverTheCells) {
    DataWindow& w = make();
    w.show();
    // Three rows leave free space in the viewport, which the clicks below the table need.
    w.table->setRowCount(3);
    auto right_click_at = [&](QWidget* on, const QPoint& local) {
        const QPoint global = on->mapToGlobal(local);
        QContextMenuEvent event(QContextMenuEvent::Mouse, w.mapFromGlobal(global), global);
        QApplication::sendEvent(&w, &event);
    };
    // The column headers: no menu.
    right_click_at(w.table->horizontalHeader(), QPoint(10, 5));
    EXPECT_TRUE(scripted->menus.empty());
    // Below the last row: the current cell's column decides.
    const QPoint below(10, w.table->viewport()->height() - 3);
    w.table->setCurrentCell(0, 1);
    right_click_at(w.table->viewport(), below);
    ASSERT_EQ(scripted->menus.size(), 1u);
    // Six common entries, the blank disabled one and four conversions make 11; separators are not
    // counted in this list.
    EXPECT_EQ(scripted->menus[0].size(), 11);
    EXPECT_EQ(scripted->menus[0].last(), QStringLiteral("Column \u2192 e\u02b8 (inverse ln)"));
    // Without a current cell no column can be chosen, so the conversions are left out.
    w.table->setCurrentIndex(QModelIndex());
    right_click_at(w.table->viewport(), below);
    ASSERT_EQ(scripted->menus.size(), 2u);
    EXPECT_EQ(scripted->menus[1].size(), 6);
}

TEST_F(Edit, ReturnOnTheLastRowAddsOneAndTheMoveDiesWithTheTable) {
    DataWindow& w = make();
    w.show();
    w.table->setRowCount(200);
    w.table->setCurrentCell(199, 1);
    QTest::keyClick(w.table, Qt::Key_Return);
    // The move to the next row is deferred, so the events have to run before the current row is
    // checked.
    QApplication::processEvents();
    EXPECT_EQ(w.table->rowCount(), 201);
    EXPECT_EQ(w.table->currentRow(), 200);
    ASSERT_NE(w.table->item(200, 1), nullptr);
    // The added row comes with a real item, centred, and not just an empty place in the table.
    EXPECT_EQ(w.table->item(200, 1)->textAlignment(), int(Qt::AlignCenter));
    // A pending move is dropped when the window goes before it runs.
    w.table->setCurrentCell(3, 0);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers the key at once and leaves the deferred move waiting, so the window can
    // be destroyed in between.
    QApplication::sendEvent(w.table, &press);
    editor.reset();
    // Running the events now must not reach the destroyed table; the test passes by getting
    // through this call.
    QApplication::processEvents();
    SUCCEED();
}

TEST_F(Edit, GeometryCountsOnlyVisibleColumns) {
    // At a large px the table, not the button row, sets the width.
    editor =
        std::make_unique<DataWindow>(dir.path(), QString(), false, ColumnMapping{}, false, 24, std::nullopt);
    DataWindow& w = *editor;
    w.show();
    const int with_sx = w.minimumWidth();
    w.table->setColumnHidden(3, true);
    // Hiding a column does not settle the width by itself; this call recomputes it and also brings
    // the window down to the new minimum.
    w.update_table_geometry(true);
    EXPECT_LT(w.minimumWidth(), with_sx);
    EXPECT_EQ(w.width(), w.minimumWidth());
    const int before = w.minimumWidth();
    w.add_temp_column();
    EXPECT_GT(w.minimumWidth(), before);
    EXPECT_EQ(w.table->columnWidth(4), w._column_width_for(4));
}

}  // namespace
}  // namespace pravix::dataeditor::testing
