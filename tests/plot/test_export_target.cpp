// What an export does to the file it replaces: the file keeps its
// permission bits, a symbolic link stays a link and its target gets the
// figure, and nothing else is left in the folder.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "../support/link_layouts.hpp"
#include "plot/figure_export.hpp"
#include "plot/graph_canvas.hpp"

namespace pravix::plot {
namespace {

// Each format runs in a fresh temporary folder holding an old file and a link to it. The target
// has no suffix, so the format has to come from the argument, and the first bytes of the result
// show which kind of file was written.
TEST(FigureExportTarget, ReplacesInPlaceKeepingModeAndLinks) {
    GraphCanvas canvas{80.0};
    LineRecord data{{0, 1, 2}, {1, 3, 2}};
    canvas.resize(120, 90);
    canvas.add_line(data);
    canvas.draw();
    const std::pair<ExportFormat, const char*> cases[] = {{ExportFormat::png, "\x89PNG"},
                                                          {ExportFormat::jpeg, "\xff\xd8\xff"},
                                                          {ExportFormat::tiff, "II*"},
                                                          {ExportFormat::eps, "%!PS-Adobe"},
                                                          {ExportFormat::svg, "<?xml"}};
    // Qt reports the owner's and the current user's bits separately, so both are set here for the
    // exact comparison below. Under the common umask 022 a newly created file gets 0644, so a
    // replacement that loses the old mode shows up.
    const QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ReadUser | QFileDevice::WriteUser |
                                          QFileDevice::ReadGroup;  // 0640
    for (const auto& [format, magic] : cases) {
        SCOPED_TRACE(magic);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString target = dir.filePath(QStringLiteral("figure"));
        const QString link = dir.filePath(QStringLiteral("link"));
        {
            // The inner scope closes the file, which flushes it before its mode is set and the
            // export replaces it.
            QFile old(target);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        ASSERT_TRUE(QFile::setPermissions(target, mode));
        ASSERT_TRUE(QFile::link(target, link));

        // The export is given the link's path and never the target's.
        export_figure(canvas, link, format, {.dpi = 80});
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        QFile out(target);
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        // QByteArray stops at the first zero byte, so the TIFF signature is compared without the
        // zero that follows it in the file.
        EXPECT_TRUE(out.readAll().startsWith(QByteArray(magic)));
        EXPECT_EQ(QFileInfo(target).permissions(), mode);
        // Hidden and System also list dot files and dangling links, so a leftover temporary file
        // would appear. The default order is by name, which puts "figure" before "link".
        EXPECT_EQ(
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            (QStringList{QStringLiteral("figure"), QStringLiteral("link")}));
    }
}

// One drawn figure serves all layouts. Each layout gets a subfolder named after its label, so the
// files of one cannot meet those of another.
TEST(FigureExportTarget, EveryKindOfLinkIsWrittenThrough) {
    GraphCanvas canvas{80.0};
    canvas.resize(120, 90);
    LineRecord data{{0, 1, 2}, {1, 3, 2}};
    canvas.add_line(data);
    canvas.draw();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& layout : pravix::testing::link_layouts()) {
        SCOPED_TRACE(layout.label);
        const pravix::testing::LinkedFile files(
            std::filesystem::path(dir.path().toStdString()) / layout.label, layout, "figure.png");
        export_figure(canvas, QString::fromStdString(files.link().string()), ExportFormat::png, {.dpi = 80});
        EXPECT_TRUE(files.target_bytes().starts_with("\x89PNG"));
        files.expect_saved_through();
    }
}

}  // namespace
}  // namespace pravix::plot
