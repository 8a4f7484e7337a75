/*
 * Checks how the column dialog turns four chooser positions and a header box into a column
 * mapping. The parameterized cases set the choosers, press Done and read the dialog's public
 * members: a usable choice accepts it and fills colorder and useheader, while a column used twice
 * refuses the press and puts the choosers back. The other tests cover the texts and items, and
 * which press decides about the header.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include "dialogs/columns/columnwin.hpp"

namespace pravix {
namespace {

struct Choice {
    const char* name;
    // x and y count columns from 0, but w and xw have None at 0, so column n sits at index n
    // there. In natural_errors, w = 3 is the third column and gives yerr_col = 2.
    int columns, x, y, w, xw;
    bool accepted;
    ColumnMapping expected;
};

class ColumnDialogTest : public ::testing::TestWithParam<Choice> {};

TEST_P(ColumnDialogTest, DoneBuildsTheMappingOrResetsOnACollision) {
    const Choice& c = GetParam();
    ColumnWindow d(c.columns, true, 9);
    d.headchk->setChecked(true);
    d.xcolumn->setCurrentIndex(c.x);
    d.ycolumn->setCurrentIndex(c.y);
    d.wcolumn->setCurrentIndex(c.w);
    d.xwcolumn->setCurrentIndex(c.xw);
    d.done->click();
    EXPECT_EQ(d.result() == QDialog::Accepted, c.accepted);
    if (c.accepted) {
        EXPECT_EQ(d.colorder, c.expected);
        EXPECT_TRUE(d.useheader);
    } else {
        // A refused press returns the choosers to Column 1, Column 2, None and None. The tick
        // stays, but it is not taken over into useheader.
        EXPECT_EQ(d.xcolumn->currentIndex(), 0);
        EXPECT_EQ(d.ycolumn->currentIndex(), 1);
        EXPECT_EQ(d.wcolumn->currentIndex(), 0);
        EXPECT_EQ(d.xwcolumn->currentIndex(), 0);
        EXPECT_TRUE(d.headchk->isChecked());
        EXPECT_FALSE(d.useheader);
    }
}

// Two choosers at None do not collide, as the first case shows. In sigma_on_x they do: w = 1 is
// Column 1, the column x = 0 already uses.
INSTANTIATE_TEST_SUITE_P(
    Choices, ColumnDialogTest,
    ::testing::Values(Choice{"initial", 3, 0, 1, 0, 0, true, ColumnMapping{.total_cols = 3}},
                      Choice{"natural_errors", 4, 0, 1, 3, 4, true,
                             ColumnMapping{.yerr_col = 2, .xerr_col = 3, .total_cols = 4}},
                      Choice{"sigma_x_only", 3, 0, 1, 0, 3, true,
                             ColumnMapping{.xerr_col = 2, .total_cols = 3, .reordered = true}},
                      Choice{"swapped", 2, 1, 0, 0, 0, true,
                             ColumnMapping{.x_col = 1, .y_col = 0, .total_cols = 2, .reordered = true}},
                      Choice{"x_twice", 3, 0, 0, 0, 0, false, {}},
                      Choice{"errors_twice", 4, 0, 1, 4, 4, false, {}},
                      Choice{"sigma_on_x", 3, 0, 1, 1, 0, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ColumnDialog, ItsWindowAndChoosers) {
    ColumnWindow d(3, false, 9);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Choose Columns"));
    QStringList labels;
    for (const QLabel* l : d.findChildren<QLabel*>()) {
        labels << l->text();
    }
    EXPECT_TRUE(
        labels.contains(QStringLiteral("\nThe data file you have opened has 3 columns of data\n\nAssign the "
                                       "columns to the data types below")));
    // isHidden is asked because the dialog is not shown here, so isVisible would be false for any
    // child.
    EXPECT_TRUE(d.headchk->isHidden());
    ASSERT_EQ(d.wcolumn->count(), 4);
    EXPECT_EQ(d.wcolumn->itemText(0), QStringLiteral("None"));
    EXPECT_EQ(d.xcolumn->itemText(2), QStringLiteral("Column 3"));
    EXPECT_EQ(d.ycolumn->currentIndex(), 1);
    d.done->click();
    EXPECT_FALSE(d.useheader);

    ColumnWindow h(2, true, 9);
    labels.clear();
    for (const QLabel* l : h.findChildren<QLabel*>()) {
        labels << l->text();
    }
    EXPECT_TRUE(labels.contains(QStringLiteral(
        "\nThe data file you have opened has 2 columns of data\n\nAssign the columns to the data "
        "types below\n\nThe data has a header row\n")));
    EXPECT_EQ(h.headchk->text(), QStringLiteral(" Use header text as data labels?"));
}

TEST(ColumnDialog, TheHeaderBoxAtTheAcceptingPressDecides) {
    // Ticked during a press that collided, cleared before the accepting one.
    ColumnWindow d(3, true, 9);
    d.headchk->setChecked(true);
    d.ycolumn->setCurrentIndex(0);
    d.done->click();
    EXPECT_NE(d.result(), QDialog::Accepted);
    d.headchk->setChecked(false);
    // The refused press has put y back to Column 2, so this one succeeds without touching the
    // choosers.
    d.done->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_FALSE(d.useheader);
}

}  // namespace
}  // namespace pravix
