/*
 * Checks the log file from the bottom up: size-based rotation, the form of a record, the choice of
 * a folder and the one-time setup that joins them. Most tests work on real files in a temporary
 * folder and read them back while the log is still open, so a written line must already have
 * reached the file. Folder choice tries app-local data, then home, then the temporary folder, and
 * blocked() makes a candidate fail. Logging state is shared by the whole process, so tests that
 * call setup_logging use a fixture that resets it before and after.
 */
#include "app/log_file.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace pravix::applog {
namespace {

// Empty bytes stand for a missing file as well as for an empty one.
QByteArray read_all(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return f.readAll();
}

void write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(RotatingFile, RotatesBeforeTheLineThatWouldReachTheLimit) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pravix.log"));
    RotatingFile file(path, 100, 3);
    ASSERT_TRUE(file.open());
    const std::string line(40, 'a');  // 41 bytes with its line feed
    file.write_line(line);
    file.write_line(line);
    // 41 + 41 = 82 stays below 100, so both lines share the first file and no backup exists yet.
    EXPECT_EQ(QFileInfo(path).size(), 82);
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".1")));
    file.write_line(std::string(17, 'b'));  // 82 + 18 = 100 reaches the limit
    EXPECT_EQ(QFileInfo(path + QStringLiteral(".1")).size(), 82);
    EXPECT_EQ(read_all(path), QByteArray(17, 'b') + '\n');
}

TEST(RotatingFile, KeepsExactlyThreeBackupsNewestFirst) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pravix.log"));
    RotatingFile file(path, 30, 3);
    ASSERT_TRUE(file.open());
    // A line has 5 + 1 + 20 characters and a line feed, 27 bytes. One fits under the limit of 30
    // but two do not, so each line after the first causes a rotation. The last index is 39, and 39
    // % 26 = 13 gives the letter N; the backups hold M, L and K, and older lines are gone.
    for (int i = 0; i < 40; ++i) {
        file.write_line("line " + std::string(1, static_cast<char>('A' + i % 26)) + std::string(20, '.'));
    }
    QStringList names = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(names, (QStringList{QStringLiteral("pravix.log"), QStringLiteral("pravix.log.1"),
                                  QStringLiteral("pravix.log.2"), QStringLiteral("pravix.log.3")}));
    // Every line went into its own file; the newest backup holds the line before the current one.
    EXPECT_TRUE(read_all(path).startsWith("line N"));
    EXPECT_TRUE(read_all(path + QStringLiteral(".1")).startsWith("line M"));
    EXPECT_TRUE(read_all(path + QStringLiteral(".3")).startsWith("line K"));
}

TEST(RotatingFile, AppendsToTheLinesOfEarlierRuns) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pravix.log"));
    // The content is there before the object exists, so opening with truncation would lose it and
    // fail the comparison.
    write_file(path, "earlier run\n");
    RotatingFile file(path);
    ASSERT_TRUE(file.open());
    file.write_line("this run");
    EXPECT_EQ(read_all(path), QByteArray("earlier run\nthis run\n"));
}

TEST(RotatingFile, RefusesALinkInPlaceOfTheFile) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    write_file(target, "");
    const QString path = dir.filePath(QStringLiteral("pravix.log"));
    // The link's target exists and is writable, so an ordinary open would succeed. open() must
    // refuse because of the link itself, and the target must stay empty after the write.
    ASSERT_TRUE(QFile::link(target, path));
    RotatingFile file(path);
    EXPECT_FALSE(file.open());
    file.write_line("lost");  // must not crash or follow the link
    EXPECT_EQ(read_all(target), QByteArray());
}

TEST(LogRecord, HasTheLineFormat) {
    const std::string line = format_record(log::Level::warning, "pravix.fit", "Fit did not converge");
    // The time varies, so only its shape is checked, with a comma before the three millisecond
    // digits. The pattern is anchored at both ends, so extra text around the record fails it.
    const QRegularExpression re(QStringLiteral(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \[WARNING\] pravix\.fit: Fit did not converge$)"));
    EXPECT_TRUE(re.match(QString::fromStdString(line)).hasMatch()) << line;
}

// A location made unusable by a plain file standing where a folder must go.
QString blocked(const QTemporaryDir& dir, const QString& name) {
    const QString p = dir.filePath(name);
    QFile f(p);
    f.open(QIODevice::WriteOnly);
    return p;
}

TEST(LogFolder, FallsBackInOrder) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("tmp"));
    const QString tmp = dir.filePath(QStringLiteral("tmp"));
    const QString usable = dir.filePath(QStringLiteral("appdata"));
    const QString home = dir.filePath(QStringLiteral("home"));
    QDir().mkpath(home);

    struct Case {
        const char* name;
        LogLocations where;
        QString expected;
    };
    // An empty location is skipped and a blocked one is passed over after the attempt. The first
    // case starts without an "appdata" folder, so the lookup has to create what it returns.
    const Case cases[] = {
        {"app-local data first", {usable, home, tmp}, usable + QStringLiteral("/logs/pravix.log")},
        {"no app-local location", {QString(), home, tmp}, home + QStringLiteral("/.pravix/logs/pravix.log")},
        {"app-local blocked",
         {blocked(dir, QStringLiteral("f1")), home, tmp},
         home + QStringLiteral("/.pravix/logs/pravix.log")},
        {"home blocked too",
         {blocked(dir, QStringLiteral("f2")), blocked(dir, QStringLiteral("f3")), tmp},
         tmp + QStringLiteral("/pravix-logs/pravix.log")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolve_log_file_path(c.where), c.expected) << c.name;
    }
    // Only the last case reaches the temporary folder. That place may be shared with other users,
    // hence the owner-only mode; lstat looks at the entry itself, so a link could not pass for the
    // folder.
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(tmp + QStringLiteral("/pravix-logs")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(LogFolder, TemporaryFolderLinkIsNotFollowed) {
    QTemporaryDir dir;
    const QString tmp = dir.filePath(QStringLiteral("tmp"));
    QDir().mkpath(tmp);
    const QString foreign = dir.filePath(QStringLiteral("foreign"));
    QDir().mkpath(foreign);
    ASSERT_TRUE(QFile::link(foreign, tmp + QStringLiteral("/pravix-logs")));
    // With both earlier locations blocked and the log folder being a link, the choice drops to a
    // file directly in the temporary folder.
    const LogLocations where{blocked(dir, QStringLiteral("a")), blocked(dir, QStringLiteral("b")), tmp};
    EXPECT_EQ(resolve_log_file_path(where), tmp + QStringLiteral("/pravix.log"));
}

TEST(LogFolder, TemporaryFolderMadePrivateWhenItExists) {
    QTemporaryDir dir;
    const QString logs = dir.filePath(QStringLiteral("pravix-logs"));
    // The umask cuts the mode given to mkdir, so the chmod after it is what really opens the
    // folder to others. The lookup must then tighten a folder it did not create.
    ASSERT_EQ(::mkdir(QFile::encodeName(logs).constData(), 0777), 0);
    ::chmod(QFile::encodeName(logs).constData(), 0777);
    const LogLocations where{QString(), QString(), dir.path()};
    EXPECT_EQ(resolve_log_file_path(where), logs + QStringLiteral("/pravix.log"));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(logs).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

class SetupLogging : public ::testing::Test {
protected:
    // A handler left by an earlier test would keep writing to that test's folder, and
    // setup_logging would count as already done.
    void SetUp() override { reset_logging_for_tests(); }
    void TearDown() override { reset_logging_for_tests(); }
};

TEST_F(SetupLogging, SecondCallAttachesNothingMore) {
    QTemporaryDir dir;
    const QString logs = dir.filePath(QStringLiteral("app/logs/pravix.log"));
    QDir().mkpath(dir.filePath(QStringLiteral("app/logs")));
    write_file(logs, "previous run\n");
    const LogLocations where{dir.filePath(QStringLiteral("app")), QString(), QString()};
    EXPECT_EQ(setup_logging(where), logs);
    EXPECT_EQ(setup_logging(where), logs);
    log::projectui().info("Opened project");
    log::fit().debug("dropped below INFO");
    const QList<QByteArray> lines = read_all(logs).split('\n');
    // A second attachment would show up as extra lines here. The expected ones are the earlier
    // run, one start message and the info record; the debug record is below the threshold.
    ASSERT_EQ(lines.size(), 4);  // three lines and the final empty piece
    EXPECT_EQ(lines[0], QByteArray("previous run"));
    EXPECT_TRUE(lines[1].endsWith("[INFO] pravix: Logging initialised"));
    EXPECT_TRUE(lines[2].endsWith("[INFO] pravix.projectui: Opened project"));
    EXPECT_TRUE(file_logging_active());
    EXPECT_EQ(log_file_path(), logs);
}

TEST_F(SetupLogging, FoldersAfterTheChosenOneAreNotMade) {
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString tmp = dir.filePath(QStringLiteral("tmp"));
    // Both parents exist, so a missing ".pravix" or "pravix-logs" shows that the lookup stopped at
    // the first usable place, not that creating them failed.
    QDir().mkpath(home);
    QDir().mkpath(tmp);
    const LogLocations where{dir.filePath(QStringLiteral("app")), home, tmp};
    EXPECT_EQ(setup_logging(where), dir.filePath(QStringLiteral("app/logs/pravix.log")));
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/.pravix")));
    EXPECT_FALSE(QFileInfo::exists(tmp + QStringLiteral("/pravix-logs")));
}

TEST_F(SetupLogging, RunsWithoutAFileWhenNoneCanBeOpened) {
    QTemporaryDir dir;
    const QString tmp = dir.filePath(QStringLiteral("tmp"));
    // mkpath also creates the tmp folder itself, which the blocked() call on the next line needs.
    QDir().mkpath(tmp + QStringLiteral("/pravix.log"));  // a folder where the last resort file goes
    blocked(dir, QStringLiteral("tmp/pravix-logs"));
    const LogLocations where{blocked(dir, QStringLiteral("a")), blocked(dir, QStringLiteral("b")), tmp};
    // The path comes back even though it could not be opened, so a returned path is no proof of a
    // working file; file_logging_active() tells the two apart.
    EXPECT_EQ(setup_logging(where), tmp + QStringLiteral("/pravix.log"));
    EXPECT_FALSE(file_logging_active());
    log::app().critical("goes nowhere, harmlessly");
    EXPECT_EQ(log_file_path(), tmp + QStringLiteral("/pravix.log"));
}

}  // namespace
}  // namespace pravix::applog
