#pragma once
// The recent-files list: oldest first, at most ten entries after an addition.

#include <QString>
#include <QStringList>

namespace pravix {

inline constexpr int kRecentFilesLimit = 10;

// Adds `file` unless it is a program data file (".pxt") or already listed,
// a relative path by its absolute form; drops the oldest entry beyond the
// limit. True when the list changed.
bool add_recent_file(QStringList& list, const QString& file);

}  // namespace pravix
