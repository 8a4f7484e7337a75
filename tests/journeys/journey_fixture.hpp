#pragma once
// A user's session with the real main window: menus, buttons, boxes and
// the graph are driven through Qt input, every question is answered from a
// script, and the files live in a private folder.

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>

#include "../forms/ui_mainwindow.h"
#include "../gui_app/qt_printers.hpp"
#include "../support/canvas_mouse.hpp"
#include "app/prompter.hpp"
#include "app/settings.hpp"
#include "dialogs/columns/columnwin.hpp"
#include "mainwindow/mainwindow.hpp"

namespace pravix::journeys {

class JourneyTest : public ::testing::Test {
protected:
    using DialogStep = std::function<int(QDialog&)>;

    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        settings::set_settings_file(dir_.filePath(QStringLiteral("settings.ini")));
        auto p = std::make_unique<ScriptedPrompter>(
            [this](QMessageBox& box) -> QAbstractButton* {
                if (box_answers_.empty()) {
                    return nullptr;
                }
                const QString text = box_answers_.front();
                box_answers_.pop_front();
                return ScriptedPrompter::button_by_text(box, text);
            },
            [this](QDialog& d) -> int {
                ++dialogs_run_;
                if (dialog_steps_.empty()) {
                    return QDialog::Rejected;
                }
                DialogStep step = std::move(dialog_steps_.front());
                dialog_steps_.pop_front();
                return step(d);
            });
        prompts_ = p.get();
        scope_ = std::make_unique<ScopedPrompter>(std::move(p));
        open_window();
    }
    void TearDown() override {
        window_.reset();
        scope_.reset();
        settings::set_settings_file(QString());
    }

    // A new window, shown at a fixed size so that graph positions map to
    // pixels.
    void open_window() {
        window_ = std::make_unique<MainWindow>();
        window_->resize(1200, 900);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    // Closes the window as the user does (its close question answered by
    // the script) and forgets it.
    void close_window() {
        window_->close();
        window_.reset();
    }

    MainWindow& w() { return *window_; }
    Ui::MainWindow& ui() { return *window_->ui; }
    QString results() const { return window_->ui->textEdit->toPlainText(); }
    QString messages() const { return window_->ui->textEdit_2->toPlainText(); }

    // ---- files ----
    QString path(const QString& name) const { return dir_.filePath(name); }
    QString write_file(const QString& name, const QByteArray& bytes) const {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path(name);
    }
    static QByteArray bytes_of(const QString& p) {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Every file of the folder with its bytes (the settings file aside).
    std::map<QString, QByteArray> folder_contents() const {
        std::map<QString, QByteArray> out;
        for (const QFileInfo& fi : QDir(dir_.path()).entryInfoList(QDir::Files | QDir::Hidden)) {
            if (fi.fileName() != QStringLiteral("settings.ini")) {
                out[fi.fileName()] = bytes_of(fi.filePath());
            }
        }
        return out;
    }

    // ---- user input ----
    void click(QAbstractButton* button) {
        ASSERT_TRUE(button->isVisible() && button->isEnabled()) << button->objectName().toStdString();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
    // A menu entry as the user picks it (the menus are never opened).
    void pick(QAction* action) {
        ASSERT_TRUE(action->isEnabled()) << action->text().toStdString();
        action->trigger();
    }
    // Opens the box's list and clicks the item with this text (what the
    // program makes of the choice is for the caller to check).
    void choose(QComboBox* box, const QString& text) {
        const int i = box->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        ASSERT_TRUE(box->isEnabled()) << box->objectName().toStdString();
        box->showPopup();
        QAbstractItemView* view = box->view();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
        const QModelIndex index = box->model()->index(i, box->modelColumn());
        view->scrollTo(index);
        const QPoint at = view->visualRect(index).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTRY_VERIFY(!view->isVisible());
    }
    // Replaces a line edit's text by typing, then Return.
    void type_into(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // A left click on the main graph at data coordinates.
    void click_graph(double x, double y, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseClick(w().canvas1, Qt::LeftButton, mods, graph_pixel(x, y));
    }
    QPoint graph_pixel(double x, double y) { return canvas_pixel(w().canvas1, x, y); }

    // ---- answers ----
    // The next dialog is the column dialog, answered with these choices
    // (error items count from "None" = 0).
    void answer_columns(int x, int y, int w, int xw, bool header) {
        dialog_steps_.push_back([=](QDialog& d) -> int {
            auto* cols = qobject_cast<ColumnWindow*>(&d);
            EXPECT_NE(cols, nullptr) << d.windowTitle().toStdString();
            if (cols == nullptr) {
                return QDialog::Rejected;
            }
            cols->xcolumn->setCurrentIndex(x);
            cols->ycolumn->setCurrentIndex(y);
            cols->wcolumn->setCurrentIndex(w);
            cols->xwcolumn->setCurrentIndex(xw);
            cols->headchk->setChecked(header);
            QTest::mouseClick(cols->done, Qt::LeftButton);
            return cols->result();
        });
    }
    // The next dialog is an input dialog, accepted with this value.
    void answer_input(int value) {
        dialog_steps_.push_back([value](QDialog& d) -> int {
            auto* input = qobject_cast<QInputDialog*>(&d);
            EXPECT_NE(input, nullptr) << d.windowTitle().toStdString();
            if (input == nullptr) {
                return QDialog::Rejected;
            }
            input->setIntValue(value);
            return QDialog::Accepted;
        });
    }
    void answer_dialog(DialogStep step) { dialog_steps_.push_back(std::move(step)); }
    void answer_box(const QString& button) { box_answers_.push_back(button); }
    void answer_file(const QString& p) { prompts_->file_answers << p; }

    // Texts of the boxes shown since the last call.
    QStringList take_boxes() {
        QStringList out;
        for (const BoxRecord& b : prompts_->boxes) {
            out << b.text;
        }
        prompts_->boxes.clear();
        return out;
    }

    QTemporaryDir dir_;
    ScriptedPrompter* prompts_ = nullptr;
    std::deque<QString> box_answers_;
    std::deque<DialogStep> dialog_steps_;
    int dialogs_run_ = 0;
    std::unique_ptr<ScopedPrompter> scope_;
    std::unique_ptr<MainWindow> window_;
};

}  // namespace pravix::journeys
