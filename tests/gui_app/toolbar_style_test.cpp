/*
 * Compares grabbed pictures of two tool bars that get the same changes side by side, so no stored
 * reference image is needed. The fixture builds and shows both windows, then the test alters
 * width, palette and dock area in turn and calls expect_same() after each step. Layout changes
 * need processEvents() before the grab, or the bars may still have their old geometry.
 */
#include "app/toolbar_style.hpp"

#include <QApplication>
#include <QMainWindow>
#include <QStyleFactory>
#include <QToolBar>

#include <gtest/gtest.h>

#include <memory>

namespace pravix {
namespace {

// Two main windows with an empty tool bar each, one drawn by Fusion itself
// and one through the panel style: both pictures must be the same pixels.
class ToolBarPanel : public ::testing::Test {
protected:
    ToolBarPanel()
        : fusion_(QStyleFactory::create(QStringLiteral("Fusion"))),
          cached_(new ToolBarPanelStyle(QStyleFactory::create(QStringLiteral("Fusion")))) {
        for (auto [window, bar] : {std::pair{&plain_, &plain_bar_}, std::pair{&panel_, &panel_bar_}}) {
            *window = std::make_unique<QMainWindow>();
            (*window)->setStyle(fusion_.get());
            *bar = new QToolBar(window->get());
            (*window)->addToolBar(Qt::TopToolBarArea, *bar);
            (*window)->resize(900, 300);
            (*window)->show();
        }
        panel_bar_->setStyle(cached_.get());
        QApplication::processEvents();
    }
    // setStyle() takes no ownership, so the windows, and the bars they own, go before the styles
    // they point to.
    ~ToolBarPanel() override {
        panel_.reset();
        plain_.reset();
    }
    void expect_same(const char* step) {
        // Sizes are compared first, so a layout difference is reported as such and not as
        // differing pixels.
        ASSERT_EQ(plain_bar_->size(), panel_bar_->size()) << step;
        const QImage a = plain_bar_->grab().toImage();
        const QImage b = panel_bar_->grab().toImage();
        ASSERT_FALSE(a.isNull()) << step;
        EXPECT_EQ(a, b) << step;
    }

    std::unique_ptr<QStyle> fusion_;
    std::unique_ptr<ToolBarPanelStyle> cached_;
    std::unique_ptr<QMainWindow> plain_, panel_;
    QToolBar* plain_bar_ = nullptr;
    QToolBar* panel_bar_ = nullptr;
};

TEST_F(ToolBarPanel, LooksAsFusionDrawsItAcrossSizesPalettesAndPlaces) {
    expect_same("first paint");
    // Nothing has changed since the previous grab, so this compares a repeated paint.
    expect_same("from the kept picture");

    for (auto* w : {plain_.get(), panel_.get()}) {
        w->resize(1300, 300);
    }
    QApplication::processEvents();
    expect_same("wider window");

    QPalette dark;
    dark.setColor(QPalette::Window, QColor(40, 60, 90));
    for (QToolBar* bar : {plain_bar_, panel_bar_}) {
        bar->setPalette(dark);
    }
    expect_same("another palette");

    for (auto [w, bar] : {std::pair{plain_.get(), plain_bar_}, std::pair{panel_.get(), panel_bar_}}) {
        w->addToolBar(Qt::LeftToolBarArea, bar);
    }
    QApplication::processEvents();
    expect_same("upright on the left");
}

}  // namespace
}  // namespace pravix
