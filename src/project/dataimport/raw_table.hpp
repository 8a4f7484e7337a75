#pragma once
// A data file's table of text cells, rows by columns in file order.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/types.hpp"
#include "project/dataimport/text_file.hpp"

namespace pravix::dataimport {

namespace detail {
struct TableAccess;
}

// Cells are views into the file's text, which the table keeps alive; copies
// share that text.
class RawTable {
public:
    RawTable() = default;

    // A table from texts, for tests and callers holding cells in memory.
    // Throws pravix::ValueError when the rows differ in length.
    static RawTable from_rows(const std::vector<std::vector<std::string>>& rows);

    std::size_t rows() const noexcept { return rows_; }
    std::size_t cols() const noexcept { return cols_; }
    bool empty() const noexcept { return cells_.empty(); }

    // Row r, column c (both checked by the caller: r < rows(), c < cols()).
    std::string_view cell(std::size_t r, std::size_t c) const noexcept {
        const CellRef& ref = cells_[r * cols_ + c];
        return {text_.data() + ref.offset, ref.length};
    }

    // Rows as texts (copies), for display and tests.
    std::vector<std::vector<std::string>> to_rows() const;

private:
    // The reader's own steps build the table, fill its empty cells and keep
    // the numbers they read.
    friend struct detail::TableAccess;

    struct CellRef {
        std::uint32_t offset;
        std::uint32_t length;
    };

    // Offset of the '0' byte that follows the text.
    CellRef zero_cell() const noexcept { return {static_cast<std::uint32_t>(text_.size()), 1}; }

    DecodedText text_{nullptr, "0", 0};
    std::vector<CellRef> cells_;
    std::size_t rows_ = 0;
    std::size_t cols_ = 0;
    // Values of the cells, one array per column, left by the header search so
    // that the extraction reads every number once; empty when not known.
    std::vector<Array> values_;
    // The header row the search found: rows above it and it may hold text.
    std::int64_t values_headrow_ = -1;
};

}  // namespace pravix::dataimport
