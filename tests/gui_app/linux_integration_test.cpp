/*
 * Checks how the program adds itself to a Linux desktop: the question it asks, the files it
 * writes, the tools it runs and the keys it stores. The fixture builds a private world in a
 * temporary folder, with its own PATH, data folder, settings file and executable image. A test
 * calls offer() or integrate(), then reads the outcome from the files, from the log of the stub
 * tools and from the stored keys. Scripted answers play the user, so answer() has to come before
 * the offer it is meant for. The environment is process-wide, so TearDown puts the saved values
 * back.
 */
#include "app/linux_integration.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include "qt_printers.hpp"

#include <map>
#include <memory>

#include "app/prompter.hpp"
#include "app/settings.hpp"
#include "core/text/number_text.hpp"

namespace pravix::desktop {
namespace {

// Found before a test narrows PATH to its stub tools.
const QString kValidator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));

// A missing file and an empty one both come back as empty bytes, so a caller that must tell them
// apart has to check for existence.
QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes the parent folders first and replaces earlier content, which lets stub() overwrite a tool
// with one of another exit code. The fatal assertion ends this helper alone; the calling test goes
// on.
void write_file(const QString& path, const QByteArray& bytes, bool executable = false) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    if (executable) {
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

// Stub desktop tools on a private PATH, each logging its arguments.
class DesktopIntegration : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path();
        // The old values are saved before the first qputenv, as TearDown has nothing else to
        // restore them from.
        saved_path_ = qgetenv("PATH");
        saved_appimage_ = qgetenv("APPIMAGE");
        saved_appdir_ = qgetenv("APPDIR");
        saved_xdg_ = qgetenv("XDG_DATA_HOME");
        qputenv("PATH", QFile::encodeName(root_ + QStringLiteral("/bin")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(root_ + QStringLiteral("/data")));
        // integrate() looks for the icon under APPDIR, so a value inherited from the shell that
        // runs the tests would change its result.
        qunsetenv("APPDIR");
        // The space and the percent sign both need care in an Exec line, so even the plain tests
        // run with an awkward path.
        image_ = root_ + QStringLiteral("/apps dir/Pravix 100%.AppImage");
        write_file(image_, "#!/bin/sh\n", true);
        qputenv("APPIMAGE", QFile::encodeName(image_));
        settings::set_settings_file(root_ + QStringLiteral("/settings.ini"));
        for (const char* tool : {"update-mime-database", "update-desktop-database", "xdg-mime",
                                 "kbuildsycoca6", "kbuildsycoca5", "gtk-update-icon-cache"}) {
            stub(QString::fromLatin1(tool), 0);
        }
        answer("Add");
    }
    // Runs before the members are destroyed, so the settings no longer point into dir_ when its
    // folder is deleted.
    void TearDown() override {
        scope_.reset();
        settings::set_settings_file(QString());
        qputenv("PATH", saved_path_);
        restore("APPIMAGE", saved_appimage_);
        restore("APPDIR", saved_appdir_);
        restore("XDG_DATA_HOME", saved_xdg_);
    }
    // qgetenv gives null bytes for an unset variable and empty but non-null bytes for one set to
    // nothing. Testing isNull instead of isEmpty keeps the two apart, which the APPIMAGE cases
    // rely on when they call this directly.
    static void restore(const char* name, const QByteArray& value) {
        if (value.isNull()) {
            qunsetenv(name);
        } else {
            qputenv(name, value);
        }
    }

    void stub(const QString& tool, int exit_code) {
        const QByteArray script =
            "#!/bin/sh\n"
            "if read -r line; then s=open; else s=closed; fi\n"
            "echo \"${0##*/} $* [stdin $s]\" >> '" +
            QFile::encodeName(root_) + "/tools.log'\nexit " +
            QByteArray::fromStdString(num::repr(std::int64_t{exit_code})) + "\n";
        write_file(root_ + QStringLiteral("/bin/") + tool, script, true);
    }
    void remove_stub(const QString& tool) { QFile::remove(root_ + QStringLiteral("/bin/") + tool); }

    // The old scope is dropped first, because a plain assignment would build the new one while the
    // old still exists. prompts_ is taken before the move and borrows an object that scope_ then
    // owns. A call replaces that object, so box counts start again from zero and an earlier copy
    // of the pointer dangles.
    void answer(const char* button) {
        const QString text = QString::fromLatin1(button);
        scope_.reset();
        auto p = std::make_unique<ScriptedPrompter>(
            [text](QMessageBox& box) { return ScriptedPrompter::button_by_text(box, text); });
        prompts_ = p.get();
        scope_ = std::make_unique<ScopedPrompter>(std::move(p));
    }

    // A log that ends in a line feed splits into one empty piece too many, and a missing log into
    // a single empty piece. Both are dropped, so "no tool ran" is an empty list.
    QStringList tool_runs() const {
        QStringList out;
        for (const QByteArray& line : read_all(root_ + QStringLiteral("/tools.log")).split('\n')) {
            if (!line.isEmpty()) {
                out << QString::fromUtf8(line);
            }
        }
        return out;
    }

    QStringList offer() {
        QStringList messages;
        maybe_offer(nullptr, [&](const QString& m) { messages << m; });
        return messages;
    }

    // An absent key reads as an empty string, which is how the tests recognise that nothing was
    // stored.
    QString stored(const QString& key) {
        auto s = settings::open_settings();
        return s->value(key, QString()).toString();
    }

    QTemporaryDir dir_;
    QString root_, image_;
    ScriptedPrompter* prompts_ = nullptr;
    std::unique_ptr<ScopedPrompter> scope_;
    QByteArray saved_path_, saved_appimage_, saved_appdir_, saved_xdg_;
};

TEST_F(DesktopIntegration, AddWritesValidFilesAndRunsTheToolsInOrder) {
    EXPECT_EQ(offer(), QStringList{kSuccessMessage});
    ASSERT_EQ(prompts_->boxes.size(), 1u);
    const BoxRecord& box = prompts_->boxes[0];
    EXPECT_EQ(box.title, QStringLiteral("Pravix"));
    EXPECT_EQ(box.text,
              QStringLiteral("Add Pravix to your applications menu and open .pxp project files with it?"));
    EXPECT_EQ(box.icon, static_cast<int>(QMessageBox::Question));
    EXPECT_TRUE(box.buttons.contains(QStringLiteral("Not now")));
    EXPECT_TRUE(box.buttons.contains(QStringLiteral("Don't ask again")));

    const QString data = root_ + QStringLiteral("/data");
    // kbuildsycoca5 is not in the list although its stub exists: version six exited with 0, so no
    // fallback was needed.
    EXPECT_EQ(
        tool_runs(),
        (QStringList{
            QStringLiteral("update-mime-database ") + data + QStringLiteral("/mime [stdin closed]"),
            QStringLiteral("update-desktop-database ") + data +
                QStringLiteral("/applications [stdin closed]"),
            QStringLiteral("xdg-mime default pravix.desktop application/x-pravix-project [stdin closed]"),
            QStringLiteral("kbuildsycoca6  [stdin closed]"),
            QStringLiteral("gtk-update-icon-cache -f -t ") + data +
                QStringLiteral("/icons/hicolor [stdin closed]"),
        }));

    const QString entry = data + QStringLiteral("/applications/pravix.desktop");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(entry).constData(), &st), 0);
    // The mask 07777 removes the file type but keeps the set-id and sticky bits, so none of those
    // may be set either.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(read_all(data + QStringLiteral("/mime/packages/pravix.xml")), mime_xml().toUtf8());
    EXPECT_EQ(stored(_INTEGRATED_KEY), image_);

    // A missing validator fails the test instead of skipping it, so the entry cannot go
    // unvalidated without notice.
    if (kValidator.isEmpty()) {
        FAIL() << "desktop-file-validate is not installed (Debian package desktop-file-utils)";
    }
    QProcess validate;
    validate.start(kValidator, {entry});
    ASSERT_TRUE(validate.waitForFinished(30000));
    // The streamed text is evaluated only if the check fails; on success the output is still
    // unread for the report below.
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
    // Only the hint about two main categories, which the entry keeps on purpose.
    const QByteArray report = validate.readAllStandardOutput();
    EXPECT_FALSE(report.contains("error:")) << report.toStdString();
    EXPECT_FALSE(report.contains("warning:")) << report.toStdString();

    // Integrated at this path: no second offer; a moved image is offered again.
    EXPECT_FALSE(should_offer());
    // The stored key still names the old path, so the moved image counts as not integrated. The
    // second offer has to rewrite the existing entry with the new path.
    const QString moved = root_ + QStringLiteral("/Pravix.AppImage");
    ASSERT_TRUE(QFile::rename(image_, moved));
    qputenv("APPIMAGE", QFile::encodeName(moved));
    EXPECT_TRUE(should_offer());
    offer();
    EXPECT_TRUE(read_all(entry).contains("Exec=\"" + QFile::encodeName(moved) + "\" %f\n"));
}

TEST_F(DesktopIntegration, ExecLineQuotesAndEscapesThePath) {
    // A path passes two layers. Quoting puts a backslash before a dollar sign, a double quote or a
    // backslash; the entry's string syntax then doubles those backslashes. $HOME becomes \$HOME
    // and ends as \\$HOME, and a single backslash ends as four. A percent sign is doubled because
    // a lone one starts a field code such as %f. The C++ literals here double the backslashes once
    // more.
    const struct {
        QString path;
        QString exec;
    } cases[] = {
        {QStringLiteral("/opt/My Apps/Pravix.AppImage"),
         QStringLiteral("Exec=\"/opt/My Apps/Pravix.AppImage\" %f")},
        {QStringLiteral("/opt/100%/P.AppImage"), QStringLiteral("Exec=\"/opt/100%%/P.AppImage\" %f")},
        {QStringLiteral("/opt/$HOME/P"), QStringLiteral("Exec=\"/opt/\\\\$HOME/P\" %f")},
        {QStringLiteral("/opt/a\\b/P"), QStringLiteral("Exec=\"/opt/a\\\\\\\\b/P\" %f")},
        {QStringLiteral("/opt/\"q\"/P"), QStringLiteral("Exec=\"/opt/\\\\\"q\\\\\"/P\" %f")},
    };
    for (const auto& c : cases) {
        const QStringList lines = _desktop_entry(c.path).split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 10) << c.path.toStdString();  // nine lines, each ended
        EXPECT_EQ(lines[4], c.exec) << c.path.toStdString();
        const QString file = root_ + QStringLiteral("/check.desktop");
        write_file(file, _desktop_entry(c.path).toUtf8());
        if (kValidator.isEmpty()) {
            FAIL() << "desktop-file-validate is not installed (Debian package desktop-file-utils)";
        }
        QProcess validate;
        validate.start(kValidator, {file});
        ASSERT_TRUE(validate.waitForFinished(30000));
        EXPECT_EQ(validate.exitCode(), 0) << c.path.toStdString();
    }
}

TEST_F(DesktopIntegration, KdeCacheFallsBackToVersionFive) {
    remove_stub(QStringLiteral("kbuildsycoca6"));
    offer();
    EXPECT_TRUE(tool_runs().contains(QStringLiteral("kbuildsycoca5  [stdin closed]")));
    // The log is cleared so that the second half sees its own runs and not the version five run
    // from above.
    QFile::remove(root_ + QStringLiteral("/tools.log"));
    stub(QStringLiteral("kbuildsycoca6"), 1);
    // Called directly, since the first offer stored this image's path and should_offer() would now
    // answer false.
    integrate(image_);
    const QStringList runs = tool_runs();
    EXPECT_TRUE(runs.contains(QStringLiteral("kbuildsycoca6  [stdin closed]")));
    EXPECT_TRUE(runs.contains(QStringLiteral("kbuildsycoca5  [stdin closed]")));
}

TEST_F(DesktopIntegration, FailedAssociationIsNotReportedAsDone) {
    stub(QStringLiteral("xdg-mime"), 3);
    EXPECT_EQ(offer(), QStringList{kMenuOnlyMessage});
    // The key is stored in spite of the failed tool, so the user is not asked again at the next
    // start.
    EXPECT_EQ(stored(_INTEGRATED_KEY), image_);
}

TEST_F(DesktopIntegration, MissingToolsDoNotStopTheIntegration) {
    // Even the folder named in PATH is gone, so no tool can be started; the entry is still
    // written, as that needs none of them.
    QDir(root_ + QStringLiteral("/bin")).removeRecursively();
    EXPECT_EQ(offer(), QStringList{kMenuOnlyMessage});
    EXPECT_TRUE(QFileInfo(root_ + QStringLiteral("/data/applications/pravix.desktop")).isFile());
}

TEST_F(DesktopIntegration, AnswersStoreTheirKeys) {
    answer("Don't ask again");
    EXPECT_TRUE(offer().isEmpty());
    EXPECT_EQ(stored(_DECLINED_KEY), QStringLiteral("1"));
    EXPECT_FALSE(should_offer());
    EXPECT_FALSE(QFileInfo::exists(root_ + QStringLiteral("/data/applications")));

    // A fresh settings file is needed because the decline stored above would suppress the question
    // in the loop.
    settings::set_settings_file(root_ + QStringLiteral("/second.ini"));
    for (const char* button : {"Not now", ""}) {  // "" dismisses the box
        answer(button);
        EXPECT_TRUE(offer().isEmpty());
        // One box shows that the question was really asked. As neither answer stores a key, the
        // second round is asked as well.
        EXPECT_EQ(prompts_->boxes.size(), 1u);
        EXPECT_TRUE(stored(_DECLINED_KEY).isEmpty());
        EXPECT_TRUE(stored(_INTEGRATED_KEY).isEmpty());
    }
}

TEST_F(DesktopIntegration, OnlyTheTextOneDeclines) {
    {
        auto s = settings::open_settings();
        s->setValue(_DECLINED_KEY, QStringLiteral("true"));
    }
    EXPECT_TRUE(should_offer());
    {
        auto s = settings::open_settings();
        s->setValue(_DECLINED_KEY, QStringLiteral("1"));
        s->setValue(_INTEGRATED_KEY, QStringLiteral("/elsewhere"));
    }
    EXPECT_FALSE(should_offer());
}

TEST_F(DesktopIntegration, UnwritableDataHomeStoresNothingAndSaysNothing) {
    // A plain file at this place makes creating the folder fail. With no key stored, the offer can
    // come again once the folder is usable.
    write_file(root_ + QStringLiteral("/data/applications"), "a file where a folder belongs");
    EXPECT_TRUE(offer().isEmpty());
    EXPECT_TRUE(stored(_INTEGRATED_KEY).isEmpty());
    EXPECT_TRUE(should_offer());
}

TEST_F(DesktopIntegration, AppImageVariableMustNameAnExecutableFile) {
    const QString plain = root_ + QStringLiteral("/plain.AppImage");
    write_file(plain, "data");
    // The values are, in order: unset, set but empty, a file without the execute bit, a missing
    // file, a folder, a path with a line feed that would begin a second Exec line in the entry,
    // and a relative path.
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray(""),
        QFile::encodeName(plain),
        QFile::encodeName(root_ + QStringLiteral("/missing.AppImage")),
        QFile::encodeName(root_),
        QFile::encodeName(image_) + "\nExec=evil",
        "relative/Pravix.AppImage",
    };
    for (const QByteArray& value : cases) {
        restore("APPIMAGE", value);
        EXPECT_FALSE(is_appimage_linux()) << value.toStdString();
        EXPECT_TRUE(offer().isEmpty());
        EXPECT_TRUE(prompts_->boxes.empty());
    }
    // The counter-check: the fixture's own image is accepted, so the refusals above come from the
    // values and not from the setup.
    qputenv("APPIMAGE", QFile::encodeName(image_));
    EXPECT_TRUE(is_appimage_linux());
}

TEST_F(DesktopIntegration, IconComesFromTheTopOfTheImageFirst) {
    const QString appdir = root_ + QStringLiteral("/mnt");
    write_file(appdir + QStringLiteral("/pravix.png"), "top");
    write_file(appdir + QStringLiteral("/usr/share/icons/hicolor/256x256/apps/pravix.png"), "deep");
    qputenv("APPDIR", QFile::encodeName(appdir));
    integrate(image_);
    const QString icon = root_ + QStringLiteral("/data/icons/hicolor/256x256/apps/pravix.png");
    EXPECT_EQ(read_all(icon), QByteArray("top"));
    // With the top file gone the deeper one is used, and it has to replace the icon copied by the
    // first call.
    QFile::remove(appdir + QStringLiteral("/pravix.png"));
    integrate(image_);
    EXPECT_EQ(read_all(icon), QByteArray("deep"));
}

TEST_F(DesktopIntegration, EmptyDataHomeMeansLocalShare) {
    // The XDG base directory rules treat an empty variable like an unset one. The test asks for
    // the paths alone, so nothing is written to the real home folder.
    qputenv("XDG_DATA_HOME", "");
    EXPECT_EQ(_paths().desktop,
              QDir::homePath() + QStringLiteral("/.local/share/applications/pravix.desktop"));
    EXPECT_EQ(_paths().icon_png,
              QDir::homePath() + QStringLiteral("/.local/share/icons/hicolor/256x256/apps/pravix.png"));
}

TEST_F(DesktopIntegration, CleanEnvironmentDropsLoaderPaths) {
    qputenv("LD_LIBRARY_PATH", "/tmp/.mount/usr/lib");
    qputenv("QT_PLUGIN_PATH", "/tmp/.mount/plugins");
    const QProcessEnvironment env = _clean_env();
    // Removed before the checks, so that later tests and their child processes do not inherit
    // these paths. The snapshot in env is not affected.
    qunsetenv("LD_LIBRARY_PATH");
    qunsetenv("QT_PLUGIN_PATH");
    EXPECT_FALSE(env.contains(QStringLiteral("LD_LIBRARY_PATH")));
    EXPECT_FALSE(env.contains(QStringLiteral("QT_PLUGIN_PATH")));
    EXPECT_EQ(env.value(QStringLiteral("PATH")), root_ + QStringLiteral("/bin"));
}

}  // namespace
}  // namespace pravix::desktop
