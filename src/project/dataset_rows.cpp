/*
 * Converts between a line's numeric arrays, rows of TAB-separated text held in Rows, and the
 * four-column TSV text of an archive entry. Going out, both array functions end in
 * rows_from_arrays, which formats on the calling thread or, for many rows, on the pool;
 * dataset_lines_to_tsv then pads the rows to four fields. Coming back, TsvRowReader cuts the
 * chunks into lines, drops a header and hands the others to append_tsv_row, which removes the
 * padding. Chunks go to feed() in order, then finish(), then take(); rows added by append_later
 * hold only their place until copy_pending() fills in the text.
 */
#include "project/dataset_rows.hpp"

#include "core/text/number_text.hpp"
#include "project/project_constants.hpp"
#include "project/project_error.hpp"
#include "project/text_util.hpp"

#include "core/numerics/parallel_chunks.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace pravix::project {

namespace {

// Rows per chunk of the formatting on the pool; fewer rows than a few
// chunks are made on the calling thread.
constexpr std::size_t kFormatChunk = std::size_t{1} << 13;
// 32768 rows, that is four full chunks of 8192.
constexpr std::size_t kParallelFormatRows = 4 * kFormatChunk;

// Borrows the arrays, so they must outlive it; a null yw or xw means that the column is absent.
struct RowArrays {
    const Array& x;
    const Array& y;
    const Array* yw;
    const Array* xw;
};

// Hands the pieces of row i's text, its line feed last, to put(piece).
template <typename Put>
void format_row(const RowArrays& a, std::size_t i, Put&& put) {
    put(num::repr(a.x[i]));
    put(std::string_view("\t"));
    put(num::repr(a.y[i]));
    if (a.yw != nullptr) {
        put(std::string_view("\t"));
        put(num::repr((*a.yw)[i]));
    } else if (a.xw != nullptr) {
        // x errors belong in the fourth field, so a missing y error needs a filler: x 1, y 2 and x
        // error 0.5 read as 1, 2, nan, 0.5.
        put(std::string_view("\tnan"));
    }
    if (a.xw != nullptr) {
        put(std::string_view("\t"));
        put(num::repr((*a.xw)[i]));
    }
    put(std::string_view("\n"));
}

// The chunks of rows on the pool: their sizes first, then each written in
// its place, so no row is copied and no text is held twice.
void format_rows_in_parallel(const RowArrays& a, std::size_t n, Rows& rows) {
    // Rounded up so that a partial last chunk counts: 40000 rows give 48191 / 8192 = 5 chunks, the
    // last with 7232 rows.
    const std::size_t chunks = (n + kFormatChunk - 1) / kFormatChunk;
    std::vector<std::size_t> starts(chunks + 1, 0);
    numerics::parallel_chunks_throwing(chunks, [&](std::size_t c) {
        std::size_t bytes = 0;
        const std::size_t end = std::min(n, (c + 1) * kFormatChunk);
        for (std::size_t i = c * kFormatChunk; i < end; ++i) {
            format_row(a, i, [&](std::string_view piece) { bytes += piece.size(); });
        }
        // Stored one slot ahead, which leaves starts[0] at 0 for the sum below. No two chunks
        // write the same slot, so no lock is needed.
        starts[c + 1] = bytes;
    });
    // Turns sizes into offsets: chunks of 10, 20 and 5 bytes give starts 0, 10, 30 and 35, the
    // last being the total that the store has to make room for.
    for (std::size_t c = 0; c < chunks; ++c) {
        starts[c + 1] += starts[c];
    }
    rows.append_in_place(n, starts[chunks], [&](char* text, Rows::Offset* ends, std::uint64_t base) {
        numerics::parallel_chunks_throwing(chunks, [&](std::size_t c) {
            // The chunk writes from its own start and fills exactly the bytes counted in the first
            // pass. Both passes must go through format_row with the same arrays, or neighbouring
            // chunks would overlap.
            char* out = text + starts[c];
            const std::size_t end = std::min(n, (c + 1) * kFormatChunk);
            for (std::size_t i = c * kFormatChunk; i < end; ++i) {
                format_row(a, i, [&](std::string_view piece) {
                    std::memcpy(out, piece.data(), piece.size());
                    out += piece.size();
                });
                // The end lies just past the row's line feed. out - text counts from the start of
                // the new block, and base shifts it to the offset the store expects.
                ends[i] = static_cast<Rows::Offset>(base + static_cast<std::uint64_t>(out - text));
            }
        });
    });
}

// Takes `rows` by value and adds to it, so a marker row already inside stays in front. x sets the
// number of rows: a longer companion array is accepted and its surplus values are ignored, while a
// shorter one is refused before anything is read.
Rows rows_from_arrays(const Array& x, const Array& y, const OptArray& yw, const OptArray& xw, Rows rows) {
    const std::size_t n = x.size();
    if (y.size() < n || (yw && yw->size() < n) || (xw && xw->size() < n)) {
        index_error("Data arrays of a line differ in length");
    }
    const RowArrays a{x, y, yw ? &*yw : nullptr, xw ? &*xw : nullptr};
    if (n >= kParallelFormatRows && numerics::parallel_threads() > 1) {
        format_rows_in_parallel(a, n, rows);
        return rows;
    }
    rows.reserve(rows.size() + n, 0);
    // One buffer serves all rows; clear() empties it before each row is built.
    std::string row;
    for (std::size_t i = 0; i < n; ++i) {
        row.clear();
        format_row(a, i, [&](std::string_view piece) { row += piece; });
        row.pop_back();  // the line feed is the store's
        rows.push_back(row);
    }
    return rows;
}

}  // namespace

Rows dataset_data_lines(const OptArray& x, const OptArray& y, const OptArray& yweights,
                        const OptArray& xweights) {
    if (!x || !y) {
        return {};
    }
    return rows_from_arrays(*x, *y, yweights, xweights, {});
}

Rows excluded_data_lines(const OptArray& exx, const OptArray& exy, const OptArray& exyweights,
                         const OptArray& exxweights) {
    if (!exx) {
        return {};
    }
    if (!exy) {
        index_error("Excluded points have x values but no y values");
    }
    // The marker goes in first, so excluded points that are present but empty still give a block
    // of one row, the marker.
    Rows rows;
    rows.push_back(EXCLUDED_MARKER);
    return rows_from_arrays(*exx, *exy, exyweights, exxweights, std::move(rows));
}

namespace detail {

// The fields are views into `row` and last only as long as its text. "1\t2" leaves yerr and xerr
// empty. With five fields the fourth still ends at its TAB and the rest is dropped, so the field
// sizes plus three TABs no longer add up to the row's length; append_tsv_row relies on that.
TsvFields normalize_tsv_row(std::string_view row) {
    std::string_view f[4];
    std::size_t start = 0;
    for (int k = 0; k < 4; ++k) {
        const std::size_t tab = row.find('\t', start);
        if (tab == std::string_view::npos) {
            f[k] = row.substr(start);
            break;
        }
        f[k] = row.substr(start, tab - start);
        start = tab + 1;
    }
    return {f[0], f[1], f[2], f[3]};
}

namespace {

// Entry line length without the line feed, or npos for a skipped row.
std::size_t tsv_line_length(std::string_view row) {
    if (row.empty()) {
        return std::string_view::npos;
    }
    if (row == EXCLUDED_MARKER) {
        return row.size();
    }
    const TsvFields f = normalize_tsv_row(row);
    // The 3 stands for the TABs between four fields, which are written even when fields are empty:
    // "1\t2" has length 5.
    return f.x.size() + f.y.size() + f.yerr.size() + f.xerr.size() + 3;
}

}  // namespace

// Any change here needs the same change in tsv_line_length, or tsv_size no longer matches the
// text. The row "1\t2" becomes "1\t2\t\t" and a line feed, 6 bytes, which is the 5 counted there
// plus 1.
void append_tsv_line(std::string& out, std::string_view row) {
    if (row.empty()) {
        return;
    }
    if (row == EXCLUDED_MARKER) {
        out += row;
        out += '\n';
        return;
    }
    const TsvFields f = normalize_tsv_row(row);
    out += f.x;
    out += '\t';
    out += f.y;
    out += '\t';
    out += f.yerr;
    out += '\t';
    out += f.xerr;
    out += '\n';
}

std::size_t tsv_size(const Rows& rows) {
    std::size_t size = kTsvHeader.size();
    for (const std::string_view row : rows) {
        const std::size_t len = tsv_line_length(row);
        if (len != std::string_view::npos) {
            size += len + 1;
        }
    }
    return size;
}

std::string dataset_lines_to_tsv(const Rows& rows) {
    std::string out;
    out.reserve(tsv_size(rows));
    out += kTsvHeader;
    for (const std::string_view row : rows) {
        append_tsv_line(out, row);
    }
    return out;
}

void append_tsv_row(std::string_view line, Rows& rows) {
    // Rows start and end with a number: only others need trimming.
    const auto front = static_cast<unsigned char>(line.empty() ? 0 : line.front());
    const auto back = static_cast<unsigned char>(line.empty() ? 0 : line.back());
    // Visible ASCII at both ends means there is nothing to trim, which spares most rows the strip
    // call. An empty line yields 0 for both bytes and so takes the slower path, where it is
    // skipped.
    const bool plain = front > 0x20 && front < 0x80 && back > 0x20 && back < 0x80;
    const std::string_view stripped = plain ? line : text::strip(line);
    if (stripped.empty()) {
        return;
    }
    if (stripped == EXCLUDED_MARKER) {
        rows.push_back(EXCLUDED_MARKER);
        return;
    }
    // Splits the untrimmed line, because trimming could remove a leading TAB and move the columns:
    // "\t5" has an empty x and y 5, not x 5.
    const TsvFields f = normalize_tsv_row(line);
    // The size test catches a fifth field: "1\t2\t3\t4\t5" has 9 bytes but its four fields and
    // TABs make 7, so it is rebuilt below without the surplus.
    if (!f.xerr.empty() && !f.yerr.empty() &&
        f.x.size() + f.y.size() + f.yerr.size() + f.xerr.size() + 3 == line.size()) {
        rows.push_back(line);  // already four fields
        return;
    }
    // An empty y error in front of an x error becomes nan, the same shape that format_row writes.
    // Without it the x error would follow an empty field.
    if (!f.xerr.empty()) {
        const std::string_view yerr = f.yerr.empty() ? std::string_view("nan") : f.yerr;
        rows.push_joined({f.x, "\t", f.y, "\t", yerr, "\t", f.xerr});
    } else if (!f.yerr.empty()) {
        rows.push_joined({f.x, "\t", f.y, "\t", f.yerr});
    } else {
        rows.push_joined({f.x, "\t", f.y});
    }
}

void append_tsv_rows(std::string_view text, Rows& rows) {
    text::for_each_line(text, [&](std::string_view l) { append_tsv_row(l, rows); });
}

// Only the very first line can be the header, compared without regard to case or outer blanks. A
// first line that is anything else is treated as data, and a blank one uses up the chance as well.
void TsvRowReader::line(std::string_view line) {
    if (first_) {
        first_ = false;
        if (text::ascii_lower(text::strip(line)) == "x\ty\tyerr\txerr") {
            return;
        }
    }
    append_tsv_row(line, rows_);
}

// Sets aside places for the rows now, so rows fed afterwards keep their order, and remembers
// `rows` by address: it must stay alive and in place until copy_pending(). Lines that follow can
// no longer be the header.
void TsvRowReader::append_later(const Rows& rows) {
    first_ = false;
    if (rows_.empty() && rows_.capacity() < rows.size()) {
        rows_.reserve(rows.size(), rows.text().size());
    }
    pending_.emplace_back(rows_.append_rows_only(rows), &rows);
}

// Each task copies one pending block to the position noted for it. The list is cleared afterwards,
// so the call in take() does nothing more if the copy was already made.
void TsvRowReader::copy_pending() {
    numerics::parallel_chunks(
        pending_.size(), [&](std::size_t i) { rows_.copy_text(pending_[i].first, *pending_[i].second); });
    pending_.clear();
}

// Estimates the row count from the text consumed so far. With a hint of 1000000 bytes and 500 rows
// from 10000 bytes, a row takes 20 bytes, so 50000 rows are expected and 53141 reserved, unless
// hint_rows_ is lower. Clearing the hint makes this happen once; a chunk that yields no row leaves
// it for the next.
void TsvRowReader::reserve_from_hint(std::size_t consumed) {
    if (hint_bytes_ == 0 || consumed == 0 || rows_.empty()) {
        return;
    }
    const double per_row = static_cast<double>(consumed) / static_cast<double>(rows_.size());
    const double expected = static_cast<double>(hint_bytes_) / per_row * 1.0625 + 16.0;
    const auto count = static_cast<std::size_t>(std::min(expected, static_cast<double>(hint_rows_)));
    // The text of so many rows as long as the ones so far.
    const double row_bytes = static_cast<double>(rows_.text().size()) / static_cast<double>(rows_.size());
    rows_.reserve(count, static_cast<std::size_t>(static_cast<double>(count) * row_bytes) + 64);
    hint_bytes_ = 0;
}

// Emits the complete lines and keeps the unfinished tail in carry_, so a character split between
// two chunks is checked only when its line is whole. Lines are emitted before the check: after a
// false return the store may already hold rows of the invalid text.
bool TsvRowReader::feed(std::string_view chunk) {
    const auto emit = [&](std::string_view l) { line(l); };
    if (!carry_.empty()) {
        // Finish the unfinished line with the chunk's text up to its first
        // line feed only, so the chunk itself is not copied.
        const std::size_t lf = chunk.find('\n');
        const std::size_t take = lf == std::string_view::npos ? chunk.size() : lf + 1;
        // The unfinished line had no break up to three bytes from its end.
        const std::size_t scan_from = carry_.size() > 3 ? carry_.size() - 3 : 0;
        // With "1\t2" carried and the chunk "3\n4\t5", the carry becomes "1\t23" and its line
        // feed, and "4\t5" is left for the normal path below.
        carry_.append(chunk.substr(0, take));
        chunk.remove_prefix(take);
        const std::size_t cut = text::complete_lines(carry_, scan_from, emit);
        if (!text::is_valid_utf8(std::string_view(carry_).substr(0, cut))) {
            return false;
        }
        carry_.erase(0, cut);
        if (!carry_.empty()) {
            // Still unfinished: only possible when the chunk had no line feed.
            carry_.append(chunk);
            return true;
        }
    }
    const std::size_t cut = text::complete_lines(chunk, 0, emit);
    if (!text::is_valid_utf8(chunk.substr(0, cut))) {
        return false;
    }
    reserve_from_hint(cut);
    carry_.assign(chunk.substr(cut));
    return true;
}

// Handles a last line that has no line feed, which feed() could only carry. It must run after the
// last chunk and before take(), or that row is missing.
bool TsvRowReader::finish() {
    if (!text::is_valid_utf8(carry_)) {
        return false;
    }
    text::for_each_line(carry_, [&](std::string_view l) { line(l); });
    carry_.clear();
    return true;
}

Rows tsv_to_dataset_lines(std::string_view text) {
    TsvRowReader reader;
    reader.feed(text);
    reader.finish();
    return reader.take();
}

}  // namespace detail

}  // namespace pravix::project
