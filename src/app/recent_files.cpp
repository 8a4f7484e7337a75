#include "app/recent_files.hpp"

#include <QFileInfo>

namespace pravix {

bool add_recent_file(QStringList& list, const QString& file) {
    // A relative path (a command-line argument) is kept from the working
    // folder of this run, so the entry opens from any other; an absolute
    // one is kept as handed in.
    const QFileInfo info(file);
    const QString entry = !file.isEmpty() && info.isRelative() ? info.absoluteFilePath() : file;
    // Per-line data files of an opened project (and the editor's own files)
    // never enter the list, nor does any path with their extension's text.
    if (entry.contains(QStringLiteral(".pxt")) || list.contains(entry)) {
        return false;
    }
    list.append(entry);
    if (list.size() > kRecentFilesLimit) {
        list.removeFirst();
    }
    return true;
}

}  // namespace pravix
