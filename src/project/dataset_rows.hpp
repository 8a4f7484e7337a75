#pragma once
// Data rows of a line (x, y, σY, σX as TAB-separated text) and the TSV
// entries of the native archive that hold them.

#include "core/model/types.hpp"
#include "project/row_store.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pravix::project {

// One row per point of x; the shape (x y / x y σY / x y nan σX / x y σY σX)
// is chosen once from which error arrays are present. No rows when x or y
// is absent. Throws an index error when a companion array is shorter than x.
Rows dataset_data_lines(const OptArray& x, const OptArray& y, const OptArray& yweights,
                        const OptArray& xweights);

// The excluded block: empty when exx is absent, else the marker row
// "Excluded" followed by one row per excluded point.
Rows excluded_data_lines(const OptArray& exx, const OptArray& exy, const OptArray& exyweights,
                         const OptArray& exxweights);

namespace detail {

struct TsvFields {
    std::string_view x, y, yerr, xerr;
};

// The four fields of a row: split at TABs, padded with empty fields, cut at four.
TsvFields normalize_tsv_row(std::string_view row);

// Appends the entry line of one row (with its line feed) to `out`; nothing
// for an empty row.
void append_tsv_line(std::string& out, std::string_view row);

// Length of the entry text that dataset_lines_to_tsv makes of `rows`.
std::size_t tsv_size(const Rows& rows);

inline constexpr std::string_view kTsvHeader = "x\ty\tyerr\txerr\n";

// The entry text: the header line, then one line per row.
std::string dataset_lines_to_tsv(const Rows& rows);

// The rows read back from an entry text (header dropped, blank lines skipped,
// trailing empty fields removed).
Rows tsv_to_dataset_lines(std::string_view text);

// Appends the row of one entry line (never the header line) to `rows`;
// nothing for a blank line.
void append_tsv_row(std::string_view line, Rows& rows);

// The rows of every line of `text`, a run of whole lines that holds no
// header line, appended to `rows`.
void append_tsv_rows(std::string_view text, Rows& rows);

// The same, fed chunk by chunk as an entry is inflated. feed() and finish()
// return false when the text is not valid UTF-8.
class TsvRowReader {
public:
    bool feed(std::string_view chunk);
    bool finish();
    Rows take() {
        copy_pending();
        return std::move(rows_);
    }
    std::size_t size() const { return rows_.size(); }
    void reserve(std::size_t rows, std::size_t bytes) { rows_.reserve(rows, bytes); }
    // Rows read elsewhere from whole lines that follow the text fed so far,
    // which must end with a line feed. Their text is copied, on the pool, by
    // copy_pending(), which must come before `rows` changes and before the
    // rows are read.
    void append_later(const Rows& rows);
    void copy_pending();
    // The expected text size: the row list is sized from the first chunk,
    // to at most `max_rows`.
    void size_hint(std::size_t text_bytes, std::size_t max_rows) {
        hint_bytes_ = text_bytes;
        hint_rows_ = max_rows;
    }

private:
    void line(std::string_view line);
    void reserve_from_hint(std::size_t consumed);
    Rows rows_;
    std::vector<std::pair<std::size_t, const Rows*>> pending_;
    std::string carry_;
    bool first_ = true;
    std::size_t hint_bytes_ = 0;
    std::size_t hint_rows_ = 0;
};

}  // namespace detail

}  // namespace pravix::project
