#include "project/dataimport/raw_table.hpp"

#include <cstring>
#include <limits>

#include "core/text/errors.hpp"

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
    if (total >= std::numeric_limits<std::uint32_t>::max()) {
        throw ValueError("table text too large");
    }
    std::shared_ptr<char[]> buf = std::make_shared_for_overwrite<char[]>(total + 1);
    buf[total] = '0';
    std::size_t at = 0;
    for (const auto& row : rows) {
        for (const auto& cell : row) {
            if (!cell.empty()) {
                std::memcpy(buf.get() + at, cell.data(), cell.size());
            }
            t.cells_.push_back({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(cell.size())});
            at += cell.size();
        }
    }
    const char* begin = buf.get();
    t.text_ = DecodedText(std::move(buf), begin, total);
    t.rows_ = t.cells_.empty() ? 0 : rows.size();
    t.cols_ = t.cells_.empty() ? 0 : rows.front().size();
    return t;
}

std::vector<std::vector<std::string>> RawTable::to_rows() const {
    std::vector<std::vector<std::string>> out(rows_);
    for (std::size_t r = 0; r < rows_; ++r) {
        out[r].reserve(cols_);
        for (std::size_t c = 0; c < cols_; ++c) {
            out[r].emplace_back(cell(r, c));
        }
    }
    return out;
}

}  // namespace pravix::dataimport
