#pragma once
// A test with the scripted prompter installed, a private settings file and,
// on demand, the real main window.

#include <QAbstractButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

#include "../support/window_fixture.hpp"
#include "app/prompter.hpp"
#include "app/settings.hpp"
#include "mainwindow/mainwindow.hpp"

// Readable Qt values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '{';
    for (qsizetype i = 0; i < list.size(); ++i) {
        *os << (i ? ", " : "") << '"' << list[i].toStdString() << '"';
    }
    *os << '}';
}

namespace pravix::testing {

class AuxTest : public WindowFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(install_prompter(
            [this](QMessageBox& box) -> QAbstractButton* { return box_answer ? box_answer(box) : nullptr; },
            [this](QDialog& dialog) -> int {
                return dialog_answer ? dialog_answer(dialog) : QDialog::Rejected;
            }));
        prompts = prompts_;
    }
    MainWindow& window() {
        if (!window_) {
            window_ = std::make_unique<MainWindow>();
        }
        return *window_;
    }
    // Answers every box with the button of this text.
    void answer_boxes(const QString& text) {
        box_answer = [text](QMessageBox& box) { return ScriptedPrompter::button_by_text(box, text); };
    }

public:
    // Shows the widget's window and clicks the widget.
    static void click(QWidget* w) {
        ASSERT_NE(w, nullptr);
        w->window()->show();
        QTest::mouseClick(w, Qt::LeftButton);
    }
    static QAbstractButton* standard(QDialog& d, QDialogButtonBox::StandardButton which) {
        auto* box = d.findChild<QDialogButtonBox*>();
        return box != nullptr ? box->button(which) : nullptr;
    }

protected:
    ScriptedPrompter* prompts = nullptr;
    std::function<QAbstractButton*(QMessageBox&)> box_answer;
    std::function<int(QDialog&)> dialog_answer;
};

}  // namespace pravix::testing
