#pragma once
// A data file's table of text cells, rows by columns in file order.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/types.hpp"
#include "project/dataimport/row_splitter.hpp"
#include "project/dataimport/text_file.hpp"

namespace pravix::dataimport {

namespace detail {
struct TableAccess;
}

// Cells are views into the file's text, which the table keeps alive; copies
// share that text. A table read from a file keeps where each row starts and
// splits a row again when its cells are asked for; it also knows the last
// row holding text and the last one holding an empty cell. A narrow table
// also keeps the numbers its first reading read.
class RawTable {
public:
    RawTable() = default;

    // A table from texts, for tests and callers holding cells in memory.
    // Throws pravix::ValueError when the rows differ in length.
    static RawTable from_rows(const std::vector<std::vector<std::string>>& rows);

    std::size_t rows() const noexcept { return rows_; }
    std::size_t cols() const noexcept { return cols_; }
    bool empty() const noexcept { return rows_ == 0; }

    // Row r, column c (both checked by the caller: r < rows(), c < cols()).
    std::string_view cell(std::size_t r, std::size_t c) const;

    // The cells of row r (r < rows()), in `out`; view() gives their text.
    // At least the first `first_cells` are given (all when not bounded).
    void row_cells(std::size_t r, std::vector<CellSpan>& out,
                   std::size_t first_cells = static_cast<std::size_t>(-1)) const;
    std::string_view view(CellSpan cell) const noexcept {
        if (cell.length == 0 && zero_filled_) {
            return {text_.data() + text_.size(), 1};  // the '0' after the text
        }
        return {text_.data() + cell.offset, cell.length};
    }

    // Rows as texts (copies), for display and tests.
    std::vector<std::vector<std::string>> to_rows() const;

private:
    // The reader's own steps build the table and fill its empty cells.
    friend struct detail::TableAccess;

    DecodedText text_{nullptr, "0", 0};
    RowSplitter splitter_{""};
    // A file's table: the offset of each row's text.
    std::vector<std::uint32_t> row_starts_;
    // A table from rows: its cells, row by row.
    std::vector<CellSpan> cells_;
    bool from_cells_ = false;
    std::size_t rows_ = 0;
    std::size_t cols_ = 0;
    std::int64_t last_text_row_ = -1;   // -1: no cell is text
    std::int64_t last_empty_row_ = -1;  // -1: no cell is empty
    bool zero_filled_ = false;          // empty cells read "0"
    // A narrow table's numbers from its first reading, one array per column
    // (text and empty cells hold 0); empty once the extraction took them.
    std::vector<Array> values_;
};

}  // namespace pravix::dataimport
