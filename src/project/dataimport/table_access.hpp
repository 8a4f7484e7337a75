/*
 * Gives the scan a way to build a RawTable from its results, and other reader code a way to reach
 * the private state of a finished one.
 */
#pragma once
// The reader's access to a table's insides (not for other code).

#include <utility>

#include "project/dataimport/raw_table.hpp"

namespace pravix::dataimport::detail {

struct TableAccess {
    // A file's table: its text, how its rows split, where they start.
    static RawTable file_table(const DecodedText& text, const RowSplitter& splitter,
                               std::vector<std::uint32_t> row_starts, std::size_t cols,
                               std::int64_t last_text_row, std::int64_t last_empty_row,
                               std::vector<Array> values) {
        RawTable t;
        t.text_ = text;
        t.splitter_ = splitter;
        t.row_starts_ = std::move(row_starts);
        // Counted from the member, because the parameter has just been moved from.
        t.rows_ = t.row_starts_.size();
        // A table without rows has no columns either, whatever `cols` says.
        t.cols_ = t.rows_ == 0 ? 0 : cols;
        // Both row indices count from 0 over the whole table; -1 means no such row.
        t.last_text_row_ = last_text_row;
        t.last_empty_row_ = last_empty_row;
        // Empty when the scan kept no numbers, as with five columns; otherwise one array per
        // column, cut to the row count.
        t.values_ = std::move(values);
        return t;
    }
    static std::vector<Array>& values(RawTable& t) noexcept { return t.values_; }
    static std::int64_t last_text_row(const RawTable& t) noexcept { return t.last_text_row_; }
    static std::int64_t last_empty_row(const RawTable& t) noexcept { return t.last_empty_row_; }
    static bool zero_filled(const RawTable& t) noexcept { return t.zero_filled_; }
    // Only sets the mark; the stored numbers and text stay as they are.
    static void fill_zeros(RawTable& t) noexcept { t.zero_filled_ = true; }
};

}  // namespace pravix::dataimport::detail
