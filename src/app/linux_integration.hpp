#pragma once
// Opt-in desktop integration of a Linux AppImage: a menu entry, the icon
// and the project file type with Pravix as its default application.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace pravix::desktop {

inline const QString APP_ID = QStringLiteral("pravix");
inline const QString APP_NAME = QStringLiteral("Pravix");
inline const QString MIME = QStringLiteral("application/x-pravix-project");
inline const QString GLOB = QStringLiteral("*.pxp");
inline const QString _INTEGRATED_KEY = QStringLiteral("LinuxDesktopIntegration");
inline const QString _DECLINED_KEY = QStringLiteral("LinuxDesktopIntegrationDeclined");

inline const QString kSuccessMessage = QStringLiteral(
    "Pravix added to your menu; .pxp files now open in Pravix. You may need to log out and back in for the "
    "menu entry to appear.");
inline const QString kMenuOnlyMessage = QStringLiteral(
    "Pravix added to your menu, but .pxp files could not be set to open in Pravix. You may need to log out "
    "and back in for the menu entry to appear.");
inline const QString kFailureMessage =
    QStringLiteral("Could not complete desktop integration - try running pravix-desktop-setup.sh.");

struct Paths {
    QString data, apps, mime, icons, desktop, mime_xml, icon_png;
};

struct IntegrationResult {
    bool entry = false;        // the desktop entry is a regular file
    bool association = false;  // the project type's default was set
};

// The MIME package text.
QString mime_xml();

// The desktop entry for an AppImage path (its Exec quoted and escaped).
QString _desktop_entry(const QString& appimage_path);

// APPIMAGE when it names an existing executable regular file whose path
// holds no control characters; none otherwise.
std::optional<QString> _appimage_path();

bool is_appimage_linux();
QString _data_home();
Paths _paths();
QProcessEnvironment _clean_env();

// Runs one desktop tool found on PATH, without a shell, standard input
// closed, at most 30 seconds. True for a normal exit with status 0.
bool _run(const QStringList& cmd);

bool _install_icon(const Paths& paths);

// Writes the three files and refreshes the desktop's caches. Throws
// OSError when a folder, the MIME package or the entry can't be written.
IntegrationResult integrate(const QString& appimage_path);

bool should_offer();

// Asks once per start (through the prompter) and reports the outcome with
// `timed_text` when given. Never throws.
void maybe_offer(QWidget* parent, const std::function<void(const QString&)>& timed_text);

}  // namespace pravix::desktop
