/*
 * Turns the text of a data file into a table of cells, and chosen columns of that table into
 * arrays of numbers. Loading decodes the text, settles on a delimiter and scans the table; a
 * failure there comes back as a message in the result, while a failed extraction throws. The
 * header search and the extraction then work on the same table and share, through TableAccess,
 * what the scan noted about text cells, empty cells and numbers. The header search belongs before
 * the extraction: it supplies the header row and calls for the zero filling that the extraction
 * asks about. An extraction can move the scanned numbers out of the table, so it changes its
 * input.
 */
#include "project/dataimport/data_import.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <new>
#include <string>
#include <variant>

#include "core/numerics/parallel_chunks.hpp"
#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"
#include "project/dataimport/cell_number.hpp"
#include "project/dataimport/delimiter_sniffer.hpp"
#include "project/dataimport/table_access.hpp"
#include "project/dataimport/table_scan.hpp"

namespace pravix::dataimport {

namespace {

using detail::TableAccess;

template <typename I>
std::string count_text(I n) {
    return num::repr(static_cast<std::int64_t>(n));
}

// The first `chars` code points of `text` (UTF-8, already validated).
std::string_view first_chars(std::string_view text, std::size_t chars) noexcept {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only bytes that start a character are counted, so the cut falls just before the next
        // character and never inside one. With "aéb" and a limit of 2, the byte at index 3 is the
        // third start, and the first 3 bytes are returned.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == chars) {
                return text.substr(0, i);
            }
            ++seen;
        }
    }
    return text;
}

bool has_pxt_extension(const std::filesystem::path& filename) {
    const std::string name = filename.filename().string();
    std::string_view stem = name;
    // Leading dots never start an extension (".pxt" has none).
    while (!stem.empty() && stem.front() == '.') {
        stem.remove_prefix(1);
    }
    // The search runs on the name without its leading dots: "..pxt" has become "pxt", has no dot
    // left and is refused, while "data.old.PXT" gives ".PXT", which matches once lowered.
    const std::size_t dot = stem.rfind('.');
    if (dot == std::string_view::npos) {
        return false;
    }
    std::string ext(stem.substr(dot));
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + ('a' - 'A'));
        }
    }
    return ext == ".pxt";
}

RawLoad failure(std::string message) {
    return RawLoad{std::nullopt, std::nullopt, std::move(message)};
}

}  // namespace

bool _is_number(std::string_view s) noexcept {
    return read_cell(s).has_value();
}

// The flag `open_int` is only ever raised here, never cleared, so a value the caller set
// beforehand survives.
std::string detect_file_delimiter(std::string_view text, bool& open_int) {
    const std::size_t first_len = line_length(text, 0);
    const std::string_view first_line = text.substr(0, first_len);
    std::string_view rest = text;
    if (first_line.find("Pravix") != std::string_view::npos) {
        open_int = true;
        // The marker line is left out of the sample only; load_decoded still hands the whole text
        // to scan_table.
        rest = text.substr(skip_line_break(text, first_len));
    }
    const std::string_view sample = first_chars(rest, kSampleChars);
    // The last argument tells the sniffer that the sample stops short of the text, in which case
    // its last line may be incomplete.
    if (const auto dialect = sniff_dialect(sample, kFileDelimiters, sample.size() < rest.size())) {
        return std::string(1, dialect->delimiter);
    }
    // No candidate fits: blanks of the very first line decide.
    if (first_line.find("  ") != std::string_view::npos) {
        return "  ";
    }
    if (first_line.find(' ') != std::string_view::npos) {
        return " ";
    }
    return "";
}

namespace {

// The flag can be raised from three sides: the `project` argument, the file's extension and the
// marker in the first line. The result holds either a table with its flag or a message, not both.
RawLoad load_decoded(const DecodedText& text, const std::filesystem::path& filename, bool project) {
    bool open_int = project;
    if (!filename.empty() && has_pxt_extension(filename)) {
        open_int = true;
    }
    const std::string delimiter = detect_file_delimiter(text.text(), open_int);
    auto result = scan_table(text, delimiter);
    if (auto* message = std::get_if<std::string>(&result)) {
        return failure(std::move(*message));
    }
    RawTable& table = std::get<RawTable>(result);
    if (table.empty()) {
        return failure(std::string(kNoDataFound));
    }
    return RawLoad{std::move(table), open_int, std::nullopt};
}

}  // namespace

// The bytes are the sole source of content here; `filename` serves just for the extension test and
// may be empty.
RawLoad load_raw_data_table_from_bytes(std::string_view bytes, const std::filesystem::path& filename,
                                       bool project) {
    const std::optional<DecodedText> text = decode_text(bytes);
    if (!text) {
        return failure(std::string(kWrongFileType));
    }
    return load_decoded(*text, filename, project);
}

RawLoad load_raw_data_table(const std::filesystem::path& filename, bool project) {
    const std::optional<DecodedText> text = read_text_file(filename);
    // No text, for whatever cause, ends in the same message as bytes that cannot be decoded.
    if (!text) {
        return failure(std::string(kWrongFileType));
    }
    return load_decoded(*text, filename, project);
}

// The header row is the last row with any text in it, so the data starts just below. With text in
// rows 0 and 1 of 5, the result is 1 and rows 2 to 4 are data.
HeaderSearch find_header_row(RawTable& data) {
    const std::size_t rows = data.rows();
    const std::size_t cols = data.cols();
    if (rows < 2 || cols < 2) {
        return HeaderSearch{std::nullopt, std::string(kWrongFileType)};
    }
    // The table's first reading told number from text in every cell.
    const std::int64_t headrow = TableAccess::last_text_row(data);
    // This comes before the check of the last row, so the table is changed even when the search
    // then fails.
    TableAccess::fill_zeros(data);
    if (headrow == static_cast<std::int64_t>(rows) - 1) {
        // Text in the last row leaves no data row.
        return HeaderSearch{std::nullopt, std::string(kNoDataFound)};
    }
    return HeaderSearch{headrow, std::nullopt};
}

namespace {

// Rows per piece of the extraction on the pool; fewer rows are read on the
// calling thread.
constexpr std::size_t kRowsPerPiece = std::size_t{1} << 15;

// Room for `count` numbers in each wanted column. Large columns are taken
// from the calling thread's heap and filled side by side on the pool, as
// the first touch of fresh pages is costly.
void allocate_columns(std::vector<Array>& columns, const std::vector<std::size_t>& wanted,
                      std::size_t count) {
    for (const std::size_t c : wanted) {
        columns[c].reserve(count);
    }
    // With a single column there is nothing to fill side by side, and short columns are not worth
    // the pool.
    if (count < kRowsPerPiece || wanted.size() < 2) {
        for (const std::size_t c : wanted) {
            columns[c].resize(count);
        }
        return;
    }
    // Within the capacity: no allocation, nothing to throw.
    numerics::parallel_chunks(wanted.size(), [&](std::size_t k) { columns[wanted[k]].resize(count); });
}

// The numbers of the `wanted` columns in rows [first, rows), every cell known
// to be a number (an empty one reads 0).
void read_numbers(const RawTable& data, std::size_t first, const std::vector<std::size_t>& wanted,
                  std::vector<Array>& columns) {
    const std::size_t count = data.rows() - first;
    // Rounded up so that a partial piece counts: 70000 rows give 3 pieces, two of 32768 rows and
    // one of 4464.
    const std::size_t pieces = (count + kRowsPerPiece - 1) / kRowsPerPiece;
    // Cells beyond the highest wanted column are not asked for: columns 0 and 3 need 4 cells per
    // row. `wanted` must not be empty, which holds because x and y are always mapped.
    const std::size_t needed = *std::max_element(wanted.begin(), wanted.end()) + 1;
    const auto read_rows = [&](std::size_t from, std::size_t to) {
        // Each call has its own buffer, and the pieces write to separate row ranges of the
        // columns, so they need no lock.
        std::vector<CellSpan> cells;
        for (std::size_t r = from; r < to; ++r) {
            data.row_cells(r, cells, needed);
            for (const std::size_t c : wanted) {
                const CellSpan cell = cells[c];
                columns[c][r - first] = cell.length == 0 ? 0.0 : read_cell(data.view(cell)).value_or(0.0);
            }
        }
    };
    // This also covers zero rows, where the loop does nothing.
    if (pieces <= 1) {
        read_rows(first, data.rows());
        return;
    }
    std::atomic<bool> out_of_memory{false};
    numerics::parallel_chunks(pieces, [&](std::size_t k) {
        // The exception is kept inside the piece and only noted; the calling thread throws it anew
        // after parallel_chunks returns.
        try {
            read_rows(first + k * kRowsPerPiece, std::min(data.rows(), first + (k + 1) * kRowsPerPiece));
        } catch (const std::bad_alloc&) {
            out_of_memory = true;
        }
    });
    if (out_of_memory) {
        throw std::bad_alloc();
    }
}

// The same where a cell may be text: row by row, the first text fails.
void read_cells(const RawTable& data, std::size_t first, const std::vector<bool>& wanted,
                std::vector<Array>& columns) {
    std::vector<CellSpan> cells;
    for (std::size_t r = first; r < data.rows(); ++r) {
        data.row_cells(r, cells);
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const std::string_view s = data.view(cells[c]);
            const std::optional<double> v = read_cell(s);
            if (!v) {
                throw ValueError("could not convert string to float: '" + std::string(s) + "'");
            }
            // Unwanted columns were given no room, so their cells are checked but not stored.
            if (wanted[c]) {
                columns[c][r - first] = *v;
            }
        }
    }
}

}  // namespace

ExtractedColumns extract_columns(RawTable& data, const ColumnChoice& choice, std::int64_t headrow) {
    const std::size_t rows = data.rows();
    const std::size_t cols = data.cols();
    // All column and header checks come before the table is touched, so an IndexError leaves it
    // unchanged.
    for (const std::optional<std::size_t>& col :
         {std::optional<std::size_t>(choice.x_col), std::optional<std::size_t>(choice.y_col), choice.yerr_col,
          choice.xerr_col}) {
        if (col && *col >= cols) {
            throw IndexError("column " + count_text(*col) + " out of range: the table has " +
                             count_text(cols) + " columns");
        }
    }
    if (headrow < -1) {
        throw IndexError("header row " + count_text(headrow) + " out of range");
    }
    // headrow + 1 rows are dropped (never more than there are).
    const std::size_t first = headrow < 0 ? 0
                              : static_cast<std::uint64_t>(headrow) >= rows
                                  ? rows
                                  : static_cast<std::size_t>(headrow) + 1;
    // Cannot wrap, as `first` is at most `rows`. With 5 rows, header row 1 gives first 2 and count
    // 3; header row 7 gives first 5 and count 0.
    const std::size_t count = rows - first;

    std::vector<Array> columns(cols);
    std::vector<bool> wanted(cols, false);
    std::vector<std::size_t> wanted_cols;
    for (const std::optional<std::size_t>& col :
         {std::optional<std::size_t>(choice.x_col), std::optional<std::size_t>(choice.y_col), choice.yerr_col,
          choice.xerr_col}) {
        // A column mapped to two roles is listed once; otherwise it would be moved out of the
        // table twice, or filled by two pool tasks at the same time.
        if (col && !wanted[*col]) {
            wanted[*col] = true;
            wanted_cols.push_back(*col);
        }
    }
    // Every cell is read, mapped or not, so that a stray text is an error;
    // the first reading knows where text and empty cells are.
    const auto first_row = static_cast<std::int64_t>(first);
    // True when all text lies above the first data row and empty cells either count as zero or lie
    // above it too. Only then may the cells be read without a check for text.
    const bool numbers_only =
        first_row > TableAccess::last_text_row(data) &&
        (TableAccess::zero_filled(data) || first_row > TableAccess::last_empty_row(data));
    std::vector<Array>& values = TableAccess::values(data);
    if (numbers_only && values.size() == cols) {
        // The first reading's numbers, taken over without the rows above.
        for (const std::size_t c : wanted_cols) {
            columns[c] = std::move(values[c]);
        }
        // A later extraction from this table finds no stored numbers and reads the cells again.
        values.clear();
        const auto drop = [&](std::size_t k) {
            Array& column = columns[wanted_cols[k]];
            // The stored numbers are indexed by table row, so the front is cut off to bring the
            // first data row to index 0.
            column.erase(column.begin(), column.begin() + static_cast<std::ptrdiff_t>(first));
        };
        if (first > 0 && count < kRowsPerPiece) {
            for (std::size_t k = 0; k < wanted_cols.size(); ++k) {
                drop(k);
            }
        } else if (first > 0) {
            numerics::parallel_chunks(wanted_cols.size(), drop);  // moves only, nothing to throw
        }
    } else if (numbers_only) {
        allocate_columns(columns, wanted_cols, count);
        read_numbers(data, first, wanted_cols, columns);
    } else {
        allocate_columns(columns, wanted_cols, count);
        read_cells(data, first, wanted, columns);
    }

    // A column mapped twice is copied; otherwise it is moved out.
    std::vector<int> uses(cols, 0);
    ++uses[choice.x_col];
    ++uses[choice.y_col];
    for (const auto& col : {choice.yerr_col, choice.xerr_col}) {
        if (col) {
            ++uses[*col];
        }
    }
    // Copies while another role still needs the column and moves on the last use. If x and yerr
    // both name column 2, its count is 2: x gets a copy, yerr the original. Each role must
    // therefore take its column exactly once.
    auto take = [&](std::size_t c) -> Array { return --uses[c] == 0 ? std::move(columns[c]) : columns[c]; };
    ExtractedColumns out;
    out.xdata = take(choice.x_col);
    out.ydata = take(choice.y_col);
    auto error_column = [&](const std::optional<std::size_t>& col) -> Array {
        if (!col) {
            return {};
        }
        // Looked at before take(), which may empty the column. An error column whose first value
        // is NaN is dropped whole, as is one without rows; the count test also guards front().
        const bool keep = count > 0 && !std::isnan(columns[*col].front());
        Array a = take(*col);
        return keep ? std::move(a) : Array{};
    };
    out.ywdata = error_column(choice.yerr_col);
    out.xwdata = error_column(choice.xerr_col);
    // Set from what is left after that test, so a mapped but dropped column counts as absent.
    out.has_xerr = !out.xwdata.empty();
    return out;
}

ExtractedColumns extract_columns(RawTable& data, const ColumnMapping& mapping, std::int64_t headrow) {
    auto index = [](std::int64_t col) {
        // Negative numbers are refused before the cast, which would wrap them to huge indexes. The
        // upper bound is left to the other overload, which knows the table's width.
        if (col < 0) {
            throw IndexError("column " + count_text(col) + " out of range");
        }
        return static_cast<std::size_t>(col);
    };
    auto optional_index = [&](const std::optional<std::int64_t>& col) -> std::optional<std::size_t> {
        if (!col) {
            return std::nullopt;
        }
        return index(*col);
    };
    const ColumnChoice choice{index(mapping.x_col), index(mapping.y_col), optional_index(mapping.yerr_col),
                              optional_index(mapping.xerr_col)};
    return extract_columns(data, choice, headrow);
}

}  // namespace pravix::dataimport
