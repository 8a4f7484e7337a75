/*
 * Splits formula text into a flat list of tokens in one pass from left to right, and throws
 * SyntaxError with a position at the first thing it cannot read. tokenize builds a Lexer, whose
 * run chooses a branch by the current character and hands literals to number and string; these
 * move the shared index past what they read. Brackets are counted to decide whether a line break
 * matters, but their kinds are not paired here. Reserved words come out as ordinary name tokens,
 * which is_keyword can tell apart.
 */
#include "core/formula/lexer.hpp"

#include <algorithm>
#include <array>

#include "core/formula/unicode.hpp"
#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"

namespace pravix::formula::detail {

namespace {

constexpr std::array<std::string_view, 35> kKeywords{
    "False", "None",     "True",  "and",    "as",   "assert", "async",  "await",    "break",
    "class", "continue", "def",   "del",    "elif", "else",   "except", "finally",  "for",
    "from",  "global",   "if",    "import", "in",   "is",     "lambda", "nonlocal", "not",
    "or",    "pass",     "raise", "return", "try",  "while",  "with",   "yield"};

}  // namespace

bool is_keyword(std::string_view s) {
    return std::find(kKeywords.begin(), kKeywords.end(), s) != kKeywords.end();
}

// `pos` is a byte offset, while the column counts characters: UTF-8 continuation bytes (10xxxxxx)
// are skipped. In "²x" the x is at byte 2 but is reported as column 2, since ² takes two bytes.
std::string where(std::string_view s, std::size_t pos) {
    int line = 1;
    std::size_t line_start = 0;
    for (std::size_t k = 0; k < pos && k < s.size(); ++k) {
        if (s[k] == '\n') {
            ++line;
            line_start = k + 1;
        }
    }
    std::size_t col = 1;
    for (std::size_t k = line_start; k < pos && k < s.size(); ++k) {
        if ((static_cast<unsigned char>(s[k]) & 0xC0) != 0x80) {
            ++col;
        }
    }
    std::string out = " at ";
    if (line > 1) {
        out += "line ";
        out += num::repr(static_cast<std::int64_t>(line));
        out += ", ";
    }
    out += "column ";
    out += num::repr(static_cast<std::int64_t>(col));
    return out;
}

namespace {

// Keeps a view of the text, so the text must outlive the lexer. Tokens own copies of their text
// and may outlive both.
class Lexer {
public:
    explicit Lexer(std::string_view s) : s_(s) {}

    // At the top of the loop `i` is the first unread byte, and each branch either advances it,
    // ends the loop or throws. The order of the branches matters: numbers come before operators,
    // and long operators before short ones.
    std::vector<Token> run() {
        std::vector<Token> out;
        int depth = 0;
        std::size_t i = 0;
        const std::size_t n = s_.size();
        while (i < n) {
            const char c = s_[i];
            if (c == ' ' || c == '\t' || c == '\f') {
                ++i;
                continue;
            }
            // Stops in front of the line break, so that the line break branch still decides
            // whether the formula ends there.
            if (c == '#') {
                while (i < n && s_[i] != '\n' && s_[i] != '\r') {
                    ++i;
                }
                continue;
            }
            if (c == '\\') {
                if (i + 1 < n && (s_[i + 1] == '\n' || s_[i + 1] == '\r')) {
                    // A "\r\n" pair counts as one break, so three bytes are skipped with the
                    // backslash instead of two.
                    i += (s_[i + 1] == '\r' && i + 2 < n && s_[i + 2] == '\n') ? 3 : 2;
                    continue;
                }
                fail("unexpected character after line continuation", i);
            }
            if (c == '\n' || c == '\r') {
                // Blank and comment lines before the formula are skipped.
                if (depth > 0 || out.empty()) {
                    ++i;
                    continue;
                }
                // Past the first token and outside brackets, "a\n # note" ends the formula, while
                // "a\nb" is refused.
                if (only_blank_after(i)) {
                    break;
                }
                fail("unexpected line break", i);
            }
            if (out.empty()) {
                check_indent(i);
            }
            // A '.' begins a number only when a digit follows: ".5" is one number, while a lone
            // '.' goes on to the operators.
            const bool digit_start = (c >= '0' && c <= '9') || (c == '.' && i + 1 < n && is_digit(s_[i + 1]));
            if (digit_start) {
                out.push_back(number(i));
                continue;
            }
            std::size_t len = 0;
            const char32_t cp = decode_utf8(s_, i, len);
            if (detail::is_name_start(cp)) {
                std::size_t j = i + len;
                while (j < n) {
                    std::size_t l2 = 0;
                    if (!detail::is_name_char(decode_utf8(s_, j, l2))) {
                        break;
                    }
                    j += l2;
                }
                const std::string_view word = s_.substr(i, j - i);
                // A short word directly against a quote may be a string prefix, as in rb"...".
                // Other words become a name token, and the quote then starts a string of its own.
                if (j < n && (s_[j] == '\'' || s_[j] == '"') && is_string_prefix(word)) {
                    out.push_back(string(i, j));
                    continue;
                }
                out.push_back(Token{Tok::name, std::string(word), i});
                i = j;
                continue;
            }
            if (c == '\'' || c == '"') {
                out.push_back(string(i, i));
                continue;
            }
            static constexpr std::array<std::string_view, 10> two{
                "**", "//", "<<", ">>", "<=", ">=", "==", "!=", ":=", "->"};
            bool matched = false;
            // Tested before the single characters, which would otherwise turn "..." into three '.'
            // tokens.
            if (s_.substr(i, 3) == "...") {
                out.push_back(Token{Tok::op, "...", i});
                i += 3;
                continue;
            }
            // Pairs are tried before single characters, so "**" stays one token. This is also the
            // only place that accepts '!', as part of "!=".
            for (const auto& op : two) {
                if (s_.substr(i, 2) == op) {
                    out.push_back(Token{Tok::op, std::string(op), i});
                    i += 2;
                    matched = true;
                    break;
                }
            }
            if (matched) {
                continue;
            }
            if (std::string_view("+-*/%()<>,&|^~@.{}[]:=").find(c) != std::string_view::npos) {
                if (c == '(' || c == '[' || c == '{') {
                    ++depth;
                } else if (c == ')' || c == ']' || c == '}') {
                    // One counter serves all three bracket kinds, so this test catches a closing
                    // bracket with nothing open. A bracket still open at the end of the text
                    // raises no error in this class.
                    if (depth == 0) {
                        fail(std::string("unmatched '") + c + "'", i);
                    }
                    --depth;
                }
                out.push_back(Token{Tok::op, std::string(1, c), i});
                ++i;
                continue;
            }
            fail(std::string("invalid character ").append(describe(cp, s_.substr(i, len))), i);
        }
        // The end token sits at the end of the whole text, even when the loop stopped earlier at a
        // line break followed by blanks.
        out.push_back(Token{Tok::end, "", n});
        return out;
    }

    [[noreturn]] void fail(const std::string& what, std::size_t pos) const {
        std::string message = "Syntax error: ";
        message += what;
        message += where(s_, pos);
        throw SyntaxError(message);
    }

private:
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    // "'²' (U+00B2)"; control and undecodable characters by code only.
    static std::string describe(char32_t cp, std::string_view raw) {
        static constexpr char hex[] = "0123456789ABCDEF";
        std::string code = "U+";
        // Four hex digits cover code points up to U+FFFF, and larger ones get six. The loop writes
        // the highest digit first, so ² gives U+00B2.
        const int digits = cp > 0xFFFF ? 6 : 4;
        for (int k = digits - 1; k >= 0; --k) {
            code += hex[(cp >> (4 * k)) & 0xF];
        }
        if (cp < 0x20 || cp == 0x7F || cp == 0xFFFD || (cp >= 0x80 && cp < 0xA0)) {
            return std::string("(").append(code).append(")");
        }
        return std::string("'").append(raw).append("' (").append(code).append(")");
    }

    bool is_name_char_at(std::size_t j) const {
        if (j >= s_.size()) {
            return false;
        }
        std::size_t len = 0;
        return detail::is_name_char(decode_utf8(s_, j, len));
    }

    // The first token must start its line.
    void check_indent(std::size_t i) const {
        // Walks back to the start of the line. Any gap between there and the first token counts as
        // an indent, so " x" is refused and reported at column 1.
        std::size_t k = i;
        while (k > 0 && s_[k - 1] != '\n' && s_[k - 1] != '\r') {
            --k;
        }
        if (k < i) {
            fail("unexpected indent", k);
        }
    }

    bool only_blank_after(std::size_t i) const {
        // A comment hides characters only up to its line break, so text on a later line still
        // makes the answer false.
        bool in_comment = false;
        for (; i < s_.size(); ++i) {
            const char c = s_[i];
            if (c == '\n' || c == '\r') {
                in_comment = false;
            } else if (in_comment) {
                continue;
            } else if (c == '#') {
                in_comment = true;
            } else if (c != ' ' && c != '\t' && c != '\f') {
                return false;
            }
        }
        return true;
    }

    static bool is_string_prefix(std::string_view w) {
        if (w.size() > 2) {
            return false;
        }
        // Lower-cases ASCII letters first, so "Rb" and "rB" count the same as "rb".
        std::string l;
        for (char ch : w) {
            l += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
        }
        return l == "r" || l == "u" || l == "b" || l == "f" || l == "br" || l == "rb" || l == "fr" ||
               l == "rf";
    }

    // Digits of `base` with single underscores between them, from `i`.
    // Returns the end; `digits` receives the digits without underscores.
    std::size_t digit_run(std::size_t i, int base, std::string& digits, std::size_t start) const {
        auto ok = [base](char ch) {
            if (base == 16) {
                return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
            }
            // For bases 2, 8 and 10 the limit is '0' plus the base, so base 8 takes 0 to 7. Base
            // 16 returned above because its letters do not follow '9' directly.
            return ch >= '0' && ch < static_cast<char>('0' + base);
        };
        while (i < s_.size()) {
            if (ok(s_[i])) {
                digits += s_[i];
                ++i;
            } else if (s_[i] == '_' && !digits.empty() && i + 1 < s_.size() && ok(s_[i + 1])) {
                ++i;
            } else {
                break;
            }
        }
        // The loop steps over an underscore only between two digits, so one left here is
        // misplaced. "1_000" yields "1000", but "1__0" and "1_" fail at this point.
        if (i < s_.size() && s_[i] == '_') {
            fail("invalid number literal", start);
        }
        return i;
    }

    // Reads one literal from `i` and moves `i` only once the literal is accepted. The token text
    // is a normalised spelling: underscores are dropped, and "1_0.5E-3" becomes "10.5e-3".
    Token number(std::size_t& i) const {
        const std::size_t start = i;
        const std::size_t n = s_.size();
        Token t{Tok::number, "", start};
        if (s_[i] == '0' && i + 1 < n &&
            std::string_view("xXoObB").find(s_[i + 1]) != std::string_view::npos) {
            // Setting bit 0x20 lower-cases the letter, so "0X" and "0x" give the same token text.
            const char p = static_cast<char>(s_[i + 1] | 0x20);
            const int base = p == 'x' ? 16 : p == 'o' ? 8 : 2;
            std::size_t j = i + 2;
            // One underscore may follow the prefix. It is skipped here because digit_run refuses
            // an underscore that has no digit before it.
            if (j < n && s_[j] == '_') {
                ++j;
            }
            std::string digits;
            j = digit_run(j, base, digits, start);
            // Refuses a bare prefix such as "0x" and any leftover digit or letter. In "0b12" the
            // run stops at the 2, which would otherwise start a second number.
            if (digits.empty() || is_name_char_at(j) || (j < n && s_[j] >= '0' && s_[j] <= '9')) {
                fail("invalid number literal", start);
            }
            t.num = NumKind::integer;
            // The prefix letter is kept in front of the digits to carry the base, so "0x_1F" gives
            // "x1F".
            t.text.assign(1, p);
            t.text += digits;
            i = j;
            return t;
        }
        std::string int_digits;
        std::size_t j = digit_run(i, 10, int_digits, start);
        bool real = false;
        std::string literal = int_digits;
        // Either side of the point may be empty: "1." and ".5" keep those spellings as reals.
        if (j < n && s_[j] == '.') {
            real = true;
            ++j;
            literal += '.';
            std::string frac;
            if (j < n && s_[j] == '_') {
                fail("invalid number literal", start);
            }
            j = digit_run(j, 10, frac, start);
            literal += frac;
        }
        if (j < n && (s_[j] == 'e' || s_[j] == 'E')) {
            std::size_t k = j + 1;
            std::string sign;
            if (k < n && (s_[k] == '+' || s_[k] == '-')) {
                sign = s_[k];
                ++k;
            }
            // The 'e' is taken only when a digit follows it, with or without a sign. Otherwise `j`
            // stays on the 'e', and the name check below refuses the literal, as for "2e".
            if (k < n && is_digit(s_[k])) {
                std::string exp;
                j = digit_run(k, 10, exp, start);
                literal += 'e';
                literal += sign;
                literal += exp;
                real = true;
            }
        }
        // Taken before the name check, which would otherwise refuse the suffix. The kind records
        // it and the text leaves it out, so "3j" gives "3".
        if (j < n && (s_[j] == 'j' || s_[j] == 'J')) {
            ++j;
            t.num = NumKind::imaginary;
        } else {
            t.num = real ? NumKind::real : NumKind::integer;
        }
        // A name may not touch a number: "2x" is an error, not a product.
        if (is_name_char_at(j)) {
            fail("invalid number literal", start);
        }
        // Applies to plain decimal integers only. "007" is refused, while "00" and "007.5" pass.
        if (t.num == NumKind::integer && int_digits.size() > 1 && int_digits[0] == '0' &&
            int_digits.find_first_not_of('0') != std::string::npos) {
            fail("leading zeros in a decimal integer are not permitted", start);
        }
        t.text = t.num == NumKind::integer ? int_digits : literal;
        i = j;
        return t;
    }

    // `i` is the start of the prefix, or of the quote when there is none, and `quote_at` is the
    // opening quote. The token keeps the source spelling with prefix, quotes and escapes
    // undecoded.
    Token string(std::size_t& i, std::size_t quote_at) const {
        const std::size_t start = i;
        Token t{Tok::string, "", start};
        std::string prefix;
        for (std::size_t k = start; k < quote_at; ++k) {
            prefix += static_cast<char>(s_[k] | 0x20);
        }
        // 'f' is looked for first and then 'b', so "rf" is formatted and "rb" is bytes, while "r"
        // and "u" alone stay text.
        t.str = prefix.find('f') != std::string::npos   ? StrKind::formatted
                : prefix.find('b') != std::string::npos ? StrKind::bytes
                                                        : StrKind::text;
        const char q = s_[quote_at];
        // Two quotes without a third are an empty string: the scan starts after the first and
        // closes on the second.
        const bool triple = s_.substr(quote_at, 3) == std::string(3, q);
        std::size_t j = quote_at + (triple ? 3 : 1);
        while (true) {
            if (j >= s_.size()) {
                fail("unterminated string literal", start);
            }
            const char c = s_[j];
            if (c == '\\') {
                // Steps over the escaped character, so \" does not close the string. A backslash
                // at the very end moves `j` past the text, which the size check then reports as
                // unterminated.
                j += 2;
                continue;
            }
            if (!triple && (c == '\n' || c == '\r')) {
                fail("unterminated string literal", start);
            }
            if (c == q && (!triple || s_.substr(j, 3) == std::string(3, q))) {
                j += triple ? 3 : 1;
                break;
            }
            ++j;
        }
        t.text = std::string(s_.substr(start, j - start));
        i = j;
        return t;
    }

    std::string_view s_;
};

}  // namespace

std::vector<Token> tokenize(std::string_view text) {
    return Lexer(text).run();
}

}  // namespace pravix::formula::detail
