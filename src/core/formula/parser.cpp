// Tokenizer and recursive-descent parser of the formula language.

#include <algorithm>
#include <array>
#include <optional>

#include "core/formula/ast.hpp"
#include "core/formula/functions.hpp"
#include "core/formula/unicode.hpp"
#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"

namespace pravix::formula {

std::string_view kind_name(NodeKind kind) noexcept {
    static constexpr std::array<std::string_view, 59> names{
        "Expression", "Call",      "Name",     "Load",          "Constant",     "BinOp",
        "UnaryOp",    "Add",       "Sub",      "Mult",          "Div",          "FloorDiv",
        "Mod",        "Pow",       "USub",     "UAdd",          "Attribute",    "Compare",
        "BoolOp",     "Not",       "IfExp",    "Lambda",        "Tuple",        "List",
        "Set",        "Dict",      "Invert",   "BitAnd",        "BitOr",        "BitXor",
        "LShift",     "RShift",    "MatMult",  "Starred",       "NamedExpr",    "GeneratorExp",
        "ListComp",   "SetComp",   "DictComp", "JoinedStr",     "Subscript",    "Slice",
        "keyword",    "arguments", "arg",      "comprehension", "And",          "Or",
        "Eq",         "NotEq",     "Lt",       "LtE",           "Gt",           "GtE",
        "Is",         "IsNot",     "In",       "NotIn",         "QualifiedName"};
    const auto i = static_cast<std::size_t>(kind);
    return i < names.size() ? names[i] : std::string_view("?");
}

namespace {

using detail::decode_utf8;

enum class Tok { name, number, string, op, end };
enum class NumKind { integer, real, imaginary };
enum class StrKind { text, bytes, formatted };

struct Token {
    Tok kind = Tok::end;
    std::string text;  // name, operator, number literal (as written)
    std::size_t pos = 0;
    NumKind num = NumKind::integer;
    StrKind str = StrKind::text;
};

constexpr std::array<std::string_view, 35> kKeywords{
    "False", "None",     "True",  "and",    "as",   "assert", "async",  "await",    "break",
    "class", "continue", "def",   "del",    "elif", "else",   "except", "finally",  "for",
    "from",  "global",   "if",    "import", "in",   "is",     "lambda", "nonlocal", "not",
    "or",    "pass",     "raise", "return", "try",  "while",  "with",   "yield"};

bool is_keyword(std::string_view s) {
    return std::find(kKeywords.begin(), kKeywords.end(), s) != kKeywords.end();
}

class Lexer {
public:
    explicit Lexer(std::string_view s) : s_(s) {}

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
            if (c == '#') {
                while (i < n && s_[i] != '\n' && s_[i] != '\r') {
                    ++i;
                }
                continue;
            }
            if (c == '\\') {
                if (i + 1 < n && (s_[i + 1] == '\n' || s_[i + 1] == '\r')) {
                    i += (s_[i + 1] == '\r' && i + 2 < n && s_[i + 2] == '\n') ? 3 : 2;
                    continue;
                }
                fail("unexpected character after line continuation", i);
            }
            if (c == '\n' || c == '\r') {
                if (depth > 0) {
                    ++i;
                    continue;
                }
                if (only_blank_after(i)) {
                    break;
                }
                fail("unexpected line break", i);
            }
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
            if (s_.substr(i, 3) == "...") {
                out.push_back(Token{Tok::op, "...", i});
                i += 3;
                continue;
            }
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
                    if (depth == 0) {
                        fail(std::string("unmatched '") + c + "'", i);
                    }
                    --depth;
                }
                out.push_back(Token{Tok::op, std::string(1, c), i});
                ++i;
                continue;
            }
            fail("invalid character " + describe(cp, s_.substr(i, len)), i);
        }
        out.push_back(Token{Tok::end, "", n});
        return out;
    }

    [[noreturn]] void fail(const std::string& what, std::size_t pos) const {
        throw SyntaxError("Syntax error: " + what + where(s_, pos));
    }

    static std::string where(std::string_view s, std::size_t pos) {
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
            out += "line " + num::repr(static_cast<std::int64_t>(line)) + ", ";
        }
        out += "column " + num::repr(static_cast<std::int64_t>(col));
        return out;
    }

private:
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    // "'²' (U+00B2)"; control and undecodable characters by code only.
    static std::string describe(char32_t cp, std::string_view raw) {
        static constexpr char hex[] = "0123456789ABCDEF";
        std::string code = "U+";
        const int digits = cp > 0xFFFF ? 6 : 4;
        for (int k = digits - 1; k >= 0; --k) {
            code += hex[(cp >> (4 * k)) & 0xF];
        }
        if (cp < 0x20 || cp == 0x7F || cp == 0xFFFD || (cp >= 0x80 && cp < 0xA0)) {
            return "(" + code + ")";
        }
        return "'" + std::string(raw) + "' (" + code + ")";
    }

    bool is_name_char_at(std::size_t j) const {
        if (j >= s_.size()) {
            return false;
        }
        std::size_t len = 0;
        return detail::is_name_char(decode_utf8(s_, j, len));
    }

    bool only_blank_after(std::size_t i) const {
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
        if (i < s_.size() && s_[i] == '_') {
            fail("invalid number literal", start);
        }
        return i;
    }

    Token number(std::size_t& i) const {
        const std::size_t start = i;
        const std::size_t n = s_.size();
        Token t{Tok::number, "", start};
        if (s_[i] == '0' && i + 1 < n &&
            std::string_view("xXoObB").find(s_[i + 1]) != std::string_view::npos) {
            const char p = static_cast<char>(s_[i + 1] | 0x20);
            const int base = p == 'x' ? 16 : p == 'o' ? 8 : 2;
            std::size_t j = i + 2;
            if (j < n && s_[j] == '_') {
                ++j;
            }
            std::string digits;
            j = digit_run(j, base, digits, start);
            if (digits.empty() || is_name_char_at(j) || (j < n && s_[j] >= '0' && s_[j] <= '9')) {
                fail("invalid number literal", start);
            }
            t.num = NumKind::integer;
            t.text = std::string(1, p) + digits;
            i = j;
            return t;
        }
        std::string int_digits;
        std::size_t j = digit_run(i, 10, int_digits, start);
        bool real = false;
        std::string literal = int_digits;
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
            if (k < n && is_digit(s_[k])) {
                std::string exp;
                j = digit_run(k, 10, exp, start);
                literal += 'e' + sign + exp;
                real = true;
            }
        }
        if (j < n && (s_[j] == 'j' || s_[j] == 'J')) {
            ++j;
            t.num = NumKind::imaginary;
        } else {
            t.num = real ? NumKind::real : NumKind::integer;
        }
        if (is_name_char_at(j)) {
            fail("invalid number literal", start);
        }
        if (t.num == NumKind::integer && int_digits.size() > 1 && int_digits[0] == '0' &&
            int_digits.find_first_not_of('0') != std::string::npos) {
            fail("leading zeros in a decimal integer are not permitted", start);
        }
        t.text = t.num == NumKind::integer ? int_digits : literal;
        i = j;
        return t;
    }

    Token string(std::size_t& i, std::size_t quote_at) const {
        const std::size_t start = i;
        Token t{Tok::string, "", start};
        std::string prefix;
        for (std::size_t k = start; k < quote_at; ++k) {
            prefix += static_cast<char>(s_[k] | 0x20);
        }
        t.str = prefix.find('f') != std::string::npos   ? StrKind::formatted
                : prefix.find('b') != std::string::npos ? StrKind::bytes
                                                        : StrKind::text;
        const char q = s_[quote_at];
        const bool triple = s_.substr(quote_at, 3) == std::string(3, q);
        std::size_t j = quote_at + (triple ? 3 : 1);
        while (true) {
            if (j >= s_.size()) {
                fail("unterminated string literal", start);
            }
            const char c = s_[j];
            if (c == '\\') {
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

class Parser {
public:
    Parser(std::string_view text, ParseMode mode) : text_(text), mode_(mode) {}

    NodePtr run() {
        if (text_.size() > kMaxFormulaLength) {
            throw SyntaxError("Syntax error: formula longer than " +
                              num::repr(static_cast<std::int64_t>(kMaxFormulaLength)) + " characters");
        }
        toks_ = Lexer(text_).run();
        if (peek().kind == Tok::end) {
            throw SyntaxError("Syntax error: nothing to evaluate");
        }
        auto body = expressions(true);
        if (peek().kind != Tok::end) {
            unexpected();
        }
        return make(NodeKind::Expression, 0, std::move(body));
    }

private:
    struct Depth {
        explicit Depth(Parser& p) : p_(p) {
            if (++p_.depth_ > kMaxNesting) {
                throw SyntaxError("Syntax error: formula nested too deeply");
            }
        }
        ~Depth() { --p_.depth_; }
        Depth(const Depth&) = delete;
        Depth& operator=(const Depth&) = delete;
        Parser& p_;
    };

    const Token& peek(std::size_t ahead = 0) const { return toks_[std::min(pos_ + ahead, toks_.size() - 1)]; }
    bool is_op(std::string_view op, std::size_t ahead = 0) const {
        const Token& t = peek(ahead);
        return t.kind == Tok::op && t.text == op;
    }
    bool is_kw(std::string_view kw, std::size_t ahead = 0) const {
        const Token& t = peek(ahead);
        return t.kind == Tok::name && t.text == kw;
    }
    const Token& next() { return toks_[std::min(pos_++, toks_.size() - 1)]; }
    void expect_op(std::string_view op) {
        if (!is_op(op)) {
            unexpected();
        }
        ++pos_;
    }

    [[noreturn]] void unexpected() const {
        const Token& t = peek();
        if (t.kind == Tok::end) {
            throw SyntaxError("Syntax error: unexpected end of formula");
        }
        throw SyntaxError("Syntax error: invalid syntax" + Lexer::where(text_, t.pos));
    }

    static NodePtr make(NodeKind kind, std::size_t pos) {
        auto n = std::make_unique<Node>();
        n->kind = kind;
        n->pos = pos;
        return n;
    }
    template <class... Kids>
    static NodePtr make(NodeKind kind, std::size_t pos, NodePtr first, Kids&&... rest) {
        auto n = make(kind, pos);
        add(*n, std::move(first));
        (add(*n, std::forward<Kids>(rest)), ...);
        return n;
    }
    static void add(Node& parent, NodePtr child) {
        if (!child) {
            return;
        }
        parent.depth = std::max(parent.depth, child->depth + 1);
        if (parent.depth > kMaxTreeDepth) {
            throw SyntaxError("Syntax error: formula nested too deeply");
        }
        parent.children.push_back(std::move(child));
    }

    // A comma-separated list at the top or inside brackets; a comma makes a
    // Tuple.
    NodePtr expressions(bool top) {
        const std::size_t start = peek().pos;
        NodePtr first = star_or_named(top);
        if (!is_op(",")) {
            if (first->kind == NodeKind::Starred) {
                throw SyntaxError("Syntax error: starred expression not allowed here" +
                                  Lexer::where(text_, first->pos));
            }
            return first;
        }
        auto tuple = make(NodeKind::Tuple, start, std::move(first));
        while (is_op(",")) {
            ++pos_;
            if (peek().kind == Tok::end || is_op(")") || is_op("]") || is_op("}")) {
                break;
            }
            add(*tuple, star_or_named(top));
        }
        return tuple;
    }

    NodePtr star_or_named(bool top) {
        if (is_op("*")) {
            const std::size_t p = next().pos;
            return make(NodeKind::Starred, p, bitor_expr());
        }
        return top ? expression() : named_expression();
    }

    NodePtr named_expression() {
        if (peek().kind == Tok::name && is_op(":=", 1) && !is_keyword(peek().text)) {
            const Token& t = next();
            ++pos_;
            auto target = make(NodeKind::Name, t.pos);
            target->text = t.text;
            return make(NodeKind::NamedExpr, t.pos, std::move(target), expression());
        }
        return expression();
    }

    NodePtr expression() {
        if (is_kw("lambda")) {
            Depth guard(*this);
            return lambda();
        }
        const std::size_t start = peek().pos;
        NodePtr body = disjunction();
        if (is_kw("if")) {
            ++pos_;
            NodePtr test = disjunction();
            if (!is_kw("else")) {
                unexpected();
            }
            ++pos_;
            Depth guard(*this);
            NodePtr orelse = expression();
            return make(NodeKind::IfExp, start, std::move(test), std::move(body), std::move(orelse));
        }
        return body;
    }

    NodePtr lambda() {
        const std::size_t start = next().pos;
        auto args = make(NodeKind::arguments, start);
        while (!is_op(":")) {
            if (is_op("*") || is_op("**") || is_op("/")) {
                ++pos_;
            }
            if (peek().kind == Tok::name && !is_keyword(peek().text)) {
                const Token& t = next();
                auto a = make(NodeKind::arg, t.pos);
                a->text = t.text;
                add(*args, std::move(a));
                if (is_op("=")) {
                    ++pos_;
                    add(*args, expression());
                }
            }
            if (is_op(",")) {
                ++pos_;
            } else if (!is_op(":")) {
                unexpected();
            }
        }
        ++pos_;
        return make(NodeKind::Lambda, start, std::move(args), expression());
    }

    NodePtr disjunction() { return bool_chain("or", NodeKind::Or, &Parser::conjunction); }
    NodePtr conjunction() { return bool_chain("and", NodeKind::And, &Parser::inversion); }

    NodePtr bool_chain(std::string_view word, NodeKind op, NodePtr (Parser::*sub)()) {
        const std::size_t start = peek().pos;
        NodePtr first = (this->*sub)();
        if (!is_kw(word)) {
            return first;
        }
        auto node = make(NodeKind::BoolOp, start, make(op, peek().pos), std::move(first));
        while (is_kw(word)) {
            ++pos_;
            add(*node, (this->*sub)());
        }
        return node;
    }

    NodePtr inversion() {
        if (is_kw("not")) {
            Depth guard(*this);
            const std::size_t p = next().pos;
            return make(NodeKind::UnaryOp, p, make(NodeKind::Not, p), inversion());
        }
        return comparison();
    }

    std::optional<NodeKind> comparison_op() {
        const Token& t = peek();
        if (t.kind == Tok::op) {
            static constexpr std::array<std::pair<std::string_view, NodeKind>, 6> ops{
                {{"==", NodeKind::Eq},
                 {"!=", NodeKind::NotEq},
                 {"<", NodeKind::Lt},
                 {"<=", NodeKind::LtE},
                 {">", NodeKind::Gt},
                 {">=", NodeKind::GtE}}};
            for (const auto& [text, kind] : ops) {
                if (t.text == text) {
                    ++pos_;
                    return kind;
                }
            }
            return std::nullopt;
        }
        if (is_kw("in")) {
            ++pos_;
            return NodeKind::In;
        }
        if (is_kw("not") && is_kw("in", 1)) {
            pos_ += 2;
            return NodeKind::NotIn;
        }
        if (is_kw("is")) {
            ++pos_;
            if (is_kw("not")) {
                ++pos_;
                return NodeKind::IsNot;
            }
            return NodeKind::Is;
        }
        return std::nullopt;
    }

    NodePtr comparison() {
        const std::size_t start = peek().pos;
        NodePtr left = bitor_expr();
        std::vector<NodePtr> ops;
        std::vector<NodePtr> rights;
        while (true) {
            const std::size_t p = peek().pos;
            const auto op = comparison_op();
            if (!op) {
                break;
            }
            ops.push_back(make(*op, p));
            rights.push_back(bitor_expr());
        }
        if (ops.empty()) {
            return left;
        }
        auto node = make(NodeKind::Compare, start, std::move(left));
        for (auto& o : ops) {
            add(*node, std::move(o));
        }
        for (auto& r : rights) {
            add(*node, std::move(r));
        }
        return node;
    }

    using Level = NodePtr (Parser::*)();
    template <std::size_t N>
    NodePtr binary_chain(const std::array<std::pair<std::string_view, NodeKind>, N>& ops, Level sub) {
        const std::size_t start = peek().pos;
        NodePtr left = (this->*sub)();
        while (true) {
            const Token& t = peek();
            std::optional<NodeKind> op;
            if (t.kind == Tok::op) {
                for (const auto& [text, kind] : ops) {
                    if (t.text == text) {
                        op = kind;
                    }
                }
            }
            if (!op) {
                return left;
            }
            const std::size_t p = next().pos;
            NodePtr right = (this->*sub)();
            left = make(NodeKind::BinOp, start, std::move(left), make(*op, p), std::move(right));
        }
    }

    NodePtr bitor_expr() {
        static constexpr std::array<std::pair<std::string_view, NodeKind>, 1> ops{{{"|", NodeKind::BitOr}}};
        return binary_chain(ops, &Parser::bitxor_expr);
    }
    NodePtr bitxor_expr() {
        static constexpr std::array<std::pair<std::string_view, NodeKind>, 1> ops{{{"^", NodeKind::BitXor}}};
        return binary_chain(ops, &Parser::bitand_expr);
    }
    NodePtr bitand_expr() {
        static constexpr std::array<std::pair<std::string_view, NodeKind>, 1> ops{{{"&", NodeKind::BitAnd}}};
        return binary_chain(ops, &Parser::shift_expr);
    }
    NodePtr shift_expr() {
        static constexpr std::array<std::pair<std::string_view, NodeKind>, 2> ops{
            {{"<<", NodeKind::LShift}, {">>", NodeKind::RShift}}};
        return binary_chain(ops, &Parser::sum);
    }
    NodePtr sum() {
        static constexpr std::array<std::pair<std::string_view, NodeKind>, 2> ops{
            {{"+", NodeKind::Add}, {"-", NodeKind::Sub}}};
        return binary_chain(ops, &Parser::term);
    }
    NodePtr term() {
        static constexpr std::array<std::pair<std::string_view, NodeKind>, 5> ops{{{"*", NodeKind::Mult},
                                                                                   {"/", NodeKind::Div},
                                                                                   {"//", NodeKind::FloorDiv},
                                                                                   {"%", NodeKind::Mod},
                                                                                   {"@", NodeKind::MatMult}}};
        return binary_chain(ops, &Parser::factor);
    }

    NodePtr factor() {
        NodeKind op{};
        if (is_op("-")) {
            op = NodeKind::USub;
        } else if (is_op("+")) {
            op = NodeKind::UAdd;
        } else if (is_op("~")) {
            op = NodeKind::Invert;
        } else {
            return power();
        }
        Depth guard(*this);
        const std::size_t p = next().pos;
        return make(NodeKind::UnaryOp, p, make(op, p), factor());
    }

    NodePtr power() {
        const std::size_t start = peek().pos;
        NodePtr base = primary();
        if (!is_op("**")) {
            return base;
        }
        Depth guard(*this);
        const std::size_t p = next().pos;
        return make(NodeKind::BinOp, start, std::move(base), make(NodeKind::Pow, p), factor());
    }

    NodePtr primary() {
        const std::size_t start = peek().pos;
        NodePtr node = atom();
        while (true) {
            if (is_op(".")) {
                ++pos_;
                const Token& t = peek();
                if (t.kind != Tok::name || is_keyword(t.text)) {
                    unexpected();
                }
                ++pos_;
                if (mode_ == ParseMode::body && node->kind == NodeKind::Name && node->text == "np") {
                    std::string q = "np." + t.text;
                    if (q == "np.random" && is_op(".") && is_kw("random", 1)) {
                        pos_ += 2;
                        q += ".random";
                    }
                    if (function_by_qualified(q)) {
                        node->kind = NodeKind::QualifiedName;
                        node->text = q;
                        continue;
                    }
                }
                auto attr = make(NodeKind::Attribute, start, std::move(node));
                attr->text = t.text;
                node = std::move(attr);
            } else if (is_op("(")) {
                node = call(std::move(node), start);
            } else if (is_op("[")) {
                Depth guard(*this);
                ++pos_;
                NodePtr index = slices();
                expect_op("]");
                node = make(NodeKind::Subscript, start, std::move(node), std::move(index));
            } else {
                return node;
            }
        }
    }

    NodePtr slices() {
        const std::size_t start = peek().pos;
        NodePtr first = slice();
        if (!is_op(",")) {
            return first;
        }
        auto tuple = make(NodeKind::Tuple, start, std::move(first));
        while (is_op(",")) {
            ++pos_;
            if (is_op("]")) {
                break;
            }
            add(*tuple, slice());
        }
        return tuple;
    }

    NodePtr slice() {
        const std::size_t start = peek().pos;
        NodePtr lower;
        if (!is_op(":")) {
            lower = named_expression();
            if (!is_op(":")) {
                return lower;
            }
        }
        auto node = make(NodeKind::Slice, start);
        add(*node, std::move(lower));
        for (int part = 0; part < 2 && is_op(":"); ++part) {
            ++pos_;
            if (!is_op(":") && !is_op("]") && !is_op(",")) {
                add(*node, expression());
            }
        }
        return node;
    }

    NodePtr call(NodePtr callee, std::size_t start) {
        Depth guard(*this);
        ++pos_;  // "("
        auto node = make(NodeKind::Call, start, std::move(callee));
        std::vector<NodePtr> keywords;
        while (!is_op(")")) {
            if (is_op("**")) {
                const std::size_t p = next().pos;
                keywords.push_back(make(NodeKind::keyword, p, expression()));
            } else if (is_op("*")) {
                const std::size_t p = next().pos;
                add(*node, make(NodeKind::Starred, p, expression()));
            } else if (peek().kind == Tok::name && is_op("=", 1) && !is_keyword(peek().text)) {
                const Token& t = next();
                ++pos_;
                auto kw = make(NodeKind::keyword, t.pos, expression());
                kw->text = t.text;
                keywords.push_back(std::move(kw));
            } else {
                if (!keywords.empty()) {
                    throw SyntaxError("Syntax error: positional argument follows keyword argument" +
                                      Lexer::where(text_, peek().pos));
                }
                const std::size_t p = peek().pos;
                NodePtr arg = named_expression();
                if (is_kw("for")) {
                    arg = comprehension_tail(NodeKind::GeneratorExp, p, std::move(arg), nullptr);
                }
                add(*node, std::move(arg));
            }
            if (is_op(",")) {
                ++pos_;
            } else if (!is_op(")")) {
                unexpected();
            }
        }
        ++pos_;
        for (auto& k : keywords) {
            add(*node, std::move(k));
        }
        return node;
    }

    // "for target in iter [if cond]..." after the element(s) of a comprehension.
    NodePtr comprehension_tail(NodeKind kind, std::size_t start, NodePtr elt, NodePtr value) {
        auto node = make(kind, start, std::move(elt));
        add(*node, std::move(value));
        while (is_kw("for") || (is_kw("async") && is_kw("for", 1))) {
            if (is_kw("async")) {
                ++pos_;
            }
            const std::size_t p = next().pos;
            auto comp = make(NodeKind::comprehension, p);
            const std::size_t tp = peek().pos;
            NodePtr target = bitor_expr();
            if (is_op(",")) {
                auto tuple = make(NodeKind::Tuple, tp, std::move(target));
                while (is_op(",")) {
                    ++pos_;
                    if (is_kw("in")) {
                        break;
                    }
                    add(*tuple, bitor_expr());
                }
                target = std::move(tuple);
            }
            add(*comp, std::move(target));
            if (!is_kw("in")) {
                unexpected();
            }
            ++pos_;
            add(*comp, disjunction());
            while (is_kw("if")) {
                ++pos_;
                add(*comp, disjunction());
            }
            add(*node, std::move(comp));
        }
        return node;
    }

    NodePtr constant(ConstKind kind, std::size_t pos) {
        auto n = make(NodeKind::Constant, pos);
        n->const_kind = kind;
        return n;
    }

    NodePtr atom() {
        const Token& t = peek();
        switch (t.kind) {
            case Tok::end:
                unexpected();
            case Tok::name: {
                if (t.text == "True" || t.text == "False") {
                    ++pos_;
                    auto c = constant(ConstKind::Bool, t.pos);
                    c->value = t.text == "True" ? 1.0 : 0.0;
                    return c;
                }
                if (t.text == "None") {
                    ++pos_;
                    return constant(ConstKind::None, t.pos);
                }
                if (is_keyword(t.text)) {
                    unexpected();
                }
                ++pos_;
                auto n = make(NodeKind::Name, t.pos);
                n->text = t.text;
                return n;
            }
            case Tok::number: {
                ++pos_;
                if (t.num == NumKind::imaginary) {
                    return constant(ConstKind::Complex, t.pos);
                }
                if (t.num == NumKind::real) {
                    auto c = constant(ConstKind::Float, t.pos);
                    c->value = num::parse_double(t.text).value_or(0.0);
                    return c;
                }
                auto c = constant(ConstKind::Int, t.pos);
                if (!t.text.empty() && (t.text[0] == 'x' || t.text[0] == 'o' || t.text[0] == 'b')) {
                    c->base = t.text[0] == 'x' ? 16 : t.text[0] == 'o' ? 8 : 2;
                    c->text = t.text.substr(1);
                } else {
                    c->text = t.text;
                }
                return c;
            }
            case Tok::string: {
                bool formatted = false;
                bool bytes = false;
                const std::size_t p = t.pos;
                while (peek().kind == Tok::string) {
                    formatted = formatted || peek().str == StrKind::formatted;
                    bytes = bytes || peek().str == StrKind::bytes;
                    ++pos_;
                }
                if (formatted) {
                    return make(NodeKind::JoinedStr, p);
                }
                return constant(bytes ? ConstKind::Bytes : ConstKind::Str, p);
            }
            case Tok::op:
                break;
        }
        if (t.text == "...") {
            ++pos_;
            return constant(ConstKind::Ellipsis, t.pos);
        }
        if (t.text == "(") {
            return group();
        }
        if (t.text == "[") {
            return list_display();
        }
        if (t.text == "{") {
            return brace_display();
        }
        unexpected();
    }

    NodePtr group() {
        Depth guard(*this);
        const std::size_t start = next().pos;
        if (is_op(")")) {
            ++pos_;
            return make(NodeKind::Tuple, start);
        }
        NodePtr first = star_or_named(false);
        if (is_kw("for") && first->kind != NodeKind::Starred) {
            auto gen = comprehension_tail(NodeKind::GeneratorExp, start, std::move(first), nullptr);
            expect_op(")");
            return gen;
        }
        if (!is_op(",")) {
            if (first->kind == NodeKind::Starred) {
                throw SyntaxError("Syntax error: starred expression not allowed here" +
                                  Lexer::where(text_, first->pos));
            }
            expect_op(")");
            return first;
        }
        auto tuple = make(NodeKind::Tuple, start, std::move(first));
        while (is_op(",")) {
            ++pos_;
            if (is_op(")")) {
                break;
            }
            add(*tuple, star_or_named(false));
        }
        expect_op(")");
        return tuple;
    }

    NodePtr list_display() {
        Depth guard(*this);
        const std::size_t start = next().pos;
        auto list = make(NodeKind::List, start);
        if (is_op("]")) {
            ++pos_;
            return list;
        }
        NodePtr first = star_or_named(false);
        if (is_kw("for")) {
            auto comp = comprehension_tail(NodeKind::ListComp, start, std::move(first), nullptr);
            expect_op("]");
            return comp;
        }
        add(*list, std::move(first));
        while (is_op(",")) {
            ++pos_;
            if (is_op("]")) {
                break;
            }
            add(*list, star_or_named(false));
        }
        expect_op("]");
        return list;
    }

    NodePtr brace_display() {
        Depth guard(*this);
        const std::size_t start = next().pos;
        if (is_op("}")) {
            ++pos_;
            return make(NodeKind::Dict, start);
        }
        if (is_op("**")) {
            return dict_finish(make(NodeKind::Dict, start), {});
        }
        NodePtr first = star_or_named(false);
        if (is_op(":")) {
            ++pos_;
            NodePtr value = expression();
            if (is_kw("for")) {
                auto comp = comprehension_tail(NodeKind::DictComp, start, std::move(first), std::move(value));
                expect_op("}");
                return comp;
            }
            // Keys come first, then the values.
            auto dict = make(NodeKind::Dict, start, std::move(first));
            std::vector<NodePtr> values;
            values.push_back(std::move(value));
            return dict_finish(std::move(dict), std::move(values));
        }
        if (is_kw("for")) {
            auto comp = comprehension_tail(NodeKind::SetComp, start, std::move(first), nullptr);
            expect_op("}");
            return comp;
        }
        auto set = make(NodeKind::Set, start, std::move(first));
        while (is_op(",")) {
            ++pos_;
            if (is_op("}")) {
                break;
            }
            add(*set, star_or_named(false));
        }
        expect_op("}");
        return set;
    }

    // Reads the remaining "key: value" and "**mapping" items of a dict.
    NodePtr dict_finish(NodePtr dict, std::vector<NodePtr> values) {
        bool need_comma = !values.empty();
        while (true) {
            if (need_comma) {
                if (!is_op(",")) {
                    break;
                }
                ++pos_;
            }
            need_comma = true;
            if (is_op("}")) {
                break;
            }
            if (is_op("**")) {
                ++pos_;
                values.push_back(bitor_expr());
                continue;
            }
            add(*dict, expression());
            expect_op(":");
            values.push_back(expression());
        }
        expect_op("}");
        for (auto& v : values) {
            add(*dict, std::move(v));
        }
        return dict;
    }

    std::string_view text_;
    ParseMode mode_;
    std::vector<Token> toks_;
    std::size_t pos_ = 0;
    int depth_ = 0;
};

}  // namespace

NodePtr parse_formula(std::string_view text, ParseMode mode) {
    return Parser(text, mode).run();
}

}  // namespace pravix::formula
