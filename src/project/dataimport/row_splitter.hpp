#pragma once
// Splitting one line of a data file's text into cells. The first reading of
// the file and every later look at a row split the same way.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/formula/unicode.hpp"
#include "project/dataimport/text_file.hpp"

namespace pravix::dataimport {

constexpr bool is_line_end(char c) noexcept {
    return c == '\n' || c == '\r';
}

// Length of the line starting at `from` (its line break excluded).
inline std::size_t line_length(std::string_view text, std::size_t from) noexcept {
    std::size_t i = from;
    while (i < text.size() && !is_line_end(text[i])) {
        ++i;
    }
    return i - from;
}

// Offset just past the line break at `at` (CR LF counts as one).
inline std::size_t skip_line_break(std::string_view text, std::size_t at) noexcept {
    if (at >= text.size()) {
        return at;
    }
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
        return at + 2;
    }
    return at + 1;
}

// A cell as a place in the text.
struct CellSpan {
    std::uint32_t offset;
    std::uint32_t length;
};

namespace detail {

constexpr std::uint64_t broadcast(char c) noexcept {
    return 0x0101010101010101ULL * static_cast<unsigned char>(c);
}
// The high bit of each zero byte of w, exactly.
constexpr std::uint64_t zero_bytes(std::uint64_t w) noexcept {
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
    return ~(((w & low7) + low7) | w | low7);
}

}  // namespace detail

class RowSplitter {
public:
    // `delimiter`: one character, "  " (two spaces), or empty for runs of
    // white space.
    explicit RowSplitter(std::string_view delimiter) noexcept {
        if (delimiter.empty()) {
            split_ = Split::whitespace;
        } else if (delimiter == "  ") {
            split_ = Split::two_spaces;
        } else {
            split_ = Split::one_char;
            delim_ = delimiter.front();
            delim_word_ = detail::broadcast(delim_);
        }
        kind_.fill(kContent);
        for (unsigned char c : {' ', '\t', '\v', '\f'}) {
            kind_[c] = kBlank;
        }
        for (unsigned char c : {'\n', '\r', '#'}) {
            kind_[c] = kEnd;
        }
        if (split_ == Split::one_char) {
            kind_[static_cast<unsigned char>(delim_)] = kDelimiter;
        }
    }

    // Splits the line text starting at `pos` and appends its cells; returns
    // where it stopped (a line break, a '#' or the end). Scanning stops one
    // byte past kMaxLineBytes, which the caller refuses. `has_cells` is false
    // for a blank line, whose cells the caller drops. With a single-character
    // delimiter, splitting may stop once `max_cells` cells are found (the
    // line is then known to hold cells; the stop returned is no line's end).
    std::size_t split(std::string_view s, std::size_t pos, std::vector<CellSpan>& cells, bool& has_cells,
                      std::size_t max_cells = static_cast<std::size_t>(-1)) const {
        const std::size_t n = s.size();
        const std::size_t before = cells.size();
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
                    k = formula::detail::is_unicode_space(formula::detail::decode_utf8(s, i, width))
                            ? kBlank
                            : kContent;
                }
                if (k == kEnd) {
                    break;
                }
                if (k == kBlank) {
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
            has_cells = cells.size() > before;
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
                    if (cells.size() - before >= max_cells) {
                        has_cells = true;
                        return j;
                    }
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
                using detail::broadcast;
                using detail::zero_bytes;
                std::uint64_t m = zero_bytes(w ^ delim_word_) | zero_bytes(w ^ broadcast('\n')) |
                                  zero_bytes(w ^ broadcast('\r')) | zero_bytes(w ^ broadcast('#'));
                while (m != 0) {
                    const std::size_t j = i + (static_cast<std::size_t>(std::countr_zero(m)) >> 3);
                    if (s[j] != delim_) {
                        i = j;
                        stopped = true;
                        break;
                    }
                    push(cells, start, j);
                    if (cells.size() - before >= max_cells) {
                        has_cells = true;
                        return j;
                    }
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
                if (k == kDelimiter) {
                    push(cells, start, i);
                    start = i + 1;
                    delimited = true;
                } else if (k == kEnd) {
                    break;
                }
            }
            if (!delimited || delim_ == ' ') {
                for (std::size_t k = pos; k < i && !content; ++k) {
                    content = content || kind_[static_cast<unsigned char>(s[k])] == kContent;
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
                if (k == kContent) {
                    content = true;
                } else if (k == kEnd) {
                    break;
                }
            }
        }
        push(cells, start, i);
        // Blank lines are skipped. A line holding the delimiter is a row of
        // empty cells, unless the delimiter is a space.
        has_cells = content || (delimited && delim_ != ' ');
        return i;
    }

private:
    enum class Split : std::uint8_t { whitespace, one_char, two_spaces };
    // Byte classes.
    static constexpr std::uint8_t kContent = 0;
    static constexpr std::uint8_t kBlank = 1;
    static constexpr std::uint8_t kDelimiter = 2;
    static constexpr std::uint8_t kEnd = 3;  // end of the row's text

    static void push(std::vector<CellSpan>& cells, std::size_t from, std::size_t to) {
        cells.push_back({static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to - from)});
    }

    Split split_ = Split::whitespace;
    char delim_ = '\0';
    std::uint64_t delim_word_ = 0;
    std::array<std::uint8_t, 256> kind_{};
};

}  // namespace pravix::dataimport
