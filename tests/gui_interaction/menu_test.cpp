// The graph's context menu as the user meets it, the zoom and pan note and
// the Escape key.

#include <QAction>
#include <QContextMenuEvent>
#include <QTest>
#include <QTextEdit>

#include "window_fixture.hpp"

namespace pravix {
namespace {

// The handler is called directly and the prompts are scripted: menus records the entries of each
// menu opened, and menu_answers supplies the choices.
class MenuTest : public WindowTest {
protected:
    void right_click(QWidget* over) {
        const QPoint global = over->mapToGlobal(over->rect().center());
        // The event carries the position both in window and in screen coordinates. Both come from
        // the centre of the widget, so the handler can work out what was clicked.
        QContextMenuEvent e(QContextMenuEvent::Mouse, w().mapFromGlobal(global), global);
        w().contextMenuEvent(&e);
    }
    QString pane() { return ui().textEdit_2->toPlainText(); }
};

TEST_F(MenuTest, ZoomOrPanRefusesTheMenuEverywhere) {
    w().toolbar->zoom();
    EXPECT_EQ(pane(), QStringLiteral("Context menu deactivated while Zoom is selected"));
    for (QWidget* where : {static_cast<QWidget*>(w().canvas1), static_cast<QWidget*>(ui().textEdit_2)}) {
        // Emptied before each click, so the refusal text must come from that click.
        ui().textEdit_2->clear();
        right_click(where);
        EXPECT_EQ(
            pane(),
            QStringLiteral("Context menu is disabled while Zoom is active. Press Esc or click Zoom again."));
    }
    // Choosing Pan while Zoom is on switches over directly, and the note follows.
    w().toolbar->pan();
    EXPECT_EQ(pane(), QStringLiteral("Context menu deactivated while Pan is selected"));
    right_click(w().canvas1);
    EXPECT_EQ(pane(),
              QStringLiteral("Context menu is disabled while Pan is active. Press Esc or click Pan again."));
    EXPECT_TRUE(prompts_->menus.empty());

    // A second click on the same tool turns it off and clears the note.
    w().toolbar->pan();
    EXPECT_EQ(pane(), QString());
}

TEST_F(MenuTest, OnlyTheMainGraphHasAMenu) {
    right_click(ui().textEdit_2);
    right_click(w().canvas2);
    EXPECT_TRUE(prompts_->menus.empty());
    // Track Data is expected below, so the drawn line gets points as well as the data set.
    w().line1.set_data(*w().dsets[0].x, *w().dsets[0].y);
    right_click(w().canvas1);
    ASSERT_EQ(prompts_->menus.size(), 1u);
    EXPECT_EQ(prompts_->menus[0], (QStringList{QStringLiteral("Free Cursor"), QStringLiteral("Track Data"),
                                               QStringLiteral("Box Delete"), QStringLiteral("Box Exclude")}));
}

TEST_F(MenuTest, FullGraphWithOneFitOffersTheFreeCursorAlone) {
    w().view_mode = VIEW_MODE_BOTH;
    w().dsets[0].fitted_flag = true;
    right_click(w().canvas1);
    ASSERT_EQ(prompts_->menus.size(), 1u);
    EXPECT_EQ(prompts_->menus[0], QStringList{QStringLiteral("Free Cursor")});

    // The second fit is what adds Find Intersections to the next menu.
    w().dsets[1].fitted_flag = true;
    prompts_->menu_answers << QStringLiteral("Free Cursor");
    right_click(w().canvas1);
    EXPECT_EQ(prompts_->menus[1],
              (QStringList{QStringLiteral("Free Cursor"), QStringLiteral("Find Intersections")}));
    EXPECT_EQ(w().showcross, 1);

    // The log keeps growing, so this third menu is at index 2. With the cursor on, the full graph
    // offers only Hide Cursor.
    right_click(w().canvas1);
    EXPECT_EQ(prompts_->menus[2], QStringList{QStringLiteral("Hide Cursor")});
}

TEST_F(MenuTest, ChosenEntriesRunTheirOperation) {
    w().dsets[0].fitted_flag = true;
    w().fitline.set_data(Array{0, 1}, Array{0, 1});
    w().line1.set_data(Array{0, 1}, Array{0, 1});
    prompts_->menu_answers << QStringLiteral("Track Fit");
    right_click(w().canvas1);
    EXPECT_EQ(w().showcross, 3);
    // No answer is queued, so this menu is only recorded and the mode stays at 3.
    right_click(w().canvas1);
    EXPECT_EQ(prompts_->menus[1], (QStringList{QStringLiteral("Hide Cursor"), QStringLiteral("Free Cursor"),
                                               QStringLiteral("Track Data")}));

    prompts_->menu_answers << QStringLiteral("Hide Cursor");
    right_click(w().canvas1);
    EXPECT_EQ(w().showcross, 0);

    prompts_->menu_answers << QStringLiteral("Remove Fit Line");
    right_click(w().canvas1);
    EXPECT_FALSE(w().dsets[0].fitted_flag);

    // Dismissing the menu runs nothing.
    right_click(w().canvas1);
    EXPECT_EQ(w().showcross, 0);
}

TEST_F(MenuTest, EscapeLeavesEveryGraphMode) {
    w().toolbar->zoom();
    // Sets up several modes together, since one press of Escape must end them all.
    w().showcross = 2;
    w().intline = plot::LineRecord(Array{0, 1}, Array{1, 2});
    ui().actionSave_Integral_Data->setVisible(true);
    // An ordinary key goes first, to show that the later changes come from Escape alone.
    QTest::keyClick(&w(), Qt::Key_A);
    EXPECT_EQ(w().showcross, 2) << "other keys do nothing";
    EXPECT_TRUE(w().intline.has_value());

    QTest::keyClick(&w(), Qt::Key_Escape);
    EXPECT_EQ(w().showcross, 0);
    EXPECT_EQ(w().toolbar->mode(), plot::NavMode::none);
    EXPECT_EQ(pane(), QString());
    EXPECT_FALSE(w().intline.has_value());
    EXPECT_FALSE(ui().actionSave_Integral_Data->isVisible());
    EXPECT_FALSE(ui().actionSave_Derivative_Data->isVisible());
}

TEST_F(MenuTest, RemovingTheDerivativeAndTheComponents) {
    w().intline = plot::LineRecord(Array{0, 1}, Array{1, 2});
    // Makes the entry read Remove Derivative. The line can be removed although no fit is flagged
    // here.
    w().deriv = true;
    ui().actionSave_Derivative_Data->setVisible(true);
    prompts_->menu_answers << QStringLiteral("Remove Derivative");
    right_click(w().canvas1);
    EXPECT_FALSE(w().intline.has_value());
    EXPECT_FALSE(ui().actionSave_Derivative_Data->isVisible());

    // An empty record is enough: the entry depends on sub_lines holding something, not on its
    // points.
    w().sub_lines.emplace(1, plot::LineRecord{});
    prompts_->menu_answers << QStringLiteral("Remove Sub-Peaks");
    right_click(w().canvas1);
    // Checks that the entry was really offered, so the emptied map is the result of choosing it.
    EXPECT_TRUE(prompts_->menus.back().contains(QStringLiteral("Remove Sub-Peaks")));
    EXPECT_TRUE(w().sub_lines.empty());
}

}  // namespace
}  // namespace pravix
