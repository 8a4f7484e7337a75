// Edit Data from the main window: refusals, how the editor is filled from
// the current line, and the hand-back of the file it wrote.

#include <QAction>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>

#include <gtest/gtest.h>

#include "../forms/ui_mainwindow.h"
#include "app/prompter.hpp"
#include "dialogs/dataeditor/data_window.hpp"
#include "mainwindow/mainwindow.hpp"

namespace pravix {
namespace {

using dataeditor::DataWindow;

// Runs the main window's data-editing actions with scripted answers in place of a user, then
// checks the window, the line and the file written. ScriptedPrompter receives the boxes and
// dialogs: a box takes the next entry of answers, and a DataWindow is handed to in_editor, which
// plays the user. Calls of the window's open_file_hook are collected in opened. A test has to set
// up answers and in_editor before they are needed, as both are used while trigger() runs.
class Launch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        auto p = std::make_unique<ScriptedPrompter>(
            [this](QMessageBox& box) -> QAbstractButton* {
                // Entries are used up in the order in which boxes appear; with none left the box
                // gets no button.
                return answers.isEmpty() ? nullptr
                                         : ScriptedPrompter::button_by_text(box, answers.takeFirst());
            },
            [this](QDialog& dialog) -> int {
                // A dialog of another type casts to null, which fails the test and rejects the
                // dialog.
                auto* editor = qobject_cast<DataWindow*>(&dialog);
                EXPECT_NE(editor, nullptr);
                if (editor == nullptr || !in_editor) {
                    return QDialog::Rejected;
                }
                in_editor(*editor);
                // Read after the script has run, so a save made inside it reaches the caller as
                // Accepted, while a script that only looks leaves Rejected.
                return editor->result();
            });
        // The raw pointer is taken before the move, since scope owns the prompter afterwards; it
        // is valid until TearDown resets scope.
        scripted = p.get();
        scope = std::make_unique<ScopedPrompter>(std::move(p));
        mw = std::make_unique<MainWindow>();
        mw->path = dir.path();
        mw->open_file_hook = [this](int reopen, const QString& file) { opened.emplace_back(reopen, file); };
    }
    void TearDown() override {
        // The window goes first, in reverse of SetUp, so that the prompter outlives it.
        mw.reset();
        scope.reset();
    }

    void load_points(std::size_t n, bool with_sy = false) {
        FitData& line = mw->dsets[0];
        line.x = Array();
        line.y = Array();
        for (std::size_t i = 0; i < n; ++i) {
            line.x->push_back(static_cast<double>(i + 1));
            line.y->push_back(2.0 * static_cast<double>(i + 1));
        }
        if (with_sy) {
            line.yweights = Array(n, 0.125);
        }
        mw->dataflag = true;
    }

    QTemporaryDir dir;
    ScriptedPrompter* scripted = nullptr;
    std::unique_ptr<ScopedPrompter> scope;
    std::unique_ptr<MainWindow> mw;
    std::function<void(DataWindow&)> in_editor;
    std::vector<std::pair<int, QString>> opened;
    QStringList answers;
};

// Five points are loaded so that the view mode, not a lack of data, is the reason for the refusal,
// which goes to the text pane.
TEST_F(Launch, FullGraphIsRefusedBeforeTheEditorOpens) {
    load_points(5);
    mw->view_mode = std::string(VIEW_MODE_BOTH);
    mw->ui->actionEdit_Data->trigger();
    EXPECT_TRUE(scripted->dialogs.isEmpty());
    EXPECT_TRUE(mw->ui->textEdit_2->toPlainText().contains(
        QStringLiteral("Switch to Primary or Secondary Line mode before opening data")));
}

TEST_F(Launch, BlankFormNeedsASavedProject) {
    mw->ui->actionBlank_Data_Form->trigger();
    EXPECT_TRUE(scripted->dialogs.isEmpty());
    ASSERT_EQ(scripted->boxes.size(), 1u);
    EXPECT_EQ(scripted->boxes[0].text, QStringLiteral("This tool creates new data\nin a saved project"));
    EXPECT_EQ(scripted->boxes[0].icon, static_cast<int>(QMessageBox::Critical));
    EXPECT_EQ(scripted->boxes[0].font_pixel_size, mw->px);
}

TEST_F(Launch, TheEditorShowsTheLinesPoints) {
    struct Case {
        std::size_t points;
        int rows;
    };
    // The table gets 20 rows or one more than the points, whichever is larger: 19 points fit in 20
    // rows, 20 points need 21.
    for (const Case& c : std::vector<Case>{{0, 20}, {19, 20}, {20, 21}, {150, 151}}) {
        load_points(c.points, /*with_sy=*/true);
        mw->dsets[0].is_ywted = false;  // present, not in use: still handed over
        int rows = -1;
        QString sy, sx, x_last;
        bool sx_hidden = false;
        in_editor = [&](DataWindow& w) {
            rows = w.table->rowCount();
            sy = w.table->_text(0, 2);
            sx = w.table->_text(0, 3);
            sx_hidden = w.table->isColumnHidden(3);
            x_last = c.points > 0 ? w.table->_text(static_cast<int>(c.points) - 1, 0) : QString();
            EXPECT_FALSE(w.data_change);
            EXPECT_EQ(w.windowTitle(), QStringLiteral(" Pravix - Data Input Form"));
        };
        mw->ui->actionEdit_Data->trigger();
        EXPECT_EQ(rows, c.rows) << c.points;
        EXPECT_TRUE(sx_hidden);
        if (c.points > 0) {
            EXPECT_EQ(sy, QStringLiteral("0.125")) << c.points;
            // load_points() sets no sigma-x, so the hidden column holds the placeholder.
            EXPECT_EQ(sx, QStringLiteral("-")) << c.points;
            EXPECT_EQ(x_last, QString::number(c.points) + QStringLiteral(".0")) << c.points;
        }
    }
    EXPECT_TRUE(opened.empty());
}

TEST_F(Launch, LargeLineAsksAndCancelShowsNoEditor) {
    load_points(100000);
    answers << QStringLiteral("Cancel");
    mw->ui->actionEdit_Data->trigger();
    ASSERT_EQ(scripted->boxes.size(), 1u);
    EXPECT_EQ(
        scripted->boxes[0].text,
        QStringLiteral(
            "<center>This data set contains 100,000 rows.<br>Opening it in the data editor may be slow."));
    EXPECT_TRUE(scripted->dialogs.isEmpty());
}

TEST_F(Launch, SavedFileIsHandedBackToTheLine) {
    load_points(3);
    mw->gauss = 2;
    mw->last_data_formula = "x+1";
    const QString file = dir.filePath(QStringLiteral("typed"));
    scripted->file_answers << file;
    in_editor = [&](DataWindow& w) {
        EXPECT_EQ(w.table->last_formula_body, QStringLiteral("x+1"));
        // Typed over the y cells.
        for (int r = 0; r < 3; ++r) {
            // The table takes ownership of the item. With x = 1, 2, 3 the formula yields y = 3, 5,
            // 7.
            w.table->setItem(r, 1, new QTableWidgetItem(QStringLiteral("=2*x+1")));
        }
        w.saveButton->click();
    };
    mw->ui->actionEdit_Data->trigger();
    QFile f(file + QStringLiteral(".txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(),
              "1.00000000000e+00\t3.00000000000e+00\n2.00000000000e+00\t5.00000000000e+00\n"
              "3.00000000000e+00\t7.00000000000e+00\n");
    const FitData& line = mw->dsets[0];
    EXPECT_EQ(line.filename, (file + QStringLiteral(".txt")).toStdString());
    EXPECT_EQ(line.colorder.total_cols, 2);
    EXPECT_FALSE(line.colorder.yerr_col.has_value());
    EXPECT_TRUE(line.source_is_pravix_text);
    EXPECT_FALSE(line.fitted_flag);
    EXPECT_EQ(mw->last_data_formula, "2*x+1");
    EXPECT_EQ(mw->path, dir.path());
    EXPECT_EQ(mw->gauss, 2);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, OPEN_FROM_EDITOR);
    // The hook gets an empty name; the new file's name is in the line's filename.
    EXPECT_TRUE(opened[0].second.isEmpty());
    EXPECT_FALSE(mw->ui->actionSave_Integral_Data->isVisible());
}

TEST_F(Launch, CancelledEditorKeepsOnlyTheLastFormula) {
    load_points(3);
    mw->dsets[0].filename = "/d/line.txt";
    in_editor = [&](DataWindow& w) {
        w.table->setItem(0, 1, new QTableWidgetItem(QStringLiteral("=x*3")));
        // Queued before close(), so that a question about the edited cell finds its answer.
        answers << QStringLiteral("Discard");
        w.close();
    };
    mw->ui->actionEdit_Data->trigger();
    EXPECT_EQ(mw->last_data_formula, "x*3");
    EXPECT_EQ(mw->dsets[0].filename, "/d/line.txt");
    EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace pravix
