#pragma once
// Reading delimited data text files into numeric columns: load the table of
// text cells (split, and each cell told number from text, in one reading;
// large files on the shared pool of threads), find its header row, then
// extract the mapped columns.
//
// The failures a user can cause are returned as ready-to-show messages; a
// file that cannot be opened or read throws pravix::OSError. Limits on what
// one file may cost are in text_file.hpp.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/fit_records.hpp"
#include "core/model/types.hpp"
#include "project/dataimport/raw_table.hpp"

namespace pravix::dataimport {

inline constexpr std::string_view kNoDataFound = "File failed to open - No data found";
inline constexpr std::string_view kWrongFileType = "File failed to open - Wrong file type or corrupt data";

// Delimiters the file reader lets the detector choose from.
inline constexpr std::string_view kFileDelimiters = "\t,:;|";
// Characters of the text before the delimiter detection looks at it.
inline constexpr std::size_t kSampleChars = 2048;

// True when the whole cell reads as a number (white space around it allowed;
// inf, infinity and nan in any case). The empty cell is not a number.
bool _is_number(std::string_view s) noexcept;

struct RawLoad {
    std::optional<RawTable> table;  // absent on failure
    std::optional<bool> open_int;   // the program's own format; absent on failure
    std::optional<std::string> message;
};

// Reads the file into a table of text cells. `project`: the file is a
// per-line data file of a project being opened (the program's own format).
// Throws pravix::OSError when the file cannot be opened or read.
RawLoad load_raw_data_table(const std::filesystem::path& filename, bool project);

// The same on a file's bytes already in memory, decoded as a file's are;
// `filename` only names it (its extension counts). Throws nothing.
RawLoad load_raw_data_table_from_bytes(std::string_view bytes, const std::filesystem::path& filename,
                                       bool project);

// The delimiter load_raw_data_table splits the text with: one of
// kFileDelimiters, "  " or " ", or empty for runs of white space.
// `open_int` is set when the first line holds "Pravix".
std::string detect_file_delimiter(std::string_view text, bool& open_int);

struct HeaderSearch {
    std::optional<std::int64_t> headrow;  // -1: no header row; absent on failure
    std::optional<std::string> message;
};

// The header row is the last row holding a non-empty cell that is not a
// number. Writes "0" into the empty cells of `data`. A header in the last row
// leaves no data: that is "No data found".
HeaderSearch find_header_row(RawTable& data);

// Columns by index; the error columns are optional.
struct ColumnChoice {
    std::size_t x_col = 0;
    std::size_t y_col = 1;
    std::optional<std::size_t> yerr_col;
    std::optional<std::size_t> xerr_col;
};

struct ExtractedColumns {
    Array xdata;
    Array ydata;
    Array ywdata;  // empty when not mapped or its first value is NaN
    Array xwdata;  // the same rule
    bool has_xerr = false;
};

// The numbers of the rows after `headrow` (-1: all rows), in file order. An
// error column whose first value is NaN is left out whole. Throws
// pravix::IndexError for a column the table does not have and
// pravix::ValueError for a cell that is not a number (find_header_row leaves
// none below its header row); the first in file order is named. A narrow
// table gives up the numbers its first reading kept; otherwise only the
// mapped columns' cells are converted, large tables on the shared pool.
ExtractedColumns extract_columns(RawTable& data, const ColumnChoice& choice, std::int64_t headrow);

// The same by a mapping: only x_col, y_col, yerr_col and xerr_col count; a
// negative column throws pravix::IndexError.
ExtractedColumns extract_columns(RawTable& data, const ColumnMapping& mapping, std::int64_t headrow);

}  // namespace pravix::dataimport
