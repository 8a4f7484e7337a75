#pragma once
// Open origins (the `reopen` argument of opening a file) and view modes.

#include <string_view>

namespace pravix {

// A file chosen in an open dialog ("Load Data", "Open Project").
inline constexpr int OPEN_FROM_DIALOG = 0;
// A data file handed back by the data editor.
inline constexpr int OPEN_FROM_EDITOR = 1;
// The current line's data read again after points were excluded, deleted or restored.
inline constexpr int OPEN_FROM_DATA_REMOVAL = 2;
// A recent-files entry, or a file handed over by the command line or the desktop.
inline constexpr int OPEN_FROM_RECENT = 3;

// View modes, compared by their text.
inline constexpr std::string_view VIEW_MODE_LINE1 = "line1";
inline constexpr std::string_view VIEW_MODE_LINE2 = "line2";
inline constexpr std::string_view VIEW_MODE_BOTH = "both";

}  // namespace pravix
