#include <gtest/gtest.h>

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
    for (QAction* a : tool.actions())
        if (!qobject_cast<QWidgetAction*>(a))
            texts << a->text();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Home"), QStringLiteral("Pan"), QStringLiteral("Zoom"),
                                  QStringLiteral("Customize"), QStringLiteral("Save")}));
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

TEST(NavigationTool, PanAndZoomAreExclusiveAndReportAfterTheChange) {
    GraphCanvas canvas;
    NavigationTool tool(&canvas);
    std::vector<QString> seen;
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
    tool.push_current();
    canvas.set_xlim(2, 3);
    tool.push_current();
    EXPECT_EQ(tool.history_size(), 2u);
    std::pair<double, double> at_signal;
    QObject::connect(&tool, &NavigationTool::homeClicked, [&] { at_signal = canvas.xlim(); });
    tool.action_named(QStringLiteral("Home"))->trigger();
    EXPECT_EQ(at_signal, std::make_pair(0.0, 10.0));
    tool.forward();
    EXPECT_EQ(canvas.xlim(), std::make_pair(2.0, 3.0));
    tool.back();
    EXPECT_EQ(canvas.xlim(), std::make_pair(0.0, 10.0));
    // After update() there is no view to go back to: Home keeps the view.
    canvas.set_xlim(4, 5);
    tool.update();
    QSignalSpy home(&tool, &NavigationTool::homeClicked);
    tool.home();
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
    auto at = [&](double x, double y) {
        return QPoint(static_cast<int>(canvas.axis_x()->coordToPixel(x)),
                      static_cast<int>(canvas.axis_y()->coordToPixel(y)));
    };
    QTest::mousePress(&canvas, Qt::LeftButton, {}, at(2, 2));
    QTest::mouseMove(&canvas, at(4, 6));
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, at(4, 6));
    EXPECT_EQ(tool.history_size(), 2u);
    EXPECT_NEAR(canvas.xlim().first, 2, 0.1);
    tool.home();
    EXPECT_EQ(canvas.xlim(), std::make_pair(0.0, 10.0));
}

}  // namespace
}  // namespace pravix::plot
