// The coefficient and bounds table: its rows, its filling, and Ok.

#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidgetItem>

#include <cmath>
#include <limits>

#include "app/row_navigation_table.hpp"
#include "aux_fixture.hpp"
#include "dialogs/coefficients/lim_window.hpp"

namespace pravix {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

using CoefficientTableTest = testing::AuxTest;
using Names = std::vector<std::string>;
using Numbers = std::vector<Number>;

QStringList row_texts(const LimWindow& w, int row) {
    QStringList out;
    for (int c = 0; c < 4; ++c) {
        const QTableWidgetItem* item = w.table->item(row, c);
        out << (item != nullptr ? item->text() : QStringLiteral("<none>"));
    }
    return out;
}

// The cell must exist: unlike row_texts(), this does not test the item for null.
bool enabled(const LimWindow& w, int row, int column) {
    return (w.table->item(row, column)->flags() & Qt::ItemIsEnabled) != 0;
}

// Writes straight into the item without opening an editor, so the text counts as committed at
// once. The item must exist.
void set_cell(LimWindow& w, int row, int column, const char* text) {
    w.table->item(row, column)->setText(QString::fromUtf8(text));
}

TEST_F(CoefficientTableTest, TitleHeadersAndSizes) {
    // This window and the next differ in the sixth argument alone, which is what switches the
    // title.
    LimWindow fit(std::nullopt, {}, {"a"}, 1, true, false, 9);
    EXPECT_EQ(fit.windowTitle(), QStringLiteral("Set Trial Fitting Coefficients"));
    LimWindow trial(std::nullopt, {}, {"a"}, 1, true, true, 9);
    EXPECT_EQ(trial.windowTitle(), QStringLiteral("Set Function Coefficients"));
    QStringList headers;
    for (int c = 0; c < 4; ++c) {
        headers << fit.table->horizontalHeaderItem(c)->text();
    }
    EXPECT_EQ(headers, (QStringList{QStringLiteral(" Coefficient "), QStringLiteral(" Initial value "),
                                    QStringLiteral(" Lower Bound "), QStringLiteral(" Upper Bound ")}));
    EXPECT_EQ(fit.table->minimumWidth(), 306);
    EXPECT_EQ(fit.table->font().pixelSize(), 9);
    EXPECT_EQ(fit.buttonBox->buttons().size(), 1);  // Ok alone
    EXPECT_EQ(fit.table->item(0, 1)->textAlignment(), static_cast<int>(Qt::AlignCenter));
}

TEST_F(CoefficientTableTest, DisplayNames) {
    // Two different names may share one symbol. A name without an entry, such as "a" or "g", is
    // shown unchanged, and so is "p" when no map is passed.
    const std::map<std::string, std::string> resonance{{"p", "ω₀"}, {"omega0", "ω₀"}};
    LimWindow w(std::nullopt, {}, {"a", "p", "omega0", "g"}, 4, true, false, 9, nullptr, {}, resonance);
    EXPECT_EQ(row_texts(w, 0)[0], QStringLiteral("a"));
    EXPECT_EQ(row_texts(w, 1)[0], QStringLiteral("ω₀"));
    EXPECT_EQ(row_texts(w, 2)[0], QStringLiteral("ω₀"));
    EXPECT_EQ(row_texts(w, 3)[0], QStringLiteral("g"));
    LimWindow plain(std::nullopt, {}, {"p"}, 1, true, false, 9);
    EXPECT_EQ(row_texts(plain, 0)[0], QStringLiteral("p"));
}

TEST_F(CoefficientTableTest, RowFilling) {
    // Limits the first row to 0..10 and leaves the second open, so one case covers both finite and
    // infinite texts.
    const ParamBounds finite{{0.0, -kInf}, {10.0, kInf}};
    struct Case {
        const char* name;
        Numbers coeffs;
        OptBounds bounds;
        bool fittype;
        std::vector<QStringList> rows;
    };
    const auto r = [](const char* a, const char* b, const char* c, const char* d) {
        return QStringList{QString::fromUtf8(a), QString::fromUtf8(b), QString::fromUtf8(c),
                           QString::fromUtf8(d)};
    };
    // The start values and both bound lists are used together or not at all. With 3.0 and 4.0 but
    // no bounds, or bounds for one row of two, every row falls back to "1", "-inf", "inf"; empty
    // start values do the same even with good bounds. With fittype true the start values are kept,
    // but 0.0 and 10.0 give way to "-inf" and "inf". Numbers take their shortest text: integer 1
    // reads "1.0", 1e-4 reads "0.0001" and 1e-5 reads "1e-05".
    const Case cases[] = {
        {"locked bounds",
         {std::int64_t{1}, 2.5},
         finite,
         true,
         {r("a", "1.0", "-inf", "inf"), r("b", "2.5", "-inf", "inf")}},
        {"open bounds",
         {std::int64_t{1}, 2.5},
         finite,
         false,
         {r("a", "1.0", "0.0", "10.0"), r("b", "2.5", "-inf", "inf")}},
        {"no start values", {}, finite, false, {r("a", "1", "-inf", "inf"), r("b", "1", "-inf", "inf")}},
        {"no bounds, open columns",
         {3.0, 4.0},
         std::nullopt,
         false,
         {r("a", "1", "-inf", "inf"), r("b", "1", "-inf", "inf")}},
        {"short bounds",
         {3.0, 4.0},
         ParamBounds{{0.0}, {1.0}},
         false,
         {r("a", "1", "-inf", "inf"), r("b", "1", "-inf", "inf")}},
        {"shortest texts",
         {1e-4, 1e-5},
         ParamBounds{{-1e16, 0.5}, {1e16, 1.2345e100}},
         false,
         {r("a", "0.0001", "-1e+16", "1e+16"), r("b", "1e-05", "0.5", "1.2345e+100")}},
        {"integer start value",
         {std::int64_t{3}, -0.0},
         finite,
         false,
         {r("a", "3.0", "0.0", "10.0"), r("b", "-0.0", "-inf", "inf")}},
    };
    for (const Case& c : cases) {
        LimWindow w(c.bounds, c.coeffs, {"a", "b"}, 2, c.fittype, false, 9);
        ASSERT_EQ(w.table->rowCount(), 2) << c.name;
        for (int row = 0; row < 2; ++row) {
            EXPECT_EQ(row_texts(w, row), c.rows[static_cast<std::size_t>(row)]) << c.name << " row " << row;
            EXPECT_FALSE(enabled(w, row, 0)) << c.name;
            EXPECT_TRUE(enabled(w, row, 1)) << c.name;
            EXPECT_EQ(enabled(w, row, 2), !c.fittype) << c.name;
            EXPECT_EQ(enabled(w, row, 3), !c.fittype) << c.name;
        }
        // With locked columns the constructor itself replaces the bounds by open ones, before any
        // Ok. Otherwise the member keeps exactly what was passed, even nullopt or a list that is
        // too short.
        if (c.fittype) {
            EXPECT_EQ(w.bounds, (ParamBounds{{-kInf, -kInf}, {kInf, kInf}})) << c.name;
        } else {
            EXPECT_EQ(w.bounds, c.bounds) << c.name;
        }
        // The fallback "1" lives in the cells alone: coeffs passed empty stay empty until Ok.
        EXPECT_EQ(w.coeffs, c.coeffs) << c.name;
    }
}

TEST_F(CoefficientTableTest, NamesAndRowCountsThatDiffer) {
    // The count argument, not the name list, sets the number of rows. With one name and a count of
    // 3, rows 1 and 2 exist but hold null items.
    LimWindow fewer(std::nullopt, {}, {"a"}, 3, true, false, 9);
    EXPECT_EQ(fewer.table->rowCount(), 3);
    EXPECT_EQ(row_texts(fewer, 0), (QStringList{QStringLiteral("a"), QStringLiteral("1"),
                                                QStringLiteral("-inf"), QStringLiteral("inf")}));
    EXPECT_EQ(fewer.table->item(1, 0), nullptr);
    EXPECT_EQ(fewer.table->item(2, 3), nullptr);

    LimWindow none(std::nullopt, {}, {}, 2, false, false, 9);
    EXPECT_EQ(none.table->rowCount(), 2);
    EXPECT_EQ(none.table->item(0, 1), nullptr);

    // Surplus names are dropped: three names with a count of 1 give one row.
    LimWindow more(std::nullopt, {}, {"a", "b", "c"}, 1, true, false, 9);
    EXPECT_EQ(more.table->rowCount(), 1);
}

TEST_F(CoefficientTableTest, OkRefusalsAndTheirTexts) {
    struct Case {
        const char* initial;
        const char* lower;
        const char* upper;
        const char* text;
    };
    // An empty bound means unbounded, so the first case fails on 3 > 2 alone and the third on 1 <
    // 2 alone. In the second, 2 satisfies both comparisons with the initial value, which leaves
    // the equality of the two bounds as the reason. The last has open bounds and fails on the
    // value 0 itself.
    const Case cases[] = {
        {"2", "3", "", "Lower bound must be ≤ to the initial value"},
        {"2", "2", "2", "Upper and lower bounds should not be equal"},
        {"2", "", "1", "Higher bound must be ≥ to the initial value"},
        {"0", "", "", "Spline smoothing factor must be a positive finite number"},
    };
    for (const Case& c : cases) {
        // The prompter outlives the loop body, so its record is emptied to let the count of 1
        // below refer to this case.
        prompts->boxes.clear();
        const Numbers start{5.0};
        const OptBounds bounds = ParamBounds{{-kInf}, {kInf}};
        LimWindow w(bounds, start, {"s"}, 1, false, false, 9, nullptr, {0});
        w.show();
        set_cell(w, 0, 1, c.initial);
        set_cell(w, 0, 2, c.lower);
        set_cell(w, 0, 3, c.upper);
        click(standard(w, QDialogButtonBox::Ok));
        ASSERT_EQ(prompts->boxes.size(), 1U) << c.text;
        const BoxRecord& box = prompts->boxes.front();
        EXPECT_EQ(box.title, QStringLiteral("Pravix"));
        EXPECT_EQ(box.text, QStringLiteral("Error in the parameter limits table"));
        EXPECT_EQ(box.informative, QString::fromUtf8(c.text));
        EXPECT_EQ(box.icon, static_cast<int>(QMessageBox::Warning));
        EXPECT_EQ(box.buttons, QStringList{QStringLiteral("OK")});
        EXPECT_TRUE(box.has_parent);
        EXPECT_TRUE(w.isVisible());
        EXPECT_NE(w.result(), QDialog::Accepted);
        // A refused Ok writes neither member, so a caller that reads them still finds the
        // constructor's values.
        EXPECT_EQ(w.coeffs, start);
        EXPECT_EQ(w.bounds, bounds);

        // Corrected, the next Ok passes and writes both members.
        set_cell(w, 0, 1, "2");
        set_cell(w, 0, 2, "1");
        set_cell(w, 0, 3, "");
        click(standard(w, QDialogButtonBox::Ok));
        // The box from the refusal is still recorded, so a count of 1 here means that the second
        // Ok raised none.
        EXPECT_EQ(prompts->boxes.size(), 1U);
        EXPECT_EQ(w.result(), QDialog::Accepted);
        EXPECT_EQ(w.coeffs, (Numbers{2.0}));
        EXPECT_EQ(w.bounds, (ParamBounds{{1.0}, {kInf}}));
    }
}

TEST_F(CoefficientTableTest, OkReadsAValueStillInTheEditor) {
    LimWindow w(ParamBounds{{-kInf, -kInf}, {kInf, kInf}}, {1.0, 2.0}, {"a", "b"}, 2, false, false, 9);
    w.show();
    QTableWidgetItem* item = w.table->item(1, 1);
    w.table->setCurrentItem(item);
    w.table->editItem(item);
    // The line edit is a child of the viewport while the cell is being edited, so it has to be
    // looked up after editItem().
    auto* editor = w.table->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("7.5"));
    EXPECT_EQ(item->text(), QStringLiteral("2.0"));  // not committed yet
    click(standard(w, QDialogButtonBox::Ok));
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_EQ(w.coeffs, (Numbers{1.0, 7.5}));
    // No cell is current after Ok. Leaving the current cell makes an item view commit its open
    // editor, which is how 7.5 can reach the item before the values are read.
    EXPECT_FALSE(w.table->currentIndex().isValid());
}

// Rows past the names have no cells; Ok reads them as empty rows.
TEST_F(CoefficientTableTest, OkOnRowsWithoutCells) {
    LimWindow w(std::nullopt, {}, {"a"}, 3, true, false, 9, nullptr, {2});
    click(standard(w, QDialogButtonBox::Ok));
    EXPECT_TRUE(prompts->boxes.empty());
    EXPECT_EQ(w.result(), QDialog::Accepted);
    // An empty initial value is read as 1.0 and an empty bound as the matching infinity, so rows 1
    // and 2 come out like row 0, whose cells hold the fallback texts.
    EXPECT_EQ(w.coeffs, (Numbers{1.0, 1.0, 1.0}));
    EXPECT_EQ(w.bounds, (ParamBounds{{-kInf, -kInf, -kInf}, {kInf, kInf, kInf}}));

    // Zero rows are accepted too, and bounds turns from nullopt into a present but empty
    // ParamBounds.
    LimWindow empty(std::nullopt, {}, {}, 0, false, false, 9);
    click(standard(empty, QDialogButtonBox::Ok));
    EXPECT_EQ(empty.result(), QDialog::Accepted);
    EXPECT_TRUE(empty.coeffs.empty());
    EXPECT_EQ(empty.bounds, (ParamBounds{}));
}

TEST_F(CoefficientTableTest, ClosingLeavesTheValues) {
    LimWindow w(ParamBounds{{0.0}, {9.0}}, {4.0}, {"a"}, 1, false, false, 9);
    w.show();
    // The 8 reaches the cell but not coeffs; closing rejects the dialog, so 4.0 remains.
    set_cell(w, 0, 1, "8");
    w.close();
    EXPECT_EQ(w.result(), QDialog::Rejected);
    EXPECT_EQ(w.coeffs, (Numbers{4.0}));
    EXPECT_EQ(w.bounds, (ParamBounds{{0.0}, {9.0}}));
}

TEST_F(CoefficientTableTest, ReturnMovesTheEditorDown) {
    LimWindow w(ParamBounds{{-kInf, -kInf}, {kInf, kInf}}, {1.0, 2.0}, {"a", "b"}, 2, false, false, 9);
    w.show();
    w.table->setCurrentCell(0, 1);
    QTest::keyClick(w.table, Qt::Key_Return);
    // Runs the event loop briefly, so that a move queued by the key press is done before the
    // current cell is read.
    QTest::qWait(20);
    EXPECT_EQ(w.table->currentRow(), 1);
    EXPECT_EQ(w.table->currentColumn(), 1);
}

}  // namespace
}  // namespace pravix
