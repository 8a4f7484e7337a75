// The per-user setup script (install, then uninstall gives back the folders
// as they were), the project type it registers, the CMake install rules into
// a private prefix (and the type active there), and the window icon.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QMimeDatabase>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QWidget>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/application.hpp"
#include "project/archive_writer.hpp"
#include "project/atomic_file.hpp"
#include "project/project_model.hpp"
#include "project/zip_archive.hpp"

namespace pravix {
namespace {

const QString kSource = QStringLiteral(PRAVIX_SOURCE_DIR);
const QString kScript = kSource + QStringLiteral("/scripts/pravix-desktop-setup.sh");
const QString kMime = QStringLiteral("application/x-pravix-project");

// The application object of this binary: the program's own, so that the
// window icon is the one the program sets.
class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        static int argc = 1;
        static char name[] = "test_desktop";
        static char* argv[] = {name, nullptr};
        app_ = new Application(argc, argv);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    Application* app_ = nullptr;
};

const auto* const kApp = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

QByteArray bytes_of(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write_bytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// The owner's, group's and others' permission bits of a path.
QFileDevice::Permissions mode_of(const QString& path) {
    return QFileInfo(path).permissions() &
           ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

// Every file and folder below `root` with its permission bits and owner,
// files with their bytes, links with their targets (a fifo, socket or device
// by its type alone: opening a fifo waits for a writer).
std::map<QString, QByteArray> tree(const QString& root) {
    std::map<QString, QByteArray> out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QFileInfo info(p);
        if (info.isSymLink()) {
            // The link's own text, not where it leads.
            char target[4096];
            const ssize_t n = ::readlink(QFile::encodeName(p).constData(), target, sizeof target);
            out[p.mid(root.size())] = "<link> " + QByteArray(target, n < 0 ? 0 : static_cast<int>(n));
            continue;
        }
        const QByteArray mode = QByteArray::number(static_cast<int>(mode_of(p)), 16) + ' ' +
                                QByteArray::number(info.ownerId()) + ':' +
                                QByteArray::number(info.groupId()) + ' ';
        struct stat st {};
        const bool regular = ::lstat(QFile::encodeName(p).constData(), &st) == 0 && S_ISREG(st.st_mode);
        out[p.mid(root.size())] =
            mode + (info.isDir() ? QByteArray("<folder>")
                    : regular    ? bytes_of(p)
                                 : QByteArray("<type ") + QByteArray::number(st.st_mode & S_IFMT, 8) + '>');
    }
    return out;
}

void expect_same_tree(const std::map<QString, QByteArray>& before,
                      const std::map<QString, QByteArray>& after) {
    for (const auto& [path, bytes] : after) {
        EXPECT_TRUE(before.count(path)) << "left behind: " << path.toStdString();
    }
    for (const auto& [path, bytes] : before) {
        ASSERT_TRUE(after.count(path)) << "removed: " << path.toStdString();
        EXPECT_EQ(after.at(path), bytes) << "changed: " << path.toStdString();
    }
}

struct Outcome {
    int code = -1;
    QString output;
};

// Runs `program` in a process group of its own; one that is not done after
// `seconds` is ended with all it started (a child waiting on a fifo too),
// and the outcome says so.
Outcome run(const QString& program, const QStringList& args, const QProcessEnvironment& env = {},
            int seconds = 120) {
    QProcess p;
    p.setProcessEnvironment(env.isEmpty() ? QProcessEnvironment::systemEnvironment() : env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setChildProcessModifier([] { ::setpgid(0, 0); });
    p.start(program, args);
    Outcome r;
    if (!p.waitForStarted()) {
        r.output = QStringLiteral("did not run: ") + program;
        return r;
    }
    if (!p.waitForFinished(seconds * 1000)) {
        ::kill(-static_cast<pid_t>(p.processId()), SIGKILL);
        p.waitForFinished();
        r.output = QStringLiteral("still running after %1 s, stopped: ").arg(seconds) + program + u'\n' +
                   QString::fromLocal8Bit(p.readAll());
        return r;
    }
    r.output = QString::fromLocal8Bit(p.readAll());
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

// The environment of a user whose home is `home`, data and settings in
// their default places.
QProcessEnvironment user_env(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    return env;
}

// A program to point the entry at, by default in a folder whose name needs
// quoting. Started with PRAVIX_TEST_ARGV set, it writes its arguments
// there, one a line, its own path first.
QString fake_program(const QTemporaryDir& dir, const QString& folder = QStringLiteral("my 100% tools")) {
    const QString path = dir.filePath(folder + QStringLiteral("/pravix"));
    write_bytes(path,
                "#!/bin/sh\n[ -z \"$PRAVIX_TEST_ARGV\" ] || { printf '%s\\n' \"$0\" \"$@\" "
                ">\"$PRAVIX_TEST_ARGV.tmp\" && mv \"$PRAVIX_TEST_ARGV.tmp\" \"$PRAVIX_TEST_ARGV\"; }\n");
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

void expect_valid_entry(const QString& path) {
    ASSERT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
    const Outcome r = run(QStringLiteral("desktop-file-validate"), {path});
    EXPECT_EQ(r.code, 0) << r.output.toStdString();
    EXPECT_FALSE(r.output.contains(QStringLiteral("error"))) << r.output.toStdString();
}

TEST(DesktopSetup, InstallAddsTheFilesAndUninstallRemovesExactlyThem) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString data = home + QStringLiteral("/.local/share");
    // What the user had before: another program's entry and default.
    write_bytes(data + QStringLiteral("/applications/other.desktop"),
                "[Desktop Entry]\nType=Application\nName=Other\nExec=other\n");
    write_bytes(home + QStringLiteral("/.config/mimeapps.list"),
                "[Added Associations]\ntext/csv=other.desktop;\n\n[Default "
                "Applications]\ntext/plain=other.desktop\n");
    const auto before = tree(home);
    const QString program = fake_program(dir);

    const Outcome install =
        run(QStringLiteral("bash"), {kScript, QStringLiteral("--exec"), program}, user_env(home));
    ASSERT_EQ(install.code, 0) << install.output.toStdString();

    const QString entry = data + QStringLiteral("/applications/pravix.desktop");
    expect_valid_entry(entry);
    const QString entry_text = QString::fromUtf8(bytes_of(entry));
    EXPECT_TRUE(entry_text.contains(QStringLiteral("\nExec=\"") + dir.path() +
                                    QStringLiteral("/my 100%% tools/pravix\" %f\n")))
        << entry_text.toStdString();
    EXPECT_TRUE(entry_text.contains(QStringLiteral("\nMimeType=application/x-pravix-project;\n")));
    EXPECT_EQ(bytes_of(data + QStringLiteral("/mime/packages/pravix.xml")),
              bytes_of(kSource + QStringLiteral("/desktop/pravix.xml")));
    EXPECT_EQ(bytes_of(data + QStringLiteral("/icons/hicolor/scalable/apps/pravix.svg")),
              bytes_of(kSource + QStringLiteral("/src/app/resources/pravix.svg")));
    const QString defaults = QString::fromUtf8(bytes_of(home + QStringLiteral("/.config/mimeapps.list")));
    EXPECT_EQ(defaults, QStringLiteral("[Added Associations]\ntext/csv=other.desktop;\n\n[Default "
                                       "Applications]\ntext/plain=other.desktop\n"
                                       "application/x-pravix-project=pravix.desktop\n"));
    EXPECT_TRUE(QFileInfo::exists(data + QStringLiteral("/applications/other.desktop")));

    // A second install changes nothing of what the first recorded.
    const Outcome again =
        run(QStringLiteral("bash"), {kScript, QStringLiteral("--exec"), program}, user_env(home));
    ASSERT_EQ(again.code, 0) << again.output.toStdString();

    const Outcome uninstall =
        run(QStringLiteral("bash"), {kScript, QStringLiteral("--uninstall")}, user_env(home));
    ASSERT_EQ(uninstall.code, 0) << uninstall.output.toStdString();
    expect_same_tree(before, tree(home));
}

TEST(DesktopSetup, OnAnEmptyHomeUninstallLeavesNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString home = dir.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home));
    const Outcome install =
        run(QStringLiteral("bash"), {kScript, QStringLiteral("--exec"), fake_program(dir)}, user_env(home));
    ASSERT_EQ(install.code, 0) << install.output.toStdString();
    EXPECT_EQ(QString::fromUtf8(bytes_of(home + QStringLiteral("/.config/mimeapps.list"))),
              QStringLiteral("[Default Applications]\napplication/x-pravix-project=pravix.desktop\n"));
    const Outcome uninstall =
        run(QStringLiteral("bash"), {kScript, QStringLiteral("--uninstall")}, user_env(home));
    ASSERT_EQ(uninstall.code, 0) << uninstall.output.toStdString();
    EXPECT_TRUE(tree(home).empty());
}

TEST(DesktopSetup, RefusesAProgramThatIsNotThereAndWritesNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString home = dir.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home));
    const Outcome r =
        run(QStringLiteral("bash"), {kScript, QStringLiteral("--exec"), dir.filePath(QStringLiteral("none"))},
            user_env(home));
    EXPECT_NE(r.code, 0);
    EXPECT_TRUE(r.output.contains(QStringLiteral("not an executable file"))) << r.output.toStdString();
    EXPECT_TRUE(tree(home).empty());
}

// `cmake --install` of this build into `prefix`.
Outcome cmake_install(const QString& prefix, const QProcessEnvironment& env = {}) {
    return run(
        QStringLiteral(PRAVIX_CMAKE_COMMAND),
        {QStringLiteral("--install"), QStringLiteral(PRAVIX_BINARY_DIR), QStringLiteral("--prefix"), prefix},
        env);
}

// Whether a tool is installed; a test that asks a missing one is marked
// skipped (scripts/install-deps installs it from `package`).
bool have_tool(const QString& tool, const char* package) {
    if (run(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("command -v \"$0\""), tool}).code ==
        0) {
        return true;
    }
    [&] { GTEST_SKIP() << tool.toStdString() << " is not installed (Debian package " << package << ")"; }();
    return false;
}

// `env` without the hints that make the desktop tools ask a particular
// desktop.
QProcessEnvironment plain_desktop_env(QProcessEnvironment env) {
    for (const char* name : {"XDG_CURRENT_DESKTOP", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                             "DESKTOP_SESSION", "XDG_MENU_PREFIX"}) {
        env.remove(QString::fromLatin1(name));
    }
    return env;
}

// The default application for the type as xdg-mime and GIO name it.
void expect_default_everywhere(const QProcessEnvironment& desktop_env, const QString& expected) {
    const QProcessEnvironment env = plain_desktop_env(desktop_env);
    if (have_tool(QStringLiteral("xdg-mime"), "xdg-utils")) {
        const Outcome r =
            run(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), kMime}, env);
        EXPECT_EQ(r.output.trimmed().toStdString(), expected.toStdString()) << "xdg-mime";
    }
    if (have_tool(QStringLiteral("gio"), "libglib2.0-bin")) {
        const Outcome r = run(QStringLiteral("gio"), {QStringLiteral("mime"), kMime}, env);
        EXPECT_TRUE(r.output.contains(QStringLiteral(": ") + expected + QLatin1Char('\n')))
            << r.output.toStdString();
    }
}

const QByteArray kOtherEntry =
    "[Desktop Entry]\nType=Application\nName=Other\nExec=true %f\n"
    "MimeType=application/x-pravix-project;text/plain;\n";

// Homes lived in before the script ran, each with another program that
// handles the type. Uninstalling without an install changes nothing; after
// two installs xdg-mime and GIO both name Pravix; after an uninstall the
// home is exactly as before (paths, bytes, modes, owners, links: the
// earlier default for the type and the files `cmake --install` had put
// there included); a second uninstall changes nothing.
TEST(DesktopSetup, UninstallGivesBackALivedInHome) {
    using P = QFileDevice;
    const QByteArray with_default =
        "[Added Associations]\ntext/csv=other.desktop;\n\n[Default Applications]\n"
        "application/x-pravix-project=other.desktop\ntext/plain=other.desktop\n\n[Removed Associations]\n";
    const P::Permissions rw_r_r = P::ReadOwner | P::WriteOwner | P::ReadGroup | P::ReadOther;
    struct Home {
        const char* name;
        QByteArray mimeapps;
        QFileDevice::Permissions mode;
        bool installed_rules = false;  // `cmake --install --prefix ~/.local` first
        bool links = false;            // the entry and icon are links to the user's own files
        bool linked_mimeapps = false;  // mimeapps.list is a link into the user's dotfiles
    };
    const Home homes[] = {
        {"an earlier default at 0644", with_default, rw_r_r},
        {"files from cmake --install", with_default, rw_r_r, true},
        {"no default section, no final newline, 0600", "[Added Associations]\ntext/csv=other.desktop;",
         P::ReadOwner | P::WriteOwner},
        {"a default section without a final newline", "[Default Applications]\ntext/plain=other.desktop",
         rw_r_r},
        {"an earlier default as the last line without a final newline",
         "[Default Applications]\napplication/x-pravix-project=other.desktop", rw_r_r},
        {"an entry and an icon that are links", with_default, rw_r_r, false, true},
        {"mimeapps.list a link into the dotfiles", with_default, rw_r_r, false, false, true},
    };
    for (const Home& h : homes) {
        SCOPED_TRACE(h.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString home = dir.filePath(QStringLiteral("home"));
        const QString data = home + QStringLiteral("/.local/share");
        const QString mimeapps = home + QStringLiteral("/.config/mimeapps.list");
        const QString mimeapps_bytes =
            h.linked_mimeapps ? dir.filePath(QStringLiteral("dotfiles/mimeapps.list")) : mimeapps;
        write_bytes(data + QStringLiteral("/applications/other.desktop"), kOtherEntry);
        write_bytes(mimeapps_bytes, h.mimeapps);
        ASSERT_TRUE(QFile::setPermissions(mimeapps_bytes, h.mode));
        if (h.linked_mimeapps) {
            ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.config")));
            ASSERT_TRUE(QFile::link(QStringLiteral("../../dotfiles/mimeapps.list"), mimeapps));
        }
        if (::geteuid() == 0) {
            // Root sets the settings of another user (who keeps them).
            ASSERT_EQ(::chown(QFile::encodeName(mimeapps_bytes).constData(), 4321, 4321), 0);
        }
        if (h.installed_rules) {
            const Outcome r = cmake_install(home + QStringLiteral("/.local"));
            ASSERT_EQ(r.code, 0) << r.output.toStdString();
            ASSERT_TRUE(QFileInfo::exists(data + QStringLiteral("/mime/mime.cache")));
        }
        if (h.links) {
            write_bytes(dir.filePath(QStringLiteral("mine/pravix.desktop")), kOtherEntry);
            write_bytes(dir.filePath(QStringLiteral("mine/pravix.svg")), "<svg/>");
            ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/icons/hicolor/scalable/apps")));
            ASSERT_TRUE(QFile::link(QStringLiteral("../../../mine/pravix.desktop"),
                                    data + QStringLiteral("/applications/pravix.desktop")));
            ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("mine/pravix.svg")),
                                    data + QStringLiteral("/icons/hicolor/scalable/apps/pravix.svg")));
        }
        const QString program = fake_program(dir, QStringLiteral("tools"));
        const auto before = tree(dir.path());
        const auto uninstall = [&] {
            const Outcome r =
                run(QStringLiteral("bash"), {kScript, QStringLiteral("--uninstall")}, user_env(home));
            EXPECT_EQ(r.code, 0) << r.output.toStdString();
        };
        uninstall();
        expect_same_tree(before, tree(dir.path()));
        if (h.mimeapps.contains("\napplication/x-pravix-project=other.desktop")) {
            // The other program is a live handler for both tools.
            expect_default_everywhere(user_env(home), QStringLiteral("other.desktop"));
        }

        for (int i = 0; i < 2; ++i) {
            const Outcome r =
                run(QStringLiteral("bash"), {kScript, QStringLiteral("--exec"), program}, user_env(home));
            ASSERT_EQ(r.code, 0) << r.output.toStdString();
        }
        const QString defaults = QString::fromUtf8(bytes_of(mimeapps));
        EXPECT_TRUE(defaults.contains(QStringLiteral("\napplication/x-pravix-project=pravix.desktop\n")))
            << defaults.toStdString();
        EXPECT_FALSE(defaults.contains(QStringLiteral("application/x-pravix-project=other")));
        EXPECT_EQ(mode_of(mimeapps_bytes), h.mode);
        EXPECT_EQ(QFileInfo(mimeapps_bytes).ownerId(), ::geteuid() == 0 ? 4321U : ::geteuid());
        EXPECT_EQ(QFileInfo(mimeapps).isSymLink(), h.linked_mimeapps);
        const QString entry =
            QString::fromUtf8(bytes_of(data + QStringLiteral("/applications/pravix.desktop")));
        EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=") + program + QStringLiteral(" %f\n")))
            << entry.toStdString();
        expect_default_everywhere(user_env(home), QStringLiteral("pravix.desktop"));

        uninstall();
        expect_same_tree(before, tree(dir.path()));
        uninstall();
        expect_same_tree(before, tree(dir.path()));
    }
}

// The type's lines in a settings file, each without its line end.
QStringList lines_for_type(const QByteArray& mimeapps) {
    QStringList out;
    for (const QByteArray& line : mimeapps.split('\n')) {
        if (line.startsWith(kMime.toUtf8() + '=')) {
            out << QString::fromUtf8(line);
        }
    }
    return out;
}

// mimeapps.list as desktop tools read and write it. Install makes Pravix the
// one default for the type (for xdg-mime and GIO too); uninstall gives the
// home back exactly (every earlier line byte for byte in its place, our own
// default that was there before included), and so does a second round.
TEST(DesktopSetup, UninstallGivesBackEveryShapeOfMimeappsList) {
    struct Shape {
        const char* name;
        QByteArray mimeapps;
        bool own_entry = false;  // the user's pravix.desktop, as the program's "Add to menu" leaves it
    };
    const Shape shapes[] = {
        {"a trailing blank", "[Default Applications]\napplication/x-pravix-project=other.desktop \n"},
        {"CRLF line ends",
         "[Default "
         "Applications]\r\napplication/x-pravix-project=other.desktop\r\ntext/plain=other.desktop\r\n"},
        {"an empty value",
         "[Default Applications]\napplication/x-pravix-project=\ntext/plain=other.desktop\n"},
        {"our own default before", "[Default Applications]\napplication/x-pravix-project=pravix.desktop\n",
         true},
        {"two lines in one section",
         "[Default Applications]\napplication/x-pravix-project=a.desktop\ntext/plain=other.desktop\n"
         "application/x-pravix-project=other.desktop;\n"},
        {"two sections",
         "[Default Applications]\napplication/x-pravix-project=a.desktop\n\n[Added Associations]\n"
         "text/csv=other.desktop;\n\n[Default Applications]\ntext/plain=other.desktop\n"
         "application/x-pravix-project=other.desktop\n"},
        {"comments and no final newline",
         "# mine\n[Default Applications]\n# for projects\napplication/x-pravix-project=other.desktop"},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString home = dir.filePath(QStringLiteral("home"));
        const QString apps = home + QStringLiteral("/.local/share/applications");
        const QString mimeapps = home + QStringLiteral("/.config/mimeapps.list");
        write_bytes(apps + QStringLiteral("/other.desktop"), kOtherEntry);
        if (shape.own_entry) {
            write_bytes(apps + QStringLiteral("/pravix.desktop"), kOtherEntry);
        }
        write_bytes(mimeapps, shape.mimeapps);
        const QString program = fake_program(dir, QStringLiteral("tools"));
        const auto before = tree(dir.path());

        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            const Outcome install =
                run(QStringLiteral("bash"), {kScript, QStringLiteral("--exec"), program}, user_env(home));
            ASSERT_EQ(install.code, 0) << install.output.toStdString();
            EXPECT_EQ(install.output,
                      QStringLiteral("Pravix added to your menu; .pxp files now open in Pravix.\n"));
            EXPECT_EQ(lines_for_type(bytes_of(mimeapps)),
                      QStringList{kMime + QStringLiteral("=pravix.desktop")})
                << bytes_of(mimeapps).toStdString();
            expect_default_everywhere(user_env(home), QStringLiteral("pravix.desktop"));
            const Outcome uninstall =
                run(QStringLiteral("bash"), {kScript, QStringLiteral("--uninstall")}, user_env(home));
            ASSERT_EQ(uninstall.code, 0) << uninstall.output.toStdString();
            EXPECT_EQ(uninstall.output, QStringLiteral("Pravix removed from your menu.\n"));
            EXPECT_EQ(bytes_of(mimeapps), shape.mimeapps);
            expect_same_tree(before, tree(dir.path()));
        }
    }
}

// A Unix socket file at `path` (it stays when the socket is closed).
bool make_socket(const QString& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (static_cast<std::size_t>(name.size()) >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return bound;
}

bool make_fifo(const QString& path) {
    return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
}

// Moves what `from` names (a link itself, not what it leads to).
bool move_path(const QString& from, const QString& to) {
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// A mimeapps.list that is not a regular file or a link to one is neither
// read nor written (a fifo is never opened, so nothing waits on it): the
// install, and after a good one an install or an uninstall, refuse it at
// once in the script's words, naming it and its kind, and the home stays
// byte for byte as it was; with the file back, the uninstall completes.
TEST(DesktopSetup, AMimeappsListThatIsNotAFileIsRefusedAtOnce) {
    struct Shape {
        const char* name;
        // Makes `at`; `beside` is a free path outside the home.
        bool (*make)(const QString& at, const QString& beside);
        const char* refusal;  // after the path; %1 is `beside`
        bool needs_root = false;
    };
    const Shape shapes[] = {
        {"a folder", [](const QString& at, const QString&) { return QDir().mkdir(at); },
         "is a folder, not a file"},
        {"a fifo", [](const QString& at, const QString&) { return make_fifo(at); },
         "is a fifo, not a regular file"},
        {"a socket", [](const QString& at, const QString&) { return make_socket(at); },
         "is a socket, not a regular file"},
        {"a character device",
         [](const QString& at, const QString&) {
             return ::mknod(QFile::encodeName(at).constData(), S_IFCHR | 0644, ::makedev(1, 3)) == 0;
         },
         "is a character device, not a regular file", true},
        {"a link to a folder",
         [](const QString& at, const QString& beside) {
             return QDir().mkdir(beside) && QFile::link(beside, at);
         },
         "links to %1, which is a folder, not a file"},
        {"a link to a fifo",
         [](const QString& at, const QString& beside) {
             return make_fifo(beside) && QFile::link(beside, at);
         },
         "links to %1, which is a fifo, not a regular file"},
        {"a link that dangles",
         [](const QString& at, const QString& beside) { return QFile::link(beside, at); },
         "is a link to a missing file"},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        if (shape.needs_root && ::geteuid() != 0) {
            continue;
        }
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString home = dir.filePath(QStringLiteral("home"));
        const QString mimeapps = home + QStringLiteral("/.config/mimeapps.list");
        const QString aside = dir.filePath(QStringLiteral("aside"));
        const QString record = home + QStringLiteral("/.local/share/pravix/desktop-setup.files");
        const QString beside = dir.filePath(QStringLiteral("elsewhere"));
        write_bytes(home + QStringLiteral("/.local/share/applications/other.desktop"), kOtherEntry);
        ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.config")));
        ASSERT_TRUE(shape.make(mimeapps, beside));
        const QString program = fake_program(dir, QStringLiteral("tools"));
        const QStringList install{kScript, QStringLiteral("--exec"), program};
        const QStringList uninstall{kScript, QStringLiteral("--uninstall")};
        // Far longer than any run here takes; a script still running then
        // is ended.
        const int seconds = 30;
        // The script names a link's target by its real path.
        const QString refused = QStringLiteral("pravix-desktop-setup: ") + mimeapps + u' ' +
                                QString::fromUtf8(shape.refusal)
                                    .replace(QStringLiteral("%1"),
                                             QDir(dir.path()).canonicalPath() + QStringLiteral("/elsewhere"));
        const auto expect_refused = [&](const QStringList& args, const QString& outcome) {
            const auto before = tree(dir.path());
            const Outcome r = run(QStringLiteral("bash"), args, user_env(home), seconds);
            EXPECT_EQ(r.code, 1) << r.output.toStdString();
            EXPECT_EQ(r.output.toStdString(), (refused + outcome + u'\n').toStdString());
            expect_same_tree(before, tree(dir.path()));
        };
        expect_refused(install, QStringLiteral("; the install was taken back."));

        // A good install, then the same shape in the file's place.
        ASSERT_TRUE(move_path(mimeapps, aside));
        write_bytes(mimeapps, "[Default Applications]\ntext/plain=other.desktop\n");
        const auto before = tree(dir.path());
        const Outcome good = run(QStringLiteral("bash"), install, user_env(home), seconds);
        ASSERT_EQ(good.code, 0) << good.output.toStdString();
        const QByteArray installed = bytes_of(mimeapps);
        ASSERT_TRUE(QFile::remove(mimeapps));
        ASSERT_TRUE(move_path(aside, mimeapps));
        expect_refused(install, QStringLiteral("; the install was taken back."));
        expect_refused(uninstall, QStringLiteral("; nothing was taken back, the record ") + record +
                                      QStringLiteral(" is kept"));

        ASSERT_TRUE(move_path(mimeapps, aside));
        write_bytes(mimeapps, installed);
        const Outcome r = run(QStringLiteral("bash"), uninstall, user_env(home), seconds);
        ASSERT_EQ(r.code, 0) << r.output.toStdString();
        EXPECT_EQ(r.output.toStdString(), "Pravix removed from your menu.\n");
        expect_same_tree(before, tree(dir.path()));
    }
}

// The Exec key's command line as desktop tools read it:
// the string value's escapes first, then the arguments (a quoted one with
// its backslash escapes), then the field codes (%f is `file`, %% a %).
QStringList exec_argv(const QString& entry_text, const QString& file) {
    QString value;
    for (const QString& line : entry_text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("Exec="))) {
            value = line.mid(5);
            break;
        }
    }
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        QChar c = value[i];
        if (c == u'\\' && i + 1 < value.size()) {
            c = value[++i];
            c = c == u's' ? QChar(u' ') : c == u'n' ? QChar(u'\n') : c == u't' ? QChar(u'\t') : c;
        }
        text += c;
    }
    QStringList args;
    QString arg;
    bool in_arg = false;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                quoted = false;
            } else if (c == u'\\' && i + 1 < text.size() && QStringLiteral("\"`$\\").contains(text[i + 1])) {
                arg += text[++i];
            } else {
                arg += c;
            }
        } else if (c == u'"') {
            quoted = in_arg = true;
        } else if (c == u' ') {
            if (in_arg) {
                args << arg;
            }
            arg.clear();
            in_arg = false;
        } else {
            arg += c;
            in_arg = true;
        }
    }
    if (in_arg) {
        args << arg;
    }
    QStringList argv;
    for (const QString& a : args) {
        if (a == QStringLiteral("%f")) {
            argv << file;
            continue;
        }
        QString out;
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (a[i] == u'%' && i + 1 < a.size()) {
                ++i;
                if (a[i] == u'%') {
                    out += u'%';
                }
            } else {
                out += a[i];
            }
        }
        argv << out;
    }
    return argv;
}

// The program's path in the Exec line: bare when plain, quoted where a
// character needs it, a percent sign doubled, in the setup script's entry
// and in `cmake --install`'s alike; read as desktop tools read it, the
// line starts the program with the file as its one argument, and GIO
// starts it so (GIO does not undo %% in the program's path, so it is not
// asked there).
TEST(DesktopSetup, TheExecLineStartsTheProgramByItsPath) {
    struct Row {
        const char* folder;
        bool quoted;
        bool through_cmake = true;  // CMake reads a backslash in a path as a separator
    };
    const Row rows[] = {
        {"tools", false},  {"my tools", true},         {"it's mine", true},          {"100%", false},
        {"50% off", true}, {"say \"hi\" & $go", true}, {"back\\slash", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folder);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString folder = QString::fromUtf8(row.folder);
        const QString home = dir.filePath(QStringLiteral("home"));
        ASSERT_TRUE(QDir().mkpath(home));
        const QString program = fake_program(dir, folder);
        const Outcome install =
            run(QStringLiteral("bash"), {kScript, QStringLiteral("--exec"), program}, user_env(home));
        ASSERT_EQ(install.code, 0) << install.output.toStdString();
        const QString entry_path = home + QStringLiteral("/.local/share/applications/pravix.desktop");
        expect_valid_entry(entry_path);

        std::vector<std::pair<QString, QString>> entries{{QString::fromUtf8(bytes_of(entry_path)), program}};
        if (row.through_cmake) {
            const QString prefix = dir.filePath(folder + QStringLiteral("/prefix"));
            const Outcome installed = cmake_install(prefix);
            ASSERT_EQ(installed.code, 0) << installed.output.toStdString();
            entries.emplace_back(
                QString::fromUtf8(bytes_of(prefix + QStringLiteral("/share/applications/pravix.desktop"))),
                prefix + QStringLiteral("/bin/pravix"));
        }
        for (const auto& [text, path] : entries) {
            QString written = path;
            written.replace(QLatin1Char('%'), QStringLiteral("%%"));
            EXPECT_EQ(text.contains(QStringLiteral("\nExec=\"")), row.quoted) << text.toStdString();
            if (!row.quoted) {
                EXPECT_TRUE(text.contains(QStringLiteral("\nExec=") + written + QStringLiteral(" %f\n")))
                    << text.toStdString();
            }
            EXPECT_EQ(exec_argv(text, QStringLiteral("/data/fit.pxp")),
                      (QStringList{path, QStringLiteral("/data/fit.pxp")}))
                << text.toStdString();
        }

        if (folder.contains(QLatin1Char('%'))) {
            continue;
        }
        if (!have_tool(QStringLiteral("gio"), "libglib2.0-bin")) {
            continue;
        }
        const QString argv_file = dir.filePath(QStringLiteral("argv"));
        const QString project = dir.filePath(QStringLiteral("a fit.pxp"));
        QProcessEnvironment env = user_env(home);
        env.insert(QStringLiteral("PRAVIX_TEST_ARGV"), argv_file);
        const Outcome launch =
            run(QStringLiteral("gio"), {QStringLiteral("launch"), entry_path, project}, env);
        ASSERT_EQ(launch.code, 0) << launch.output.toStdString();
        // The program runs on its own once started; its arguments are there
        // when it ends.
        for (int i = 0; i < 600 && !QFileInfo::exists(argv_file); ++i) {
            ::usleep(100000);
        }
        EXPECT_EQ(QString::fromUtf8(bytes_of(argv_file)),
                  program + QLatin1Char('\n') + project + QLatin1Char('\n'));
    }
}

// Runs `program` with the given folders mounted read-only over themselves
// in a private mount namespace (as root, whom permissions do not stop, and
// as a user through a user namespace). Code 99: no such namespace here.
Outcome run_with_read_only(const QStringList& folders, const QString& program, const QStringList& args,
                           const QProcessEnvironment& env) {
    QStringList command{QStringLiteral("-m")};
    if (::geteuid() != 0) {
        command << QStringLiteral("-r");
    }
    command << QStringLiteral("sh") << QStringLiteral("-c")
            << QStringLiteral(
                   "while [ \"$1\" != -- ]; do mount --bind \"$1\" \"$1\" 2>/dev/null && "
                   "mount -o remount,bind,ro \"$1\" 2>/dev/null || exit 99; shift; done; shift; "
                   "exec \"$@\"")
            << QStringLiteral("sh") << folders << QStringLiteral("--") << program << args;
    return run(QStringLiteral("unshare"), command, env);
}

#define SKIP_WITHOUT_READ_ONLY_MOUNTS(outcome)                                                              \
    if ((outcome).code == 99 || (outcome).output.startsWith(QStringLiteral("unshare:"))) {                  \
        GTEST_SKIP() << "no private mount namespace here (unshare -m): " << (outcome).output.toStdString(); \
    }

// An install that cannot write the settings (a read-only config folder, or
// mimeapps.list a link into a read-only folder) fails in its own words and
// takes back what it did: no file, no folder, no temporary file is left.
TEST(DesktopSetup, AFailedInstallLeavesTheHomeAsItWas) {
    struct Case {
        const char* name;
        const char* read_only;  // below the temporary folder
        bool linked;            // mimeapps.list links into the read-only folder
    };
    const Case cases[] = {
        {"a read-only config folder", "home/.config", false},
        {"mimeapps.list linked into a read-only folder", "dotfiles", true},
        {"a read-only data folder", "home/.local/share", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString home = dir.filePath(QStringLiteral("home"));
        const QString config = home + QStringLiteral("/.config");
        const QString read_only = dir.filePath(QString::fromUtf8(c.read_only));
        const QString settings = (c.linked ? read_only : config) + QStringLiteral("/mimeapps.list");
        write_bytes(settings, "[Default Applications]\ntext/plain=other.desktop\n");
        if (c.linked) {
            ASSERT_TRUE(QDir().mkpath(config));
            ASSERT_TRUE(QFile::link(settings, config + QStringLiteral("/mimeapps.list")));
        }
        write_bytes(home + QStringLiteral("/.local/share/applications/other.desktop"), kOtherEntry);
        const QString program = fake_program(dir, QStringLiteral("tools"));
        const auto before = tree(dir.path());

        const Outcome r = run_with_read_only({read_only}, QStringLiteral("bash"),
                                             {kScript, QStringLiteral("--exec"), program}, user_env(home));
        SKIP_WITHOUT_READ_ONLY_MOUNTS(r);
        EXPECT_NE(r.code, 0);
        EXPECT_TRUE(r.output.startsWith(QStringLiteral("pravix-desktop-setup: cannot ")))
            << r.output.toStdString();
        EXPECT_TRUE(r.output.contains(QStringLiteral("taken back"))) << r.output.toStdString();
        EXPECT_FALSE(r.output.contains(QStringLiteral("mktemp"))) << r.output.toStdString();
        EXPECT_FALSE(r.output.contains(QStringLiteral(" line "))) << r.output.toStdString();
        expect_same_tree(before, tree(dir.path()));
        const Outcome uninstall =
            run(QStringLiteral("bash"), {kScript, QStringLiteral("--uninstall")}, user_env(home));
        EXPECT_TRUE(uninstall.output.contains(QStringLiteral("nothing to remove")))
            << uninstall.output.toStdString();
        expect_same_tree(before, tree(dir.path()));
    }
}

// A folder whose path has a control character cannot be kept whole in the
// record: the install is refused before it writes anything, and an
// uninstall (with a record an earlier version left, split at the newline)
// removes nothing, a user's folder named by the part before it included,
// and does not say it removed Pravix.
TEST(DesktopSetup, APathWithANewlineIsRefusedAndNothingIsRemoved) {
    struct Case {
        const char* name;
        const char* variable;  // the one holding the newline; HOME for the default places
    };
    for (const Case c : {Case{"a HOME with a newline", "HOME"},
                         Case{"an XDG_CONFIG_HOME with a newline", "XDG_CONFIG_HOME"}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString odd = dir.filePath(QStringLiteral("a\nb"));
        ASSERT_TRUE(QDir().mkpath(odd));
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("a"))));
        QProcessEnvironment env = user_env(dir.filePath(QStringLiteral("home")));
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("home"))));
        env.insert(QString::fromLatin1(c.variable), odd);
        const QString data = QString::fromLatin1(c.variable) == QStringLiteral("HOME")
                                 ? odd + QStringLiteral("/.local/share")
                                 : dir.filePath(QStringLiteral("home/.local/share"));
        write_bytes(data + QStringLiteral("/pravix/desktop-setup.files"),
                    "created\t" + QFile::encodeName(dir.filePath(QStringLiteral("a"))) +
                        "\ncreated\tb/.local/share\n");
        const QString program = fake_program(dir, QStringLiteral("tools"));
        const auto before = tree(dir.path());

        const Outcome install =
            run(QStringLiteral("bash"), {kScript, QStringLiteral("--exec"), program}, env);
        EXPECT_NE(install.code, 0);
        EXPECT_TRUE(install.output.contains(QString::fromLatin1(c.variable) +
                                            QStringLiteral(" holds a control character")))
            << install.output.toStdString();
        expect_same_tree(before, tree(dir.path()));
        const Outcome uninstall = run(QStringLiteral("bash"), {kScript, QStringLiteral("--uninstall")}, env);
        EXPECT_NE(uninstall.code, 0);
        EXPECT_FALSE(uninstall.output.contains(QStringLiteral("removed"))) << uninstall.output.toStdString();
        expect_same_tree(before, tree(dir.path()));
    }
}

// The record is data from outside: paths it names that the script never
// makes (a user's files, also under the MIME folder, and empty folders of
// theirs), files it never replaces and lines that are no default for the
// type naming a desktop entry are not acted on; a cache the user already
// had, fed by their entry, is kept.
TEST(DesktopSetup, UninstallDoesNotObeyARecordThatNamesOtherFiles) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString data = home + QStringLiteral("/.local/share");
    const QString precious = home + QStringLiteral("/notes.txt");
    const QString other = data + QStringLiteral("/applications/other.desktop");
    write_bytes(precious, "keep me\n");
    write_bytes(other, "[Desktop Entry]\nType=Application\nName=Other\nExec=other\n");
    write_bytes(data + QStringLiteral("/mime/mine.xml"), "mine\n");
    write_bytes(data + QStringLiteral("/mime/packages/mine.xml"), "mine\n");
    // The user's own cache, as update-desktop-database makes it for that entry.
    write_bytes(data + QStringLiteral("/applications/mimeinfo.cache"), "[MIME Cache]\n");
    write_bytes(data + QStringLiteral("/mime/text/mine.xml"), "mine\n");
    const QStringList empty_folders{
        home + QStringLiteral("/empty"), data + QStringLiteral("/applications/empty"),
        data + QStringLiteral("/mime/empty"), dir.filePath(QStringLiteral("outside"))};
    for (const QString& f : empty_folders) {
        ASSERT_TRUE(QDir().mkpath(f));
    }
    write_bytes(
        home + QStringLiteral("/.config/mimeapps.list"),
        "[Default Applications]\napplication/x-pravix-project=pravix.desktop\ntext/plain=other.desktop\n");
    write_bytes(data + QStringLiteral("/pravix/desktop-setup.saved/other.desktop"), "replaced\n");
    QByteArray record = "created\t" + QFile::encodeName(precious) + "\ncreated\t" + QFile::encodeName(other) +
                        "\ncreated\t" + QFile::encodeName(data) + "/mime/../../../notes.txt\nsaved\t" +
                        QFile::encodeName(other) +
                        "\ndefault\ttext/plain=evil.desktop\n"
                        "default\tapplication/x-pravix-project=evil\n"
                        "default\tapplication/x-pravix-project=../evil.desktop\n"
                        "default\tapplication/x-pravix-project=a.desktop\n$(touch " +
                        QFile::encodeName(home) + "/ran)\n";
    for (const char* mine : {"/mime/mine.xml", "/mime/packages/mine.xml", "/mime/text/mine.xml",
                             "/applications/mimeinfo.cache"}) {
        record += "created\t" + QFile::encodeName(data) + mine + '\n';
    }
    for (const QString& f : empty_folders) {
        record += "created\t" + QFile::encodeName(f) + '\n';
    }
    write_bytes(data + QStringLiteral("/pravix/desktop-setup.files"), record);

    const Outcome r = run(QStringLiteral("bash"), {kScript, QStringLiteral("--uninstall")}, user_env(home));
    ASSERT_EQ(r.code, 0) << r.output.toStdString();
    EXPECT_EQ(bytes_of(precious), QByteArray("keep me\n"));
    EXPECT_EQ(bytes_of(other), QByteArray("[Desktop Entry]\nType=Application\nName=Other\nExec=other\n"));
    for (const char* mine : {"/mime/mine.xml", "/mime/packages/mine.xml", "/mime/text/mine.xml"}) {
        EXPECT_EQ(bytes_of(data + QString::fromLatin1(mine)), QByteArray("mine\n")) << mine;
    }
    for (const QString& f : empty_folders) {
        EXPECT_TRUE(QFileInfo(f).isDir()) << f.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/ran")));
    EXPECT_EQ(bytes_of(data + QStringLiteral("/applications/mimeinfo.cache")), QByteArray("[MIME Cache]\n"));
    // Only the line for the type is put back, the one the record names.
    EXPECT_EQ(
        bytes_of(home + QStringLiteral("/.config/mimeapps.list")),
        QByteArray(
            "[Default Applications]\napplication/x-pravix-project=a.desktop\ntext/plain=other.desktop\n"));
}

// The type GIO gives a file, from its name and content.
QString content_type(const QString& path, const QProcessEnvironment& env = {}) {
    const Outcome r = run(
        QStringLiteral("gio"),
        {QStringLiteral("info"), QStringLiteral("-a"), QStringLiteral("standard::content-type"), path}, env);
    const QString key = QStringLiteral("standard::content-type: ");
    const qsizetype at = r.output.indexOf(key);
    return at < 0 ? r.output : r.output.mid(at + key.size()).section(QLatin1Char('\n'), 0, 0).trimmed();
}

// The registered type, read back through the system's MIME lookup: a project
// is known by its name and, renamed, by its content; another ZIP is not one.
TEST(DesktopSetup, TheRegisteredTypeKnowsAProjectByNameAndByContent) {
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    ASSERT_FALSE(data.isEmpty());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // (GIO reads a "%%" in the entry's program path literally, so the path
    // holds none here.)
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const Outcome install =
        run(QStringLiteral("bash"),
            {kScript, QStringLiteral("--exec"), fake_program(dir, QStringLiteral("my tools"))}, env);
    ASSERT_EQ(install.code, 0) << install.output.toStdString();

    project::ProjectModel model;
    const QString project_file = dir.filePath(QStringLiteral("fit.pxp"));
    project::write_project_file(project_file.toStdString(), model);
    const QString renamed = dir.filePath(QStringLiteral("fit.bin"));
    ASSERT_TRUE(QFile::copy(project_file, renamed));
    const QString other_zip = dir.filePath(QStringLiteral("other.bin"));
    {
        project::ZipWriter zip;
        zip.add("notes.txt", "project.toml is not first here");
        zip.add("project.toml", "x = 1\n");
        std::string bytes;
        zip.finish([&](std::string_view piece) { bytes.append(piece); });
        write_bytes(other_zip, QByteArray::fromStdString(bytes));
    }

    // GIO's lookup (the desktop's file managers use it) merges the user's
    // types with the system's by priority; Qt 6.4's content lookup lets the
    // system's application/zip win, so only its name lookup is asked here.
    EXPECT_EQ(QMimeDatabase().mimeTypeForFile(project_file).name(), kMime);
    EXPECT_EQ(content_type(project_file), kMime);
    EXPECT_EQ(content_type(renamed), kMime);
    EXPECT_EQ(content_type(other_zip), QStringLiteral("application/zip"));
    const Outcome defaults = run(QStringLiteral("gio"), {QStringLiteral("mime"), kMime});
    EXPECT_TRUE(defaults.output.contains(QStringLiteral(": pravix.desktop\n")))
        << defaults.output.toStdString();
}

// A folder of links to every program in /usr/bin but `left_out`, to stand
// for PATH on a system without them.
QString path_without(const QTemporaryDir& dir, const QStringList& left_out) {
    const QString bin = dir.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    const QDir usr_bin(QStringLiteral("/usr/bin"));
    for (const QString& name : usr_bin.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        if (!left_out.contains(name)) {
            QFile::link(usr_bin.filePath(name), bin + QLatin1Char('/') + name);
        }
    }
    return bin;
}

// A fresh home where another program registers itself the usual way after
// the install (a MIME package, an entry with MimeType, an icon, each cache
// made again by its tool). After the uninstall GIO gives its files the same
// type and the type the same default as before; with the tools at hand
// Pravix's type is gone and nothing of Pravix is left, and without them the
// caches, which hold the other program's data, are kept and that is said
// once.
TEST(DesktopSetup, UninstallKeepsTheTypesOfAProgramRegisteredSince) {
    const QStringList tools{QStringLiteral("update-mime-database"), QStringLiteral("update-desktop-database"),
                            QStringLiteral("gtk-update-icon-cache")};
    if (!have_tool(tools[0], "shared-mime-info") || !have_tool(tools[1], "desktop-file-utils") ||
        !have_tool(tools[2], "gtk-update-icon-cache") ||
        !have_tool(QStringLiteral("gio"), "libglib2.0-bin")) {
        return;
    }
    for (const bool tools_missing : {false, true}) {
        SCOPED_TRACE(tools_missing ? "the tools missing at the uninstall" : "the tools at hand");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString home = dir.filePath(QStringLiteral("home"));
        const QString data = home + QStringLiteral("/.local/share");
        ASSERT_TRUE(QDir().mkpath(home));
        const QProcessEnvironment env = plain_desktop_env(user_env(home));
        const Outcome install =
            run(QStringLiteral("bash"), {kScript, QStringLiteral("--exec"), fake_program(dir)}, env);
        ASSERT_EQ(install.code, 0) << install.output.toStdString();

        write_bytes(data + QStringLiteral("/mime/packages/othertool.xml"),
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                    "  <mime-type type=\"application/x-othertool\">\n"
                    "    <comment>Othertool data</comment>\n"
                    "    <glob pattern=\"*.oth\"/>\n"
                    "  </mime-type>\n"
                    "</mime-info>\n");
        write_bytes(data + QStringLiteral("/applications/othertool.desktop"),
                    "[Desktop Entry]\nType=Application\nName=Othertool\nExec=true %f\nIcon=othertool\n"
                    "MimeType=application/x-othertool;\n");
        write_bytes(data + QStringLiteral("/icons/hicolor/scalable/apps/othertool.svg"),
                    bytes_of(kSource + QStringLiteral("/src/app/resources/pravix.svg")));
        for (const QStringList& command : {QStringList{tools[0], data + QStringLiteral("/mime")},
                                           QStringList{tools[1], data + QStringLiteral("/applications")},
                                           QStringList{tools[2], QStringLiteral("-f"), QStringLiteral("-t"),
                                                       data + QStringLiteral("/icons/hicolor")}}) {
            const Outcome r = run(command[0], command.mid(1), env);
            ASSERT_EQ(r.code, 0) << r.output.toStdString();
        }
        const QString other_file = dir.filePath(QStringLiteral("data.oth"));
        write_bytes(other_file, "some data\n");
        const QString project_file = dir.filePath(QStringLiteral("fit.pxp"));
        project::ProjectModel model;
        project::write_project_file(project_file.toStdString(), model);
        const auto other_default = [&] {
            return run(QStringLiteral("gio"),
                       {QStringLiteral("mime"), QStringLiteral("application/x-othertool")}, env)
                .output;
        };
        const QString icon_cache = data + QStringLiteral("/icons/hicolor/icon-theme.cache");
        ASSERT_EQ(content_type(other_file, env), QStringLiteral("application/x-othertool"));
        ASSERT_EQ(content_type(project_file, env), kMime);
        const QString default_before = other_default();
        ASSERT_TRUE(default_before.contains(QStringLiteral(": othertool.desktop\n")))
            << default_before.toStdString();
        ASSERT_TRUE(bytes_of(icon_cache).contains("othertool"));

        QProcessEnvironment uninstall_env = env;
        if (tools_missing) {
            uninstall_env.insert(QStringLiteral("PATH"), path_without(dir, tools));
        }
        const Outcome uninstall =
            run(QStringLiteral("bash"), {kScript, QStringLiteral("--uninstall")}, uninstall_env);
        ASSERT_EQ(uninstall.code, 0) << uninstall.output.toStdString();
        EXPECT_TRUE(uninstall.output.endsWith(QStringLiteral("Pravix removed from your menu.\n")))
            << uninstall.output.toStdString();

        EXPECT_EQ(content_type(other_file, env), QStringLiteral("application/x-othertool"));
        EXPECT_EQ(other_default(), default_before);
        EXPECT_TRUE(bytes_of(icon_cache).contains("othertool"));
        if (tools_missing) {
            EXPECT_EQ(uninstall.output.count(
                          QStringLiteral("pravix-desktop-setup: not found: update-mime-database, "
                                         "update-desktop-database, gtk-update-icon-cache; ")),
                      1)
                << uninstall.output.toStdString();
            continue;
        }
        EXPECT_EQ(uninstall.output, QStringLiteral("Pravix removed from your menu.\n"));
        EXPECT_NE(content_type(project_file, env), kMime);
        EXPECT_FALSE(bytes_of(icon_cache).contains("pravix"));
        for (const auto& [path, bytes] : tree(home)) {
            EXPECT_FALSE(path.contains(QStringLiteral("pravix"))) << "left behind: " << path.toStdString();
        }
    }
}

// The MIME package: well-formed, the type with its glob, its parent type and
// the ZIP magic with the manifest's name as the first entry.
void expect_mime_package(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    QXmlStreamReader xml(&f);
    QStringList seen;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement) {
            const QXmlStreamAttributes a = xml.attributes();
            QString item = xml.name().toString();
            for (const auto& at : a) {
                item += QLatin1Char(' ') + at.name().toString() + QLatin1Char('=') + at.value().toString();
            }
            seen << item;
        }
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("mime-type type=") + kMime)) << seen.join(u'\n').toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("glob pattern=*.pxp")));
    EXPECT_TRUE(seen.contains(QStringLiteral("sub-class-of type=application/zip")));
    EXPECT_TRUE(seen.contains(QStringLiteral("match type=string offset=0 value=PK\\003\\004")));
    EXPECT_TRUE(seen.contains(QStringLiteral("match type=string offset=30 value=project.toml")));
}

TEST(InstallRules, PutTheProgramEntryIconAndTypeInTheStandardPlaces) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString prefix = dir.filePath(QStringLiteral("prefix"));
    const Outcome r = cmake_install(prefix);
    ASSERT_EQ(r.code, 0) << r.output.toStdString();

    const QString program = prefix + QStringLiteral("/bin/pravix");
    if (PRAVIX_HAS_APP) {
        EXPECT_TRUE(QFileInfo(program).isExecutable()) << r.output.toStdString();
    }
    expect_valid_entry(prefix + QStringLiteral("/share/applications/pravix.desktop"));
    EXPECT_NO_FATAL_FAILURE(expect_mime_package(prefix + QStringLiteral("/share/mime/packages/pravix.xml")));
    const QString icon = prefix + QStringLiteral("/share/icons/hicolor/scalable/apps/pravix.svg");
    EXPECT_TRUE(QSvgRenderer(icon).isValid()) << icon.toStdString();
    // With the prefix among the data folders, the desktop tools take the
    // entry as the type's default.
    if (!PRAVIX_HAS_APP) {
        fake_program(dir, QStringLiteral("prefix/bin"));
    }
    QProcessEnvironment desktop = QProcessEnvironment::systemEnvironment();
    desktop.insert(QStringLiteral("XDG_DATA_DIRS"), prefix + QStringLiteral("/share:/usr/share"));
    desktop.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("empty/data")));
    desktop.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("empty/config")));
    expect_default_everywhere(desktop, QStringLiteral("pravix.desktop"));

    // The installed setup script finds the installed files (and program).
    const QString script = prefix + QStringLiteral("/bin/pravix-desktop-setup.sh");
    ASSERT_TRUE(QFileInfo(script).isExecutable());
    const QString home = dir.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home));
    const QStringList args =
        PRAVIX_HAS_APP ? QStringList{} : QStringList{QStringLiteral("--exec"), fake_program(dir)};
    const Outcome setup = run(script, args, user_env(home));
    ASSERT_EQ(setup.code, 0) << setup.output.toStdString();
    const QString entry =
        QString::fromUtf8(bytes_of(home + QStringLiteral("/.local/share/applications/pravix.desktop")));
    if (PRAVIX_HAS_APP) {
        EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=") + program + QStringLiteral(" %f\n")))
            << entry.toStdString();
    }
    EXPECT_TRUE(
        QFileInfo::exists(home + QStringLiteral("/.local/share/icons/hicolor/scalable/apps/pravix.svg")));
}

// Installed into a live prefix, the type is active there: GIO, asked with
// that prefix among the data folders, knows a saved project and its default
// entry, which starts the installed program by its absolute path. A package
// build (DESTDIR) gets the same entry and no caches.
TEST(InstallRules, ActivateTheTypeInALivePrefixAndNothingUnderDestdir) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString prefix = dir.filePath(QStringLiteral("my prefix"));
    const Outcome r = cmake_install(prefix);
    ASSERT_EQ(r.code, 0) << r.output.toStdString();
    const QString entry =
        QString::fromUtf8(bytes_of(prefix + QStringLiteral("/share/applications/pravix.desktop")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=\"") + prefix + QStringLiteral("/bin/pravix\" %f\n")))
        << entry.toStdString();
    EXPECT_TRUE(QFileInfo::exists(prefix + QStringLiteral("/share/mime/mime.cache")));
    EXPECT_TRUE(QFileInfo::exists(prefix + QStringLiteral("/share/applications/mimeinfo.cache")));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_DIRS"), prefix + QStringLiteral("/share:/usr/share"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("empty/data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("empty/config")));
    project::ProjectModel model;
    const QString project_file = dir.filePath(QStringLiteral("saved.pxp"));
    project::write_project_file(project_file.toStdString(), model);
    EXPECT_EQ(content_type(project_file, env), kMime);
    if (!PRAVIX_HAS_APP) {
        // A build without the program installs none, and GIO passes over an
        // entry whose program is missing.
        fake_program(dir, QStringLiteral("my prefix/bin"));
    }
    // (xdg-mime splits its list of data folders at spaces, so GIO alone is
    // asked for this prefix.)
    const Outcome defaults = run(QStringLiteral("gio"), {QStringLiteral("mime"), kMime}, env);
    EXPECT_TRUE(defaults.output.contains(QStringLiteral(": pravix.desktop\n")))
        << defaults.output.toStdString();

    const QString stage = dir.filePath(QStringLiteral("stage"));
    QProcessEnvironment package = QProcessEnvironment::systemEnvironment();
    package.insert(QStringLiteral("DESTDIR"), stage);
    const Outcome staged = cmake_install(QStringLiteral("/usr/local"), package);
    ASSERT_EQ(staged.code, 0) << staged.output.toStdString();
    const QString staged_share = stage + QStringLiteral("/usr/local/share");
    EXPECT_TRUE(QString::fromUtf8(bytes_of(staged_share + QStringLiteral("/applications/pravix.desktop")))
                    .contains(QStringLiteral("\nExec=/usr/local/bin/pravix %f\n")));
    EXPECT_TRUE(QFileInfo::exists(staged_share + QStringLiteral("/mime/packages/pravix.xml")));
    EXPECT_FALSE(QFileInfo::exists(staged_share + QStringLiteral("/mime/mime.cache")));
    EXPECT_FALSE(QFileInfo::exists(staged_share + QStringLiteral("/applications/mimeinfo.cache")));
}

// Built by another user, the tree cannot be written by the one who installs
// it: the install completes all the same and writes nothing there (CMake's
// install_manifest.txt is left out), and its entry is the setup script's.
TEST(InstallRules, InstallFromATreeThatCannotBeWritten) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString prefix = dir.filePath(QStringLiteral("prefix"));
    const QString build = QStringLiteral(PRAVIX_BINARY_DIR);
    const QString manifest = build + QStringLiteral("/install_manifest.txt");
    const QByteArray manifest_before = bytes_of(manifest);
    const QString staging = build + QStringLiteral("/desktop-install");
    const bool staging_before = QFileInfo::exists(staging);
    const Outcome r =
        run_with_read_only({build}, QStringLiteral(PRAVIX_CMAKE_COMMAND),
                           {QStringLiteral("--install"), build, QStringLiteral("--prefix"), prefix},
                           QProcessEnvironment::systemEnvironment());
    SKIP_WITHOUT_READ_ONLY_MOUNTS(r);
    ASSERT_EQ(r.code, 0) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains(QStringLiteral("install_manifest.txt is not written")))
        << r.output.toStdString();
    EXPECT_EQ(bytes_of(manifest), manifest_before);
    // Older trees kept an entry there; none is made now.
    EXPECT_EQ(QFileInfo::exists(staging), staging_before);
    if (PRAVIX_HAS_APP) {
        EXPECT_TRUE(QFileInfo(prefix + QStringLiteral("/bin/pravix")).isExecutable());
    }
    EXPECT_TRUE(QFileInfo(prefix + QStringLiteral("/bin/pravix-desktop-setup.sh")).isExecutable());
    EXPECT_TRUE(QFileInfo::exists(prefix + QStringLiteral("/share/mime/packages/pravix.xml")));
    EXPECT_TRUE(QFileInfo::exists(prefix + QStringLiteral("/share/icons/hicolor/scalable/apps/pravix.svg")));
    const Outcome entry = run(QStringLiteral("bash"), {kScript, QStringLiteral("--print-entry"),
                                                       prefix + QStringLiteral("/bin/pravix")});
    ASSERT_EQ(entry.code, 0) << entry.output.toStdString();
    EXPECT_EQ(bytes_of(prefix + QStringLiteral("/share/applications/pravix.desktop")), entry.output.toUtf8());
}

// The tree built by root, installed by another user (nobody) into a prefix
// of theirs: everything is installed and the entry starts the program
// there. Needs root and a tree that user can read.
TEST(InstallRules, InstallAsAnotherUserThanTheOneWhoBuilt) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "acting as another user needs root";
    }
    const QString build = QStringLiteral(PRAVIX_BINARY_DIR);
    const QStringList as_nobody{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                QStringLiteral("--clear-groups")};
    const Outcome readable =
        run(QStringLiteral("setpriv"),
            as_nobody + QStringList{QStringLiteral("test"), QStringLiteral("-r"),
                                    build + QStringLiteral("/cmake_install.cmake"), QStringLiteral("-a"),
                                    QStringLiteral("-r"), kScript});
    if (readable.code != 0) {
        GTEST_SKIP() << "the tree cannot be read by nobody here (or no setpriv): "
                     << readable.output.toStdString();
    }
    // A folder nobody can reach, outside the private (root-only) ones.
    QTemporaryDir dir(QStringLiteral("/tmp/pravix-install-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                                      QFileDevice::ExeOther));
    const QString home = dir.filePath(QStringLiteral("nobody"));
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_EQ(::chown(QFile::encodeName(home).constData(), 65534, 65534), 0);
    const QString prefix = home + QStringLiteral("/.local");
    const QByteArray manifest_before = bytes_of(build + QStringLiteral("/install_manifest.txt"));

    const Outcome r =
        run(QStringLiteral("setpriv"),
            as_nobody + QStringList{QStringLiteral(PRAVIX_CMAKE_COMMAND), QStringLiteral("--install"), build,
                                    QStringLiteral("--prefix"), prefix});
    ASSERT_EQ(r.code, 0) << r.output.toStdString();
    EXPECT_EQ(bytes_of(build + QStringLiteral("/install_manifest.txt")), manifest_before);
    const QString entry = prefix + QStringLiteral("/share/applications/pravix.desktop");
    EXPECT_EQ(QFileInfo(entry).ownerId(), 65534U);
    EXPECT_TRUE(QString::fromUtf8(bytes_of(entry))
                    .contains(QStringLiteral("\nExec=") + prefix + QStringLiteral("/bin/pravix %f\n")));
    if (PRAVIX_HAS_APP) {
        EXPECT_TRUE(QFileInfo(prefix + QStringLiteral("/bin/pravix")).isExecutable());
    }
    EXPECT_TRUE(QFileInfo::exists(prefix + QStringLiteral("/share/mime/packages/pravix.xml")));
    EXPECT_TRUE(QFileInfo::exists(prefix + QStringLiteral("/share/icons/hicolor/scalable/apps/pravix.svg")));
}

TEST(WindowIcon, EveryWindowShowsTheProgramsOwnDrawing) {
    const QIcon icon = QApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    const QImage image = icon.pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(64, 64));
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            opaque += qAlpha(image.pixel(x, y)) == 255 ? 1 : 0;
        }
    }
    EXPECT_GT(opaque, 64 * 64 / 2) << "the drawing did not render";
    QWidget window;
    EXPECT_EQ(window.windowIcon().cacheKey(), icon.cacheKey());
    EXPECT_TRUE(QSvgRenderer(kWindowIconPath).isValid());
}

}  // namespace
}  // namespace pravix
