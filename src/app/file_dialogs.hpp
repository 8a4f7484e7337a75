#pragma once
// Where file dialogs start and, for the program's own dialog (macOS only),
// which places its sidebar lists.

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace pravix::filedialogs {

// `path` when something exists there, else the home folder.
QString preferred_path(const QString& path);

// True on macOS only: there the program builds its own non-native dialog.
bool use_custom_dialog();

// The sidebar places: iCloud Drive, Desktop, Documents, home, the volumes
// folder and each mounted volume, the ones that exist, without repeats.
QList<QUrl> sidebar_urls(const QString& home, const QString& volumes = QStringLiteral("/Volumes"),
                         const QString& root = QStringLiteral("/"));

// The folders in `volumes`, sorted, without the one holding the root.
QStringList mounted_volume_paths(const QString& volumes = QStringLiteral("/Volumes"),
                                 const QString& root = QStringLiteral("/"));

}  // namespace pravix::filedialogs
