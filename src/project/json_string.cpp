/*
 * Writes and reads one JSON string literal, its quotes included. quote() produces pure ASCII:
 * everything outside printable ASCII becomes an escape, with a surrogate pair above U+FFFF.
 * unquote() goes the other way, turning escapes into UTF-8 through append_utf8 and copying other
 * bytes as they are, and returns no value as soon as the literal breaks a rule. Surrogates without
 * a partner are not an error there; they become U+FFFD.
 */
#include "project/json_string.hpp"

#include "core/formula/unicode.hpp"

namespace pravix::project::json {

// The first byte carries the length mark and the top bits, each later byte six more bits: U+20AC
// gives E2 82 AC. The code point is not checked, so callers must keep surrogates out, as unquote()
// does.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_u16(std::string& out, unsigned unit) {
    out += "\\u";
    out += kHex[(unit >> 12) & 0xF];
    out += kHex[(unit >> 8) & 0xF];
    out += kHex[(unit >> 4) & 0xF];
    out += kHex[unit & 0xF];
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Reads the four hex digits after "\u" at s[i]; -1 when they are not hex.
long read_u16(std::string_view s, std::size_t i) {
    // Checks that all four digits are present before reading, so an escape cut off by the end of
    // the text gives -1 rather than a read past it.
    if (i + 4 > s.size()) {
        return -1;
    }
    long v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const int h = hex_value(s[i + k]);
        if (h < 0) {
            return -1;
        }
        v = v * 16 + h;
    }
    return v;
}

}  // namespace

std::string quote(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7F) {
            if (c == '"') {
                out += "\\\"";
            } else if (c == '\\') {
                out += "\\\\";
            } else {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        if (c < 0x80) {
            switch (c) {
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                default:
                    append_u16(out, c);
            }
            ++i;
            continue;
        }
        // Invalid bytes give U+FFFD, one byte at a time.
        std::size_t len = 1;
        const char32_t cp = formula::detail::decode_utf8(s, i, len);
        i += len;
        if (cp >= 0x10000) {
            const char32_t v = cp - 0x10000;
            append_u16(out, 0xD800 + static_cast<unsigned>(v >> 10));
            append_u16(out, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
        } else {
            append_u16(out, static_cast<unsigned>(cp));
        }
    }
    out += '"';
    return out;
}

std::optional<std::string> unquote(std::string_view s) {
    if (s.size() < 2 || s.front() != '"') {
        return std::nullopt;
    }
    std::string out;
    out.reserve(s.size());
    std::size_t i = 1;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"') {
            // The closing quote has to be the last byte; text after it makes the whole literal
            // invalid.
            if (i + 1 != s.size()) {
                return std::nullopt;
            }
            return out;
        }
        // Control characters must arrive escaped; a raw line feed or TAB is refused.
        if (static_cast<unsigned char>(c) < 0x20) {
            return std::nullopt;
        }
        if (c != '\\') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 >= s.size()) {
            return std::nullopt;
        }
        const char e = s[i + 1];
        // Moves past the backslash and the letter, so for 'u' the index stands on the first hex
        // digit.
        i += 2;
        switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                const long u = read_u16(s, i);
                if (u < 0) {
                    return std::nullopt;
                }
                i += 4;
                char32_t cp = static_cast<char32_t>(u);
                if (u >= 0xD800 && u <= 0xDBFF) {
                    if (i + 1 < s.size() && s[i] == '\\' && s[i + 1] == 'u') {
                        const long lo = read_u16(s, i + 2);
                        if (lo >= 0xDC00 && lo <= 0xDFFF) {
                            cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                                 (static_cast<char32_t>(lo) - 0xDC00);
                            i += 6;
                        } else {
                            cp = 0xFFFD;
                        }
                    } else {
                        cp = 0xFFFD;
                    }
                } else if (u >= 0xDC00 && u <= 0xDFFF) {
                    cp = 0xFFFD;
                }
                append_utf8(out, cp);
                break;
            }
            default:
                return std::nullopt;
        }
    }
    // Reached when the text runs out before a closing quote, as in a literal whose last quote is
    // escaped.
    return std::nullopt;
}

}  // namespace pravix::project::json
