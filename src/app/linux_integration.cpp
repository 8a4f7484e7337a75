/*
 * Registers a running AppImage with the user's desktop: a MIME type for project files, an icon and
 * a menu entry, all below the user's data folder. maybe_offer asks the user when should_offer
 * allows it, then integrate writes the files and runs the desktop's own tools to refresh their
 * databases. Failed file or folder steps throw OSError, apart from the icon, while a failed tool
 * is logged and the work goes on. The answer is kept in the settings, which should_offer reads the
 * next time.
 */
#include "app/linux_integration.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

#include <string>

#include "app/prompter.hpp"
#include "app/settings.hpp"
#include "core/log/log.hpp"
#include "core/text/errors.hpp"
#include "project/atomic_file.hpp"

namespace pravix::desktop {

namespace {

QString join(const QString& a, const QString& b) {
    return a + QLatin1Char('/') + b;
}

bool has_control_characters(const QString& s) {
    for (const QChar c : s) {
        if (c.category() == QChar::Other_Control) {
            return true;
        }
    }
    return false;
}

void make_folder(const QString& folder) {
    // mkpath also succeeds when the folder already exists, so integrating again passes here.
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        throw OSError("Could not create folder " + folder.toStdString());
    }
}

// Replaces `path` with `bytes` through the atomic writer. Throws OSError.
void write_bytes(const QString& path, const QByteArray& bytes) {
    // Every standard exception from the writer becomes an OSError that names the path.
    // _install_icon relies on this kind to move on to its next candidate.
    try {
        project::atomic_write(std::filesystem::path(path.toStdU16String()),
                              std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const std::exception& e) {
        throw OSError("Could not write " + path.toStdString() + ": " + e.what());
    }
}

void write_text(const QString& path, const QString& text) {
    write_bytes(path, text.toUtf8());
}

// A quoted Exec argument: the quoting rule first ("`$\ escaped, % doubled),
// then the string-value rule, which doubles every backslash.
QString exec_argument(const QString& path) {
    // For example "/a$b" becomes "/a\$b" in the loop and "/a\\$b" after the replacement, while
    // "100%" becomes "100%%". One backslash in the path ends up as four.
    QString quoted;
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
            quoted += c;
        } else if (c == QLatin1Char('%')) {
            quoted += QStringLiteral("%%");
        } else {
            quoted += c;
        }
    }
    // This has to follow the loop, because the backslashes added there must be doubled as well.
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

void warn(const QString& text) {
    log::app().warning(text.toStdString());
}

}  // namespace

QString mime_xml() {
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
               "  <mime-type type=\"") +
           MIME + QStringLiteral("\">\n    <comment>Pravix project</comment>\n    <glob pattern=\"") + GLOB +
           QStringLiteral("\"/>\n    <icon name=\"") + APP_ID +
           QStringLiteral("\"/>\n  </mime-type>\n</mime-info>\n");
}

QString _desktop_entry(const QString& appimage_path) {
    QString out;
    out += QStringLiteral("[Desktop Entry]\n");
    out += QStringLiteral("Type=Application\n");
    out += QStringLiteral("Name=") + APP_NAME + QLatin1Char('\n');
    out += QStringLiteral("Comment=Fit models to x-y data and plot the results\n");
    // The %f field code, which the launcher replaces with the opened file, is added outside the
    // quoted argument. Passed through exec_argument it would turn into a literal "%f".
    out += QStringLiteral("Exec=") + exec_argument(appimage_path) + QStringLiteral(" %f\n");
    out += QStringLiteral("Icon=") + APP_ID + QLatin1Char('\n');
    out += QStringLiteral("Categories=Science;Education;\n");
    out += QStringLiteral("Terminal=false\n");
    out += QStringLiteral("MimeType=") + MIME + QStringLiteral(";\n");
    return out;
}

// Gives the AppImage's own path from the environment, or nothing unless it is an absolute path to
// an existing executable file. Control characters are refused because the path goes into a
// line-based desktop entry, where a line break would start a new key.
std::optional<QString> _appimage_path() {
    const QString value = qEnvironmentVariable("APPIMAGE");
    if (value.isEmpty() || has_control_characters(value)) {
        return std::nullopt;
    }
    const QFileInfo info(value);
    if (!info.isAbsolute() || !info.exists() || !info.isFile() || !info.isExecutable()) {
        return std::nullopt;
    }
    return value;
}

bool is_appimage_linux() {
#ifdef Q_OS_LINUX
    return _appimage_path().has_value();
#else
    return false;
#endif
}

QString _data_home() {
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (!xdg.isEmpty()) {
        return xdg;
    }
    return join(join(QDir::homePath(), QStringLiteral(".local")), QStringLiteral("share"));
}

// The file names are built from APP_ID because other places refer to them by it: the Icon key and
// the MIME icon name the PNG without its suffix, and xdg-mime is given the desktop file's name.
Paths _paths() {
    Paths p;
    p.data = _data_home();
    p.apps = join(p.data, QStringLiteral("applications"));
    p.mime = join(p.data, QStringLiteral("mime"));
    p.icons = join(p.data, QStringLiteral("icons/hicolor/256x256/apps"));
    p.desktop = join(p.apps, APP_ID + QStringLiteral(".desktop"));
    p.mime_xml = join(join(p.mime, QStringLiteral("packages")), APP_ID + QStringLiteral(".xml"));
    p.icon_png = join(p.icons, APP_ID + QStringLiteral(".png"));
    return p;
}

// Works on a copy, so this process keeps its own variables. Those removed would make the system's
// tools load libraries, modules or plugins from the places set for this program.
QProcessEnvironment _clean_env() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"LD_LIBRARY_PATH", "LD_PRELOAD", "PYTHONPATH", "PYTHONHOME", "QT_PLUGIN_PATH", "QML2_IMPORT_PATH",
          "GST_PLUGIN_SYSTEM_PATH", "GTK_PATH", "GDK_PIXBUF_MODULE_FILE"}) {
        env.remove(QString::fromLatin1(name));
    }
    return env;
}

// Runs a tool and blocks until it ends, for up to 30 seconds before it is killed. True means a
// normal exit with code 0; every failure past the empty-command check is logged as a warning and
// never thrown.
bool _run(const QStringList& cmd) {
    if (cmd.isEmpty()) {
        return false;
    }
    const QString program = QStandardPaths::findExecutable(cmd.front());
    if (program.isEmpty()) {
        warn(QStringLiteral("Desktop integration: ") + cmd.front() + QStringLiteral(" not found"));
        return false;
    }
    QProcess p;
    p.setProgram(program);
    p.setArguments(cmd.mid(1));
    p.setProcessEnvironment(_clean_env());
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start();
    if (!p.waitForStarted()) {
        warn(QStringLiteral("Desktop integration: could not start ") + cmd.front());
        return false;
    }
    if (!p.waitForFinished(30000)) {
        p.kill();
        // Waits for the killed process to end before the QProcess object is destroyed.
        p.waitForFinished();
        warn(QStringLiteral("Desktop integration: ") + cmd.front() + QStringLiteral(" timed out"));
        return false;
    }
    // The exit code has a meaning only after a normal exit, so a crash is tested first.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        warn(QStringLiteral("Desktop integration: ") + cmd.front() + QStringLiteral(" failed"));
        return false;
    }
    return true;
}

// Tries the icon at the top of APPDIR, then the one in its hicolor folder, and stops at the first
// that can be both read and written out. Without APPDIR there is nothing to copy.
bool _install_icon(const Paths& paths) {
    const QString appdir = qEnvironmentVariable("APPDIR");
    if (appdir.isEmpty()) {
        return false;
    }
    const QString candidates[] = {
        join(appdir, APP_ID + QStringLiteral(".png")),
        join(appdir,
             QStringLiteral("usr/share/icons/hicolor/256x256/apps/") + APP_ID + QStringLiteral(".png")),
    };
    for (const QString& c : candidates) {
        const QFileInfo info(c);
        if (!info.isFile()) {
            continue;
        }
        QFile in(c);
        if (!in.open(QIODevice::ReadOnly)) {
            continue;
        }
        try {
            write_bytes(paths.icon_png, in.readAll());
            return true;
        } catch (const OSError&) {
            continue;
        }
    }
    return false;
}

// The order matters: folders come before files, and each file before the tool that reads it. The
// MIME package must be in place for update-mime-database, and the desktop entry for
// update-desktop-database and xdg-mime. An exception from a folder or file step leaves the earlier
// files in place.
IntegrationResult integrate(const QString& appimage_path) {
    const Paths p = _paths();
    make_folder(p.apps);
    make_folder(join(p.mime, QStringLiteral("packages")));
    make_folder(p.icons);
    write_text(p.mime_xml, mime_xml());
    _run({QStringLiteral("update-mime-database"), p.mime});
    if (!_install_icon(p)) {
        warn(QStringLiteral("Desktop integration: no icon installed"));
    }
    write_text(p.desktop, _desktop_entry(appimage_path));
    // This is mode 0755, set after the write because the file must exist by then.
    QFile::setPermissions(p.desktop, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                         QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                         QFileDevice::ExeOther);
    _run({QStringLiteral("update-desktop-database"), p.apps});
    IntegrationResult result;
    // The association depends on this one command; the results of the other tools do not reach the
    // caller.
    result.association = _run(
        {QStringLiteral("xdg-mime"), QStringLiteral("default"), APP_ID + QStringLiteral(".desktop"), MIME});
    // The KDE 5 tool is tried only when the KDE 6 one is absent or fails. On a desktop without
    // either, both attempts merely leave warnings in the log.
    if (!_run({QStringLiteral("kbuildsycoca6")})) {
        _run({QStringLiteral("kbuildsycoca5")});
    }
    // -f rebuilds the cache even if it looks current, and -t accepts a theme folder that has no
    // index.theme.
    _run({QStringLiteral("gtk-update-icon-cache"), QStringLiteral("-f"), QStringLiteral("-t"),
          join(p.data, QStringLiteral("icons/hicolor"))});
    const QFileInfo entry(p.desktop);
    // exists and isFile follow links, so a symbolic link at this path needs its own test to be
    // turned down.
    result.entry = entry.exists() && entry.isFile() && !entry.isSymLink();
    return result;
}

bool should_offer() {
    if (!is_appimage_linux()) {
        return false;
    }
    auto s = settings::open_settings();
    if (s->value(_DECLINED_KEY, QString()).toString() == QStringLiteral("1")) {
        return false;
    }
    // The stored value is the path that was integrated. An AppImage moved from /a/P to /b/P
    // therefore brings the offer back, while an unchanged path does not; a stored refusal wins
    // over both.
    return s->value(_INTEGRATED_KEY, QString()).toString() != _appimage_path().value_or(QString());
}

void maybe_offer(QWidget* parent, const std::function<void(const QString&)>& timed_text) {
    try {
        if (!should_offer()) {
            return;
        }
        const QString path = _appimage_path().value_or(QString());
        QMessageBox box(parent);
        box.setWindowTitle(APP_NAME);
        box.setIcon(QMessageBox::Question);
        box.setText(
            QStringLiteral("Add Pravix to your applications menu and open .pxp project files with it?"));
        QPushButton* add = box.addButton(QStringLiteral("Add"), QMessageBox::AcceptRole);
        box.addButton(QStringLiteral("Not now"), QMessageBox::RejectRole);
        QPushButton* never = box.addButton(QStringLiteral("Don't ask again"), QMessageBox::DestructiveRole);
        box.setDefaultButton(add);
        QAbstractButton* clicked = prompter().ask(box);
        auto s = settings::open_settings();
        if (clicked == add) {
            const IntegrationResult r = integrate(path);
            // Stored only once integrate has returned, so an exception there leaves the key as it
            // was and the offer can come again.
            s->setValue(_INTEGRATED_KEY, path);
            s->sync();
            if (!r.entry) {
                warn(QStringLiteral("Desktop integration: the desktop entry was not written"));
            }
            if (timed_text) {
                // A missing entry gives the failure message whatever the association says; an
                // entry without the association gives the menu-only one.
                timed_text(!r.entry ? kFailureMessage : r.association ? kSuccessMessage : kMenuOnlyMessage);
            }
        } else if (clicked == never) {
            s->setValue(_DECLINED_KEY, QStringLiteral("1"));
            s->sync();
        }
    } catch (const std::exception& e) {
        // Nothing is passed on to the caller: a failed integration ends as a log warning, without
        // a call to timed_text.
        warn(QStringLiteral("Desktop integration failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        warn(QStringLiteral("Desktop integration failed"));
    }
}

}  // namespace pravix::desktop
