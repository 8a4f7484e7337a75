// Points box-deleted from Line 1 stay restorable, and the window asks
// before they are lost, after a file was loaded into Line 2.

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QTest>

#include "../support/canvas_mouse.hpp"
#include "controller_fixture.hpp"
#include "plot/graph_canvas.hpp"

namespace pravix::testing {
namespace {

// The window is sized, shown and given one round of events before a test starts, because drags and
// menu positions are worked out from the canvas's geometry on screen.
class UndeleteTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        w().resize(1200, 900);
        w().show();
        QApplication::processEvents();
    }
    QPoint at(double x, double y) { return canvas_pixel(w().canvas1, x, y); }
    void drag(QPointF from, QPointF to) { drag_on_canvas(w().canvas1, from, to); }
    // The graph's menu, answered with `choice` ("" dismisses it); returns
    // the entries it offered.
    QStringList graph_menu(const QString& choice) {
        // The answer is queued before the event is sent because the prompter needs it while
        // contextMenuEvent is still running.
        prompts_->menu_answers << choice;
        const QPoint global = w().canvas1->mapToGlobal(w().canvas1->rect().center());
        QContextMenuEvent e(QContextMenuEvent::Mouse, w().mapFromGlobal(global), global);
        w().contextMenuEvent(&e);
        return prompts_->menus.empty() ? QStringList{} : prompts_->menus.back();
    }
};

TEST_F(UndeleteTest, DeletedPointsOfLine1OutliveALoadIntoLine2) {
    answer(QStringLiteral("Continue"));
    load_data(file(QStringLiteral("one.txt"), "0\t0\n1\t1\n2\t2\n3\t3\n4\t4\n5\t5\n"));
    ASSERT_EQ(w().dsets[0].x->size(), 6u);
    w().canvas1->set_xlim(-1, 6);
    w().canvas1->set_ylim(-1, 6);
    w().canvas1->draw();
    EXPECT_TRUE(graph_menu(QStringLiteral("Box Delete")).contains(QStringLiteral("Box Delete")));
    // The points lie on the diagonal, so the box from 1.5 to 3.5 on both axes encloses 2 and 3 and
    // leaves 0, 1, 4 and 5.
    drag({1.5, 1.5}, {3.5, 3.5});
    ASSERT_TRUE(w().dsets[0].delx.has_value());
    ASSERT_EQ(*w().dsets[0].delx, (Array{2, 3}));

    // A load goes to the selected line, so the index moves first and dsets[1] receives the three
    // points.
    w().ui->lineSelector->setCurrentIndex(1);
    ASSERT_EQ(w().c_line, 1);
    load_data(file(QStringLiteral("two.txt"), "0\t5\n1\t4\n2\t3\n"));
    ASSERT_EQ(w().dsets[1].x->size(), 3u);
    EXPECT_EQ(*w().dsets[0].delx, (Array{2, 3}));

    w().ui->lineSelector->setCurrentIndex(0);
    ASSERT_EQ(w().c_line, 0);
    EXPECT_TRUE(graph_menu(QString()).contains(QStringLiteral("Undelete")));

    // Closing asks before the deleted points are lost; Escape keeps the
    // window.
    prompts_->boxes.clear();
    // The box list was emptied just before, so the size check below counts only what this close
    // asks.
    answer(QString());
    QCloseEvent close;
    w().closeEvent(&close);
    ASSERT_EQ(prompts_->boxes.size(), 1u);
    EXPECT_EQ(prompts_->boxes[0].text, QStringLiteral("Data Changed\nSave Project Before Closing?"));
    EXPECT_FALSE(close.isAccepted());

    graph_menu(QStringLiteral("Undelete"));
    EXPECT_EQ(*w().dsets[0].x, (Array{0, 1, 2, 3, 4, 5}));
    EXPECT_FALSE(w().dsets[0].delx.has_value());
    // Putting the points back also takes the modified mark away, and with nothing left to restore
    // the menu no longer offers the entry.
    EXPECT_FALSE(w().modified);
    EXPECT_FALSE(graph_menu(QString()).contains(QStringLiteral("Undelete")));
}

}  // namespace
}  // namespace pravix::testing
