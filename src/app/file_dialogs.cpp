/*
 * Picks the folder a file dialog starts in and builds the sidebar places, asking the file system
 * afresh on each call. sidebar_urls puts fixed places under the home folder ahead of what
 * mounted_volume_paths finds, then drops missing and repeated ones in one pass that keeps this
 * order.
 */
#include "app/file_dialogs.hpp"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <set>

namespace pravix::filedialogs {

QString preferred_path(const QString& path) {
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        return path;
    }
    return QDir::homePath();
}

bool use_custom_dialog() {
#ifdef Q_OS_MACOS
    return true;
#else
    return false;
#endif
}

QStringList mounted_volume_paths(const QString& volumes, const QString& root) {
    QStringList out;
    if (!QFileInfo(volumes).isDir()) {
        return out;
    }
    QDir dir(volumes);
    if (!dir.isReadable()) {
        return out;
    }
    QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a < b; });
    const QString real_root = QFileInfo(root).canonicalFilePath();
    for (const QString& name : names) {
        const QString path = volumes + QLatin1Char('/') + name;
        if (!QFileInfo(path).isDir()) {
            continue;
        }
        const QString real = QFileInfo(path).canonicalFilePath();
        // Canonical paths resolve symbolic links, so an entry in the volumes folder that links to
        // "/" equals the root and is skipped. An empty canonical path means the target does not
        // exist and must not count as a match.
        if (!real.isEmpty() && !real_root.isEmpty() && real == real_root) {
            continue;  // the volume that holds the root file system
        }
        out << path;
    }
    return out;
}

QList<QUrl> sidebar_urls(const QString& home, const QString& volumes, const QString& root) {
    QStringList candidates{
        home + QStringLiteral("/Library/Mobile Documents/com~apple~CloudDocs"),
        home + QStringLiteral("/Desktop"),
        home + QStringLiteral("/Documents"),
        home,
        volumes,
    };
    candidates << mounted_volume_paths(volumes, root);
    QList<QUrl> out;
    std::set<QString> seen;
    for (const QString& c : candidates) {
        if (!QFileInfo::exists(c)) {
            continue;
        }
        const QString normal = QDir::cleanPath(c);
        // The comparison is textual: "/a/" and "/a" are one place, while a link and its target
        // remain two.
        if (!seen.insert(normal).second) {
            continue;
        }
        out << QUrl::fromLocalFile(c);
    }
    return out;
}

}  // namespace pravix::filedialogs
