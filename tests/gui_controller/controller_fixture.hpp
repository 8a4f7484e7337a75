#pragma once
// A real main window under the scripted prompter, with helpers to write
// files and to answer the column dialog.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "../forms/ui_mainwindow.h"
#include "../support/window_fixture.hpp"
#include "app/prompter.hpp"
#include "app/settings.hpp"
#include "controller/project_controller.hpp"
#include "dialogs/columns/columnwin.hpp"
#include "dialogs/dataeditor/data_window.hpp"
#include "dialogs/formula/formula_window.hpp"
#include "mainwindow/mainwindow.hpp"

namespace pravix::testing {

// What the column dialog is answered with: chooser items, the header box,
// or a cancel.
struct ColumnAnswer {
    int x = 0, y = 1, w = 0, xw = 0;
    bool header = false;
    bool cancel = false;
};

// Line 1 of an older project: the fit record, graph texts, two styles,
// three flags, then the rows.
inline QByteArray older_line1(const QByteArray& function, const QByteArray& letters, const QByteArray& params,
                              const QByteArray& rows) {
    return function + "\n" + letters + "\n" + params +
           "\n0\n6\n(1, 1)\nFalse\n0\n[-1e+300, -1e+300]\n[1e+300, 1e+300]\n"
           "Title\ntime\nheight\nData\n^[]^['Fit', 'L1', 'L2', 'L3', 'L4']\n"
           "blue\nNone\n1.5\no\n6\nblue\nblack\nred\n-\n2.0\nNone\n6\nred\nred\n"
           "False\nFalse\nFalse\n" +
           rows;
}

class ControllerTest : public WindowFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(install_prompter(
            [this](QMessageBox& box) -> QAbstractButton* { return answer_ ? answer_(box) : nullptr; },
            [this](QDialog& d) -> int { return run_dialog(d); }));
        window_ = std::make_unique<MainWindow>();
    }

    MainWindow& w() { return *window_; }
    ProjectController& c() { return *window_->project; }
    QString pane() const { return window_->ui->textEdit_2->toPlainText(); }

    // Every box is answered with the button of this text ("" dismisses it).
    void answer(const QString& text) {
        answer_ = [text](QMessageBox& box) { return ScriptedPrompter::button_by_text(box, text); };
    }
    // Boxes answered in turn from a list.
    void answers(QStringList texts) {
        answer_ = [texts](QMessageBox& box) mutable -> QAbstractButton* {
            if (texts.isEmpty()) {
                return nullptr;
            }
            return ScriptedPrompter::button_by_text(box, texts.takeFirst());
        };
    }

    QString file(const QString& name, const QByteArray& bytes) {
        const QString p = dir_.filePath(name);
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return p;
    }
    QByteArray bytes_of(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Load Data through the menu with the dialog answering `path`.
    void load_data(const QString& path) {
        prompts_->file_answers << path;
        w().ui->actionOpen->trigger();
    }

    int run_dialog(QDialog& d) {
        if (auto* editor = qobject_cast<dataeditor::DataWindow*>(&d); editor != nullptr && in_editor_) {
            in_editor_(*editor);
            return editor->result();
        }
        if (auto* form = qobject_cast<FormWindow*>(&d); form != nullptr && !formulas_.isEmpty()) {
            form->formBox->setPlainText(formulas_.takeFirst());
            form->acceptvalues();
            return form->result();
        }
        auto* cols = qobject_cast<ColumnWindow*>(&d);
        if (cols == nullptr || columns_.empty()) {
            return QDialog::Rejected;
        }
        ++column_dialogs_;
        const ColumnAnswer a = columns_.front();
        columns_.erase(columns_.begin());
        if (a.cancel) {
            return QDialog::Rejected;
        }
        cols->xcolumn->setCurrentIndex(a.x);
        cols->ycolumn->setCurrentIndex(a.y);
        cols->wcolumn->setCurrentIndex(a.w);
        cols->xwcolumn->setCurrentIndex(a.xw);
        cols->headchk->setChecked(a.header);
        cols->done->click();
        return cols->result();
    }

    std::function<QAbstractButton*(QMessageBox&)> answer_;
    std::vector<ColumnAnswer> columns_;
    int column_dialogs_ = 0;
    // What the formula form is answered with, in turn; none left cancels it.
    QStringList formulas_;
    // What the user does in the data editor; unset rejects it.
    std::function<void(dataeditor::DataWindow&)> in_editor_;
};

}  // namespace pravix::testing
