#pragma once
// The reader's access to a table's insides (not for other code).

#include "project/dataimport/raw_table.hpp"

namespace pravix::dataimport::detail {

struct TableAccess {
    using CellRef = RawTable::CellRef;

    static DecodedText& text(RawTable& t) noexcept { return t.text_; }
    static std::vector<CellRef>& cells(RawTable& t) noexcept { return t.cells_; }
    static void set_shape(RawTable& t, std::size_t rows, std::size_t cols) noexcept {
        t.rows_ = rows;
        t.cols_ = cols;
    }
    static void set_zero(RawTable& t, std::size_t r, std::size_t c) noexcept {
        t.cells_[r * t.cols_ + c] = t.zero_cell();
    }
    static std::vector<Array>& values(RawTable& t) noexcept { return t.values_; }
    static std::int64_t& values_headrow(RawTable& t) noexcept { return t.values_headrow_; }
};

}  // namespace pravix::dataimport::detail
