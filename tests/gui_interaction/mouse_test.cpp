// Pressing, dragging and releasing on the main graph.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <cmath>
#include <optional>

#include "window_fixture.hpp"

namespace pravix {
namespace {

// Most tests hand events made by at() straight to on_press(), mouse_move() and on_release(), so
// the window need not be on screen. Tests that send real mouse events to the canvas show the
// window first, because they have to turn data coordinates into pixels.
class MouseTest : public WindowTest {
protected:
    // Line 1 with its limit lines shown at 2 and 12.
    void limits_at_2_and_12() {
        // The points lie 2 apart, so both limits fall exactly on a point: 2 is the second x and 12
        // the seventh.
        w().dsets[0].x = Array{0, 2, 4, 6, 8, 10, 12, 14};
        w().dsets[0].y = Array(8, 1.0);
        w().dsets[0].vlines = true;
        w().lowline.set_vertical(2.0);
        w().highline.set_vertical(12.0);
    }
    // Expects every trace of a drag to be gone: no press recorded, neither line held and no
    // dataset noted. The name only labels a failure, and the checks do not stop the test, so a
    // table loop runs on to its next case.
    void idle_expected(const char* name) {
        EXPECT_FALSE(w().mousedown) << name;
        EXPECT_FALSE(w().movinglow) << name;
        EXPECT_FALSE(w().movinghigh) << name;
        EXPECT_FALSE(w().limit_drag_dataset.has_value()) << name;
    }
};

TEST_F(MouseTest, PressGrabsTheLimitLineWithinItsZone) {
    limits_at_2_and_12();
    struct Case {
        double x;
        bool low;
        bool high;
    };
    // The lines are 10 apart and the zone is 0.5 wide on each side. A press at 2.4 is 0.4 from the
    // low line and grabs it, 2.5 is exactly 0.5 away and does not, and 11.6 is 0.4 from the high
    // line.
    for (const Case c : {Case{2.4, true, false}, Case{2.5, false, false}, Case{11.6, false, true},
                         Case{7.0, false, false}}) {
        limits_at_2_and_12();  // a release puts the lines back on the range's points
        w().on_press(at(c.x));
        // In this view the press is recorded even when it hits neither line, as at 7.0.
        EXPECT_TRUE(w().mousedown) << c.x;
        EXPECT_EQ(w().movinglow, c.low) << c.x;
        EXPECT_EQ(w().movinghigh, c.high) << c.x;
        // A dataset is noted exactly when one of the lines was grabbed.
        EXPECT_EQ(w().limit_drag_dataset.has_value(), c.low || c.high) << c.x;
        w().on_release(at(c.x));
        idle_expected("after the release");
    }
}

// Except for the view, the switch or the zoom tool, each press would hit: 2.0 lies right on the
// low line. The presses need no release between them, since each must leave the mouse state idle.
TEST_F(MouseTest, NothingIsGrabbedWhereTheLimitsCannotBeDragged) {
    limits_at_2_and_12();
    w().view_mode = VIEW_MODE_BOTH;
    w().on_press(at(2.0));
    idle_expected("full graph");

    w().view_mode = VIEW_MODE_LINE2;  // Line 2 holds nothing
    w().on_press(at(2.0));
    idle_expected("empty line 2");

    w().view_mode = VIEW_MODE_LINE1;
    w().dsets[0].vlines = false;
    w().on_press(at(2.0));
    idle_expected("limits hidden");

    // Zoom owns the mouse: no press is recorded at all.
    w().dsets[0].vlines = true;
    w().toolbar->zoom();
    w().on_press(at(2.0));
    idle_expected("zoom on");
}

TEST_F(MouseTest, InTheLineTwoViewLineTwosLimitsAreDragged) {
    limits_at_2_and_12();
    w().view_mode = VIEW_MODE_LINE2;
    w().c_line = 1;
    w().dsets[1].x = Array{0, 5, 10};
    w().dsets[1].y = Array{1, 1, 1};
    w().dsets[1].vlines = true;
    w().lowline2.set_vertical(0.0);
    w().highline2.set_vertical(10.0);
    w().on_press(at(9.8));
    EXPECT_TRUE(w().movinghigh);
    EXPECT_EQ(w().limit_drag_dataset, 1);
    w().mouse_move(at(7.0));
    EXPECT_EQ(w().highline2.position(), 7.0);
    EXPECT_EQ(w().highline.position(), 12.0) << "Line 1's line stays";
    // The box shows the dragged position in scientific form with four decimals.
    EXPECT_EQ(ui().xmaxBox->text(), QStringLiteral("7.0000e+00"));
    w().on_release(at(7.0));
    idle_expected("after the release");

    // A generated function line has no limits of its own to drag.
    w().dsets[1].x.reset();
    w().dsets[1].trial = true;
    w().on_press(at(9.8));
    idle_expected("function line");
}

TEST_F(MouseTest, DragMovesTheLineAndWritesTheBox) {
    limits_at_2_and_12();
    // The press is 0.1 beside the line, which is close enough to grab it.
    w().on_press(at(2.1));
    ASSERT_TRUE(w().movinglow);
    w().mouse_move(at(0.5));
    EXPECT_EQ(ui().xminBox->text(), QStringLiteral("5.0000e-01"));
    // The line goes to the pointer itself. The 0.1 between press and line is not carried along, or
    // it would stand at 0.4.
    EXPECT_EQ(w().lowline.position(), 0.5);
    EXPECT_EQ(w().highline.position(), 12.0);

    // Outside the plot area the line stays where it was put.
    plot::CanvasEvent outside = at(9.0);
    // The event still carries x = 9, so this flag alone has to hold the line back.
    outside.in_axes = false;
    w().mouse_move(outside);
    EXPECT_EQ(w().lowline.position(), 0.5);

    // With a cursor mode on, motion never drags.
    w().showcross = 1;
    w().mouse_move(at(3.0));
    EXPECT_EQ(w().lowline.position(), 0.5);
    w().showcross = 0;

    w().on_release(at(0.5));
    idle_expected("after the drag");
    // Motion after the release moves nothing.
    const std::optional<double> released = w().lowline.position();
    w().mouse_move(at(4.0));
    EXPECT_EQ(w().lowline.position(), released);
}

// Sends real mouse events through the canvas widget, so the conversion from pixels to data
// coordinates is tested along with the drag.
TEST_F(MouseTest, DraggingTheHighLineThroughTheCanvas) {
    limits_at_2_and_12();
    w().resize(1200, 900);
    w().show();
    // Pixel positions mean something only once the window has its final size and is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w()));
    // Fixed limits keep both 12 and 8 in view, and the drawing brings the axes up to date before
    // coordToPixel() is asked.
    w().canvas1->set_xlim(0.0, 14.0);
    w().canvas1->draw();
    QCPAxis* xa = w().canvas1->axis_x();
    QCPAxis* ya = w().canvas1->axis_y();
    const int y = static_cast<int>(ya->coordToPixel(ya->range().center()));
    // The cast cuts to a whole pixel, which can shift the press slightly to the left. The grab
    // zone of 0.5 on an axis of 14 units leaves ample room for that.
    const QPoint grab(static_cast<int>(xa->coordToPixel(12.0)), y);
    const QPoint drop(static_cast<int>(xa->coordToPixel(8.0)), y);

    QTest::mousePress(w().canvas1, Qt::LeftButton, {}, grab);
    EXPECT_TRUE(w().movinghigh);
    QTest::mouseMove(w().canvas1, drop);
    const auto moved = w().highline.position();
    ASSERT_TRUE(moved.has_value());
    // The drop point was cut to a whole pixel too, so the line ends near 8 rather than exactly on
    // it. For the same reason the box may begin with 8.0 or 7.9.
    EXPECT_NEAR(*moved, 8.0, 0.1);
    EXPECT_TRUE(ui().xmaxBox->text().startsWith(QStringLiteral("8.0")) ||
                ui().xmaxBox->text().startsWith(QStringLiteral("7.9")))
        << ui().xmaxBox->text().toStdString();
    QTest::mouseRelease(w().canvas1, Qt::LeftButton, {}, drop);
    idle_expected("after the release");
}

// x = 0 ... 9 loaded from a file, a straight line chosen and the limit
// lines shown; the graph laid out on screen.
class LimitDropTest : public MouseTest {
protected:
    void SetUp() override {
        // The base creates the prompter and the window that everything below uses.
        MouseTest::SetUp();
        QByteArray text;
        for (int i = 0; i < 10; ++i) {
            // The values stray from 2x + 1 by 0.1, down for even x and up for odd: x = 0 gives 0.9
            // and x = 1 gives 3.1. A straight-line fit therefore leaves residuals.
            text +=
                QByteArray::number(i) + ' ' + QByteArray::number(2.0 * i + 1.0 + (i % 2 ? 0.1 : -0.1)) + '\n';
        }
        const QString path = dir_.filePath(QStringLiteral("line.txt"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        // The file has to be closed before the window opens it, so that all ten rows are on disk.
        f.close();
        w().resize(1200, 900);
        w().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w()));
        // The answer must be queued before the action is triggered, because the action asks for
        // the file at once.
        prompts_->file_answers << path;
        ui().actionOpen->trigger();
        ASSERT_EQ(w().dsets[0].x->size(), 10u);
        ui().fnChoose->setCurrentIndex(1);
        ASSERT_EQ(ui().PreChoose->currentText(), QStringLiteral("a*x+b"));
        // A click toggles the box, so it is clicked only when the limits are still off.
        if (!ui().limck->isChecked()) {
            ui().limck->click();
        }
        ASSERT_TRUE(w().dsets[0].vlines);
    }
    // Rounds to the nearest pixel at mid-height of the plot. The axes are read at each call, so
    // the result fits the view as it is at that moment.
    QPoint pixel_at(double x) {
        QCPAxis* xa = w().canvas1->axis_x();
        QCPAxis* ya = w().canvas1->axis_y();
        return {static_cast<int>(std::lround(xa->coordToPixel(x))),
                static_cast<int>(std::lround(ya->coordToPixel(ya->range().center())))};
    }
    // Presses on a limit line, drags it to `to` and lets go, on the canvas.
    void drop(double from, double to) {
        QTest::mousePress(w().canvas1, Qt::LeftButton, {}, pixel_at(from));
        // A failed assertion leaves only this helper, not the calling test; its message names the
        // place where the press missed.
        ASSERT_TRUE(w().movinglow || w().movinghigh) << "nothing grabbed at " << from;
        QTest::mouseMove(w().canvas1, pixel_at(to));
        QTest::mouseRelease(w().canvas1, Qt::LeftButton, {}, pixel_at(to));
    }
};

TEST_F(LimitDropTest, DroppingALimitLineBesideTheOtherResetsTheWholeLine) {
    struct Case {
        const char* what;
        double from, to;
    };
    // Either drop would leave a single point between the lines: only x = 9 lies above 8.5, and
    // only x = 0 below 0.5. The range then goes back to the whole line instead of keeping one
    // point.
    for (const Case c : {Case{"low line at 8.5", 0.0, 8.5}, Case{"high line at 0.5", 9.0, 0.5}}) {
        SCOPED_TRACE(c.what);
        // Each case starts from the full range, whatever the round before left behind.
        w().set_lims(true, false);
        ASSERT_EQ(w().lowlim_n, 0);
        // The upper limit is one past the last point used, so ten points give 0 and 10.
        ASSERT_EQ(w().highlim_n, 10);
        drop(c.from, c.to);
        idle_expected(c.what);
        EXPECT_EQ(w().lowlim_n, 0);
        EXPECT_EQ(w().highlim_n, 10);
        EXPECT_EQ(ui().xminBox->text(), QStringLiteral("0.0000e+00"));
        EXPECT_EQ(ui().xmaxBox->text(), QStringLiteral("9.0000e+00"));
        EXPECT_EQ(w().lowline.position(), 0.0);
        EXPECT_EQ(w().highline.position(), 9.0);

        // The next fit runs over all ten points.
        w().dsets[0].fitted_flag = false;
        ui().fitButton->click();
        EXPECT_TRUE(w().dsets[0].fitted_flag);
        EXPECT_EQ(w().residline.y().size(), 10u);
    }
}

TEST_F(LimitDropTest, DroppingALimitLineInsideTheRangeMovesOnlyThatEnd) {
    w().set_lims(true, false);
    // The first point at or above 2.5 is x = 3, which has index 3.
    drop(0.0, 2.5);
    idle_expected("low line dropped at 2.5");
    EXPECT_EQ(w().lowlim_n, 3);
    EXPECT_EQ(w().highlim_n, 10);
    drop(9.0, 6.5);
    idle_expected("high line dropped at 6.5");
    EXPECT_EQ(w().lowlim_n, 3);
    // The last point below 6.5 has index 6, so the upper limit is 7. The fit then covers indices 3
    // to 6, hence four residuals.
    EXPECT_EQ(w().highlim_n, 7);
    ui().fitButton->click();
    EXPECT_TRUE(w().dsets[0].fitted_flag);
    EXPECT_EQ(w().residline.y().size(), 4u);
}

TEST_F(MouseTest, PeakPressesKeepTheTenNewest) {
    // The presses alone: nothing turns the picks into start values here.
    QObject::disconnect(w().gaussWatch, &GaussWatch::gaussClick, &w(), nullptr);
    int clicks = 0;
    QObject::connect(w().gaussWatch, &GaussWatch::gaussClick, [&clicks] { ++clicks; });
    // State 2 is the one in which presses are taken as peak picks.
    w().gauss = 2;
    for (int i = 1; i <= 10; ++i) {
        // The right button picks as well as the left one, which the eleventh press uses.
        w().on_press(at(i, 10.0 * i, Qt::RightButton));
    }
    EXPECT_EQ(clicks, 10);
    // The slots run from oldest to newest: with ten presses, slot 0 holds x = 1 and slot 9 holds x
    // = 10.
    for (std::size_t k = 0; k < 10; ++k) {
        ASSERT_TRUE(w().peakpos[k].has_value()) << k;
        EXPECT_EQ(w().peakpos[k]->first, static_cast<double>(k + 1));
    }
    // With all ten slots taken, the new press goes in at the back and the others move one forward.
    w().on_press(at(11.0, 110.0));
    EXPECT_EQ(w().peakpos.front()->first, 2.0);  // the first press was dropped
    EXPECT_EQ(w().peakpos.back()->first, 11.0);
    EXPECT_EQ(w().peakpos.back()->second, 110.0);
    EXPECT_FALSE(w().movinglow || w().movinghigh);
}

TEST_F(MouseTest, ShowLimitsFollowsTheBoxForALineWithData) {
    ui().limck->setChecked(true);
    w().show_limits(true);
    EXPECT_TRUE(w().dsets[0].vlines);
    EXPECT_EQ(w().lowline.linestyle(), ":");
    EXPECT_EQ(w().highline.linestyle(), ":");
    EXPECT_EQ(w().lowline2.linestyle(), "");

    // Line 2 current without data keeps its switch; both lines are restyled.
    w().c_line = 1;
    w().dsets[1].vlines = true;
    ui().limck->setChecked(false);
    w().show_limits(true);
    EXPECT_TRUE(w().dsets[1].vlines);
    EXPECT_EQ(w().lowline2.linestyle(), ":");
    EXPECT_EQ(w().lowline.linestyle(), ":");

    // Opening a project restyles from the stored switches alone.
    w().c_line = 0;
    w().dsets[0].vlines = false;
    ui().limck->setChecked(true);
    w().show_limits(false, true);
    EXPECT_FALSE(w().dsets[0].vlines);
    EXPECT_EQ(w().lowline.linestyle(), "");
}

TEST_F(MouseTest, ControlClickOnAPointExcludesItUnlessABaselineIsSubtracted) {
    w().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w()));
    int reads = 0;
    // The hook takes the place of reading the file. An excluded point shows up as one more read,
    // and the origin tells that a data removal asked for it.
    w().open_file_hook = [&reads](int origin, const QString&) {
        EXPECT_EQ(origin, OPEN_FROM_DATA_REMOVAL);
        ++reads;
    };
    plot::PickEvent pick;
    pick.indices = {3};
    pick.mouse = at(1.0);
    QTest::keyPress(w().canvas1, Qt::Key_Control, Qt::ControlModifier);
    // The result depends on the modifiers Qt reports, so the test is skipped where simulated keys
    // do not reach them.
    if (QApplication::keyboardModifiers() != Qt::ControlModifier) {
        GTEST_SKIP() << "this platform does not report simulated modifiers";
    }
    w().on_pick(pick);
    EXPECT_EQ(reads, 1);
    pick.mouse.button = Qt::RightButton;
    w().on_pick(pick);
    EXPECT_EQ(reads, 1) << "right button";
    pick.mouse.button = Qt::LeftButton;
    w().baseline_ydata = Array{1, 2};
    w().on_pick(pick);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(ui().textEdit_2->toPlainText(), QStringLiteral("Restore data before editing points"));
    // The baseline is taken away again so that only the added Shift key can stop the next pick.
    w().baseline_ydata.reset();
    QTest::keyPress(w().canvas1, Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
    w().on_pick(pick);
    EXPECT_EQ(reads, 1) << "Control+Shift";
    // The modifier state belongs to the application, so the keys are let go before another test
    // runs.
    QTest::keyRelease(w().canvas1, Qt::Key_Shift, Qt::ControlModifier);
    QTest::keyRelease(w().canvas1, Qt::Key_Control);
}

TEST_F(MouseTest, ControlClickOnTheCanvasExcludesOnlyTheNearestPointOfTheCurrentLine) {
    w().resize(1200, 900);
    w().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w()));
    // Both lines get the same six points, so without the change below a click at (2, 2) would hit
    // both.
    for (int n : {0, 1}) {
        w().dsets[static_cast<std::size_t>(n)].x = Array{0, 1, 2, 3, 4, 5};
        w().dsets[static_cast<std::size_t>(n)].y = Array{0, 1, 2, 3, 4, 5};
    }
    (*w().dsets[1].y)[2] = 4.0;  // away from Line 1's point at (2, 2)
    w().dataflag = true;
    QTest::keyPress(w().canvas1, Qt::Key_Control, Qt::ControlModifier);
    if (QApplication::keyboardModifiers() != Qt::ControlModifier) {
        GTEST_SKIP() << "this platform does not report simulated modifiers";
    }
    // The limits are set before each click because the replot in the loop may have changed the
    // view. The range from -1 to 6 keeps all points inside, and drawing makes the pixel conversion
    // current.
    const auto click = [this](double x, double y) {
        w().canvas1->set_xlim(-1, 6);
        w().canvas1->set_ylim(-1, 6);
        w().canvas1->draw();
        const QPoint p(static_cast<int>(std::lround(w().canvas1->axis_x()->coordToPixel(x))),
                       static_cast<int>(std::lround(w().canvas1->axis_y()->coordToPixel(y))));
        QTest::mouseClick(w().canvas1, Qt::LeftButton, Qt::ControlModifier, p);
    };
    struct Case {
        const char* what;
        std::string_view view;
        double x, y;
        std::optional<Array> excluded;
    };
    // The excluding case comes last because it changes the data; the first two must find all six
    // points.
    const Case cases[] = {
        {"Full Graph", VIEW_MODE_BOTH, 2.0, 2.0, std::nullopt},
        {"between points", VIEW_MODE_LINE1, 2.5, 0.5, std::nullopt},
        {"on a point of Line 1", VIEW_MODE_LINE1, 2.02, 2.02, Array{2}},
    };
    for (const Case& c : cases) {
        w().view_mode = std::string(c.view);
        w().replot(true);
        click(c.x, c.y);
        EXPECT_EQ(w().dsets[0].exx, c.excluded) << c.what;
        EXPECT_EQ(w().dsets[0].x->size(), c.excluded ? 5u : 6u) << c.what;
        EXPECT_FALSE(w().dsets[1].exx.has_value()) << c.what;
        EXPECT_EQ(w().dsets[1].x->size(), 6u) << c.what;
    }
    QTest::keyRelease(w().canvas1, Qt::Key_Control);
}

TEST_F(MouseTest, PickWithoutControlOrWithoutPointsIsIgnored) {
    int reads = 0;
    // Unlike a check on one origin, this counts a read for whatever reason it is asked.
    w().open_file_hook = [&reads](int, const QString&) { ++reads; };
    plot::PickEvent pick;
    pick.indices = {3};
    pick.mouse = at(1.0);
    // Without Control alone (the test presses no keys) the pick is ignored.
    w().on_pick(pick);
    EXPECT_EQ(reads, 0);
    pick.indices.clear();
    w().on_pick(pick);
    EXPECT_EQ(reads, 0);
}

}  // namespace
}  // namespace pravix
