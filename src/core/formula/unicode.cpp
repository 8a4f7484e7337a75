/*
 * Decodes UTF-8 forwards and backwards and sorts code points into the classes a scanner needs.
 * Both decoders report bad input as U+FFFD instead of failing, and the backward one relies on the
 * forward one for validation. The class tests answer ASCII directly and leave other characters to
 * Qt's Unicode tables, except for white space, which is a fixed list.
 */
#include "core/formula/unicode.hpp"

#include <QChar>

namespace pravix::formula::detail {

// Needs pos < s.size(). `len` stays 1 on every failure path and grows only after all checks pass.
// Example: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
char32_t decode_utf8(std::string_view s, std::size_t pos, std::size_t& len) noexcept {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    len = 1;
    if (b0 < 0x80) {
        return b0;
    }
    int extra = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
    } else {
        return 0xFFFD;
    }
    if (pos + static_cast<std::size_t>(extra) >= s.size()) {
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[pos + static_cast<std::size_t>(k)]);
        if ((b & 0xC0) != 0x80) {
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Smallest value that needs each sequence length; rejects overlong forms such as C0 80, which
    // would otherwise decode as 0.
    static constexpr char32_t min_for[] = {0, 0x80, 0x800, 0x10000};
    if (cp < min_for[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0xFFFD;
    }
    len = static_cast<std::size_t>(extra) + 1;
    return cp;
}

char32_t decode_before(std::string_view s, std::size_t pos) noexcept {
    if (pos == 0) {
        return 0;
    }
    std::size_t start = pos - 1;
    int back = 0;
    // Steps back over at most three continuation bytes, the most a sequence can hold.
    while (start > 0 && back < 3 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
        --start;
        ++back;
    }
    std::size_t len = 0;
    const char32_t cp = decode_utf8(s, start, len);
    // The sequence found must end exactly at `pos`. In "a" followed by a stray 80, the walk
    // reaches "a", whose length 1 stops short.
    if (start + len != pos) {
        return 0xFFFD;
    }
    return cp;
}

bool is_word_char(char32_t c) noexcept {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    }
    return QChar::isLetterOrNumber(c);
}

bool is_name_start(char32_t c) noexcept {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    }
    return QChar::isLetter(c) || QChar::category(c) == QChar::Number_Letter;
}

bool is_name_char(char32_t c) noexcept {
    if (c < 0x80) {
        return is_word_char(c);
    }
    if (is_name_start(c)) {
        return true;
    }
    switch (QChar::category(c)) {
        case QChar::Number_DecimalDigit:
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Punctuation_Connector:
            return true;
        default:
            return false;
    }
}

bool is_unicode_space(char32_t c) noexcept {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x1C:
        case 0x1D:
        case 0x1E:
        case 0x1F:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

}  // namespace pravix::formula::detail
