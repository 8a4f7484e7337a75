/*
 * Parses tab-separated number rows into column arrays, or gives up on the whole set as soon as one
 * row does not fit the expected shape. The first row fixes the field count, the arrays are sized
 * up front, and chunks of rows are then parsed in parallel, each writing only its own indexes. A
 * shared flag carries a failure between chunks and decides the result.
 */
#include "project/row_columns.hpp"

#include "core/numerics/parallel_chunks.hpp"
#include "core/text/number_text.hpp"
#include "project/dataimport/text_file.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string_view>

namespace pravix::project {

namespace {

constexpr std::size_t kChunkRows = std::size_t{1} << 16;

std::size_t field_count(std::string_view row) {
    return static_cast<std::size_t>(std::count(row.begin(), row.end(), '\t')) + 1;
}

// Filters by character before parsing, which keeps out spellings such as nan or inf, and blanks.
// It does not check the arrangement: "1-2" passes here and is left to the parser.
bool plain_number_text(std::string_view field) {
    return !field.empty() && std::all_of(field.begin(), field.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
    });
}

// The fields of `row` into the columns at `i`; false for a field that is
// not a finite number in plain digits.
bool read_row(std::string_view row, std::size_t i, std::size_t fields, Array* const* columns) {
    std::size_t start = 0;
    for (std::size_t f = 0; f < fields; ++f) {
        // The last field runs to the end of the row, so a surplus tab lands inside it and fails
        // the character test. A row with too few fields finds no tab and fails below.
        const std::size_t end = f + 1 == fields ? row.size() : row.find('\t', start);
        if (end == std::string_view::npos) {
            return false;
        }
        const std::string_view field = row.substr(start, end - start);
        if (!plain_number_text(field)) {
            return false;
        }
        const std::optional<double> v = num::parse_double(field);
        if (!v || !std::isfinite(*v)) {
            return false;
        }
        (*columns[f])[i] = *v;
        start = end + 1;
    }
    return true;
}

}  // namespace

std::optional<RowColumns> row_columns(const Rows& rows) {
    if (rows.empty()) {
        return std::nullopt;
    }
    const std::size_t fields = field_count(rows.front());
    // Dividing the limit avoids the overflow that multiplying rows by fields could cause.
    if (fields < 2 || fields > 4 || rows.size() > dataimport::kMaxCells / fields) {
        return std::nullopt;
    }
    if (rows.text().size() > dataimport::kMaxFileBytes) {
        return std::nullopt;
    }
    RowColumns out;
    out.fields = fields;
    const std::size_t n = rows.size();
    // The order is that of the fields in a row: the third is yerr, the fourth xerr.
    Array* const columns[4] = {&out.x, &out.y, &out.yerr, &out.xerr};
    for (std::size_t f = 0; f < fields; ++f) {
        columns[f]->resize(n);
    }
    std::atomic<bool> plain{true};
    // The count rounds up: 70000 rows make two chunks, the second covering rows 65536 to 69999.
    numerics::parallel_chunks((n + kChunkRows - 1) / kChunkRows, [&](std::size_t c) {
        const std::size_t end = std::min(n, (c + 1) * kChunkRows);
        // Relaxed order is enough here, since the flag only cuts work short; a chunk that sees it
        // late merely parses a few more rows.
        for (std::size_t i = c * kChunkRows; i < end && plain.load(std::memory_order_relaxed); ++i) {
            if (!read_row(rows[i], i, fields, columns)) {
                plain.store(false, std::memory_order_relaxed);
            }
        }
    });
    if (!plain.load()) {
        return std::nullopt;
    }
    return out;
}

}  // namespace pravix::project
