#pragma once
// Small UTF-8 text helpers shared by the project readers: strict validity,
// line splitting at every line boundary, and white-space trimming that
// knows the Unicode space characters.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace pravix::project::text {

// True when `s` is well-formed UTF-8 (no overlongs, no surrogates, <= U+10FFFF).
bool is_valid_utf8(std::string_view s) noexcept;

// Length of the line break starting at s[i] (LF, CR LF, CR, VT, FF, FS, GS,
// RS, NEL, LS, PS), or 0 when none starts there. `s` is valid UTF-8.
std::size_t line_break_at(std::string_view s, std::size_t i) noexcept;

namespace detail {
// Bytes that can start a line break: the C0 breaks and the lead bytes of
// NEL, LS and PS.
struct BreakStarts {
    bool table[256] = {};
    constexpr BreakStarts() {
        for (const int c : {0x0A, 0x0B, 0x0C, 0x0D, 0x1C, 0x1D, 0x1E, 0xC2, 0xE2}) {
            table[c] = true;
        }
    }
};
inline constexpr BreakStarts kBreakStarts{};

// Skips, eight bytes at a time, words that hold only printable ASCII and
// TABs (no byte can start a break there); returns the new position.
inline std::size_t skip_plain_words(std::string_view s, std::size_t i) noexcept {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    while (i + 8 <= s.size()) {
        std::uint64_t w = 0;
        std::memcpy(&w, s.data() + i, 8);
        const std::uint64_t control = (w - 0x20 * kOnes) & ~w & kHigh;  // bytes below 0x20 (a superset)
        const std::uint64_t t = w ^ (0x09 * kOnes);
        const std::uint64_t tabs = (t - kOnes) & ~t & kHigh;  // TAB bytes
        if (((control & ~tabs) | (w & kHigh)) != 0) {
            break;
        }
        i += 8;
    }
    return i;
}
}  // namespace detail

// Calls fn(line) for every line of `s`, line ends dropped; a final line
// without a break counts, an empty text gives no lines.
template <typename Fn>
void for_each_line(std::string_view s, Fn&& fn) {
    std::size_t start = 0;
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        i = detail::skip_plain_words(s, i);
        if (i >= n) {
            break;
        }
        if (!detail::kBreakStarts.table[static_cast<unsigned char>(s[i])]) {
            ++i;
            continue;
        }
        const std::size_t len = line_break_at(s, i);
        if (len == 0) {
            ++i;
            continue;
        }
        fn(s.substr(start, i - start));
        i += len;
        start = i;
    }
    if (start < n) {
        fn(s.substr(start));
    }
}

// Calls fn(line) for every line of `s` that is ended by a break, scanning
// for breaks from `scan_from` (no break starts before it in the first
// line). Returns where the unfinished last line starts; a CR or a partial
// NEL/LS/PS at the very end stays unfinished, as more text may follow.
template <typename Fn>
std::size_t complete_lines(std::string_view s, std::size_t scan_from, Fn&& fn) {
    std::size_t start = 0;
    std::size_t i = scan_from;
    const std::size_t n = s.size();
    while (i < n) {
        i = detail::skip_plain_words(s, i);
        if (i >= n) {
            break;
        }
        const auto c = static_cast<unsigned char>(s[i]);
        if (!detail::kBreakStarts.table[c]) {
            ++i;
            continue;
        }
        if ((c == '\r' && i + 1 == n) || (c == 0xC2 && i + 1 == n) || (c == 0xE2 && i + 2 >= n)) {
            break;
        }
        const std::size_t len = line_break_at(s, i);
        if (len == 0) {
            ++i;
            continue;
        }
        fn(s.substr(start, i - start));
        i += len;
        start = i;
    }
    return start;
}

std::vector<std::string_view> split_lines(std::string_view s);

// Length of the white-space character at s[i] (ASCII white space, FS..US,
// NEL, NBSP and the Unicode space separators), or 0.
std::size_t space_at(std::string_view s, std::size_t i) noexcept;

// `s` without leading and trailing white space in the sense of space_at.
std::string_view strip(std::string_view s) noexcept;

bool is_blank(std::string_view s) noexcept;

std::string ascii_lower(std::string_view s);

}  // namespace pravix::project::text
