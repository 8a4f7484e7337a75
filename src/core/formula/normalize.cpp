/*
 * Rewrites formula text, typed or pasted, into the operator spelling and qualified function names
 * that the parser reads. Text first passes through normalize_for_eval, which trims it and replaces
 * signs, and then through qualify, which swaps whole words found in function_table for their
 * qualified names. The fit variant looks for a call of rand between these two steps and throws if
 * it finds one. The renaming and the rand check share one scanner, scan_words, so both agree on
 * where a name begins and ends.
 */
#include "core/formula/normalize.hpp"

#include "core/formula/functions.hpp"
#include "core/formula/unicode.hpp"
#include "core/text/errors.hpp"

namespace pravix::formula {

using detail::decode_utf8;

namespace {

// The replacement of a pasted maths sign, or nullptr.
const char* unicode_replacement(char32_t c) {
    switch (c) {
        case 0x00D7:  // multiplication sign
        case 0x00B7:  // middle dot
            return "*";
        case 0x00F7:  // division sign
            return "/";
        case 0x2212:  // minus sign
        case 0x2013:  // en dash
        case 0x2014:  // em dash
            return "-";
        default:
            return nullptr;
    }
}

// Calls `word(begin, end)` for every maximal run of word characters and
// `other(begin, end)` for the text between them.
template <class Word, class Other>
void scan_words(std::string_view s, Word&& word, Other&& other) {
    // Each pass handles one run, and the two callbacks together cover every byte once, in order.
    // decode_utf8 must report a len of at least 1 at each position, or neither loop would advance.
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t len = 0;
        const bool in_word = detail::is_word_char(decode_utf8(s, i, len));
        std::size_t j = i + len;
        while (j < s.size()) {
            std::size_t l2 = 0;
            if (detail::is_word_char(decode_utf8(s, j, l2)) != in_word) {
                break;
            }
            j += l2;
        }
        if (in_word) {
            word(i, j);
        } else {
            other(i, j);
        }
        i = j;
    }
}

// Copies the text run by run, so "ln(x)+plan" becomes "np.log(x)+plan": the "ln" run matches the
// table, while "plan" is a different word. With with_rand false, rand falls through to the plain
// copy.
std::string qualify(std::string_view norm, bool with_rand) {
    std::string out;
    out.reserve(norm.size() + 16);
    scan_words(
        norm,
        [&](std::size_t b, std::size_t e) {
            const std::string_view w = norm.substr(b, e - b);
            for (const auto& entry : function_table()) {
                if (entry.name == w && (with_rand || entry.id != FuncId::rand)) {
                    out += entry.qualified;
                    return;
                }
            }
            out += w;
        },
        [&](std::size_t b, std::size_t e) { out += norm.substr(b, e - b); });
    return out;
}

// True when the text holds the word rand followed by optional white space
// and "(".
bool calls_rand(std::string_view norm) {
    bool found = false;
    scan_words(
        norm,
        [&](std::size_t b, std::size_t e) {
            if (found || norm.substr(b, e - b) != "rand") {
                return;
            }
            // Looks past white space after the word, so "rand (" counts as a call, while "rand +
            // (" stops at the plus sign and does not.
            std::size_t k = e;
            while (k < norm.size()) {
                std::size_t len = 0;
                const char32_t c = decode_utf8(norm, k, len);
                if (c == '(') {
                    found = true;
                    return;
                }
                if (!detail::is_unicode_space(c)) {
                    return;
                }
                k += len;
            }
        },
        [](std::size_t, std::size_t) {});
    return found;
}

}  // namespace

std::string detail::trim_unicode(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size()) {
        std::size_t len = 0;
        if (!detail::is_unicode_space(decode_utf8(s, b, len))) {
            break;
        }
        b += len;
    }
    std::size_t e = s.size();
    while (e > b) {
        std::size_t start = e - 1;
        // Steps back over UTF-8 continuation bytes (10xxxxxx) to the start of the last character.
        // A trailing no-break space, C2 A0, is found by moving from A0 to C2.
        while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
            --start;
        }
        std::size_t len = 0;
        const char32_t c = decode_utf8(s, start, len);
        // The decoded character must end exactly at e; a malformed tail fails this test and is
        // kept.
        if (start + len != e || !detail::is_unicode_space(c)) {
            break;
        }
        e = start;
    }
    return std::string(s.substr(b, e - b));
}

std::string normalize_for_eval(std::string_view s) {
    const std::string t = detail::trim_unicode(s);
    std::string out;
    out.reserve(t.size() + 8);
    std::size_t i = 0;
    while (i < t.size()) {
        const char c = t[i];
        // Only bytes from 0x80 up need decoding; below that a character is one byte.
        if (static_cast<unsigned char>(c) >= 0x80) {
            std::size_t len = 0;
            const char32_t cp = decode_utf8(t, i, len);
            if (const char* rep = unicode_replacement(cp)) {
                out += rep;
            } else {
                out.append(t.substr(i, len));
            }
            i += len;
            continue;
        }
        if (c == '^') {
            out += "**";
        } else if (c == '[') {
            out += '(';
        } else if (c == ']') {
            out += ')';
        } else {
            out += c;
        }
        ++i;
    }
    return out;
}

std::string normalize_for_eval(const std::optional<std::string>& s) {
    return s ? normalize_for_eval(std::string_view(*s)) : std::string();
}

std::string substitute_to_np(std::string_view expr) {
    return qualify(normalize_for_eval(expr), true);
}

std::string substitute_to_np_fit(std::string_view expr) {
    const std::string norm = normalize_for_eval(expr);
    // Checked after normalisation, so "rand[1]", which has become "rand(1)", is caught as well.
    if (calls_rand(norm)) {
        throw ValueError("rand() is available only in spreadsheet formulae, not in custom fit formulae.");
    }
    return qualify(norm, false);
}

}  // namespace pravix::formula
