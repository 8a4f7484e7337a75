// Data typed in the editor over a loaded line, saved, and read back into
// the line through the controller.

#include <QAction>
#include <QPushButton>
#include <QTableWidgetItem>

#include "controller_fixture.hpp"

namespace pravix::testing {
namespace {

using EditorHandbackTest = ControllerTest;

TEST_F(EditorHandbackTest, TypedFormulaIsSavedAndReadBackIntoTheLine) {
    const QString csv = file(QStringLiteral("run.csv"), "1,0,9\n2,0,9\n3,0,9\n");
    columns_.push_back({.x = 0, .y = 1});
    load_data(csv);
    ASSERT_EQ(*w().dsets[0].y, (Array{0, 0, 0}));
    ASSERT_EQ(column_dialogs_, 1);

    // The columns were chosen by hand: the editor asks, Save As names a
    // new file.
    const QString edited = dir_.filePath(QStringLiteral("edited.txt"));
    answer(QStringLiteral("Save As"));
    prompts_->file_answers << edited;
    in_editor_ = [&](dataeditor::DataWindow& editor) {
        for (int r = 0; r < 3; ++r) {
            editor.table->setItem(r, 1, new QTableWidgetItem(QStringLiteral("=2*x+1")));
        }
        editor.saveButton->click();
    };
    w().ui->actionEdit_Data->trigger();
    ASSERT_EQ(prompts_->dialogs.size(), 2);  // the column dialog, the editor

    EXPECT_EQ(bytes_of(edited), QByteArray("1.00000000000e+00\t3.00000000000e+00\n"
                                           "2.00000000000e+00\t5.00000000000e+00\n"
                                           "3.00000000000e+00\t7.00000000000e+00\n"));
    EXPECT_EQ(bytes_of(csv), QByteArray("1,0,9\n2,0,9\n3,0,9\n"));
    const FitData& line = w().dsets[0];
    EXPECT_EQ(line.filename, edited.toStdString());
    EXPECT_EQ(*line.x, (Array{1, 2, 3}));
    EXPECT_EQ(*line.y, (Array{3, 5, 7}));
    EXPECT_EQ(line.colorder.total_cols, 2);
    EXPECT_EQ(line.colorder.x_col, 0);
    EXPECT_EQ(line.colorder.y_col, 1);
    EXPECT_FALSE(line.colorder.yerr_col.has_value());
    EXPECT_TRUE(line.source_is_pravix_text);
    EXPECT_EQ(column_dialogs_, 1);  // no column question on the way back
    EXPECT_FALSE(line.fitted_flag);
    EXPECT_FALSE(w().nofit);
    EXPECT_EQ(w().line1.x(), (Array{1, 2, 3}));
    EXPECT_EQ(w().line1.y(), (Array{3, 5, 7}));
    EXPECT_EQ(w().windowTitle(),
              QStringLiteral("Pravix    File = ") + dir_.filePath(QStringLiteral("edited")));
    EXPECT_TRUE(w().recentfiles.contains(edited));
    EXPECT_FALSE(w().plotoff);
}

}  // namespace
}  // namespace pravix::testing
