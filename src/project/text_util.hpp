#pragma once
// Small UTF-8 text helpers shared by the project readers: strict validity,
// line splitting at every line boundary, and white-space trimming that
// knows the Unicode space characters.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pravix::project::text {

// True when `s` is well-formed UTF-8 (no overlongs, no surrogates, <= U+10FFFF).
bool is_valid_utf8(std::string_view s) noexcept;

// Length of the line break starting at s[i] (LF, CR LF, CR, VT, FF, FS, GS,
// RS, NEL, LS, PS), or 0 when none starts there. `s` is valid UTF-8.
std::size_t line_break_at(std::string_view s, std::size_t i) noexcept;

// Calls fn(line) for every line of `s`, line ends dropped; a final line
// without a break counts, an empty text gives no lines.
template <typename Fn>
void for_each_line(std::string_view s, Fn&& fn) {
    std::size_t start = 0;
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // Fast path: printable ASCII and TAB never break a line.
        if ((c >= 0x20 && c < 0x80) || c == '\t') {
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

std::vector<std::string_view> split_lines(std::string_view s);

// Length of the white-space character at s[i] (ASCII white space, FS..US,
// NEL, NBSP and the Unicode space separators), or 0.
std::size_t space_at(std::string_view s, std::size_t i) noexcept;

// `s` without leading and trailing white space in the sense of space_at.
std::string_view strip(std::string_view s) noexcept;

bool is_blank(std::string_view s) noexcept;

std::string ascii_lower(std::string_view s);

}  // namespace pravix::project::text
