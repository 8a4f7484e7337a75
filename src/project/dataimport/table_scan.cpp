#include "project/dataimport/table_scan.hpp"

#include <algorithm>
#include <atomic>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// Tables of at most this many columns keep the numbers of the first reading:
// a mapping takes at most four columns, so they cost what the extraction's
// own arrays would.
constexpr std::size_t kKeptColumns = 4;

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
    std::size_t slot_base = 0;  // where its rows' numbers go in the kept columns
    std::size_t slots = 0;      // its line starts, when counted before

    std::size_t rows() const noexcept { return row_starts.size(); }
};

// The numbers of a narrow table, read with its cells: one array per column
// with a slot per line (text and empty cells hold 0).
struct KeptValues {
    std::size_t cols = 0;  // 0: none kept
    std::vector<Array> columns;
};

// How often LF and CR occur in `s`, in one pass.
std::pair<std::size_t, std::size_t> count_line_ends(std::string_view s) noexcept {
    std::size_t lf = 0;
    std::size_t cr = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Per-lane counts of up to 255 blocks of 16 bytes, then summed.
    const __m128i lfs = _mm_set1_epi8('\n');
    const __m128i crs = _mm_set1_epi8('\r');
    const auto sum = [](__m128i lanes) {
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
               static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    };
    while (i + 16 <= s.size()) {
        __m128i lf_lanes = _mm_setzero_si128();
        __m128i cr_lanes = _mm_setzero_si128();
        for (int k = 0; k < 255 && i + 16 <= s.size(); ++k, i += 16) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
            lf_lanes = _mm_sub_epi8(lf_lanes, _mm_cmpeq_epi8(b, lfs));
            cr_lanes = _mm_sub_epi8(cr_lanes, _mm_cmpeq_epi8(b, crs));
        }
        lf += sum(lf_lanes);
        cr += sum(cr_lanes);
    }
#endif
    for (; i < s.size(); ++i) {
        lf += s[i] == '\n' ? 1 : 0;
        cr += s[i] == '\r' ? 1 : 0;
    }
    return {lf, cr};
}

// Line starts in [from, to), which starts a line: the slots a piece's rows
// may need.
std::size_t count_lines(std::string_view s, std::size_t from, std::size_t to) noexcept {
    if (from >= to) {
        return 0;
    }
    auto [breaks, crs] = count_line_ends(s.substr(from, to - from));
    if (crs > 0) {
        // A CR on its own ends a line; before an LF it is part of that break.
        for (std::size_t i = from; i < to; ++i) {
            breaks += s[i] == '\r' && (i + 1 >= s.size() || s[i + 1] != '\n') ? 1 : 0;
        }
    }
    // The last line may have no break.
    return breaks + (is_line_end(s[to - 1]) ? 0 : 1);
}

// Reads the lines of [from, to) until the first failure. `whole`: the piece
// is the whole text, so the table's cell count is checked here.
void scan_piece(const RowSplitter& splitter, std::string_view s, std::size_t from, std::size_t to, bool whole,
                KeptValues& kept, Piece& out) {
    std::vector<CellSpan> cells;
    cells.reserve(64);
    // Room for a row per line, so that the row starts never move.
    out.row_starts.reserve(out.slots > 0 ? out.slots : count_lines(s, from, to));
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
        if (n == kept.cols) {
            // Read the numbers now; the cell that reads as none is text.
            const std::size_t slot = out.slot_base + out.rows();
            for (std::size_t c = 0; c < n; ++c) {
                double v = 0.0;
                if (cells[c].length == 0) {
                    empty = true;
                } else if (const std::optional<double> read =
                               read_cell(std::string_view(s.data() + cells[c].offset, cells[c].length))) {
                    v = *read;
                } else {
                    text = true;
                }
                kept.columns[c][slot] = v;
            }
        } else {
            for (const CellSpan& c : cells) {
                if (c.length == 0) {
                    empty = true;
                } else if (!text) {
                    const std::string_view cell(s.data() + c.offset, c.length);
                    text = !is_plain_decimal(cell) && !read_cell(cell).has_value();
                }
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
                                                        std::vector<Piece>& pieces, KeptValues& kept,
                                                        bool whole) {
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
    std::vector<Array> values;
    if (kept.cols == cols && cols > 0) {
        // Each piece's numbers close up behind the previous piece's.
        std::size_t row = 0;
        for (const Piece& p : pieces) {
            if (p.slot_base != row) {
                for (Array& column : kept.columns) {
                    std::copy_n(column.begin() + static_cast<std::ptrdiff_t>(p.slot_base), p.rows(),
                                column.begin() + static_cast<std::ptrdiff_t>(row));
                }
            }
            row += p.rows();
        }
        for (Array& column : kept.columns) {
            column.resize(rows);
        }
        values = std::move(kept.columns);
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
                                           last_empty_row, std::move(values));
}

// The cell count of the first row when the table is narrow enough to keep
// its numbers, else 0. Only the lines before `to` are looked at.
std::size_t narrow_columns(const RowSplitter& splitter, std::string_view s, std::size_t to) {
    std::vector<CellSpan> cells;
    std::size_t pos = 0;
    while (pos < to) {
        cells.clear();
        bool has_cells = false;
        std::size_t eol = splitter.split(s, pos, cells, has_cells);
        if (eol < s.size() && s[eol] == '#') {
            eol += line_length(s, eol);
        }
        if (eol - pos > kMaxLineBytes) {
            return 0;
        }
        if (has_cells) {
            return cells.size() <= kKeptColumns ? cells.size() : 0;
        }
        pos = skip_line_break(s, eol);
    }
    return 0;
}

// Room for the numbers of `slots` rows when the table is narrow; the pages
// are filled side by side on the pool.
void keep_values(KeptValues& kept, std::size_t cols, std::size_t slots) {
    if (cols == 0 || slots * cols > kMaxCells) {
        return;
    }
    kept.cols = cols;
    kept.columns.resize(cols);
    for (Array& column : kept.columns) {
        column.reserve(slots);  // on the calling thread's heap
    }
    if (slots < (std::size_t{1} << 15)) {
        for (Array& column : kept.columns) {
            column.resize(slots);
        }
        return;
    }
    // Within the capacity: no allocation, nothing to throw.
    numerics::parallel_chunks(cols, [&](std::size_t c) { kept.columns[c].resize(slots); });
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
        const std::size_t count = bounds.size() - 1;
        std::vector<Piece> pieces(count);
        KeptValues kept;
        if (const std::size_t cols = narrow_columns(splitter, s, bounds[1]); cols > 0) {
            std::vector<std::size_t> slots(count);
            numerics::parallel_chunks(
                count, [&](std::size_t k) { slots[k] = count_lines(s, bounds[k], bounds[k + 1]); });
            std::size_t total = 0;
            for (std::size_t k = 0; k < count; ++k) {
                pieces[k].slot_base = total;
                pieces[k].slots = slots[k];
                total += slots[k];
            }
            keep_values(kept, cols, total);
        }
        std::atomic<bool> out_of_memory{false};
        numerics::parallel_chunks(count, [&](std::size_t k) {
            try {
                scan_piece(splitter, s, bounds[k], bounds[k + 1], false, kept, pieces[k]);
            } catch (const std::bad_alloc&) {
                out_of_memory = true;
            }
        });
        if (out_of_memory) {
            throw std::bad_alloc();
        }
        if (auto joined = join(text, splitter, pieces, kept, false)) {
            return std::move(*joined);
        }
    }
    // One reading from the top on the calling thread: small texts, and texts
    // near the cell limit (which keep no numbers).
    KeptValues kept;
    std::vector<Piece> whole(1);
    whole.front().slots = count_lines(s, 0, s.size());
    if (bounds.empty()) {
        keep_values(kept, narrow_columns(splitter, s, s.size()), whole.front().slots);
    }
    scan_piece(splitter, s, 0, s.size(), true, kept, whole.front());
    return std::move(*join(text, splitter, whole, kept, true));
}

}  // namespace pravix::dataimport
