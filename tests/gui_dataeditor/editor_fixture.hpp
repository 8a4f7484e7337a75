/*
 * Gives each test a private folder, a scripted prompter in place of real dialogs, and at most one
 * editor window at a time. SetUp installs the prompter, and its box handler draws on the answers
 * list while a dialog call is running, so a test queues its answers first. make() has to come
 * before the cell helpers, because they work on the current window. Boxes and menus are then read
 * back through scripted.
 */
#pragma once
// A data editor over a private folder, with a scripted prompter.

#include <QApplication>
#include <QFile>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/prompter.hpp"
#include "dialogs/dataeditor/data_window.hpp"

namespace pravix::dataeditor::testing {

// Answers boxes by button text, taken front first; none dismisses.
class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        auto p = std::make_unique<ScriptedPrompter>([this](QMessageBox& box) -> QAbstractButton* {
            if (answers.isEmpty()) {
                return nullptr;
            }
            return ScriptedPrompter::button_by_text(box, answers.takeFirst());
        });
        // The scope takes ownership next, so this plain pointer is valid only as long as the scope
        // lives.
        scripted = p.get();
        scope = std::make_unique<ScopedPrompter>(std::move(p));
    }
    void TearDown() override {
        // The window goes first, so that the scripted prompter is still in place while it is being
        // destroyed.
        editor.reset();
        scope.reset();
    }

    DataWindow& make(const QString& file = {}, ColumnMapping mapping = ColumnMapping{.total_cols = 0},
                     bool proj = false, std::optional<QString> blocked = std::nullopt,
                     bool modified = false) {
        // Assigning destroys the earlier window, and references from earlier calls become invalid.
        editor = std::make_unique<DataWindow>(dir.path(), file, modified, mapping, proj, 9, blocked);
        editor->table->setRowCount(20);
        return *editor;
    }

    // A cell set as the caller or the user sets it: signals live.
    void set(int r, int c, const QString& text) { editor->table->setItem(r, c, new QTableWidgetItem(text)); }
    // A nullptr or a short row leaves the cell untouched, whereas "" would set an empty item.
    void set_rows(const std::vector<std::vector<const char*>>& rows) {
        for (std::size_t r = 0; r < rows.size(); ++r) {
            for (std::size_t c = 0; c < rows[r].size(); ++c) {
                if (rows[r][c] != nullptr) {
                    set(static_cast<int>(r), static_cast<int>(c), QString::fromUtf8(rows[r][c]));
                }
            }
        }
    }
    QString text(int r, int c) const { return editor->table->_text(r, c); }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    static std::string read(const QString& file) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) {
            return "<missing>";
        }
        return f.readAll().toStdString();
    }
    QStringList box_texts() const {
        QStringList out;
        for (const BoxRecord& b : scripted->boxes) {
            out << b.text;
        }
        return out;
    }

    // Declared first and therefore destroyed last, after everything that may still use the folder.
    QTemporaryDir dir;
    ScriptedPrompter* scripted = nullptr;
    std::unique_ptr<ScopedPrompter> scope;
    std::unique_ptr<DataWindow> editor;
    QStringList answers;
};

}  // namespace pravix::dataeditor::testing
