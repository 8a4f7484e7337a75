#include "app/recent_files.hpp"

namespace pravix {

bool add_recent_file(QStringList& list, const QString& file) {
    // Per-line data files of an opened project (and the editor's own files)
    // never enter the list; a folder named "x.pxt.d" does not count.
    if (file.endsWith(QStringLiteral(".pxt")) || list.contains(file)) {
        return false;
    }
    list.append(file);
    if (list.size() > kRecentFilesLimit) {
        list.removeFirst();
    }
    return true;
}

}  // namespace pravix
