/*
 * Tests the helpers behind the recent-files list and the file dialogs. The recent-files tests pass
 * a list to add_recent_file, which changes it in place and reports whether the entry was added.
 * The dialog tests build small folder trees in temporary directories and pass these paths in as
 * home, volumes and root, so the results do not depend on the disks of the machine. The fallback
 * to the real home folder is the exception.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "qt_printers.hpp"

#include "app/file_dialogs.hpp"
#include "app/recent_files.hpp"
#include "core/text/number_text.hpp"

namespace pravix {
namespace {

QString numbered(const char* stem, int i) {
    return QString::fromLatin1(stem) + QString::fromStdString(num::repr(std::int64_t{i}));
}

// The eleventh addition pushes out /data/f1, leaving f2 to f11. New entries go to the back and old
// ones leave from the front.
TEST(RecentFiles, KeepsTheTenNewestOldestFirst) {
    QStringList list;
    for (int i = 1; i <= 11; ++i) {
        EXPECT_TRUE(add_recent_file(list, numbered("/data/f", i)));
    }
    ASSERT_EQ(list.size(), 10);
    EXPECT_EQ(list.front(), QStringLiteral("/data/f2"));
    EXPECT_EQ(list.back(), QStringLiteral("/data/f11"));
}

TEST(RecentFiles, AdditionRules) {
    const struct {
        const char* file;
        bool added;
    } cases[] = {
        {"/data/run.pxp", false},    // already listed: keeps its place
        {"/data/line1.pxt", false},  // the program's data files never enter
        {"/tmp/x-2.pxt", false},      {"/data/old.pxt.d/run.csv", false},  // ".pxt" anywhere in the path
        {"/data/report.pxtx", false}, {"/DATA/run.pxp", true},             // letter case makes another entry
        {"\\data\\run.pxp", true},                                         // and so does the separator
    };
    // Each case starts from a fresh list with one entry, so a refusal leaves size 1 and an
    // addition gives 2. Paths are compared as plain text, without normalising case or separators.
    for (const auto& c : cases) {
        QStringList list{QStringLiteral("/data/run.pxp")};
        EXPECT_EQ(add_recent_file(list, QString::fromLatin1(c.file)), c.added) << c.file;
        EXPECT_EQ(list.size(), c.added ? 2 : 1) << c.file;
        EXPECT_EQ(list.front(), QStringLiteral("/data/run.pxp")) << c.file;
    }
}

// A list already over the limit is not cut to ten. With s0 to s11 stored, adding one entry removes
// s0 and the size stays at 12.
TEST(RecentFiles, LongStoredListLosesOneEntryPerAddition) {
    QStringList list;
    for (int i = 0; i < 12; ++i) {
        list << numbered("/s", i);
    }
    add_recent_file(list, QStringLiteral("/new"));
    EXPECT_EQ(list.size(), 12);
    EXPECT_EQ(list.front(), QStringLiteral("/s1"));
    EXPECT_EQ(list.back(), QStringLiteral("/new"));
}

TEST(FileDialogs, PreferredPathNeedsSomethingThere) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("data.csv"));
    // Opening for writing creates the empty file, and the temporary QFile closes it at the end of
    // the statement.
    QFile(file).open(QIODevice::WriteOnly);
    EXPECT_EQ(filedialogs::preferred_path(QString()), QDir::homePath());
    EXPECT_EQ(filedialogs::preferred_path(dir.filePath(QStringLiteral("gone"))), QDir::homePath());
    // An existing file is returned as it is, not replaced by its folder.
    EXPECT_EQ(filedialogs::preferred_path(file), file);
    EXPECT_EQ(filedialogs::preferred_path(dir.path()), dir.path());
    EXPECT_FALSE(filedialogs::use_custom_dialog());
}

TEST(FileDialogs, VolumesSortedWithoutTheRootVolume) {
    QTemporaryDir dir;
    const QString volumes = dir.filePath(QStringLiteral("Volumes"));
    const QString root = dir.filePath(QStringLiteral("root"));
    // mkpath also creates the missing parent, Volumes. The names A and a can exist side by side
    // only on a case-sensitive file system.
    for (const char* d : {"Volumes/b", "Volumes/A", "Volumes/a", "root"}) {
        QDir().mkpath(dir.filePath(QString::fromLatin1(d)));
    }
    // A regular file among the volumes must not be listed, since the result holds folders.
    QFile(volumes + QStringLiteral("/plain file")).open(QIODevice::WriteOnly);
    // Imitates macOS, where the start-up volume appears under /Volumes as a link to the root
    // folder.
    ASSERT_TRUE(QFile::link(root, volumes + QStringLiteral("/Macintosh HD")));
    EXPECT_EQ(filedialogs::mounted_volume_paths(volumes, root),
              (QStringList{volumes + QStringLiteral("/A"), volumes + QStringLiteral("/a"),
                           volumes + QStringLiteral("/b")}));
    EXPECT_TRUE(filedialogs::mounted_volume_paths(dir.filePath(QStringLiteral("none")), root).isEmpty());
}

TEST(FileDialogs, SidebarListsExistingPlacesOnce) {
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("home"));
    QDir().mkpath(home + QStringLiteral("/Desktop"));
    const QString volumes = dir.filePath(QStringLiteral("Volumes"));
    QDir().mkpath(volumes + QStringLiteral("/USB"));
    // Of the places below home only Desktop was created. The expected order is Desktop, home, the
    // volumes folder and then each volume in it.
    const QList<QUrl> urls = filedialogs::sidebar_urls(home, volumes, dir.filePath(QStringLiteral("root")));
    const QList<QUrl> expected{QUrl::fromLocalFile(home + QStringLiteral("/Desktop")),
                               QUrl::fromLocalFile(home), QUrl::fromLocalFile(volumes),
                               QUrl::fromLocalFile(volumes + QStringLiteral("/USB"))};
    EXPECT_EQ(urls, expected);
    // A home folder that is the volumes folder itself appears once.
    const QList<QUrl> same = filedialogs::sidebar_urls(volumes, volumes + QStringLiteral("/"),
                                                       dir.filePath(QStringLiteral("root")));
    // The two arguments differ by a trailing slash, so duplicates have to be recognised by place
    // and not by the raw text.
    EXPECT_EQ(same.count(QUrl::fromLocalFile(volumes)), 1);
}

}  // namespace
}  // namespace pravix
