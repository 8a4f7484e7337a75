/*
 * Validates, splits, trims and lower-cases UTF-8 text by working on its bytes. line_break_at and
 * space_at recognise a character by its byte pattern and return its length, and the loops that use
 * them advance by that length, so a multi-byte character is never cut. split_lines and strip
 * return views into the caller's text, which must outlive them.
 */
#include "project/text_util.hpp"

#include "core/formula/unicode.hpp"

#include <cstdint>
#include <cstring>

namespace pravix::project::text {

bool is_valid_utf8(std::string_view s) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t word = 0;
            std::memcpy(&word, p + i, 8);
            // A set high bit marks a byte outside ASCII, whatever the byte order of the machine.
            // The word is then left to the code below, which steps over its leading ASCII bytes
            // singly before it decodes.
            if ((word & 0x8080808080808080ULL) != 0) {
                break;
            }
            i += 8;
        }
        // The eight-byte loop may have used up the text exactly, and p[i] would then lie past its
        // end.
        if (i >= n) {
            break;
        }
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        // Malformed bytes decode as U+FFFD of length 1; a real U+FFFD has 3.
        std::size_t len = 1;
        if (formula::detail::decode_utf8(s, i, len) == 0xFFFD && len == 1) {
            return false;
        }
        i += len;
    }
    return true;
}

// Needs i < s.size(), since s[i] is read unchecked; the bytes after it are tested against the end
// first.
std::size_t line_break_at(std::string_view s, std::size_t i) noexcept {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
        case '\n':
        case '\v':
        case '\f':
        case 0x1C:
        case 0x1D:
        case 0x1E:
            return 1;
        case '\r':
            return (i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
        case 0xC2:
            // NEL is C2 85. Other characters share the lead byte, NBSP (C2 A0) for one, and give
            // 0.
            return (i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) ? 2 : 0;
        case 0xE2:
            if (i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80) {
                const unsigned char d = static_cast<unsigned char>(s[i + 2]);
                if (d == 0xA8 || d == 0xA9) {
                    return 3;
                }
            }
            return 0;
        default:
            return 0;
    }
}

std::vector<std::string_view> split_lines(std::string_view s) {
    std::vector<std::string_view> out;
    for_each_line(s, [&](std::string_view line) { out.push_back(line); });
    return out;
}

std::size_t space_at(std::string_view s, std::size_t i) noexcept {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = at(i);
    // US (0x1F) counts as white space here although line_break_at does not break a line at it.
    if (c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F)) {
        return 1;
    }
    if (c == 0xC2 && i + 1 < s.size() && (at(i + 1) == 0x85 || at(i + 1) == 0xA0)) {
        return 2;
    }
    // Only three-byte characters are left to test, so a shorter rest cannot hold one. The check
    // also guards the two reads below.
    if (i + 2 >= s.size()) {
        return 0;
    }
    const unsigned char d = at(i + 1);
    const unsigned char e = at(i + 2);
    if (c == 0xE1 && d == 0x9A && e == 0x80) {  // U+1680
        return 3;
    }
    // U+2000..U+200A, U+2028, U+2029, U+202F
    if (c == 0xE2 && d == 0x80 && ((e >= 0x80 && e <= 0x8A) || e == 0xA8 || e == 0xA9 || e == 0xAF)) {
        return 3;
    }
    if (c == 0xE2 && d == 0x81 && e == 0x9F) {  // U+205F
        return 3;
    }
    if (c == 0xE3 && d == 0x80 && e == 0x80) {  // U+3000
        return 3;
    }
    return 0;
}

namespace {

// Length of the white-space character that ends at s[end - 1], or 0.
std::size_t space_before(std::string_view s, std::size_t end) noexcept {
    // The last byte does not tell where its character starts, so lengths 1 to 3 are tried, and one
    // fits only when space_at ends exactly at `end`. For E3 80 80 the first two tries start on 80
    // and give 0; the third matches.
    for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
        if (space_at(s, end - len) == len) {
            return len;
        }
    }
    return 0;
}

}  // namespace

std::string_view strip(std::string_view s) noexcept {
    std::size_t b = 0;
    while (b < s.size()) {
        const std::size_t len = space_at(s, b);
        if (len == 0) {
            break;
        }
        b += len;
    }
    std::size_t e = s.size();
    // In blank text b has already reached the end, so this loop does not run and the result is
    // empty.
    while (e > b) {
        const std::size_t len = space_before(s, e);
        if (len == 0) {
            break;
        }
        e -= len;
    }
    return s.substr(b, e - b);
}

bool is_blank(std::string_view s) noexcept {
    return strip(s).empty();
}

// Bytes from 0x80 up are left alone, so the length and the UTF-8 validity of the text are kept.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
    }
    return out;
}

}  // namespace pravix::project::text
