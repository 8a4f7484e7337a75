#pragma once
// A main window under a scripted prompter and a private settings file.

#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "../forms/ui_mainwindow.h"
#include "../gui_app/qt_printers.hpp"
#include "../support/window_fixture.hpp"
#include "app/prompter.hpp"
#include "app/settings.hpp"
#include "mainwindow/mainwindow.hpp"

namespace pravix {

class WindowTest : public WindowFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(install_prompter(
            [this](QMessageBox& box) -> QAbstractButton* { return answer_ ? answer_(box) : nullptr; }));
        window_ = std::make_unique<MainWindow>();
    }
    MainWindow& w() { return *window_; }
    Ui::MainWindow& ui() { return *window_->ui; }
    // Answers every box with the button of this text ("" dismisses it).
    void answer(const QString& text) {
        answer_ = [text](QMessageBox& box) { return ScriptedPrompter::button_by_text(box, text); };
    }
    // A pointer event inside the plot area at data coordinates.
    static plot::CanvasEvent at(double x, double y = 0.0, Qt::MouseButton b = Qt::LeftButton) {
        plot::CanvasEvent e;
        e.in_axes = true;
        e.x = x;
        e.y = y;
        e.y2 = y;
        e.button = b;
        return e;
    }

    std::function<QAbstractButton*(QMessageBox&)> answer_;
};

}  // namespace pravix
