#include "project/dataimport/data_import.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <variant>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/cellformat/cell_value_format.hpp"
#include "core/formula/unicode.hpp"
#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"
#include "project/dataimport/delimiter_sniffer.hpp"
#include "project/dataimport/table_access.hpp"

namespace pravix::dataimport {

namespace {

using detail::TableAccess;

template <typename I>
std::string count_text(I n) {
    return num::repr(static_cast<std::int64_t>(n));
}

constexpr bool is_line_end(char c) noexcept {
    return c == '\n' || c == '\r';
}

// Length of the line starting at `from` (its line break excluded).
std::size_t line_length(std::string_view text, std::size_t from) noexcept {
    std::size_t i = from;
    while (i < text.size() && !is_line_end(text[i])) {
        ++i;
    }
    return i - from;
}

// Offset just past the line break at `at` (CR LF counts as one).
std::size_t skip_line_break(std::string_view text, std::size_t at) noexcept {
    if (at >= text.size()) {
        return at;
    }
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
        return at + 2;
    }
    return at + 1;
}

// The first `chars` code points of `text` (UTF-8, already validated).
std::string_view first_chars(std::string_view text, std::size_t chars) noexcept {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == chars) {
                return text.substr(0, i);
            }
            ++seen;
        }
    }
    return text;
}

bool has_pxt_extension(const std::filesystem::path& filename) {
    const std::string name = filename.filename().string();
    std::string_view stem = name;
    // Leading dots never start an extension (".pxt" has none).
    while (!stem.empty() && stem.front() == '.') {
        stem.remove_prefix(1);
    }
    const std::size_t dot = stem.rfind('.');
    if (dot == std::string_view::npos) {
        return false;
    }
    std::string ext(stem.substr(dot));
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + ('a' - 'A'));
        }
    }
    return ext == ".pxt";
}

RawLoad failure(std::string message) {
    return RawLoad{std::nullopt, std::nullopt, std::move(message)};
}

enum class Split { whitespace, one_char, two_spaces };

constexpr std::uint64_t broadcast(char c) noexcept {
    return 0x0101010101010101ULL * static_cast<unsigned char>(c);
}

// The high bit of each zero byte of w, exactly.
constexpr std::uint64_t zero_bytes(std::uint64_t w) noexcept {
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
    return ~(((w & low7) + low7) | w | low7);
}

constexpr std::uint64_t kLf = broadcast('\n');
constexpr std::uint64_t kCr = broadcast('\r');
constexpr std::uint64_t kHash = broadcast('#');

// Splits the whole text into rows of cells. The table keeps the text; cells
// point into it.
class Tokenizer {
public:
    Tokenizer(const DecodedText& text, std::string_view delimiter) : text_(text) {
        if (delimiter.empty()) {
            split_ = Split::whitespace;
        } else if (delimiter == "  ") {
            split_ = Split::two_spaces;
        } else {
            split_ = Split::one_char;
            delim_ = delimiter.front();
            delim_word_ = broadcast(delim_);
        }
        // Byte classes: 0 content, 1 blank, 2 delimiter, 3 end of the row's text.
        kind_.fill(0);
        for (unsigned char c : {' ', '\t', '\v', '\f'}) {
            kind_[c] = 1;
        }
        for (unsigned char c : {'\n', '\r', '#'}) {
            kind_[c] = 3;
        }
        if (split_ == Split::one_char) {
            kind_[static_cast<unsigned char>(delim_)] = 2;
        }
    }

    // The table, or the ready-to-show message.
    std::variant<RawTable, std::string> run() {
        RawTable table;
        TableAccess::text(table) = text_;
        std::vector<CellRef>& cells = TableAccess::cells(table);
        const std::string_view s = text_.text();
        std::size_t pos = 0;
        std::size_t line_no = 0;
        std::size_t cols = 0;
        std::size_t rows = 0;
        std::size_t first_row_line = 0;
        while (pos < s.size()) {
            ++line_no;
            const std::size_t before = cells.size();
            const std::size_t stop = split_line(s, pos, cells);
            // A comment runs to the end of the line.
            std::size_t eol = stop;
            if (eol < s.size() && s[eol] == '#') {
                eol += line_length(s, eol);
            }
            if (eol - pos > kMaxLineBytes || cells.size() > kMaxCells) {
                return std::string(kWrongFileType);
            }
            pos = skip_line_break(s, eol);
            if (!row_has_cells_) {
                cells.resize(before);
                continue;
            }
            const std::size_t n = cells.size() - before;
            if (rows == 0) {
                cols = n;
                first_row_line = line_no;
                reserve_rows(cells, s.substr(pos), cols);
            } else if (n != cols) {
                return unequal_message(line_no, n, first_row_line, cols);
            }
            ++rows;
        }
        TableAccess::set_shape(table, rows, cols);
        return table;
    }

private:
    using CellRef = TableAccess::CellRef;

    // Where the cell count changed, as the user reads it.
    static std::string unequal_message(std::size_t line, std::size_t n, std::size_t first_line,
                                       std::size_t cols) {
        return "File failed to open - Unequal columns at line " + count_text(line) + ": " + count_text(n) +
               (n == 1 ? " cell" : " cells") + " where line " + count_text(first_line) + " has " +
               count_text(cols);
    }

    // How often `byte` occurs in `s`.
    static std::size_t count_byte(std::string_view s, char byte) noexcept {
        std::size_t n = 0;
        std::size_t i = 0;
#if defined(__SSE2__)
        // Per-lane counts of up to 255 blocks of 16 bytes, then summed.
        const __m128i wanted = _mm_set1_epi8(byte);
        while (i + 16 <= s.size()) {
            __m128i lanes = _mm_setzero_si128();
            for (int k = 0; k < 255 && i + 16 <= s.size(); ++k, i += 16) {
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
                lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(b, wanted));
            }
            const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
            n += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
        }
#endif
        return n + static_cast<std::size_t>(
                       std::count(s.begin() + static_cast<std::ptrdiff_t>(i), s.end(), byte));
    }

    // Room for as many more rows as the text has line breaks (bounded).
    static void reserve_rows(std::vector<CellRef>& cells, std::string_view rest, std::size_t cols) {
        std::size_t breaks = count_byte(rest, '\n');
        if (breaks == 0) {
            breaks = count_byte(rest, '\r');
        }
        const std::size_t rows = std::min(breaks + 1, kMaxCells / std::max<std::size_t>(cols, 1));
        cells.reserve(cells.size() + rows * cols);
        advise_huge_pages(cells.data(), cells.capacity() * sizeof(CellRef));
    }

    void push(std::vector<CellRef>& cells, std::size_t from, std::size_t to) const {
        cells.push_back({static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to - from)});
    }

    // Splits the row text starting at `pos`; returns where it stopped (a line
    // break, a '#' or the end). Sets row_has_cells_.
    std::size_t split_line(std::string_view s, std::size_t pos, std::vector<CellRef>& cells) {
        const std::size_t n = s.size();
        const std::size_t before = cells.size();
        // A line cut off by the limit is refused by the caller; stop scanning there.
        const std::size_t limit = std::min(n, pos + kMaxLineBytes + 1);
        bool content = false;
        bool delimited = false;
        std::size_t i = pos;
        if (split_ == Split::whitespace) {
            std::size_t start = pos;
            bool in_cell = false;
            for (; i < limit; ++i) {
                const auto byte = static_cast<unsigned char>(s[i]);
                int k = kind_[byte];
                std::size_t width = 1;
                if (byte >= 0x80) {
                    // Other white space (U+0085, U+00A0, U+3000, ...) separates cells too.
                    k = formula::detail::is_unicode_space(formula::detail::decode_utf8(s, i, width)) ? 1 : 0;
                }
                if (k == 3) {
                    break;
                }
                if (k == 1) {
                    if (in_cell) {
                        push(cells, start, i);
                        in_cell = false;
                    }
                } else if (!in_cell) {
                    start = i;
                    in_cell = true;
                }
                i += width - 1;
            }
            if (in_cell) {
                push(cells, start, i);
            }
            row_has_cells_ = cells.size() > before;
            return i;
        }
        std::size_t start = pos;
        if (split_ == Split::one_char) {
            bool stopped = false;
#if defined(__SSE2__)
            // Sixteen bytes at a time: the delimiters before the first line end
            // or '#' end cells.
            const __m128i delims = _mm_set1_epi8(delim_);
            const __m128i lfs = _mm_set1_epi8('\n');
            const __m128i crs = _mm_set1_epi8('\r');
            const __m128i hashes = _mm_set1_epi8('#');
            while (i + 16 <= limit) {
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
                auto dm = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, delims)));
                const auto em = static_cast<unsigned>(_mm_movemask_epi8(
                    _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, lfs), _mm_cmpeq_epi8(b, crs)),
                                 _mm_cmpeq_epi8(b, hashes))));
                const unsigned end = em != 0 ? static_cast<unsigned>(std::countr_zero(em)) : 16U;
                dm &= (1U << end) - 1U;
                while (dm != 0) {
                    const std::size_t j = i + static_cast<std::size_t>(std::countr_zero(dm));
                    push(cells, start, j);
                    start = j + 1;
                    delimited = true;
                    dm &= dm - 1;
                }
                i += end;
                if (end < 16) {
                    stopped = true;
                    break;
                }
            }
#endif
            // Eight bytes at a time: the delimiters of a word end cells, a line
            // end or '#' ends the row's text.
            while (!stopped && i + 8 <= limit) {
                std::uint64_t w;
                std::memcpy(&w, s.data() + i, 8);
                std::uint64_t m = zero_bytes(w ^ delim_word_) | zero_bytes(w ^ kLf) | zero_bytes(w ^ kCr) |
                                  zero_bytes(w ^ kHash);
                while (m != 0) {
                    const std::size_t j = i + (static_cast<std::size_t>(std::countr_zero(m)) >> 3);
                    if (s[j] != delim_) {
                        i = j;
                        stopped = true;
                        break;
                    }
                    push(cells, start, j);
                    start = j + 1;
                    delimited = true;
                    m &= m - 1;
                }
                if (!stopped) {
                    i += 8;
                }
            }
            for (; !stopped && i < limit; ++i) {
                const int k = kind_[static_cast<unsigned char>(s[i])];
                if (k == 2) {
                    push(cells, start, i);
                    start = i + 1;
                    delimited = true;
                } else if (k == 3) {
                    break;
                }
            }
            if (!delimited || delim_ == ' ') {
                for (std::size_t k = pos; k < i && !content; ++k) {
                    content = content || kind_[static_cast<unsigned char>(s[k])] == 0;
                }
            }
        } else {
            for (; i < limit; ++i) {
                const char c = s[i];
                if (c == ' ' && i + 1 < n && s[i + 1] == ' ') {
                    push(cells, start, i);
                    ++i;
                    start = i + 1;
                    continue;
                }
                const int k = kind_[static_cast<unsigned char>(c)];
                if (k == 0) {
                    content = true;
                } else if (k == 3) {
                    break;
                }
            }
        }
        push(cells, start, i);
        // Blank lines are skipped. A line holding the delimiter is a row of
        // empty cells, unless the delimiter is a space.
        row_has_cells_ = content || (delimited && delim_ != ' ');
        return i;
    }

    DecodedText text_;
    Split split_ = Split::whitespace;
    char delim_ = '\0';
    std::uint64_t delim_word_ = 0;
    std::array<int, 256> kind_{};
    bool row_has_cells_ = false;
};

// A cell's number, absent when it is not one.
std::optional<double> read_cell(std::string_view s) noexcept {
    if (std::optional<double> v = num::parse_double(s)) {
        return v;
    }
    return cellformat::read_number(s);  // other white space around it
}

}  // namespace

bool _is_number(std::string_view s) noexcept {
    return read_cell(s).has_value();
}

std::string detect_file_delimiter(std::string_view text, bool& open_int) {
    const std::size_t first_len = line_length(text, 0);
    const std::string_view first_line = text.substr(0, first_len);
    std::string_view rest = text;
    if (first_line.find("Pravix") != std::string_view::npos) {
        open_int = true;
        rest = text.substr(skip_line_break(text, first_len));
    }
    const std::string_view sample = first_chars(rest, kSampleChars);
    if (const auto dialect = sniff_dialect(sample, kFileDelimiters, sample.size() < rest.size())) {
        return std::string(1, dialect->delimiter);
    }
    // No candidate fits: blanks of the very first line decide.
    if (first_line.find("  ") != std::string_view::npos) {
        return "  ";
    }
    if (first_line.find(' ') != std::string_view::npos) {
        return " ";
    }
    return "";
}

namespace {

RawLoad load_decoded(const DecodedText& text, const std::filesystem::path& filename, bool project) {
    bool open_int = project;
    if (!filename.empty() && has_pxt_extension(filename)) {
        open_int = true;
    }
    const std::string delimiter = detect_file_delimiter(text.text(), open_int);
    Tokenizer tokenizer(text, delimiter);
    auto result = tokenizer.run();
    if (auto* message = std::get_if<std::string>(&result)) {
        return failure(std::move(*message));
    }
    RawTable& table = std::get<RawTable>(result);
    if (table.empty()) {
        return failure(std::string(kNoDataFound));
    }
    return RawLoad{std::move(table), open_int, std::nullopt};
}

}  // namespace

RawLoad load_raw_data_table_from_bytes(std::string_view bytes, const std::filesystem::path& filename,
                                       bool project) {
    const std::optional<DecodedText> text = decode_text(bytes);
    if (!text) {
        return failure(std::string(kWrongFileType));
    }
    return load_decoded(*text, filename, project);
}

RawLoad load_raw_data_table(const std::filesystem::path& filename, bool project) {
    const std::optional<DecodedText> text = read_text_file(filename);
    if (!text) {
        return failure(std::string(kWrongFileType));
    }
    return load_decoded(*text, filename, project);
}

HeaderSearch find_header_row(RawTable& data) {
    const std::size_t rows = data.rows();
    const std::size_t cols = data.cols();
    if (rows < 2 || cols < 2) {
        return HeaderSearch{std::nullopt, std::string(kWrongFileType)};
    }
    std::vector<Array>& values = TableAccess::values(data);
    values.clear();
    values.resize(cols);
    for (Array& column : values) {
        column.reserve(rows);
        advise_huge_pages(column.data(), column.capacity() * sizeof(double));
    }
    std::int64_t headrow = -1;
    for (std::size_t r = 0; r < rows; ++r) {
        bool text = false;
        for (std::size_t c = 0; c < cols; ++c) {
            const std::string_view s = data.cell(r, c);
            if (s.empty()) {
                TableAccess::set_zero(data, r, c);
                values[c].push_back(0.0);
                continue;
            }
            const std::optional<double> v = read_cell(s);
            values[c].push_back(v.value_or(0.0));
            text = text || !v.has_value();
        }
        if (text) {
            // Only the rows below the header row are kept.
            headrow = static_cast<std::int64_t>(r);
            for (Array& column : values) {
                column.clear();
            }
        }
    }
    if (headrow == static_cast<std::int64_t>(rows) - 1) {
        // Text in the last row leaves no data row.
        values.clear();
        return HeaderSearch{std::nullopt, std::string(kNoDataFound)};
    }
    TableAccess::values_headrow(data) = headrow;
    return HeaderSearch{headrow, std::nullopt};
}

ExtractedColumns extract_columns(RawTable& data, const ColumnChoice& choice, std::int64_t headrow) {
    const std::size_t rows = data.rows();
    const std::size_t cols = data.cols();
    for (const std::optional<std::size_t>& col :
         {std::optional<std::size_t>(choice.x_col), std::optional<std::size_t>(choice.y_col), choice.yerr_col,
          choice.xerr_col}) {
        if (col && *col >= cols) {
            throw IndexError("column " + count_text(*col) + " out of range: the table has " +
                             count_text(cols) + " columns");
        }
    }
    if (headrow < -1) {
        throw IndexError("header row " + count_text(headrow) + " out of range");
    }
    // headrow + 1 rows are dropped (never more than there are).
    const std::size_t first = headrow < 0 ? 0
                              : static_cast<std::uint64_t>(headrow) >= rows
                                  ? rows
                                  : static_cast<std::size_t>(headrow) + 1;
    const std::size_t count = rows - first;

    std::vector<Array>& values = TableAccess::values(data);
    // The search's numbers serve only rows below its header row; above it a
    // text cell must still fail.
    const std::int64_t searched = TableAccess::values_headrow(data);
    const auto kept_from = static_cast<std::size_t>(searched + 1);
    const bool known = values.size() == cols && cols > 0 && searched >= -1 && kept_from <= first &&
                       values.front().size() == rows - kept_from;
    std::vector<Array> columns(cols);
    std::vector<bool> wanted(cols, false);
    for (const std::optional<std::size_t>& col :
         {std::optional<std::size_t>(choice.x_col), std::optional<std::size_t>(choice.y_col), choice.yerr_col,
          choice.xerr_col}) {
        if (col) {
            wanted[*col] = true;
        }
    }
    if (known) {
        // The header search read every cell; take its numbers over.
        for (std::size_t c = 0; c < cols; ++c) {
            if (wanted[c]) {
                columns[c] = std::move(values[c]);
                columns[c].erase(columns[c].begin(),
                                 columns[c].begin() + static_cast<std::ptrdiff_t>(first - kept_from));
            }
        }
        values.clear();
    } else {
        for (std::size_t c = 0; c < cols; ++c) {
            if (wanted[c]) {
                columns[c].resize(count);
            }
        }
        // Every cell is read, mapped or not, so that a stray text is an error.
        for (std::size_t r = first; r < rows; ++r) {
            for (std::size_t c = 0; c < cols; ++c) {
                const std::string_view s = data.cell(r, c);
                const std::optional<double> v = read_cell(s);
                if (!v) {
                    throw ValueError("could not convert string to float: '" + std::string(s) + "'");
                }
                if (wanted[c]) {
                    columns[c][r - first] = *v;
                }
            }
        }
    }

    // A column mapped twice is copied; otherwise it is moved out.
    std::vector<int> uses(cols, 0);
    ++uses[choice.x_col];
    ++uses[choice.y_col];
    for (const auto& col : {choice.yerr_col, choice.xerr_col}) {
        if (col) {
            ++uses[*col];
        }
    }
    auto take = [&](std::size_t c) -> Array { return --uses[c] == 0 ? std::move(columns[c]) : columns[c]; };
    ExtractedColumns out;
    out.xdata = take(choice.x_col);
    out.ydata = take(choice.y_col);
    auto error_column = [&](const std::optional<std::size_t>& col) -> Array {
        if (!col) {
            return {};
        }
        const bool keep = count > 0 && !std::isnan(columns[*col].front());
        Array a = take(*col);
        return keep ? std::move(a) : Array{};
    };
    out.ywdata = error_column(choice.yerr_col);
    out.xwdata = error_column(choice.xerr_col);
    out.has_xerr = !out.xwdata.empty();
    return out;
}

ExtractedColumns extract_columns(RawTable& data, const ColumnMapping& mapping, std::int64_t headrow) {
    auto index = [](std::int64_t col) {
        if (col < 0) {
            throw IndexError("column " + count_text(col) + " out of range");
        }
        return static_cast<std::size_t>(col);
    };
    auto optional_index = [&](const std::optional<std::int64_t>& col) -> std::optional<std::size_t> {
        if (!col) {
            return std::nullopt;
        }
        return index(*col);
    };
    const ColumnChoice choice{index(mapping.x_col), index(mapping.y_col), optional_index(mapping.yerr_col),
                              optional_index(mapping.xerr_col)};
    return extract_columns(data, choice, headrow);
}

}  // namespace pravix::dataimport
