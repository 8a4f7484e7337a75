// The data editor window driven as a user drives it: cells typed or set,
// buttons clicked, boxes answered through the scripted prompter.

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

#include "editor_fixture.hpp"

namespace pravix::dataeditor::testing {
namespace {

using Window = EditorTest;

// The fixture's make() opens a window for one test; set() and text() write and read a cell by row
// and column, and "answers" and "scripted" stand in for the user at message boxes. With the
// project flag on, Save As must be disabled and its tooltip must say where to go instead.
TEST_F(Window, FrameTitleButtonsAndForm) {
    DataWindow& w = make({}, ColumnMapping{.total_cols = 0}, /*proj=*/true);
    EXPECT_EQ(w.windowTitle(), QStringLiteral(" Pravix - Data Input Form"));
    EXPECT_FALSE(w.saveAsButton->isEnabled());
    EXPECT_EQ(w.saveAsButton->toolTip(),
              QStringLiteral(
                  "Save As is disabled while editing project-managed data. Use File > Save Project As to "
                  "create a new project copy."));
    EXPECT_TRUE(w.saveButton->isEnabled());
    EXPECT_EQ(w.table->columnCount(), 4);
    const QStringList headers{QStringLiteral("X_Data"), QStringLiteral("Y_Data"), QStringLiteral("\u03c3Y"),
                              QStringLiteral("\u03c3X")};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(w.table->horizontalHeaderItem(c)->text(), headers[c]);
    }
    EXPECT_EQ(w.findChild<SpreadsheetTable*>(QStringLiteral("table")), w.table);
    int row = -1, col = -1, rs = 0, cs = 0;
    // getItemPosition fills its four outputs in the order row, column, row span, column span, so
    // the table starts at the top left and covers three rows of one column.
    w.gridLayout->getItemPosition(w.gridLayout->indexOf(w.table), &row, &col, &rs, &cs);
    EXPECT_EQ((std::vector<int>{row, col, rs, cs}), (std::vector<int>{0, 0, 3, 1}));
    // The form's sizes at px 9.
    EXPECT_EQ(w.minimumHeight(), 558);
    EXPECT_EQ(w.frame->size(), QSize(117, 163));
    EXPECT_EQ(w.frame_2->size(), QSize(117, 160));
    EXPECT_EQ(w.frame_4->size(), QSize(117, 38));
    EXPECT_EQ(w.lowEdit->size(), QSize(27, 24));
    EXPECT_EQ(w.constButton->size(), QSize(90, 18));
    EXPECT_EQ(w.frame_3->maximumHeight(), 43);
    EXPECT_EQ(w.tempButton->minimumWidth(), 81);
    EXPECT_EQ(w.rootButton->text(), QStringLiteral("Insert: \u221a x or y"));
    // An auto-default button in a dialog can be triggered by Return while it has the focus, so the
    // two buttons are pinned separately.
    EXPECT_TRUE(w.saveAsButton->autoDefault());
    EXPECT_FALSE(w.saveButton->autoDefault());
}

TEST_F(Window, TableStartsWithTwoHundredRowsAndTheEditorFont) {
    // Built directly and not through make(), so the row count and the font size of 12 come from
    // the constructor alone.
    DataWindow w(dir.path(), {}, false, ColumnMapping{}, false, 12, std::nullopt);
    EXPECT_EQ(w.table->rowCount(), 200);
    EXPECT_EQ(w.table->font().pixelSize(), 12);
    EXPECT_EQ(w.table->horizontalHeader()->font().pixelSize(), 12);
    // Row height follows the font: its metric height plus 6 pixels, so a larger font can't be
    // clipped by fixed rows.
    EXPECT_EQ(w.table->verticalHeader()->defaultSectionSize(), QFontMetrics(w.table->font()).height() + 6);
}

// ---- closing --------------------------------------------------------------------

TEST_F(Window, ClosingAsksOnlyWhenSomethingWouldBeLost) {
    // "changed" is written to data_change before closing. A null answer scripts no reply, so a box
    // that appears counts as dismissed. "closed" and "asked" are the expected outcomes.
    struct Case {
        const char* name;
        const char* file;
        bool changed;
        int cell_col;  // -1: no cell
        const char* answer;
        bool closed;
        bool asked;
    };
    // With a file name, only data_change decides: the first case has text in a cell and still
    // closes unasked. For new data the cells decide: a single blank, even in the hidden column 3,
    // brings the question although data_change is false. Return and a dismissed box both keep the
    // window open; only Discard closes it.
    const std::vector<Case> cases{
        {"file, unchanged", "/d/a.txt", false, 0, nullptr, true, false},
        {"new data, empty", "", false, -1, nullptr, true, false},
        {"new data, hidden sigma-x text, Return", "", false, 3, "Return", false, true},
        {"new data, Discard", "", false, 0, "Discard", true, true},
        {"file, changed, dismissed", "/d/a.txt", true, 1, nullptr, false, true},
    };
    for (const Case& c : cases) {
        // The boxes are counted per case, so those of the case before must go first.
        scripted->boxes.clear();
        DataWindow& w = make(QString::fromLatin1(c.file));
        w.table->setColumnHidden(3, true);
        if (c.cell_col >= 0) {
            set(0, c.cell_col, QStringLiteral(" "));
        }
        // Assigned after the cell is set, because writing a cell raises the flag itself and would
        // override the case.
        w.data_change = c.changed;
        w.show();
        if (c.answer != nullptr) {
            answers << QString::fromLatin1(c.answer);
        }
        w.close();
        EXPECT_EQ(!w.isVisible(), c.closed) << c.name;
        EXPECT_EQ(scripted->boxes.size(), c.asked ? 1u : 0u) << c.name;
        if (c.asked) {
            const BoxRecord& b = scripted->boxes.front();
            EXPECT_EQ(b.title, QStringLiteral("Pravix"));
            EXPECT_EQ(
                b.text,
                QStringLiteral("<center>You have unsaved changes<br>Discard changes or Return to editor?"));
            // Sorted so that the check doesn't depend on the order in which the buttons were
            // added.
            QStringList buttons = b.buttons;
            buttons.sort();
            EXPECT_EQ(buttons, (QStringList{QStringLiteral("Discard"), QStringLiteral("Return")}));
            EXPECT_EQ(b.icon, static_cast<int>(QMessageBox::Critical));
        }
        // An answer left unused by one case would otherwise be taken by the next.
        answers.clear();
    }
}

TEST_F(Window, EscapeGoesThroughTheCloseQuestion) {
    DataWindow& w = make();
    set(0, 0, QStringLiteral("1.0"));
    w.show();
    // One answer is queued per key press: Return keeps the window visible, then Discard hides it
    // and leaves the result as Rejected.
    answers << QStringLiteral("Return");
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_TRUE(w.isVisible());
    ASSERT_EQ(scripted->boxes.size(), 1u);
    answers << QStringLiteral("Discard");
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), QDialog::Rejected);
}

// ---- cell entry and formulas -------------------------------------------------------

TEST_F(Window, TypedCellsTakeTheirDisplayForm) {
    DataWindow& w = make();
    // Adds column 4, which the fifth case writes to.
    w.add_temp_column();
    struct Case {
        int col;
        const char* typed;
        const char* shown;
    };
    // The form depends on the column. Column 0 keeps 12 significant digits, column 2 keeps three,
    // and column 4 shows all that was typed. In column 1, 999999.9999999 rounds up to a million
    // and turns into 1.0E+06. Text that is no number stays as it is, while " 7 " loses its blanks
    // and gains a decimal.
    const std::vector<Case> cases{
        {0, "3.14159265358979", "3.14159265359"},
        {1, "999999.9999999", "1.0E+06"},
        {2, "3.14159265358979", "3.14"},
        {3, "-0.25", "-0.25"},
        {4, "3.14159265358979", "3.14159265358979"},
        {1, "abc", "abc"},
        {0, " 7 ", "7.0"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Lowered for each case, so every typed cell has to raise it on its own. Each case also
        // has its own row and can't overwrite another.
        w.data_change = false;
        set(static_cast<int>(i), cases[i].col, QString::fromLatin1(cases[i].typed));
        EXPECT_EQ(text(static_cast<int>(i), cases[i].col), QString::fromLatin1(cases[i].shown))
            << cases[i].typed;
        EXPECT_EQ(w.table->item(static_cast<int>(i), cases[i].col)->textAlignment(), int(Qt::AlignCenter));
        EXPECT_TRUE(w.data_change);
    }
    // Putting an empty string into a cell that is already empty is no change and must leave the
    // flag down.
    w.data_change = false;
    set(10, 0, QString());
    EXPECT_FALSE(w.data_change);
}

TEST_F(Window, TypedFormulaIsEvaluatedForItsRow) {
    DataWindow& w = make();
    w.show();
    set(0, 0, QStringLiteral("3"));
    // Typed into the cell editor and committed with Return.
    w.table->setCurrentCell(0, 1);
    // A table widget has no item for an untouched cell and can't open an editor without one, so
    // the item is made first.
    w.table->editItem(w.table->_ensure_item(0, 1));
    // Item views create their cell editor as a child of the viewport, which is where it has to be
    // looked up.
    auto* line = w.table->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    QTest::keyClicks(line, QStringLiteral("=2*x+1"));
    QTest::keyClick(line, Qt::Key_Return);
    // Handling one queued event can post another, so several rounds run before the results are
    // read.
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
    }
    // With x = 3, 2*x+1 gives 7. The body is stored without its equals sign, and the tooltip puts
    // the sign back.
    EXPECT_EQ(text(0, 1), QStringLiteral("7.0"));
    EXPECT_EQ(w.table->formula_of(0, 1), QStringLiteral("2*x+1"));
    EXPECT_EQ(w.table->item(0, 1)->toolTip(), QStringLiteral("=2*x+1"));
    EXPECT_EQ(w.table->last_formula_body, QStringLiteral("2*x+1"));
    EXPECT_EQ(w.table->currentRow(), 1);  // Return moved on to the next row
}

TEST_F(Window, FormulaCells) {
    DataWindow& w = make();
    set(0, 0, QStringLiteral("3"));
    // "stored" is the body that formula_of returns, "shown" the cell text and "tip" the tooltip.
    struct Case {
        const char* typed;
        const char* stored;
        const char* shown;
        const char* tip;
    };
    // All cases see x = 3. Outer blanks and the first equals sign are removed, so "==x" stores
    // "=x" and still gives 3.0. A formula that can't be evaluated shows its own text, with **
    // displayed as ^ while the stored body keeps **. "=y*2" reads its own column and shows an
    // empty cell, whereas "=x/0" shows its text. Without a Work column, w adds a hint to the
    // tooltip.
    const std::vector<Case> cases{
        {" = 2*x ", "2*x", "6.0", "=2*x"},
        {"=a**2", "a**2", "=a^2", "=a^2"},
        {"=2\u00d7x", "2\u00d7x", "6.0", "=2\u00d7x"},
        {"=sin(", "sin(", "=sin(", "=sin("},
        {"=w+1", "w+1", "=w+1", "=w+1\nAdd a Work column to evaluate 'w'."},
        {"==x", "=x", "3.0", "==x"},
        {"=y*2", "y*2", "", "=y*2"},
        {"=x/0", "x/0", "=x/0", "=x/0"},
    };
    // Every case writes the same cell, so each also proves that the earlier formula, text and
    // tooltip are replaced.
    for (const Case& c : cases) {
        set(0, 1, QString::fromUtf8(c.typed));
        EXPECT_EQ(w.table->formula_of(0, 1), QString::fromUtf8(c.stored)) << c.typed;
        EXPECT_EQ(text(0, 1), QString::fromUtf8(c.shown)) << c.typed;
        EXPECT_EQ(w.table->item(0, 1)->toolTip(), QString::fromUtf8(c.tip)) << c.typed;
    }
    // "=" alone stores the empty body and keeps the last formula.
    w.table->last_formula_body = QStringLiteral("keep");
    set(1, 1, QStringLiteral("="));
    EXPECT_EQ(text(1, 1), QStringLiteral("="));
    EXPECT_TRUE(w.table->formula_of(1, 1).isEmpty());
    EXPECT_EQ(w.table->last_formula_body, QStringLiteral("keep"));
}

TEST_F(Window, WorkColumnLetsAFormulaNameW) {
    DataWindow& w = make();
    set(0, 1, QStringLiteral("=w+1"));
    EXPECT_EQ(text(0, 1), QStringLiteral("=w+1"));
    // The same cell changes meaning here: w was an unknown name before and refers to column 4 from
    // now on, so the hint must leave the tooltip too.
    w.add_temp_column();
    EXPECT_EQ(w.table->columnCount(), 5);
    EXPECT_EQ(w.table->horizontalHeaderItem(4)->text(), QStringLiteral("Work"));
    EXPECT_EQ(w.table->currentColumn(), 4);
    // Recalculated at once: the work cell is empty, so the result is NaN.
    EXPECT_EQ(text(0, 1), QString());
    EXPECT_EQ(w.table->item(0, 1)->toolTip(), QStringLiteral("=w+1"));
    set(0, 4, QStringLiteral("2"));
    // recalc_selection works on the selection, so the formula cell has to be made current first.
    // The work value 2 then gives 3.0.
    w.table->setCurrentCell(0, 1);
    w.table->recalc_selection();
    EXPECT_EQ(text(0, 1), QStringLiteral("3.0"));
    // Five spellings name the same column. The formula now sits in the x column, and a work value
    // of 4 gives 40.0 for each of them.
    for (const char* name : {"w", "work", "Work", "work_column", "workcolumn"}) {
        set(1, 0, QStringLiteral("=") + QString::fromLatin1(name) + QStringLiteral("*10"));
        set(1, 4, QStringLiteral("4"));
        w.table->setCurrentCell(1, 0);
        w.table->recalc_selection();
        EXPECT_EQ(text(1, 0), QStringLiteral("40.0")) << name;
    }
    // A second press moves to the work column only.
    w.table->setCurrentCell(5, 0);
    // The column count stays at 5, and the current cell jumps from row 5 to the top of the work
    // column.
    w.add_temp_column();
    EXPECT_EQ(w.table->columnCount(), 5);
    EXPECT_EQ(w.table->currentRow(), 0);
    EXPECT_EQ(w.table->currentColumn(), 4);
}

TEST_F(Window, FillDownAndRecalculation) {
    DataWindow& w = make();
    for (int r = 0; r < 6; ++r) {
        // Row 4 is left without an x to see what a filled formula does there.
        if (r != 4) {
            set(r, 0, QString::number(r));
        }
    }
    set(2, 1, QStringLiteral("=2*x"));
    // Top and bottom are swapped here. The fill must still take row 2, the uppermost one, as its
    // source.
    w.table->setRangeSelected(QTableWidgetSelectionRange(5, 1, 2, 1), true);  // bottom-up
    w.table->fill_down();
    // The copied formula uses the x of its own row: 2*3 = 6 in row 3 and 2*5 = 10 in row 5.
    EXPECT_EQ(text(3, 1), QStringLiteral("6.0"));
    EXPECT_EQ(text(4, 1), QString());  // no x: NaN shows empty
    EXPECT_EQ(text(5, 1), QStringLiteral("10.0"));
    EXPECT_EQ(w.table->formula_of(5, 1), QStringLiteral("2*x"));
    // Plain text copied verbatim, formulas of the targets gone.
    w.table->clearSelection();
    set(2, 1, QStringLiteral("abc"));
    w.table->setRangeSelected(QTableWidgetSelectionRange(2, 1, 4, 1), true);
    w.table->fill_down();
    EXPECT_EQ(text(3, 1), QStringLiteral("abc"));
    // Row 3 held 2*x from the fill above. Were it kept, a later recalculation would overwrite the
    // copied text.
    EXPECT_TRUE(w.table->formula_of(3, 1).isEmpty());
    EXPECT_TRUE(w.table->item(3, 1)->toolTip().isEmpty());
    // A formula in y then one in the work column that reads y, left to right.
    w.add_temp_column();
    set(0, 0, QStringLiteral("1.5"));
    set(0, 1, QStringLiteral("=x*2"));
    set(0, 4, QStringLiteral("=y+1"));
    set(0, 0, QStringLiteral("4"));
    // With x = 4, y becomes 8 and the work cell 9. Taken in the other order, the work cell could
    // read the older y of 1.5*2 = 3 and end at 4.0.
    w.table->recalc_all();
    EXPECT_EQ(text(0, 1), QStringLiteral("8.0"));
    EXPECT_EQ(text(0, 4), QStringLiteral("9.0"));
}

TEST_F(Window, EditFormulaDialog) {
    DataWindow& w = make();
    set(0, 0, QStringLiteral("2"));
    // Leaves no current cell, so the call must end in a message instead of asking for a formula.
    w.table->setCurrentCell(-1, -1);
    w.table->edit_formula();
    ASSERT_EQ(scripted->boxes.size(), 1u);
    EXPECT_EQ(scripted->boxes[0].title, QStringLiteral("Edit formula"));
    EXPECT_EQ(scripted->boxes[0].text, QStringLiteral("Select a cell first."));
    w.table->setCurrentCell(0, 1);
    // The dialog removes every equals sign, so "=a=b" becomes "ab". A formula typed into a cell
    // loses only the first.
    scripted->text_answers.push_back(QStringLiteral("=a=b"));
    w.table->edit_formula();
    EXPECT_EQ(w.table->formula_of(0, 1), QStringLiteral("ab"));
    scripted->text_answers.push_back(QStringLiteral(" = x**2 "));
    w.table->edit_formula();
    EXPECT_EQ(text(0, 1), QStringLiteral("4.0"));
    EXPECT_EQ(w.table->last_formula_body, QStringLiteral("x**2"));
    // Nothing is left once blanks and equals signs are gone. An empty body removes the formula but
    // keeps the last value, 4.0, as a plain cell.
    scripted->text_answers.push_back(QStringLiteral(" == "));
    w.table->edit_formula();
    EXPECT_TRUE(w.table->formula_of(0, 1).isEmpty());
    EXPECT_EQ(text(0, 1), QStringLiteral("4.0"));
    // Three requests for four calls: the one without a current cell never reached the text prompt.
    EXPECT_EQ(scripted->text_requests, (QStringList{QStringLiteral("Formula (e.g. a*x^2+b*x+c):"),
                                                    QStringLiteral("Formula (e.g. a*x^2+b*x+c):"),
                                                    QStringLiteral("Formula (e.g. a*x^2+b*x+c):")}));
}

// ---- rows and the large-table question -------------------------------------------------

TEST_F(Window, LargeTableQuestionTexts) {
    DataWindow& w = make();
    struct Case {
        long long rows;
        const char* answer;
        bool want;
        const char* text;  // nullptr: no box
    };
    // Both limits are inclusive: the question starts at exactly 100,000 rows, and the stronger
    // wording at exactly 500,000. Below the first limit the call returns true unasked. A dismissed
    // box counts as a refusal, as the 499,999 case shows.
    const std::vector<Case> cases{
        {99999, nullptr, true, nullptr},
        {100000, "Continue", true,
         "<center>This data set contains 100,000 rows.<br>Opening it in the data editor may be slow."},
        {499999, nullptr, false,
         "<center>This data set contains 499,999 rows.<br>Opening it in the data editor may be slow."},
        {500000, "Cancel", false,
         "<center>This data set contains 500,000 rows.<br>The data editor may become slow or temporarily "
         "unresponsive."},
    };
    for (const Case& c : cases) {
        scripted->boxes.clear();
        if (c.answer != nullptr) {
            answers << QString::fromLatin1(c.answer);
        }
        EXPECT_EQ(w.confirm_large_table_open(c.rows), c.want) << c.rows;
        if (c.text == nullptr) {
            EXPECT_TRUE(scripted->boxes.empty()) << c.rows;
            continue;
        }
        ASSERT_EQ(scripted->boxes.size(), 1u) << c.rows;
        const BoxRecord& b = scripted->boxes.front();
        EXPECT_EQ(b.text, QString::fromLatin1(c.text));
        EXPECT_EQ(b.informative,
                  QStringLiteral("<center>Choose <b>Continue</b> to proceed or <b>Cancel</b> to return."));
        EXPECT_EQ(b.icon, static_cast<int>(QMessageBox::Warning));
        // The order of the buttons is part of this check.
        EXPECT_EQ(b.buttons, (QStringList{QStringLiteral("Continue"), QStringLiteral("Cancel")}));
    }
}

TEST_F(Window, RowOperations) {
    DataWindow& w = make();
    // Rows 2 and 3 are gaps, and the last row has a number in x with only a placeholder in y.
    set_rows({{"1", "2"}, {"3", "4"}, {}, {}, {"5", "-"}});
    w.table->setCurrentCell(1, 0);
    // The new row goes in before the current one, so 3.0 moves from row 1 to row 2. Deleting row 1
    // afterwards brings it back.
    w.insert_line();
    EXPECT_EQ(w.table->rowCount(), 21);
    EXPECT_EQ(text(2, 0), QStringLiteral("3.0"));
    EXPECT_EQ(w.table->rowHeight(1), 18);
    w.table->setCurrentCell(1, 0);
    w.delete_line();
    EXPECT_EQ(text(1, 0), QStringLiteral("3.0"));
    // Rows 0, 1 and 4 hold numbers. Closing the gaps leaves three rows and moves 5.0 up to row 2.
    w.trim_table(false);
    EXPECT_EQ(w.table->rowCount(), 3);
    EXPECT_EQ(text(2, 0), QStringLiteral("5.0"));
    // A table of 3 rows is filled up to 20, but one of 300 rows grows by a single row to 301.
    w.reset_length();
    EXPECT_EQ(w.table->rowCount(), 20);
    w.table->setRowCount(300);
    w.reset_length();
    EXPECT_EQ(w.table->rowCount(), 301);
    w.add_lines(0);
    EXPECT_EQ(w.table->rowCount(), 301);
}

TEST_F(Window, TrimWithManyGapsKeepsCellsAndFormulas) {
    DataWindow& w = make();
    w.table->setRowCount(40);
    // Every second row is filled, which leaves a separate gap after almost every value.
    for (int r = 0; r < 40; r += 2) {
        set(r, 0, QString::number(r));
    }
    set(0, 1, QStringLiteral("=x+1"));
    set(38, 3, QStringLiteral("-"));  // a placeholder alone leaves the row blank
    set(39, 3, QStringLiteral(" "));  // a blank counts as filled
    w.data_change = false;
    w.trim_table(true);
    // The 20 even rows stay, and so does row 39 with its blank, which makes 21. Old row 2 becomes
    // row 1, old row 38 becomes 19 and old row 39 becomes 20.
    EXPECT_EQ(w.table->rowCount(), 21);
    EXPECT_EQ(text(1, 0), QStringLiteral("2.0"));
    EXPECT_EQ(text(19, 0), QStringLiteral("38.0"));
    EXPECT_EQ(text(20, 3), QStringLiteral(" "));
    EXPECT_EQ(w.table->formula_of(0, 1), QStringLiteral("x+1"));
    // Closing gaps must not count as an edit by the user.
    EXPECT_FALSE(w.data_change);
    // The counter has to return to zero, or later cell changes could be taken for the table's own
    // updates.
    EXPECT_EQ(w.table->updating(), 0);
    // The table still hears typed cells afterwards.
    set(3, 1, QStringLiteral("=x*2"));
    // After the trim, row 3 holds the x of old row 6, so x*2 is 12.
    EXPECT_EQ(text(3, 1), QStringLiteral("12.0"));
}

}  // namespace
}  // namespace pravix::dataeditor::testing
