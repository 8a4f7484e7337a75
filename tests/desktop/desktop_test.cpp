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

#include <map>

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
// files with their bytes.
std::map<QString, QByteArray> tree(const QString& root) {
    std::map<QString, QByteArray> out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QFileInfo info(p);
        const QByteArray mode = QByteArray::number(static_cast<int>(mode_of(p)), 16) + ' ' +
                                QByteArray::number(info.ownerId()) + ':' +
                                QByteArray::number(info.groupId()) + ' ';
        out[p.mid(root.size())] = mode + (info.isDir() ? QByteArray("<folder>") : bytes_of(p));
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

Outcome run(const QString& program, const QStringList& args, const QProcessEnvironment& env = {}) {
    QProcess p;
    p.setProcessEnvironment(env.isEmpty() ? QProcessEnvironment::systemEnvironment() : env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    Outcome r;
    if (!p.waitForStarted() || !p.waitForFinished(120000)) {
        r.output = QStringLiteral("did not run: ") + program;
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
// quoting.
QString fake_program(const QTemporaryDir& dir, const QString& folder = QStringLiteral("my 100% tools")) {
    const QString path = dir.filePath(folder + QStringLiteral("/pravix"));
    write_bytes(path, "#!/bin/sh\n");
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

// Homes lived in before the script ran. Uninstalling without an install
// changes nothing; after two installs and an uninstall each is exactly as
// before (paths, bytes, modes: the earlier default for the type and the
// files `cmake --install` had put there included); a second uninstall
// changes nothing.
TEST(DesktopSetup, UninstallGivesBackALivedInHome) {
    using P = QFileDevice;
    const QByteArray with_default =
        "[Added Associations]\ntext/csv=other.desktop;\n\n[Default Applications]\n"
        "application/x-pravix-project=other.desktop\ntext/plain=other.desktop\n\n[Removed Associations]\n";
    struct Home {
        const char* name;
        QByteArray mimeapps;
        QFileDevice::Permissions mode;
        bool installed_rules;  // `cmake --install --prefix ~/.local` first
    };
    const Home homes[] = {
        {"an earlier default at 0644", with_default,
         P::ReadOwner | P::WriteOwner | P::ReadGroup | P::ReadOther, false},
        {"files from cmake --install", with_default,
         P::ReadOwner | P::WriteOwner | P::ReadGroup | P::ReadOther, true},
        {"no default section, no final newline, 0600", "[Added Associations]\ntext/csv=other.desktop;",
         P::ReadOwner | P::WriteOwner, false},
    };
    for (const Home& h : homes) {
        SCOPED_TRACE(h.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString home = dir.filePath(QStringLiteral("home"));
        const QString data = home + QStringLiteral("/.local/share");
        const QString mimeapps = home + QStringLiteral("/.config/mimeapps.list");
        write_bytes(data + QStringLiteral("/applications/other.desktop"),
                    "[Desktop Entry]\nType=Application\nName=Other\nExec=other\n");
        write_bytes(mimeapps, h.mimeapps);
        ASSERT_TRUE(QFile::setPermissions(mimeapps, h.mode));
        if (::geteuid() == 0) {
            // Root sets the settings of another user (who keeps them).
            ASSERT_EQ(::chown(QFile::encodeName(mimeapps).constData(), 4321, 4321), 0);
        }
        if (h.installed_rules) {
            const Outcome r = cmake_install(home + QStringLiteral("/.local"));
            ASSERT_EQ(r.code, 0) << r.output.toStdString();
            ASSERT_TRUE(QFileInfo::exists(data + QStringLiteral("/mime/mime.cache")));
        }
        const auto before = tree(home);
        const auto uninstall = [&] {
            const Outcome r =
                run(QStringLiteral("bash"), {kScript, QStringLiteral("--uninstall")}, user_env(home));
            EXPECT_EQ(r.code, 0) << r.output.toStdString();
        };
        uninstall();
        expect_same_tree(before, tree(home));

        const QString program = fake_program(dir);
        for (int i = 0; i < 2; ++i) {
            const Outcome r =
                run(QStringLiteral("bash"), {kScript, QStringLiteral("--exec"), program}, user_env(home));
            ASSERT_EQ(r.code, 0) << r.output.toStdString();
        }
        const QString defaults = QString::fromUtf8(bytes_of(mimeapps));
        EXPECT_TRUE(defaults.contains(QStringLiteral("\napplication/x-pravix-project=pravix.desktop\n")))
            << defaults.toStdString();
        EXPECT_FALSE(defaults.contains(QStringLiteral("application/x-pravix-project=other")));
        EXPECT_EQ(mode_of(mimeapps), h.mode);
        EXPECT_EQ(QFileInfo(mimeapps).ownerId(), ::geteuid() == 0 ? 4321U : ::geteuid());
        const QString entry =
            QString::fromUtf8(bytes_of(data + QStringLiteral("/applications/pravix.desktop")));
        EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=\"") + dir.path() +
                                   QStringLiteral("/my 100%% tools/pravix\" %f\n")))
            << entry.toStdString();

        uninstall();
        expect_same_tree(before, tree(home));
        uninstall();
        expect_same_tree(before, tree(home));
    }
}

// The record is data from outside: paths it names that the script never
// makes, files it never replaces and lines that are no default for the
// type are not acted on.
TEST(DesktopSetup, UninstallDoesNotObeyARecordThatNamesOtherFiles) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString data = home + QStringLiteral("/.local/share");
    const QString precious = home + QStringLiteral("/notes.txt");
    const QString other = data + QStringLiteral("/applications/other.desktop");
    write_bytes(precious, "keep me\n");
    write_bytes(other, "[Desktop Entry]\nType=Application\nName=Other\nExec=other\n");
    write_bytes(
        home + QStringLiteral("/.config/mimeapps.list"),
        "[Default Applications]\napplication/x-pravix-project=pravix.desktop\ntext/plain=other.desktop\n");
    write_bytes(data + QStringLiteral("/pravix/desktop-setup.saved/other.desktop"), "replaced\n");
    const QByteArray record = "created\t" + QFile::encodeName(precious) + "\ncreated\t" +
                              QFile::encodeName(other) + "\ncreated\t" + QFile::encodeName(data) +
                              "/mime/../../../notes.txt\nsaved\t" + QFile::encodeName(other) +
                              "\ndefault\ttext/plain=evil.desktop\n"
                              "default\tapplication/x-pravix-project=a.desktop\n$(touch " +
                              QFile::encodeName(home) + "/ran)\n";
    write_bytes(data + QStringLiteral("/pravix/desktop-setup.files"), record);

    const Outcome r = run(QStringLiteral("bash"), {kScript, QStringLiteral("--uninstall")}, user_env(home));
    ASSERT_EQ(r.code, 0) << r.output.toStdString();
    EXPECT_EQ(bytes_of(precious), QByteArray("keep me\n"));
    EXPECT_EQ(bytes_of(other), QByteArray("[Desktop Entry]\nType=Application\nName=Other\nExec=other\n"));
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/ran")));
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
        EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=\"") + program + QStringLiteral("\" %f\n")))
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
                    .contains(QStringLiteral("\nExec=\"/usr/local/bin/pravix\" %f\n")));
    EXPECT_TRUE(QFileInfo::exists(staged_share + QStringLiteral("/mime/packages/pravix.xml")));
    EXPECT_FALSE(QFileInfo::exists(staged_share + QStringLiteral("/mime/mime.cache")));
    EXPECT_FALSE(QFileInfo::exists(staged_share + QStringLiteral("/applications/mimeinfo.cache")));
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
