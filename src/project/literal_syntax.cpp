/*
 * Turns the text of a Python-style literal into a LiteralNode tree and computes nothing from it. A
 * Lexer cuts the text into tokens on demand, and a recursive-descent Parser holds one token of
 * lookahead, with methods layered by operator precedence down to atoms. Syntax that cannot be a
 * literal, such as attribute access, comparisons or comprehensions, is still parsed to its end but
 * collapses into a not_literal node, so malformed text is told apart from well-formed text without
 * a literal value. Errors leave through functions that do not return, so no partial tree comes
 * back.
 */
#include "project/literal_syntax.hpp"

#include "core/text/number_text.hpp"
#include "project/json_string.hpp"
#include "project/project_error.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace pravix::project::detail {

namespace {

using Node = LiteralNode;
using Kind = LiteralNode::Kind;

// Reserved words that cannot serve as plain names. Python's soft keywords, such as match, case and
// type, are absent and therefore lex and parse as ordinary names.
constexpr std::array<std::string_view, 35> kKeywords = {
    "False", "None",     "True",  "and",    "as",   "assert", "async",  "await",    "break",
    "class", "continue", "def",   "del",    "elif", "else",   "except", "finally",  "for",
    "from",  "global",   "if",    "import", "in",   "is",     "lambda", "nonlocal", "not",
    "or",    "pass",     "raise", "return", "try",  "while",  "with",   "yield"};

bool is_keyword(std::string_view s) {
    for (const std::string_view k : kKeywords) {
        if (k == s) {
            return true;
        }
    }
    return false;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
// A byte of 0x80 or above counts as a letter, so a name with UTF-8 characters stays one token. The
// cast is needed because char may be signed, which would make such bytes negative.
bool is_ident_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}
bool is_ident_char(char c) {
    return is_ident_start(c) || is_digit(c);
}

// Being noreturn, it may end a function that returns a value, as in Lexer::next() and
// Parser::atom(), and a switch case that ends in it does not fall through.
[[noreturn]] void bad_syntax(const std::string& what = "invalid syntax") {
    syntax_error(what);
}

enum class Tok { name, number, string, op, end };

// The type decides which fields carry meaning: value and the two flags belong to strings, number
// to numerals, and text to the rest and to numerals as they were written, underscores included.
struct Token {
    Tok type = Tok::end;
    std::string text;  // name, operator, or numeral
    // strings
    std::string value;
    bool is_bytes = false;
    bool is_fstring = false;
    // numbers
    Node number;
};

// Views the text without copying it, so the text must outlive the lexer. Tokens own their strings
// and stay valid after the lexer moves on.
class Lexer {
public:
    explicit Lexer(std::string_view s) : s_(s) {}

    // Returns the token at pos_ and moves past it. At the end of the text it gives an end token,
    // and would do so again on each further call, so the parser may look at the end repeatedly.
    Token next() {
        skip_space();
        Token t;
        if (pos_ >= s_.size()) {
            t.type = Tok::end;
            return t;
        }
        const char c = s_[pos_];
        if (c == '\0') {
            bad_syntax("source code cannot contain null bytes");
        }
        // String prefixes.
        if (is_ident_start(c)) {
            // The whole word is read before deciding between a name and a string prefix. In rb'x'
            // the word rb touches a quote and is a valid prefix; in foo'x' it is not, so a name
            // comes out and the string follows as its own token.
            std::size_t end = pos_;
            while (end < s_.size() && is_ident_char(s_[end])) {
                ++end;
            }
            const std::string_view word = s_.substr(pos_, end - pos_);
            if (end < s_.size() && (s_[end] == '\'' || s_[end] == '"') && is_string_prefix(word)) {
                pos_ = end;
                return read_string(word);
            }
            pos_ = end;
            t.type = Tok::name;
            t.text = std::string(word);
            return t;
        }
        if (c == '\'' || c == '"') {
            return read_string({});
        }
        // A dot starts a number only when a digit follows, so .5 is a numeral while "..." and the
        // dot of an attribute fall through to the operators. A sign is not part of a numeral and
        // comes out as an operator.
        if (is_digit(c) || (c == '.' && pos_ + 1 < s_.size() && is_digit(s_[pos_ + 1]))) {
            return read_number();
        }
        // Longer operators must stand before their own prefixes because the first match wins: with
        // "*" ahead of "**", a power would be read as two multiplications.
        static constexpr std::array<std::string_view, 46> kOps = {
            "**=", "//=", ">>=", "<<=", "...", "!=", "%=", "&=", "**", "*=", "+=", "-=",
            "->",  "//",  "/=",  "::",  ":=",  "<<", "<=", "==", ">=", ">>", "@=", "^=",
            "|=",  "!",   "%",   "&",   "(",   ")",  "*",  "+",  ",",  "-",  ".",  "/",
            ":",   ";",   "<",   "=",   ">",   "@",  "[",  "]",  "^",  "~"};
        for (const std::string_view op : kOps) {
            // "::" is skipped so that a[::2] yields two ":" tokens, which is what subscripts()
            // expects. A lone "!" is skipped too and ends as an invalid character, while "!="
            // still matches.
            if (s_.substr(pos_, op.size()) == op && op != "::" && op != "!") {
                pos_ += op.size();
                t.type = Tok::op;
                t.text = std::string(op);
                return t;
            }
        }
        if (c == '{' || c == '}' || c == '|') {
            ++pos_;
            t.type = Tok::op;
            t.text = std::string(1, c);
            return t;
        }
        bad_syntax("invalid character in literal");
    }

private:
    // A line break is not skipped here, so one between tokens reaches the end of next() and is
    // rejected as an invalid character, even inside brackets.
    void skip_space() {
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (c == ' ' || c == '\t' || c == '\f') {
                ++pos_;
            } else if (c == '#') {
                pos_ = s_.size();
            } else {
                break;
            }
        }
    }

    // Accepts r, b, u and f in either case, each at most once. Setting bit 0x20 lowers a letter,
    // so Rb passes as r plus b. The u stands alone, and b does not combine with f.
    static bool is_string_prefix(std::string_view w) {
        if (w.size() > 2) {
            return false;
        }
        bool r = false, b = false, u = false, f = false;
        for (const char ch : w) {
            const char l = static_cast<char>(ch | 0x20);
            bool* flag = l == 'r' ? &r : l == 'b' ? &b : l == 'u' ? &u : l == 'f' ? &f : nullptr;
            if (flag == nullptr || *flag) {
                return false;
            }
            *flag = true;
        }
        if (u) {
            return w.size() == 1;
        }
        return !(b && f);
    }

    // Reads one unsigned numeral starting at pos_, which next() has already checked to be a digit
    // or a dot followed by a digit. It first finds the extent by the grammar and then converts a
    // copy without underscores.
    Token read_number() {
        const std::size_t start = pos_;
        Node n;
        // An underscore is taken only together with a digit after it, so 1_000 is read whole,
        // while 1_ and 1__0 stop before the underscore and fail the check on the following
        // character.
        auto digitpart = [&](auto accept) {
            // digit (["_"] digit)*; false when none
            if (pos_ >= s_.size() || !accept(s_[pos_])) {
                return false;
            }
            ++pos_;
            while (pos_ < s_.size()) {
                if (accept(s_[pos_])) {
                    ++pos_;
                } else if (s_[pos_] == '_' && pos_ + 1 < s_.size() && accept(s_[pos_ + 1])) {
                    pos_ += 2;
                } else {
                    break;
                }
            }
            return true;
        };
        const auto dec = [](char ch) { return is_digit(ch); };
        bool is_float = false;
        int radix = 10;
        if (s_[pos_] == '0' && pos_ + 1 < s_.size() &&
            (s_[pos_ + 1] == 'x' || s_[pos_ + 1] == 'X' || s_[pos_ + 1] == 'o' || s_[pos_ + 1] == 'O' ||
             s_[pos_ + 1] == 'b' || s_[pos_ + 1] == 'B')) {
            const char p = static_cast<char>(s_[pos_ + 1] | 0x20);
            radix = p == 'x' ? 16 : p == 'o' ? 8 : 2;
            pos_ += 2;
            // One underscore may stand between the radix prefix and the first digit, as in 0x_ff.
            if (pos_ < s_.size() && s_[pos_] == '_') {
                ++pos_;
            }
            const auto acc = [radix](char ch) {
                if (radix == 16) {
                    return is_digit(ch) || ((ch | 0x20) >= 'a' && (ch | 0x20) <= 'f');
                }
                return ch >= '0' && ch < static_cast<char>('0' + radix);
            };
            if (!digitpart(acc)) {
                bad_syntax("invalid number literal");
            }
        } else {
            // Either side of the dot may be empty but not both: 5. and .5 are floats. An exponent
            // alone also makes a float, so 1e3 is not an integer.
            const bool int_part = digitpart(dec);
            if (pos_ < s_.size() && s_[pos_] == '.') {
                ++pos_;
                is_float = true;
                const bool frac = digitpart(dec);
                if (!int_part && !frac) {
                    bad_syntax("invalid number literal");
                }
            }
            if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
                const std::size_t save = pos_;
                ++pos_;
                if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) {
                    ++pos_;
                }
                if (!digitpart(dec)) {
                    pos_ = save;
                    bad_syntax("invalid decimal literal");
                }
                is_float = true;
            }
        }
        bool imaginary = false;
        // The suffix is valid for decimal numerals only. In 0x1j the j stays unread and the next
        // check rejects it.
        if (radix == 10 && pos_ < s_.size() && (s_[pos_] == 'j' || s_[pos_] == 'J')) {
            imaginary = true;
            ++pos_;
        }
        // A dot after a float, an imaginary or a prefixed integer is left for the next token. For
        // 1.5.2 the lexer thus gives 1.5 and then .2, and parse_all() rejects the second number as
        // trailing input.
        if (pos_ < s_.size() && (is_ident_char(s_[pos_]) || s_[pos_] == '.')) {
            // "1abc", "0x1g", "1.5.2" are no numerals.
            if (!(s_[pos_] == '.' && (is_float || imaginary || radix != 10))) {
                bad_syntax("invalid decimal literal");
            }
        }
        std::string_view numeral = s_.substr(start, pos_ - start);
        // The limit counts the numeral as written, with prefix, underscores and suffix, and is
        // checked before any copying or conversion.
        if (numeral.size() > kLiteralMaxNumeralLength) {
            value_error("Numeral has too many digits");
        }
        std::string clean;
        clean.reserve(numeral.size());
        for (const char ch : numeral) {
            if (ch != '_') {
                clean += ch;
            }
        }
        // The last character is the j, which is not part of the number handed to the conversion.
        if (imaginary) {
            clean.pop_back();
        }
        if (radix == 10 && !is_float && !imaginary) {
            // Decimal integers other than zero do not start with 0.
            if (clean.size() > 1 && clean[0] == '0' && clean.find_first_not_of('0') != std::string::npos) {
                bad_syntax("leading zeros in decimal integer literals are not permitted");
            }
        }
        if (is_float || imaginary) {
            const std::optional<double> d = num::parse_double(clean);
            if (!d) {
                bad_syntax("invalid number literal");
            }
            n.kind = imaginary ? Kind::imaginary : Kind::floating;
            n.d = *d;
        } else {
            n.kind = Kind::integer;
            const std::string_view digits =
                radix == 10 ? std::string_view(clean) : std::string_view(clean).substr(2);
            std::uint64_t v = 0;
            // The magnitude is unsigned and a minus is a separate unary node, so the
            // 9223372036854775808 of -9223372036854775808 fits. On overflow from_chars leaves v at
            // 0 and only too_big tells. The overflow is recorded rather than raised, so a syntax
            // error further on in the text is still the one reported.
            const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), v, radix);
            if (res.ec == std::errc::result_out_of_range) {
                n.too_big = true;
            } else if (res.ec != std::errc() || res.ptr != digits.data() + digits.size()) {
                bad_syntax("invalid number literal");
            }
            n.mag = v;
        }
        Token t;
        t.type = Tok::number;
        t.text = std::string(numeral);
        t.number = std::move(n);
        return t;
    }

    // Gives the value of a hex digit, or -1 for any other character, which read_hex turns into an
    // error.
    static int hex(char c) {
        if (is_digit(c)) {
            return c - '0';
        }
        const char l = static_cast<char>(c | 0x20);
        return (l >= 'a' && l <= 'f') ? l - 'a' + 10 : -1;
    }

    // Reads one string literal with pos_ on its opening quote. It first looks for the closing
    // quote and only then decodes the body, so escapes are never decoded in an unterminated
    // string.
    Token read_string(std::string_view prefix) {
        bool raw = false, bytes = false, fstr = false;
        for (const char ch : prefix) {
            const char l = static_cast<char>(ch | 0x20);
            raw |= l == 'r';
            bytes |= l == 'b';
            fstr |= l == 'f';
        }
        const char q = s_[pos_];
        // An empty '' is not mistaken for a triple quote, because all three characters must match.
        // It opens as a single-quoted string whose body ends at once.
        const bool triple = s_.substr(pos_, 3) == std::string_view(std::string(3, q));
        pos_ += triple ? 3 : 1;
        const std::size_t body_start = pos_;
        std::size_t body_end = std::string_view::npos;
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            // The character after a backslash is passed over whatever it is, so an escaped quote
            // does not close the string, in raw strings too: r'\'' holds a backslash and a quote.
            // If the backslash is the last character, pos_ passes the end, the loop stops and the
            // string counts as unterminated.
            if (c == '\\') {
                pos_ += 2;
                continue;
            }
            if (c == q) {
                if (!triple) {
                    body_end = pos_;
                    ++pos_;
                    break;
                }
                if (s_.substr(pos_, 3) == std::string_view(std::string(3, q))) {
                    body_end = pos_;
                    pos_ += 3;
                    break;
                }
            }
            // A bare line break ends the search in a single-quoted string and makes it
            // unterminated. One after a backslash was already passed over above, and triple-quoted
            // strings may span lines.
            if (!triple && (c == '\n' || c == '\r')) {
                break;
            }
            ++pos_;
        }
        if (body_end == std::string_view::npos) {
            bad_syntax("unterminated string literal");
        }
        const std::string_view body = s_.substr(body_start, body_end - body_start);
        Token t;
        t.type = Tok::string;
        t.is_bytes = bytes;
        t.is_fstring = fstr;
        if (bytes) {
            // The check runs on the source characters, before decoding. The byte 0xFF can
            // therefore be written as the escape \xff but not as a raw character.
            for (const char ch : body) {
                if (static_cast<unsigned char>(ch) >= 0x80) {
                    bad_syntax("bytes can only contain ASCII literal characters");
                }
            }
        }
        t.value = raw ? std::string(body) : decode_escapes(body, bytes);
        return t;
    }

    // Replaces the escapes of a non-raw body. Text results are UTF-8, whereas in bytes mode each
    // numeric escape gives exactly one byte.
    static std::string decode_escapes(std::string_view body, bool bytes) {
        std::string out;
        out.reserve(body.size());
        std::size_t i = 0;
        // Adds one decoded code point. For \xe9 text gets the two UTF-8 bytes C3 A9 and bytes get
        // the single byte E9. Surrogates have no valid UTF-8 form, so each becomes U+FFFD, even
        // when two escapes would form a pair.
        auto put = [&](char32_t cp) {
            if (bytes) {
                out += static_cast<char>(cp);
            } else {
                if (cp >= 0xD800 && cp <= 0xDFFF) {
                    cp = 0xFFFD;
                }
                json::append_utf8(out, cp);
            }
        };
        // Reads exactly count hex digits from i, which already stands past the escape letter, and
        // fails if the body ends early. At most 8 digits are asked for, so the value fits 32 bits
        // and the range check for \U sees it unwrapped.
        auto read_hex = [&](std::size_t count, const char* what) -> char32_t {
            char32_t v = 0;
            for (std::size_t k = 0; k < count; ++k) {
                const int h = (i + k < body.size()) ? hex(body[i + k]) : -1;
                if (h < 0) {
                    bad_syntax(std::string("truncated ") + what + " escape");
                }
                v = v * 16 + static_cast<char32_t>(h);
            }
            i += count;
            return v;
        };
        while (i < body.size()) {
            const char c = body[i];
            // Ordinary bytes are copied one by one, which keeps multi-byte UTF-8 characters
            // intact.
            if (c != '\\' || i + 1 >= body.size()) {
                out += c;
                ++i;
                continue;
            }
            const char e = body[i + 1];
            i += 2;
            switch (e) {
                // A backslash before a line feed joins the two lines and adds nothing to the
                // value.
                case '\n':
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '\'':
                    out += '\'';
                    break;
                case '"':
                    out += '"';
                    break;
                case 'a':
                    out += '\a';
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
                case 'v':
                    out += '\v';
                    break;
                case 'x':
                    put(read_hex(2, "\\xXX"));
                    break;
                case 'u':
                case 'U':
                case 'N':
                    // These escapes have no meaning in bytes, so the backslash and letter are kept
                    // as they are and the characters after them are copied as ordinary text.
                    if (bytes) {
                        out += '\\';
                        out += e;
                        break;
                    }
                    if (e == 'N') {
                        value_error("Named unicode escapes are not supported");
                    } else {
                        const char32_t cp = read_hex(e == 'u' ? 4 : 8, e == 'u' ? "\\uXXXX" : "\\UXXXXXXXX");
                        if (cp > 0x10FFFF) {
                            bad_syntax("illegal Unicode character");
                        }
                        put(cp);
                    }
                    break;
                default:
                    if (e >= '0' && e <= '7') {
                        char32_t v = static_cast<char32_t>(e - '0');
                        // An octal escape takes one to three digits: \101 goes 1, 8, 65 and gives
                        // "A". Three digits can reach 511, which is a code point in text but too
                        // large for a byte, hence the check for bytes.
                        for (int k = 0; k < 2 && i < body.size() && body[i] >= '0' && body[i] <= '7'; ++k) {
                            v = v * 8 + static_cast<char32_t>(body[i] - '0');
                            ++i;
                        }
                        if (bytes && v > 0xFF) {
                            bad_syntax("invalid octal escape in bytes");
                        }
                        put(v);
                    } else {
                        // An unknown escape is not an error: both characters are kept, so '\d' has
                        // two characters.
                        out += '\\';
                        out += e;
                    }
            }
        }
        return out;
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

// Each parsing method starts with cur_ on the first token of its construct and leaves cur_ on the
// first token after it. A new method must keep to this, since callers decide what comes next by
// looking at cur_ alone.
class Parser {
public:
    // Loads the first token, so a lexical error at the start of the text is already raised by the
    // constructor.
    explicit Parser(std::string_view s) : lex_(s) { advance(); }

    // Trailing tokens are an error, so "1 2" fails even though its first part is a complete
    // expression.
    Node parse_all() {
        Node n = star_expressions();
        if (cur_.type != Tok::end) {
            bad_syntax();
        }
        return n;
    }

private:
    void advance() { cur_ = lex_.next(); }
    bool is_op(std::string_view op) const { return cur_.type == Tok::op && cur_.text == op; }
    bool is_kw(std::string_view kw) const { return cur_.type == Tok::name && cur_.text == kw; }
    void expect_op(std::string_view op) {
        if (!is_op(op)) {
            bad_syntax();
        }
        advance();
    }

    // Counts the nesting for as long as a method is active and gives it back on every way out, so
    // siblings do not add up. One bracket costs two levels, one in expression() and one in atom():
    // at the 1 of [[1]] the depth is 6. If the constructor raises, the destructor does not run,
    // which is harmless because the parse is given up.
    struct DepthGuard {
        explicit DepthGuard(int& d) : depth(d) {
            if (++depth > kLiteralMaxDepth) {
                bad_syntax("too many nested parentheses");
            }
        }
        ~DepthGuard() { --depth; }
        int& depth;
    };

    // The result for valid syntax that has no literal value. The operands are dropped, so nothing
    // below such a node can be inspected later.
    static Node other() {
        Node n;
        n.kind = Kind::not_literal;
        return n;
    }

    // Tells a trailing comma from another item at the top level, where no closing bracket marks
    // the end. True, False and None are listed because they are keywords and yet begin an
    // expression.
    bool starts_expression() const {
        if (cur_.type == Tok::number || cur_.type == Tok::string) {
            return true;
        }
        if (cur_.type == Tok::name) {
            const std::string& t = cur_.text;
            return !is_keyword(t) || t == "True" || t == "False" || t == "None" || t == "not" ||
                   t == "lambda" || t == "await";
        }
        if (cur_.type == Tok::op) {
            const std::string& t = cur_.text;
            return t == "(" || t == "[" || t == "{" || t == "-" || t == "+" || t == "~" || t == "..." ||
                   t == "*";
        }
        return false;
    }

    // expression or *expression
    Node star_expression() {
        if (is_op("*")) {
            advance();
            bitor_expr();
            return other();
        }
        return expression();
    }

    // a, b, c  (tuple when a comma is present)
    Node star_expressions() {
        Node first = star_expression();
        if (!is_op(",")) {
            return first;
        }
        Node t;
        t.kind = Kind::tuple;
        t.items.push_back(std::move(first));
        // "1," becomes a tuple of one item. When the token after a comma cannot start an
        // expression the loop stops, and parse_all() rejects that token unless it is the end.
        while (is_op(",")) {
            advance();
            if (!starts_expression()) {
                break;
            }
            t.items.push_back(star_expression());
        }
        return t;
    }

    // Handles lambda and the conditional form, the loosest operators. The part after else is
    // parsed by expression() again, so a if b else c if d else e groups to the right.
    Node expression() {
        DepthGuard g(depth_);
        if (is_kw("lambda")) {
            advance();
            lambda_params();
            expect_op(":");
            expression();
            return other();
        }
        Node n = disjunction();
        if (is_kw("if")) {
            advance();
            disjunction();
            if (!is_kw("else")) {
                bad_syntax("expected 'else' after 'if' expression");
            }
            advance();
            expression();
            return other();
        }
        return n;
    }

    // Consumes parameters up to the ":" without keeping them. Default values are full expressions.
    // A missing ":" cannot loop forever, since the end token fits no branch and raises an error.
    void lambda_params() {
        while (!is_op(":")) {
            if (is_op("*") || is_op("**")) {
                advance();
                if (cur_.type == Tok::name && !is_keyword(cur_.text)) {
                    advance();
                }
            } else if (is_op("/")) {
                advance();
            } else if (cur_.type == Tok::name && !is_keyword(cur_.text)) {
                advance();
                if (is_op("=")) {
                    advance();
                    expression();
                }
            } else {
                bad_syntax();
            }
            if (is_op(",")) {
                advance();
            } else if (!is_op(":")) {
                bad_syntax();
            }
        }
    }

    Node disjunction() {
        Node n = conjunction();
        while (is_kw("or")) {
            advance();
            conjunction();
            n = other();
        }
        return n;
    }
    Node conjunction() {
        Node n = inversion();
        while (is_kw("and")) {
            advance();
            inversion();
            n = other();
        }
        return n;
    }
    Node inversion() {
        if (is_kw("not")) {
            DepthGuard g(depth_);
            advance();
            inversion();
            return other();
        }
        return comparison();
    }
    // Accepts chains such as a < b < c. The two-word operators "not in" and "is not" arrive as
    // separate name tokens, so they are put together here; a "not" after an operand without "in"
    // is an error.
    Node comparison() {
        Node n = bitor_expr();
        while (true) {
            if (is_op("==") || is_op("!=") || is_op("<") || is_op(">") || is_op("<=") || is_op(">=") ||
                is_kw("in")) {
                advance();
            } else if (is_kw("not")) {
                advance();
                if (!is_kw("in")) {
                    bad_syntax();
                }
                advance();
            } else if (is_kw("is")) {
                advance();
                if (is_kw("not")) {
                    advance();
                }
            } else {
                return n;
            }
            bitor_expr();
            n = other();
        }
    }
    // One left-associative level: an operand from next, then any number of operator and operand
    // pairs. A lone operand passes through unchanged, which is how a plain literal survives all
    // the levels, while a single operator makes the result not_literal.
    template <typename Next>
    Node binary(std::initializer_list<std::string_view> ops, Next next) {
        Node n = (this->*next)();
        while (true) {
            bool hit = false;
            for (const std::string_view op : ops) {
                hit = hit || is_op(op);
            }
            if (!hit) {
                return n;
            }
            advance();
            (this->*next)();
            n = other();
        }
    }
    Node bitor_expr() { return binary({"|"}, &Parser::bitxor_expr); }
    Node bitxor_expr() { return binary({"^"}, &Parser::bitand_expr); }
    Node bitand_expr() { return binary({"&"}, &Parser::shift_expr); }
    Node shift_expr() { return binary({"<<", ">>"}, &Parser::sum_expr); }
    // Unlike the other binary levels, sums and differences keep their operands in a binop node.
    // They group to the left: 1-2+3 becomes (1-2)+3, since each new node takes the previous one as
    // its first item.
    Node sum_expr() {
        Node n = term();
        while (is_op("+") || is_op("-")) {
            const char op = cur_.text[0];
            advance();
            Node right = term();
            Node b;
            b.kind = Kind::binop;
            b.op = op;
            b.items.push_back(std::move(n));
            b.items.push_back(std::move(right));
            n = std::move(b);
        }
        return n;
    }
    Node term() { return binary({"*", "/", "//", "%", "@"}, &Parser::factor); }
    // Signs are kept as unary nodes, nested for repeated signs, so - -1 gives two of them.
    // Inversion is valid syntax but has no literal value here.
    Node factor() {
        if (is_op("+") || is_op("-") || is_op("~")) {
            DepthGuard g(depth_);
            const char op = cur_.text[0];
            advance();
            Node operand = factor();
            if (op == '~') {
                return other();
            }
            Node u;
            u.kind = Kind::unary;
            u.op = op;
            u.items.push_back(std::move(operand));
            return u;
        }
        return power();
    }
    // Called from factor(), so a power binds tighter than a sign on its left: -2**2 is the
    // negation of 2**2. The right side goes back to factor(), which lets 2**-1 parse.
    Node power() {
        Node n = primary();
        if (is_op("**")) {
            advance();
            factor();
            return other();
        }
        return n;
    }
    Node primary() {
        Node n = atom();
        while (true) {
            if (is_op(".")) {
                advance();
                if (cur_.type != Tok::name || is_keyword(cur_.text)) {
                    bad_syntax();
                }
                advance();
                n = other();
            } else if (is_op("(")) {
                DepthGuard g(depth_);
                advance();
                // Must be read before arguments() consumes the tokens. A call of the name set
                // without arguments is the one call that remains a literal; set(x) or a.set()
                // become not_literal, as does anything attached after set().
                const bool no_args = is_op(")");
                arguments();
                expect_op(")");
                const bool is_set = n.kind == Kind::name && n.s == "set" && no_args;
                n = other();
                if (is_set) {
                    n.kind = Kind::call_set;
                }
            } else if (is_op("[")) {
                DepthGuard g(depth_);
                advance();
                subscripts();
                expect_op("]");
                n = other();
            } else {
                return n;
            }
        }
    }
    // Stops on the closing parenthesis and leaves it to the caller.
    void arguments() {
        bool first = true;
        while (!is_op(")")) {
            if (is_op("*") || is_op("**")) {
                advance();
                expression();
            } else if (cur_.type == Tok::name && !is_keyword(cur_.text)) {
                // A name may begin a keyword argument or a plain expression, and one token of
                // lookahead cannot tell which. It is parsed as an expression first, and a
                // following "=" then shows it was a keyword.
                Node e = expression();
                if (is_op("=")) {
                    advance();
                    expression();
                } else if (first && is_kw("for")) {
                    comprehension();
                }
            } else {
                expression();
                if (first && is_kw("for")) {
                    comprehension();
                }
            }
            first = false;
            if (is_op(",")) {
                advance();
            } else if (!is_op(")")) {
                bad_syntax();
            }
        }
    }
    // Reads indexes and slices separated by commas. Each part of a slice may be left out, as in
    // a[:] or a[::2], but an empty a[] fails because star_expression() finds no operand. A
    // trailing comma is accepted.
    void subscripts() {
        while (true) {
            if (!is_op(":")) {
                star_expression();
            }
            if (is_op(":")) {
                advance();
                if (!is_op(":") && !is_op("]") && !is_op(",")) {
                    expression();
                }
                if (is_op(":")) {
                    advance();
                    if (!is_op("]") && !is_op(",")) {
                        expression();
                    }
                }
            }
            if (!is_op(",")) {
                return;
            }
            advance();
            if (is_op("]")) {
                return;
            }
        }
    }
    void comprehension() {
        while (is_kw("for") || is_kw("async")) {
            if (is_kw("async")) {
                advance();
            }
            if (!is_kw("for")) {
                bad_syntax();
            }
            advance();
            // Target list.
            bitor_expr();
            while (is_op(",")) {
                advance();
                if (is_kw("in")) {
                    break;
                }
                bitor_expr();
            }
            if (!is_kw("in")) {
                bad_syntax();
            }
            advance();
            // The iterable and the conditions stop below the conditional level. With expression()
            // here, [x for x in y if z] would read "y if z" as the start of a conditional and
            // demand an else.
            disjunction();
            while (is_kw("if")) {
                advance();
                disjunction();
            }
        }
    }
    // Parses the innermost units: constants, names and everything in brackets. Bracketed forms are
    // told apart by the token that follows their first item.
    Node atom() {
        DepthGuard g(depth_);
        switch (cur_.type) {
            case Tok::end:
                bad_syntax("unexpected end of literal");
            case Tok::number: {
                // Moving the node out of cur_ is fine because advance() replaces the whole token
                // right after.
                Node n = std::move(cur_.number);
                advance();
                return n;
            }
            case Tok::string:
                return strings();
            case Tok::name: {
                const std::string name = cur_.text;
                if (name == "True" || name == "False") {
                    advance();
                    Node n;
                    n.kind = Kind::boolean;
                    n.b = name == "True";
                    return n;
                }
                if (name == "None") {
                    advance();
                    // A default-constructed node stands for None.
                    return Node{};
                }
                if (is_keyword(name)) {
                    bad_syntax();
                }
                advance();
                Node n;
                n.kind = Kind::name;
                n.s = name;
                return n;
            }
            case Tok::op:
                break;
        }
        if (is_op("...")) {
            advance();
            return other();
        }
        if (is_op("(")) {
            advance();
            // Empty parentheses are an empty tuple; otherwise paren_rest() decides between
            // grouping and a tuple.
            if (is_op(")")) {
                advance();
                Node t;
                t.kind = Kind::tuple;
                return t;
            }
            // Named expression.
            if (cur_.type == Tok::name && !is_keyword(cur_.text)) {
                Node first = star_expression();
                if (is_op(":=")) {
                    advance();
                    expression();
                    expect_op(")");
                    return other();
                }
                return paren_rest(std::move(first));
            }
            return paren_rest(star_expression());
        }
        if (is_op("[")) {
            advance();
            Node l;
            l.kind = Kind::list;
            if (is_op("]")) {
                advance();
                return l;
            }
            Node first = star_expression();
            if (is_kw("for")) {
                comprehension();
                expect_op("]");
                return other();
            }
            l.items.push_back(std::move(first));
            sequence_rest(l.items, "]");
            return l;
        }
        if (is_op("{")) {
            advance();
            // Empty braces are a dict, as in Python, so an empty set can only be written as set().
            if (is_op("}")) {
                advance();
                Node d;
                d.kind = Kind::dict;
                return d;
            }
            if (is_op("**")) {
                advance();
                bitor_expr();
                dict_rest();
                return other();
            }
            // The first item is parsed before it is known whether the braces hold a set or a dict;
            // a ":" after it makes it a key.
            Node first = star_expression();
            if (is_op(":")) {
                advance();
                Node value = expression();
                if (is_kw("for")) {
                    comprehension();
                    expect_op("}");
                    return other();
                }
                Node d;
                d.kind = Kind::dict;
                // Keys and values lie alternately in one list: {1: 2, 3: 4} gives the items 1, 2,
                // 3, 4. Code that adds items must add them in pairs to keep this order.
                d.items.push_back(std::move(first));
                d.items.push_back(std::move(value));
                const bool starred = dict_rest(&d.items);
                // A ** entry anywhere makes the whole dict not_literal, and the pairs collected so
                // far are thrown away.
                return starred ? other() : d;
            }
            if (is_kw("for")) {
                comprehension();
                expect_op("}");
                return other();
            }
            Node s;
            s.kind = Kind::set;
            s.items.push_back(std::move(first));
            sequence_rest(s.items, "}");
            return s;
        }
        bad_syntax();
    }

    // Continues after the first item in parentheses. Only a comma makes a tuple: (1) returns the
    // inner node itself, (1,) a tuple of one. Anything other than "for", ")" or a comma falls to
    // sequence_rest(), whose closing check rejects it.
    Node paren_rest(Node first) {
        if (is_kw("for")) {
            comprehension();
            expect_op(")");
            return other();
        }
        if (is_op(")")) {
            advance();
            return first;
        }
        Node t;
        t.kind = Kind::tuple;
        t.items.push_back(std::move(first));
        sequence_rest(t.items, ")");
        return t;
    }

    // After the first item: (',' item)* [','] close
    void sequence_rest(std::vector<Node>& items, std::string_view close) {
        // One trailing comma is allowed, but [1,,2] fails because star_expression() meets the
        // second comma instead of an item.
        while (is_op(",")) {
            advance();
            if (is_op(close)) {
                break;
            }
            items.push_back(star_expression());
        }
        expect_op(close);
    }

    // After the first pair: (',' (key ':' value | '**' expr))* [','] '}'
    bool dict_rest(std::vector<Node>* items = nullptr) {
        // Without a list the caller has already seen a ** entry, so the result is starred from the
        // start and the remaining pairs are parsed only to check their syntax.
        bool starred = items == nullptr;
        while (is_op(",")) {
            advance();
            if (is_op("}")) {
                break;
            }
            if (is_op("**")) {
                advance();
                bitor_expr();
                starred = true;
                continue;
            }
            Node key = expression();
            expect_op(":");
            Node value = expression();
            if (items != nullptr) {
                items->push_back(std::move(key));
                items->push_back(std::move(value));
            }
        }
        expect_op("}");
        return starred;
    }

    // Joins neighbouring string tokens, so 'a' 'b' gives "ab". Parts must be all bytes or all
    // text. One f-string among them makes the whole run not_literal, but only after the run has
    // been read, so mixing errors are still found.
    Node strings() {
        Node n;
        bool any_f = false;
        bool first = true;
        bool bytes = false;
        std::string joined;
        while (cur_.type == Tok::string) {
            if (first) {
                bytes = cur_.is_bytes;
                first = false;
            } else if (bytes != cur_.is_bytes) {
                bad_syntax("cannot mix bytes and nonbytes literals");
            }
            any_f = any_f || cur_.is_fstring;
            joined += cur_.value;
            advance();
        }
        if (any_f) {
            return other();
        }
        n.kind = bytes ? Kind::bytes : Kind::string;
        n.s = std::move(joined);
        return n;
    }

    Lexer lex_;
    Token cur_;
    int depth_ = 0;
};

}  // namespace

// The length limit counts bytes, leading blanks included, and is checked before any parsing. Empty
// or blank text is not None here: the parser meets the end token at once and raises a syntax
// error.
LiteralNode parse_literal_syntax(std::string_view text) {
    if (text.size() > kLiteralMaxLength) {
        value_error("Value text is too long");
    }
    std::size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) {
        ++start;
    }
    Parser parser(text.substr(start));
    return parser.parse_all();
}

}  // namespace pravix::project::detail
