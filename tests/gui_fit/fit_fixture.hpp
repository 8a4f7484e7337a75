#pragma once
// A main window with a scripted prompter and data put straight into a line.

#include <QDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <variant>

#include "../forms/ui_mainwindow.h"
#include "../support/window_fixture.hpp"
#include "app/prompter.hpp"
#include "app/settings.hpp"
#include "mainwindow/mainwindow.hpp"

namespace pravix {

class FitWindowTest : public WindowFixture {
protected:
    // An answer for the next input dialog: a value to accept, or none to
    // cancel it.
    using DialogValue = std::optional<std::variant<int, double>>;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(install_prompter(
            [this](QMessageBox& box) -> QAbstractButton* {
                return box_answer_.isEmpty() ? nullptr : ScriptedPrompter::button_by_text(box, box_answer_);
            },
            [this](QDialog& d) -> int {
                if (dialog_answers_.empty()) {
                    return QDialog::Rejected;
                }
                const DialogValue v = dialog_answers_.front();
                dialog_answers_.pop_front();
                auto* input = qobject_cast<QInputDialog*>(&d);
                if (!v || input == nullptr) {
                    return QDialog::Rejected;
                }
                if (const int* i = std::get_if<int>(&*v)) {
                    input->setIntValue(*i);
                } else {
                    input->setDoubleValue(std::get<double>(*v));
                }
                return QDialog::Accepted;
            }));
        window_ = std::make_unique<MainWindow>();
    }

    MainWindow& w() { return *window_; }
    Ui::MainWindow& ui() { return *window_->ui; }

    // Points into Line 1 as a data load leaves them: drawn, fittable, the
    // range over all points.
    void load(const Array& x, const Array& y, const OptArray& sigma_y = std::nullopt) {
        MainWindow& m = w();
        m.dsets[0].x = x;
        m.dsets[0].y = y;
        m.dsets[0].yweights = sigma_y;
        m.dsets[0].is_ywted = sigma_y.has_value();
        m.line1.set_data(x, y);
        m.line1.set_marker(std::string("."));
        m.residline.set_marker(std::string("."));
        // As a load does: the styles go into the record the redraws apply.
        m.sync_plot_state_from_artists();
        m.dataflag = true;
        m.nofit = false;
        m.set_lims(true, false);
        m.weight_checked();
    }

    QString messages() { return ui().textEdit_2->toPlainText(); }

    QString box_answer_;  // button text; empty dismisses the box
    std::deque<DialogValue> dialog_answers_;
};

}  // namespace pravix
