// The text exports: exact bytes, empty files, refusals and failures.

#include <cerrno>

#include "controller_fixture.hpp"

namespace pravix::testing {
namespace {

class ExportTest : public ControllerTest {
protected:
    // Queues the path as the answer to the next file dialog but creates no file, so bytes read
    // back from it come from the export.
    QString target(const char* name) {
        const QString p = dir_.filePath(QString::fromLatin1(name));
        prompts_->file_answers << p;
        return p;
    }
};

TEST_F(ExportTest, FitCurveBytes) {
    w().dsets[0].fitted_flag = true;
    // The values show the number format: 18 decimals expose the nearest double, so 0.002 is
    // written as 2.000000000000000042e-03, and nan and infinities appear as words.
    w().fitline.set_data(Array{1.5, 0.002, std::nan("")}, Array{-0.125, -INFINITY, INFINITY});
    const QString out = target("result");
    w().ui->actionSave_Fit_Data->trigger();
    EXPECT_EQ(bytes_of(out), QByteArray("1.500000000000000000e+00\t-1.250000000000000000e-01\n"
                                        "2.000000000000000042e-03\t-inf\n"
                                        "nan\tinf\n"));
    const auto& req = prompts_->file_requests.back();
    EXPECT_EQ(req.caption, QStringLiteral("Save File"));
    EXPECT_EQ(req.filter, QStringLiteral("Text files (*.txt)"));
    EXPECT_TRUE(req.dir.isEmpty());
}

// The fitted flag decides, not the curve: the points set here must not reach the file, and the old
// content has to go as well.
TEST_F(ExportTest, AnUnfittedLineExportsAnEmptyFile) {
    w().fitline.set_data(Array{1, 2}, Array{3, 4});  // stale curve of an earlier fit
    const QString out = file(QStringLiteral("old.txt"), "old");
    prompts_->file_answers << out;
    c().save_fit_data(true);
    EXPECT_TRUE(QFile::exists(out));
    EXPECT_TRUE(bytes_of(out).isEmpty());
}

TEST_F(ExportTest, RefusalsComeBeforeAnyDialog) {
    c().save_fit_data(false);
    EXPECT_EQ(pane(), QStringLiteral("Check fit"));
    w().view_mode = std::string(VIEW_MODE_BOTH);
    c().save_fit_data(true);
    EXPECT_EQ(pane(), QStringLiteral("Switch to Primary or Secondary Line mode before exporting line data"));
    c().save_resids();
    EXPECT_EQ(pane(), QStringLiteral("Switch to Primary or Secondary Line mode before exporting residuals"));
    c().save_fit_info();
    EXPECT_EQ(pane(), QStringLiteral("Switch to Primary or Secondary Line mode before exporting fit info"));
    // No path was queued and none was asked for, so each of the four refusals came before its
    // dialog.
    EXPECT_TRUE(prompts_->file_requests.empty());
}

TEST_F(ExportTest, FitInfoIsUtf8OfTheCurrentPane) {
    w().ui->textEdit->setPlainText(QStringLiteral("ω₀ = 1 ± 0.1\nR² ﹤ 0"));
    w().ui->textEdit_3->setPlainText(QStringLiteral("Line 2"));
    const QString one = target("info1.txt");
    c().save_fit_info();
    EXPECT_EQ(QString::fromUtf8(bytes_of(one)), QStringLiteral("ω₀ = 1 ± 0.1\nR² ﹤ 0"));
    w().c_line = 1;
    const QString two = target("info2.txt");
    c().save_fit_info();
    EXPECT_EQ(bytes_of(two), QByteArray("Line 2"));
}

TEST_F(ExportTest, AFailedWriteKeepsTheOldFileAndSaysSo) {
    const QString out = file(QStringLiteral("resid.txt"), "earlier");
    w().residline.set_data(Array{1}, Array{2});
    prompts_->file_answers << out;
    project::AtomicWriteHooks hooks;
    // A nonzero return makes that step fail with this errno. Failing at the rename means the new
    // bytes were not yet put in the target's place, so "earlier" must survive.
    hooks.inject = [](project::AtomicStep s) { return s == project::AtomicStep::rename ? EACCES : 0; };
    c().write_hooks = &hooks;
    answer(QStringLiteral("OK"));
    w().ui->actionSave_Residuals->trigger();
    // The hooks are a local object, so the pointer is cleared before the test ends. It also lets
    // the second save below run without the injected error.
    c().write_hooks = nullptr;
    EXPECT_EQ(bytes_of(out), QByteArray("earlier"));
    ASSERT_EQ(prompts_->boxes.size(), 1u);
    EXPECT_EQ(prompts_->boxes[0].text, QStringLiteral("File could not be saved"));

    prompts_->file_answers << out;
    c().save_resids();
    EXPECT_EQ(bytes_of(out), QByteArray("1.000000000000000000e+00\t2.000000000000000000e+00\n"));
}

}  // namespace
}  // namespace pravix::testing
