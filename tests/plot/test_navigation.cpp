/*
 * Drives a graph's navigation tool and its canvas as a user would, by actions, mouse drags and
 * keys, and checks the axis ranges, the signals and the history of views. The canvas holds the
 * ranges, the mode and the axis lock, and turns drags into new ranges. The tool switches the mode
 * and keeps the views that Home, back and forward return to. Tests of the drags alone set the mode
 * on the canvas without a tool. The canvas is drawn before data positions are turned into pixels
 * for a drag, since those depend on its layout.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <QSignalSpy>
#include <QTest>
#include <QWidgetAction>

#include "plot/navigation_tool.hpp"

namespace pravix::plot {
namespace {

TEST(NavigationTool, ExactlyFiveToolsWithTheirTips) {
    GraphCanvas canvas;
    NavigationTool tool(&canvas);
    QStringList texts;
    // Widget actions are actions too, but they only embed a widget and are not among the five
    // tools.
    for (QAction* a : tool.actions())
        if (!qobject_cast<QWidgetAction*>(a))
            texts << a->text();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Home"), QStringLiteral("Pan"), QStringLiteral("Zoom"),
                                  QStringLiteral("Customize"), QStringLiteral("Save")}));
    // Tool tip and status tip are checked separately, because Qt does not fill one from the other.
    EXPECT_EQ(tool.action_named(QStringLiteral("Home"))->toolTip(),
              QStringLiteral("Reset to automatic view and clear saved custom axis limits."));
    EXPECT_EQ(tool.action_named(QStringLiteral("Home"))->statusTip(),
              QStringLiteral("Reset to automatic view and clear saved custom axis limits."));
    EXPECT_EQ(tool.action_named(QStringLiteral("Save"))->toolTip(),
              QStringLiteral("Open the print/export dialog to save, export, or print the graph."));
    EXPECT_EQ(tool.action_named(QStringLiteral("Save"))->statusTip(),
              QStringLiteral("Open the print/export dialog to save, export, or print the graph."));
    for (QAction* a : tool.actions())
        if (!qobject_cast<QWidgetAction*>(a)) {
            EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
        }
}

// Each trigger or call reports once, also when one mode replaces another: Pan to Zoom adds a
// single "zoom rect" and no empty entry in between. Calling the active mode again switches it off,
// which gives the empty texts.
TEST(NavigationTool, PanAndZoomAreExclusiveAndReportAfterTheChange) {
    GraphCanvas canvas;
    NavigationTool tool(&canvas);
    std::vector<QString> seen;
    // zoomClicked is sent for Pan as well. The mode is read inside the handler, so the recorded
    // text shows that it had already changed when the signal came.
    QObject::connect(&tool, &NavigationTool::zoomClicked, [&] { seen.push_back(tool.mode_text()); });
    tool.action_named(QStringLiteral("Pan"))->trigger();
    tool.action_named(QStringLiteral("Zoom"))->trigger();
    EXPECT_FALSE(tool.action_named(QStringLiteral("Pan"))->isChecked());
    EXPECT_TRUE(tool.action_named(QStringLiteral("Zoom"))->isChecked());
    tool.zoom();  // Escape switches the active mode off the same way
    tool.pan();
    tool.pan();
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("pan/zoom"), QStringLiteral("zoom rect"), QString(),
                                          QStringLiteral("pan/zoom"), QString()}));
    EXPECT_EQ(tool.mode(), NavMode::none);
}

TEST(NavigationTool, HomeRestoresTheFirstViewBeforeItsSignal) {
    GraphCanvas canvas;
    canvas.resize(300, 200);
    NavigationTool tool(&canvas);
    canvas.set_xlim(0, 10);
    canvas.set_ylim(0, 5);
    // The first stored view, 0 to 10, is the one Home returns to. The second, 2 to 3, becomes the
    // current entry.
    tool.push_current();
    canvas.set_xlim(2, 3);
    tool.push_current();
    EXPECT_EQ(tool.history_size(), 2u);
    std::pair<double, double> at_signal;
    // The range is copied while the signal is handled, which proves that the view was restored
    // before it was sent.
    QObject::connect(&tool, &NavigationTool::homeClicked, [&] { at_signal = canvas.xlim(); });
    tool.action_named(QStringLiteral("Home"))->trigger();
    EXPECT_EQ(at_signal, std::make_pair(0.0, 10.0));
    // Home moves to the first view but keeps the later ones, so forward still finds 2 to 3.
    tool.forward();
    EXPECT_EQ(canvas.xlim(), std::make_pair(2.0, 3.0));
    tool.back();
    EXPECT_EQ(canvas.xlim(), std::make_pair(0.0, 10.0));
    // After update() there is no view to go back to: Home keeps the view.
    canvas.set_xlim(4, 5);
    tool.update();
    QSignalSpy home(&tool, &NavigationTool::homeClicked);
    tool.home();
    // The signal is sent even when there was no view to restore.
    EXPECT_EQ(home.count(), 1);
    EXPECT_EQ(canvas.xlim(), std::make_pair(4.0, 5.0));
}

TEST(NavigationTool, SaveAndCustomizeOnlySignal) {
    GraphCanvas canvas;
    NavigationTool tool(&canvas);
    QSignalSpy save(&tool, &NavigationTool::saveClicked);
    QSignalSpy custom(&tool, &NavigationTool::customizeClicked);
    tool.action_named(QStringLiteral("Save"))->trigger();
    tool.action_named(QStringLiteral("Customize"))->trigger();
    EXPECT_EQ(save.count(), 1);
    EXPECT_EQ(custom.count(), 1);
    EXPECT_EQ(tool.mode(), NavMode::none);
}

TEST(NavigationTool, AZoomDragEntersTheHistory) {
    GraphCanvas canvas(72.0);
    canvas.resize(400, 300);
    canvas.set_xlim(0, 10);
    canvas.set_ylim(0, 10);
    NavigationTool tool(&canvas);
    canvas.show();
    canvas.draw();
    tool.zoom();
    // The casts cut off the fraction of a pixel, which the tolerance of 0.1 below allows for.
    auto at = [&](double x, double y) {
        return QPoint(static_cast<int>(canvas.axis_x()->coordToPixel(x)),
                      static_cast<int>(canvas.axis_y()->coordToPixel(y)));
    };
    QTest::mousePress(&canvas, Qt::LeftButton, {}, at(2, 2));
    QTest::mouseMove(&canvas, at(4, 6));
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, at(4, 6));
    // The test stores no view itself. The two entries are the view before the drag, which Home
    // needs, and the zoomed one.
    EXPECT_EQ(tool.history_size(), 2u);
    EXPECT_NEAR(canvas.xlim().first, 2, 0.1);
    tool.home();
    EXPECT_EQ(canvas.xlim(), std::make_pair(0.0, 10.0));
}

// A shown 400x300 canvas at 72 dpi over 0..10 on every axis.
struct NavFixture {
    GraphCanvas canvas{72.0};
    NavFixture() {
        canvas.resize(400, 300);
        canvas.set_xlim(0, 10);
        canvas.set_ylim(0, 10);
        // The twin axis covers ten times the range of the left one over the same pixels, so a
        // height of 2.5 on the left is 25 on the twin.
        canvas.set_ylim(0, 100, AxesId::twin);
        canvas.show();
        canvas.draw();
    }
    QPoint at(double x, double y) const {
        return QPoint(static_cast<int>(std::lround(canvas.axis_x()->coordToPixel(x))),
                      static_cast<int>(std::lround(canvas.axis_y()->coordToPixel(y))));
    }
    // Button and both points are the caller's choice. The release comes at the same place as the
    // last move, so the drag ends exactly at b.
    void drag(QPoint a, QPoint b, Qt::MouseButton button) {
        QTest::mousePress(&canvas, button, {}, a);
        QTest::mouseMove(&canvas, b);
        QTest::mouseRelease(&canvas, button, {}, b);
    }
};

TEST(NavigationTool, RightButtonRectangleZoomsOut) {
    NavFixture f;
    NavigationTool tool(&f.canvas);
    tool.zoom();
    // The middle half of the view: what was shown shrinks into it.
    f.drag(f.at(2.5, 2.5), f.at(7.5, 7.5), Qt::RightButton);
    // The band covers 5 of 10 units, so the range grows by 10 / 5 = 2 to a width of 20. The old 0
    // must land at 2.5, a quarter of the way in, which gives -5 to 15. The twin axis follows with
    // ten times these values.
    EXPECT_NEAR(f.canvas.xlim().first, -5, 0.15);
    EXPECT_NEAR(f.canvas.xlim().second, 15, 0.15);
    EXPECT_NEAR(f.canvas.ylim().first, -5, 0.15);
    EXPECT_NEAR(f.canvas.ylim().second, 15, 0.15);
    EXPECT_NEAR(f.canvas.ylim(AxesId::twin).first, -50, 1.5);
    EXPECT_NEAR(f.canvas.ylim(AxesId::twin).second, 150, 1.5);
    EXPECT_EQ(tool.history_size(), 2u);
    tool.home();
    EXPECT_EQ(f.canvas.xlim(), std::make_pair(0.0, 10.0));
    EXPECT_EQ(f.canvas.ylim(AxesId::twin), std::make_pair(0.0, 100.0));
}

TEST(NavigationTool, RightDragInPanModeZoomsAboutThePress) {
    NavFixture f;
    f.canvas.set_nav_mode(NavMode::pan);
    const QRect ax = f.canvas.axisRect()->rect();
    const QPoint start = f.at(5, 5);
    // The press falls on a whole pixel, so the value under it is only near 5. Reading it back
    // allows the tight tolerance of 1e-9 below.
    const double anchor = f.canvas.axis_x()->pixelToCoord(start.x());
    // Right by half the axes' width: x zooms in by 10^0.5, y stays.
    const QPoint end = start + QPoint(ax.width() / 2, 0);
    f.drag(start, end, Qt::RightButton);
    // The exponent uses the pixels really moved, since the integer division may drop half a pixel.
    // For exactly half the width and an anchor of 5, k is about 3.162 and the range becomes about
    // 3.42 to 6.58.
    const double k = std::pow(10.0, double(end.x() - start.x()) / ax.width());
    EXPECT_NEAR(f.canvas.xlim().first, anchor - anchor / k, 1e-9);
    EXPECT_NEAR(f.canvas.xlim().second, anchor + (10 - anchor) / k, 1e-9);
    EXPECT_EQ(f.canvas.ylim(), std::make_pair(0.0, 10.0));
    // Down zooms out in y.
    f.drag(start, start + QPoint(0, 40), Qt::RightButton);
    EXPECT_LT(f.canvas.ylim().first, 0.0);
    EXPECT_GT(f.canvas.ylim().second, 10.0);
    // The left button still pans.
    f.canvas.set_xlim(0, 10);
    // The earlier drags changed both ranges, so they are reset before at() is asked for new
    // positions. Dragging the point at 5 to where 6 was moves the range down by 1, to -1 to 9.
    f.canvas.set_ylim(0, 10);
    f.drag(f.at(5, 5), f.at(6, 5), Qt::LeftButton);
    EXPECT_NEAR(f.canvas.xlim().first, -1, 0.1);
    EXPECT_NEAR(f.canvas.xlim().second, 9, 0.1);
}

TEST(NavigationTool, HeldXOrYKeyLocksTheOtherAxis) {
    struct Case {
        const char* name;
        NavMode mode;
        Qt::Key key;
        // Whether the drag may change the x range, and both y ranges.
        bool x_moves, y_moves;
    };
    const Case cases[] = {
        {"zoom, x held", NavMode::zoom, Qt::Key_X, true, false},
        {"zoom, y held", NavMode::zoom, Qt::Key_Y, false, true},
        {"zoom, no key", NavMode::zoom, Qt::Key_unknown, true, true},
        {"pan, x held", NavMode::pan, Qt::Key_X, true, false},
        {"pan, y held", NavMode::pan, Qt::Key_Y, false, true},
        {"pan, other key", NavMode::pan, Qt::Key_A, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case starts from the full ranges with no lock and no key held.
        NavFixture f;
        f.canvas.set_nav_mode(c.mode);
        // Key_unknown stands for no key in the table and is never sent.
        if (c.key != Qt::Key_unknown)
            QTest::keyPress(&f.canvas, c.key);
        f.drag(f.at(2, 2), f.at(4, 6), Qt::LeftButton);
        // The comparison is exact: a locked axis must keep its limits unchanged, not merely close.
        EXPECT_EQ(f.canvas.xlim() != std::make_pair(0.0, 10.0), c.x_moves);
        EXPECT_EQ(f.canvas.ylim() != std::make_pair(0.0, 10.0), c.y_moves);
        // The twin axis has to follow the left one, both when y moves and when it is locked.
        EXPECT_EQ(f.canvas.ylim(AxesId::twin) != std::make_pair(0.0, 100.0), c.y_moves);
        // Only a zoom takes its limits from the two ends of the drag. A pan shifts the range
        // instead, so it has no such values to check.
        if (c.mode == NavMode::zoom && c.x_moves) {
            EXPECT_NEAR(f.canvas.xlim().first, 2, 0.1);
            EXPECT_NEAR(f.canvas.xlim().second, 4, 0.1);
        }
        if (c.key != Qt::Key_unknown)
            QTest::keyRelease(&f.canvas, c.key);
        // The release must clear the lock after the drag. In the cases without a lock it must not
        // have appeared at all.
        EXPECT_EQ(f.canvas.axis_lock(), AxisLock::none);
    }
}

TEST(NavigationTool, AxisLockLastsOnlyWhileTheKeyIsHeldInAMode) {
    NavFixture f;
    QTest::keyPress(&f.canvas, Qt::Key_X);  // no mode: keys are not watched
    EXPECT_EQ(f.canvas.axis_lock(), AxisLock::none);
    QTest::keyRelease(&f.canvas, Qt::Key_X);
    f.canvas.set_nav_mode(NavMode::zoom);
    QTest::keyPress(&f.canvas, Qt::Key_Y);
    EXPECT_EQ(f.canvas.axis_lock(), AxisLock::y);
    QTest::keyRelease(&f.canvas, Qt::Key_X);  // another key's release keeps it
    EXPECT_EQ(f.canvas.axis_lock(), AxisLock::y);
    // Leaving the mode clears the lock although Y is still held down.
    f.canvas.set_nav_mode(NavMode::none);
    EXPECT_EQ(f.canvas.axis_lock(), AxisLock::none);
    // Y is released here so that the next press starts from a key that is up.
    QTest::keyRelease(&f.canvas, Qt::Key_Y);
    // A y-locked zoom band spans the full width.
    f.canvas.set_nav_mode(NavMode::zoom);
    QTest::keyPress(&f.canvas, Qt::Key_Y);
    // The drag goes from 4 to 6 in x, but the lock ignores that and takes only 3 to 5 in y.
    f.drag(f.at(4, 3), f.at(6, 5), Qt::LeftButton);
    EXPECT_EQ(f.canvas.xlim(), std::make_pair(0.0, 10.0));
    EXPECT_NEAR(f.canvas.ylim().first, 3, 0.1);
    EXPECT_NEAR(f.canvas.ylim().second, 5, 0.1);
    QTest::keyRelease(&f.canvas, Qt::Key_Y);
}

}  // namespace
}  // namespace pravix::plot
