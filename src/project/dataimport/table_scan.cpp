#include "project/dataimport/table_scan.hpp"

#include <algorithm>
#include <atomic>
#include <new>
#include <optional>
#include <vector>

#include "core/numerics/parallel_chunks.hpp"
#include "core/text/number_text.hpp"
#include "project/dataimport/cell_number.hpp"
#include "project/dataimport/data_import.hpp"
#include "project/dataimport/table_access.hpp"

namespace pravix::dataimport {

namespace {

// Texts below this size are read on the calling thread.
constexpr std::size_t kParallelBytes = std::size_t{1} << 20;
constexpr std::size_t kMinChunkBytes = std::size_t{256} << 10;

// What one piece of the text holds. Lines and rows count from the piece's
// start (lines from 1).
struct Piece {
    enum class Fail : std::uint8_t { none, wrong_type, unequal };

    std::vector<std::uint32_t> row_starts;
    std::size_t lines = 0;
    std::size_t first_cols = 0;
    std::size_t first_row_line = 0;
    Fail fail = Fail::none;
    std::size_t fail_line = 0;
    std::size_t fail_cells = 0;
    std::size_t max_line_cells = 0;  // of any line, blank ones too
    std::int64_t last_text_row = -1;
    std::int64_t last_empty_row = -1;

    std::size_t rows() const noexcept { return row_starts.size(); }
};

// Reads the lines of [from, to) until the first failure. `whole`: the piece
// is the whole text, so the table's cell count is checked here.
void scan_piece(const RowSplitter& splitter, std::string_view s, std::size_t from, std::size_t to, bool whole,
                Piece& out) {
    std::vector<CellSpan> cells;
    cells.reserve(64);
    std::size_t pos = from;
    while (pos < to) {
        ++out.lines;
        cells.clear();
        bool has_cells = false;
        const std::size_t stop = splitter.split(s, pos, cells, has_cells);
        // A comment runs to the end of the line.
        std::size_t eol = stop;
        if (eol < s.size() && s[eol] == '#') {
            eol += line_length(s, eol);
        }
        const std::size_t n = cells.size();
        out.max_line_cells = std::max(out.max_line_cells, n);
        if (eol - pos > kMaxLineBytes || (whole && out.rows() * out.first_cols + n > kMaxCells)) {
            out.fail = Piece::Fail::wrong_type;
            out.fail_line = out.lines;
            return;
        }
        const std::size_t row_start = pos;
        pos = skip_line_break(s, eol);
        if (!has_cells) {
            continue;
        }
        if (out.rows() == 0) {
            out.first_cols = n;
            out.first_row_line = out.lines;
        } else if (n != out.first_cols) {
            out.fail = Piece::Fail::unequal;
            out.fail_line = out.lines;
            out.fail_cells = n;
            return;
        }
        bool text = false;
        bool empty = false;
        for (const CellSpan& c : cells) {
            if (c.length == 0) {
                empty = true;
            } else if (!text) {
                const std::string_view cell(s.data() + c.offset, c.length);
                text = !is_plain_decimal(cell) && !read_cell(cell).has_value();
            }
        }
        const auto row = static_cast<std::int64_t>(out.rows());
        if (text) {
            out.last_text_row = row;
        }
        if (empty) {
            out.last_empty_row = row;
        }
        out.row_starts.push_back(static_cast<std::uint32_t>(row_start));
    }
}

std::string count_text(std::size_t n) {
    return num::repr(static_cast<std::int64_t>(n));
}

// Where the cell count changed, as the user reads it.
std::string unequal_message(std::size_t line, std::size_t n, std::size_t first_line, std::size_t cols) {
    return "File failed to open - Unequal columns at line " + count_text(line) + ": " + count_text(n) +
           (n == 1 ? " cell" : " cells") + " where line " + count_text(first_line) + " has " +
           count_text(cols);
}

// The pieces in file order as one reading gives them; absent when the
// table's cell count may pass its limit, which only a reading from the top
// decides.
std::optional<std::variant<RawTable, std::string>> join(const DecodedText& text, const RowSplitter& splitter,
                                                        std::vector<Piece>& pieces, bool whole) {
    std::size_t rows = 0;
    std::size_t lines = 0;
    std::size_t cols = 0;
    std::size_t first_line = 0;
    std::size_t max_line_cells = 0;
    bool have_cols = false;
    std::int64_t last_text_row = -1;
    std::int64_t last_empty_row = -1;
    for (const Piece& p : pieces) {
        max_line_cells = std::max(max_line_cells, p.max_line_cells);
        const std::size_t width = std::max(cols, p.first_cols);
        if (!whole && (rows + p.rows()) * width + max_line_cells > kMaxCells) {
            return std::nullopt;
        }
        if (p.rows() > 0) {
            if (!have_cols) {
                have_cols = true;
                cols = p.first_cols;
                first_line = lines + p.first_row_line;
            } else if (p.first_cols != cols) {
                return unequal_message(lines + p.first_row_line, p.first_cols, first_line, cols);
            }
        }
        if (p.fail == Piece::Fail::wrong_type) {
            return std::string(kWrongFileType);
        }
        if (p.fail == Piece::Fail::unequal) {
            return unequal_message(lines + p.fail_line, p.fail_cells, first_line, cols);
        }
        const auto offset = static_cast<std::int64_t>(rows);
        if (p.last_text_row >= 0) {
            last_text_row = offset + p.last_text_row;
        }
        if (p.last_empty_row >= 0) {
            last_empty_row = offset + p.last_empty_row;
        }
        rows += p.rows();
        lines += p.lines;
    }
    std::vector<std::uint32_t> row_starts;
    if (pieces.size() == 1) {
        row_starts = std::move(pieces.front().row_starts);
    } else {
        row_starts.reserve(rows);
        for (Piece& p : pieces) {
            row_starts.insert(row_starts.end(), p.row_starts.begin(), p.row_starts.end());
            p.row_starts = {};
        }
    }
    return detail::TableAccess::file_table(text, splitter, std::move(row_starts), cols, last_text_row,
                                           last_empty_row);
}

// Piece boundaries at line starts; empty when the text is read whole on the
// calling thread.
std::vector<std::size_t> piece_bounds(std::string_view s, const ScanOptions& options) {
    std::size_t count = 0;
    if (options.chunk_bytes > 0) {
        count = (s.size() + options.chunk_bytes - 1) / options.chunk_bytes;
    } else {
        const auto threads = static_cast<std::size_t>(std::max(numerics::parallel_threads(), 1));
        if (threads == 1 || s.size() < kParallelBytes) {
            return {};
        }
        count = std::min(threads * 4, s.size() / kMinChunkBytes);
    }
    if (count <= 1) {
        return {};
    }
    std::vector<std::size_t> bounds{0};
    for (std::size_t k = 1; k < count; ++k) {
        const std::size_t from = std::max(s.size() / count * k, bounds.back());
        // The next line start; a line past the limit is left to one reading.
        const std::size_t limit = std::min(s.size(), from + kMaxLineBytes + 2);
        std::size_t i = from;
        while (i < limit && !is_line_end(s[i])) {
            ++i;
        }
        if (i == limit && limit < s.size()) {
            return {};
        }
        bounds.push_back(i == limit ? s.size() : skip_line_break(s, i));
    }
    bounds.push_back(s.size());
    return bounds;
}

}  // namespace

std::variant<RawTable, std::string> scan_table(const DecodedText& text, std::string_view delimiter,
                                               const ScanOptions& options) {
    const RowSplitter splitter(delimiter);
    const std::string_view s = text.text();
    const std::vector<std::size_t> bounds = piece_bounds(s, options);
    if (!bounds.empty()) {
        std::vector<Piece> pieces(bounds.size() - 1);
        std::atomic<bool> out_of_memory{false};
        numerics::parallel_chunks(pieces.size(), [&](std::size_t k) {
            try {
                scan_piece(splitter, s, bounds[k], bounds[k + 1], false, pieces[k]);
            } catch (const std::bad_alloc&) {
                out_of_memory = true;
            }
        });
        if (out_of_memory) {
            throw std::bad_alloc();
        }
        if (auto joined = join(text, splitter, pieces, false)) {
            return std::move(*joined);
        }
    }
    std::vector<Piece> whole(1);
    scan_piece(splitter, s, 0, s.size(), true, whole.front());
    return std::move(*join(text, splitter, whole, true));
}

}  // namespace pravix::dataimport
