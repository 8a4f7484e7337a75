// Saves and exports past the file-size limit: the user is told the file is
// too large, the old file stays byte for byte and no temporary file is left.

#include <QAction>

#include <cmath>

#include "../support/file_size_limit.hpp"
#include "controller_fixture.hpp"

namespace pravix::testing {
namespace {

// Makes a project save and a curve export run into a file-size limit of 4096 bytes and checks what
// the user and the disk are left with. Each test first puts a small file at the target, then gives
// the window far more data and triggers the action with the limit in force. The error box, the old
// bytes and the absence of temporary files are checked once the limited block has ended.
constexpr rlim_t kLimit = 4096;

class SizeLimitTest : public ControllerTest {
protected:
    // Points whose text is far past the limit once saved.
    static Array values(std::size_t n, double scale) {
        // Sine values have long decimal texts. Even at two bytes each, 3000 of them would take
        // 6000 bytes, already over 4096.
        Array out(n);
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = scale * std::sin(0.37 * static_cast<double>(i)) + 1e-7 * static_cast<double>(i);
        }
        return out;
    }
    QStringList temporaries() const {
        // Includes hidden files, so a leftover whose name starts with a dot is found as well.
        return QDir(dir_.path()).entryList(QStringList{QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden);
    }
};

TEST_F(SizeLimitTest, SaveProjectAsPastTheLimitSaysSoAndKeepsTheOldFile) {
    load_data(file(QStringLiteral("small.txt"), "1\t10\n2\t20\n3\t30\n"));
    ASSERT_EQ(w().dsets[0].x->size(), 3u);
    const QString target = dir_.filePath(QStringLiteral("keep.pxp"));
    prompts_->file_answers << target;
    ASSERT_TRUE(c().save_project(true));
    const QByteArray good = bytes_of(target);
    ASSERT_FALSE(good.isEmpty());
    // The small project must fit under the limit; otherwise the later failure would not be due to
    // the added points.
    ASSERT_LT(good.size(), static_cast<qsizetype>(kLimit));

    Array x(3000);
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = static_cast<double>(i);
    }
    w().dsets[0].x = x;
    // Same length as x, so the record can be built and the failure comes from writing it.
    w().dsets[0].y = values(x.size(), 1e3);
    w().needsave = true;
    prompts_->boxes.clear();
    // The name already carries its suffix, and a single box is expected: the error, with no
    // question about replacing.
    prompts_->file_answers << target;
    answer(QStringLiteral("OK"));
    {
        // Confined to this block so that the limit covers the save and not the checks after it.
        const FileSizeLimit limit(kLimit);
        w().ui->actionSave_Project_As->trigger();
    }
    ASSERT_EQ(prompts_->boxes.size(), 1u);
    const BoxRecord& box = prompts_->boxes[0];
    EXPECT_EQ(box.text, QStringLiteral("Project could not be saved"));
    EXPECT_TRUE(box.informative.startsWith(
        QStringLiteral("The previous project file has been left unchanged where possible.\n\nio: ")))
        << box.informative.toStdString();
    // The ending is the system's text for EFBIG, which tells this failure from a full disk.
    EXPECT_TRUE(box.informative.endsWith(QStringLiteral(": File too large")))
        << box.informative.toStdString();
    EXPECT_EQ(bytes_of(target), good);
    EXPECT_TRUE(temporaries().isEmpty()) << temporaries().join(u' ').toStdString();
    EXPECT_TRUE(w().needsave);
    EXPECT_EQ(w().dsets[0].x->size(), 3000u);
}

TEST_F(SizeLimitTest, ExportPastTheLimitSaysSoAndKeepsTheOldFile) {
    const QString out = file(QStringLiteral("curve.txt"), "earlier");
    w().dsets[0].fitted_flag = true;
    // The curve is placed directly on fitline and the flag set by hand, so the export has 1000
    // points without a fit being run.
    w().fitline.set_data(values(1000, 1.0), values(1000, 2.0));
    prompts_->file_answers << out;
    answer(QStringLiteral("OK"));
    {
        const FileSizeLimit limit(kLimit);
        w().ui->actionSave_Fit_Data->trigger();
    }
    ASSERT_EQ(prompts_->boxes.size(), 1u);
    EXPECT_EQ(prompts_->boxes[0].text, QStringLiteral("File could not be saved"));
    EXPECT_TRUE(prompts_->boxes[0].informative.endsWith(QStringLiteral(": File too large")))
        << prompts_->boxes[0].informative.toStdString();
    EXPECT_EQ(bytes_of(out), QByteArray("earlier"));
    EXPECT_TRUE(temporaries().isEmpty()) << temporaries().join(u' ').toStdString();
}

}  // namespace
}  // namespace pravix::testing
