/*
 * Runs a real MainWindow whose message boxes are answered by their OK button, with helpers to plot
 * straight-line points and read back what the window said. The prompter is installed before the
 * window is built, so a box raised during construction is answered too. Messages are read from the
 * window's text pane, box texts from the prompter's records.
 */
#pragma once
// A real main window offscreen, with every box answered and recorded.

#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <memory>

#include "../forms/ui_mainwindow.h"
#include "../support/window_fixture.hpp"
#include "app/prompter.hpp"
#include "app/settings.hpp"
#include "mainwindow/mainwindow.hpp"

namespace pravix {

class LinesWindowTest : public WindowFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(install_prompter(
            [](QMessageBox& box) -> QAbstractButton* { return box.button(QMessageBox::Ok); }));
        window_ = std::make_unique<MainWindow>();
    }
    MainWindow& w() { return *window_; }

    // Gives a line points 0..n-1 with y = x * slope and shows them.
    void give_points(int line, int n, double slope = 1.0) {
        // With n = 3 and slope 2 the points are (0,0), (1,2) and (2,4).
        Array x, y;
        for (int i = 0; i < n; ++i) {
            x.push_back(i);
            y.push_back(i * slope);
        }
        w().dsets[static_cast<std::size_t>(line)].x = x;
        w().dsets[static_cast<std::size_t>(line)].y = y;
        (line == 0 ? w().line1 : w().line2).set_data(x, y);
        w().dataflag = true;
    }
    QString messages() const { return window_->ui->textEdit_2->toPlainText(); }
    QStringList box_texts() const {
        QStringList out;
        for (const BoxRecord& b : prompts_->boxes) {
            out << b.text;
        }
        return out;
    }
};

}  // namespace pravix
