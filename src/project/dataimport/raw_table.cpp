/*
 * Builds a table from rows in memory and gives out cells for both kinds of table. A table from
 * rows looks its spans up in `cells_`, while a table from a file splits the row's text again on
 * each request. Either way the spans become text through view(), which also applies the zero
 * filling of empty cells.
 */
#include "project/dataimport/raw_table.hpp"

#include <cstring>
#include <limits>

#include "core/text/errors.hpp"
#include "project/dataimport/cell_number.hpp"

namespace pravix::dataimport {

RawTable RawTable::from_rows(const std::vector<std::vector<std::string>>& rows) {
    RawTable t;
    std::size_t total = 0;
    for (const auto& row : rows) {
        if (row.size() != rows.front().size()) {
            throw ValueError("rows of unequal length");
        }
        for (const auto& cell : row) {
            total += cell.size();
        }
    }
    // Spans hold 32-bit offsets and lengths, so the joined text must stay below that range.
    if (total >= std::numeric_limits<std::uint32_t>::max()) {
        throw ValueError("table text too large");
    }
    std::shared_ptr<char[]> buf = std::make_shared_for_overwrite<char[]>(total + 1);
    // The extra byte lies outside the text's length; view() points to it for empty cells once the
    // table is zero filled.
    buf[total] = '0';
    std::size_t at = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (const auto& cell : rows[r]) {
            if (!cell.empty()) {
                std::memcpy(buf.get() + at, cell.data(), cell.size());
            }
            t.cells_.push_back({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(cell.size())});
            at += cell.size();
            const CellKind kind = cell_kind(cell);
            if (kind == CellKind::text) {
                // Rows are visited in order, so the last assignment leaves the highest row.
                t.last_text_row_ = static_cast<std::int64_t>(r);
            } else if (kind == CellKind::empty) {
                t.last_empty_row_ = static_cast<std::int64_t>(r);
            }
        }
    }
    // Taken before the buffer is moved from, as `buf` is null afterwards.
    const char* begin = buf.get();
    t.text_ = DecodedText(std::move(buf), begin, total);
    t.from_cells_ = true;
    // Rows without columns make an empty table: {{}, {}} has 0 rows.
    t.rows_ = t.cells_.empty() ? 0 : rows.size();
    t.cols_ = t.cells_.empty() ? 0 : rows.front().size();
    return t;
}

void RawTable::row_cells(std::size_t r, std::vector<CellSpan>& out, std::size_t first_cells) const {
    out.clear();
    if (from_cells_) {
        // Cells lie row by row, so `first_cells` is not needed here and the whole row is given.
        const auto first = cells_.begin() + static_cast<std::ptrdiff_t>(r * cols_);
        out.assign(first, first + static_cast<std::ptrdiff_t>(cols_));
        return;
    }
    bool has_cells = false;
    splitter_.split(text_.text(), row_starts_[r], out, has_cells, first_cells);
}

std::string_view RawTable::cell(std::size_t r, std::size_t c) const {
    if (from_cells_) {
        return view(cells_[r * cols_ + c]);
    }
    // The buffer is reused by later calls on this thread; the returned view points into the
    // table's text, not into it. For a file's table each call splits the whole row, so row_cells
    // is cheaper for reading several cells.
    thread_local std::vector<CellSpan> cells;
    row_cells(r, cells);
    return view(cells[c]);
}

std::vector<std::vector<std::string>> RawTable::to_rows() const {
    std::vector<std::vector<std::string>> out(rows_);
    std::vector<CellSpan> cells;
    for (std::size_t r = 0; r < rows_; ++r) {
        row_cells(r, cells);
        out[r].reserve(cols_);
        for (const CellSpan& c : cells) {
            out[r].emplace_back(view(c));
        }
    }
    return out;
}

}  // namespace pravix::dataimport
