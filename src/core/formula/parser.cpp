// Tokenizer and recursive-descent parser of the formula language.

#include <algorithm>
#include <array>
#include <optional>

#include "core/formula/ast.hpp"
#include "core/formula/functions.hpp"
#include "core/formula/lexer.hpp"
#include "core/formula/unicode.hpp"
#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"

namespace pravix::formula {

// The table is indexed by the numeric value of NodeKind, so its order must match the enum exactly.
// A new kind needs its name at the same position and a larger array size; a value beyond the table
// gives "?".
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

using namespace detail;

// Each grammar level is a method that calls the next tighter one, from expression down to atom. A
// method returns the subtree it owns and leaves pos_ on the first token it did not use. For
// "a+b*c", sum reads a, sees the plus, and asks term for the right side, which takes all of b*c.
// Errors leave by exception, and the unique pointers free the partial tree.
class Parser {
public:
    Parser(std::string_view text, ParseMode mode) : text_(text), mode_(mode) {}

    NodePtr run() {
        // Checked before tokenizing, so the work and memory spent on tokens are bounded too.
        if (text_.size() > kMaxFormulaLength) {
            throw SyntaxError("Syntax error: formula longer than " +
                              num::repr(static_cast<std::int64_t>(kMaxFormulaLength)) + " characters");
        }
        toks_ = tokenize(text_);
        if (peek().kind == Tok::end) {
            throw SyntaxError("Syntax error: nothing to evaluate");
        }
        auto body = expressions(true);
        // The grammar methods stop quietly at a token they cannot use. Without this test "x y"
        // would be accepted as x alone.
        if (peek().kind != Tok::end) {
            unexpected();
        }
        return make(NodeKind::Expression, 0, std::move(body));
    }

private:
    // Counts the recursion of the methods that hold one, which bounds use of the call stack. The
    // count falls again when the method returns, so brackets side by side cost nothing extra; only
    // nesting adds up.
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

    // Looking ahead past the end yields the last token, so callers need no bounds checks. toks_
    // must not be empty, since size() - 1 would wrap round.
    const Token& peek(std::size_t ahead = 0) const { return toks_[std::min(pos_ + ahead, toks_.size() - 1)]; }
    bool is_op(std::string_view op, std::size_t ahead = 0) const {
        const Token& t = peek(ahead);
        return t.kind == Tok::op && t.text == op;
    }
    // Keywords arrive as ordinary name tokens and differ only by their text. Code that accepts a
    // name as an identifier therefore has to test is_keyword itself.
    bool is_kw(std::string_view kw, std::size_t ahead = 0) const {
        const Token& t = peek(ahead);
        return t.kind == Tok::name && t.text == kw;
    }
    // The returned reference stays valid for the whole parse because toks_ is not changed after
    // run() fills it.
    const Token& next() { return toks_[std::min(pos_++, toks_.size() - 1)]; }
    void expect_op(std::string_view op) {
        if (!is_op(op)) {
            unexpected();
        }
        ++pos_;
    }

    // Being noreturn, it may end a branch of a function that returns a node, as atom() does.
    [[noreturn]] void unexpected() const {
        const Token& t = peek();
        if (t.kind == Tok::end) {
            throw SyntaxError("Syntax error: unexpected end of formula");
        }
        throw SyntaxError("Syntax error: invalid syntax" + where(text_, t.pos));
    }

    static NodePtr make(NodeKind kind, std::size_t pos) {
        auto n = std::make_unique<Node>();
        n->kind = kind;
        n->pos = pos;
        return n;
    }
    // Children are attached in the order given, and null ones are skipped. The arguments of a call
    // are evaluated in no fixed order, so at most one of them may consume tokens; callers read the
    // operator's position into a local first for this reason.
    template <class... Kids>
    static NodePtr make(NodeKind kind, std::size_t pos, NodePtr first, Kids&&... rest) {
        auto n = make(kind, pos);
        add(*n, std::move(first));
        (add(*n, std::forward<Kids>(rest)), ...);
        return n;
    }
    // Keeps depth as the longest path below the parent. This limit is needed besides Depth because
    // "1+1+1+..." is built by a loop: it deepens the tree without any recursion. A child must be
    // complete when it is added, since later growth of the child would not reach the parent's
    // depth.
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
                                  where(text_, first->pos));
            }
            return first;
        }
        auto tuple = make(NodeKind::Tuple, start, std::move(first));
        while (is_op(",")) {
            ++pos_;
            // A trailing comma is allowed, so "a," gives a Tuple with one child.
            if (peek().kind == Tok::end || is_op(")") || is_op("]") || is_op("}")) {
                break;
            }
            add(*tuple, star_or_named(top));
        }
        return tuple;
    }

    // At the top level neither "*a" nor ":=" is accepted; they fall through to expression() and
    // end in a syntax error. The operand of a star is a bitor_expr, so it takes in no comparison
    // and no "and" or "or".
    NodePtr star_or_named(bool top) {
        if (is_op("*") && !top) {
            const std::size_t p = next().pos;
            return make(NodeKind::Starred, p, bitor_expr());
        }
        return top ? expression() : named_expression();
    }

    NodePtr named_expression() {
        // The token after the name decides, so nothing has to be undone when there is no ":=". The
        // children are the target name, then the value.
        if (peek().kind == Tok::name && is_op(":=", 1) && !is_keyword(peek().text)) {
            const Token& t = next();
            ++pos_;
            auto target = make(NodeKind::Name, t.pos);
            target->text = t.text;
            return make(NodeKind::NamedExpr, t.pos, std::move(target), expression());
        }
        return expression();
    }

    // Handles the two loosest forms, lambda and the conditional. The else part calls expression()
    // again, so "a if p else b if q else c" groups as a if p else (b if q else c).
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
            // The children are test, body, orelse, not the source order: "a if c else b" gives c,
            // a, b.
            return make(NodeKind::IfExp, start, std::move(test), std::move(body), std::move(orelse));
        }
        return body;
    }

    // Builds a Lambda from an arguments node and the body. A default value follows its arg
    // directly in the list: "lambda a, b=2: a*b" gives arg a, arg b, then the constant 2. The
    // markers "*", "**" and "/" are consumed without leaving a node.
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
            // Each pass must end at a comma or at the colon. Anything else, the end of the text
            // included, throws, so the loop cannot run on.
            if (is_op(",")) {
                ++pos_;
            } else if (!is_op(":")) {
                unexpected();
            }
        }
        ++pos_;
        return make(NodeKind::Lambda, start, std::move(args), expression());
    }

    // "or" takes conjunctions as operands, so "and" binds tighter: "a or b and c" is a or (b and
    // c).
    NodePtr disjunction() { return bool_chain("or", NodeKind::Or, &Parser::conjunction); }
    NodePtr conjunction() { return bool_chain("and", NodeKind::And, &Parser::inversion); }

    // Gathers a run of the same word into one flat node whose first child is the operator: "a or b
    // or c" gives Or, a, b, c. With no such word, the operand is returned without a wrapper.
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

    // Sits above comparison, so "not a == b" negates the whole comparison. Each repeated "not"
    // recurses and is counted by the guard.
    NodePtr inversion() {
        if (is_kw("not")) {
            Depth guard(*this);
            const std::size_t p = next().pos;
            return make(NodeKind::UnaryOp, p, make(NodeKind::Not, p), inversion());
        }
        return comparison();
    }

    // Consumes one comparison operator and returns its kind, or returns nullopt with pos_
    // unchanged, which tells comparison() that the chain has ended.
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
        // Both words must be there before either is consumed; a "not" standing alone here stays
        // unread.
        if (is_kw("not") && is_kw("in", 1)) {
            pos_ += 2;
            return NodeKind::NotIn;
        }
        if (is_kw("is")) {
            ++pos_;
            // "a is not b" becomes the single operator IsNot, not an "is" applied to a negated b.
            if (is_kw("not")) {
                ++pos_;
                return NodeKind::IsNot;
            }
            return NodeKind::Is;
        }
        return std::nullopt;
    }

    // Collects a whole chain into one Compare node: the left operand, all operators, then all
    // right operands. "a<b<=c" gives a, Lt, LtE, b, c. With k operators there are 2k+1 children,
    // and operator i at index 1+i belongs with the right operand at index 1+k+i.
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
    // Reads one left-associative level. Each round wraps what has been built so far as the left
    // operand, so "8-3-2" becomes (8-3)-2 = 3. A BinOp holds left, operator, right, and all BinOps
    // of one chain share the position of its first operand.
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
            // An operator of another level is left unread for a caller that handles it.
            if (!op) {
                return left;
            }
            const std::size_t p = next().pos;
            NodePtr right = (this->*sub)();
            left = make(NodeKind::BinOp, start, std::move(left), make(*op, p), std::move(right));
        }
    }

    // From here to term the levels run from loosest to tightest: "|", "^", "&", shifts, sums,
    // products. Each passes the next as its operand, so a new operator's precedence is set by the
    // level whose table it joins.
    NodePtr bitor_expr() {
        static constexpr std::array<std::pair<std::string_view, NodeKind>, 1> ops{{{"|", NodeKind::BitOr}}};
        return binary_chain(ops, &Parser::bitxor_expr);
    }
    NodePtr bitxor_expr() {
        // normalize_for_eval turns "^" into "**", so this operator is met only in text that did
        // not go through that step.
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
    // All five operators rank equally and group from the left, so "a/b*c" is (a/b)*c.
    NodePtr term() {
        static constexpr std::array<std::pair<std::string_view, NodeKind>, 5> ops{{{"*", NodeKind::Mult},
                                                                                   {"/", NodeKind::Div},
                                                                                   {"//", NodeKind::FloorDiv},
                                                                                   {"%", NodeKind::Mod},
                                                                                   {"@", NodeKind::MatMult}}};
        return binary_chain(ops, &Parser::factor);
    }

    // A sign binds looser than a power, because its operand is read by factor, which goes on to
    // power: "-2**2" is -(2**2) = -4. Each further sign recurses, hence the guard.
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

    // The right operand goes through factor rather than primary. That allows a sign in the
    // exponent, as in "2**-1", and groups from the right: "2**3**2" is 2**9 = 512.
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

    // Applies dots, calls and subscripts to an atom in a loop, each one wrapping the node built so
    // far, so "f(x)[0]" is a Subscript whose first child is the Call.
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
                // Only in body mode is a dotted name starting at a plain np matched against the
                // function table. A match turns the Name node itself into a QualifiedName; an
                // unknown one, such as "np.foo" when the table lacks it, becomes an ordinary
                // Attribute.
                if (mode_ == ParseMode::body && node->kind == NodeKind::Name && node->text == "np") {
                    std::string q = "np." + t.text;
                    // The one qualified name with two dots that is recognised here; both remaining
                    // tokens are taken before the lookup.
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

    // A single index is returned as it is; a comma makes a Tuple, even a trailing one as in
    // "a[1,]".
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

    // Returns a plain expression when no colon follows, otherwise a Slice. Omitted parts add no
    // child, so "3:" and ":3" both give a Slice with one child, and a child's index does not tell
    // which bound it is.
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
        // At most two colons belong to one slice; a third stays unread and makes expect_op("]")
        // fail in primary().
        for (int part = 0; part < 2 && is_op(":"); ++part) {
            ++pos_;
            if (!is_op(":") && !is_op("]") && !is_op(",")) {
                add(*node, expression());
            }
        }
        return node;
    }

    // Expects pos_ on the opening parenthesis. The children are the callee, the positional and
    // starred arguments in order, then the keywords, which are held back in a vector until the
    // closing parenthesis.
    NodePtr call(NodePtr callee, std::size_t start) {
        Depth guard(*this);
        ++pos_;  // "("
        auto node = make(NodeKind::Call, start, std::move(callee));
        std::vector<NodePtr> keywords;
        while (!is_op(")")) {
            if (is_op("**")) {
                const std::size_t p = next().pos;
                // A "**m" argument becomes a keyword node whose text is not set, unlike
                // "name=value", which stores the name.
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
                                      where(text_, peek().pos));
                }
                const std::size_t p = peek().pos;
                NodePtr arg = named_expression();
                // A "for" after the argument turns it into a generator expression without brackets
                // of its own, as in "f(i for i in x)".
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
        // The children are the element, the value for a DictComp only, then one comprehension node
        // per "for" clause. Each of those holds the target, the iterable and any conditions, in
        // that order.
        auto node = make(kind, start, std::move(elt));
        add(*node, std::move(value));
        while (is_kw("for") || (is_kw("async") && is_kw("for", 1))) {
            if (is_kw("async")) {
                ++pos_;
            }
            const std::size_t p = next().pos;
            auto comp = make(NodeKind::comprehension, p);
            const std::size_t tp = peek().pos;
            // The target is read below the comparison level; a full expression would take "i in x"
            // as a membership test and swallow the "in".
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
            // Read as a disjunction, so that a following "if" starts a condition instead of a
            // conditional expression.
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

    // Reads the smallest unit: a name, a literal or a bracketed form. Tokens that cannot start a
    // value, such as ")" or a stray operator, end in unexpected().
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
                    // Only the kind is recorded here; the number itself is not copied into the
                    // node.
                    return constant(ConstKind::Complex, t.pos);
                }
                if (t.num == NumKind::real) {
                    auto c = constant(ConstKind::Float, t.pos);
                    c->value = num::parse_double(t.text).value_or(0.0);
                    return c;
                }
                auto c = constant(ConstKind::Int, t.pos);
                // A leading x, o or b in the token text marks the base: "x1F" gives base 16 and
                // text "1F". Integers stay as digits, so no precision is lost at this stage.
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
                // Adjacent string literals merge into one node that records only their kind, not
                // their contents. One formatted piece makes the whole a JoinedStr; otherwise one
                // bytes piece makes it Bytes.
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

    // Parentheses leave no node of their own: "(a)" returns a, "(a,)" a Tuple with one child and
    // "()" an empty Tuple. The grouping survives in the tree's shape: "(a<b)<c" is a Compare
    // inside a Compare, while "a<b<c" is a single one.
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
                                  where(text_, first->pos));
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

    // Unlike group(), a single element needs no comma to make a container: "[a]" is already a
    // List.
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

    // The tokens after the brace decide the form: "}" or "**" means a Dict, a colon after the
    // first item a Dict or DictComp, and anything else a Set or SetComp. Empty braces are a Dict,
    // never a Set.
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
        // Without values nothing has been read yet, which is the "{**m}" case, so the first item
        // needs no comma before it.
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
                // A mapping adds a value but no key, so a dict with "**" items has fewer keys than
                // values.
                values.push_back(bitor_expr());
                continue;
            }
            add(*dict, expression());
            expect_op(":");
            values.push_back(expression());
        }
        expect_op("}");
        // Values wait until all keys are attached: "{a: 1, b: 2}" gives a, b, 1, 2.
        for (auto& v : values) {
            add(*dict, std::move(v));
        }
        return dict;
    }

    // A view used for error positions; the text must outlive the parser.
    std::string_view text_;
    ParseMode mode_;
    std::vector<Token> toks_;
    // Index of the next unread token. next() may move it past the last one, which peek()
    // tolerates.
    std::size_t pos_ = 0;
    int depth_ = 0;
};

}  // namespace

// Builds a new Parser for each call, since pos_ and depth_ are not reset by run().
NodePtr parse_formula(std::string_view text, ParseMode mode) {
    return Parser(text, mode).run();
}

}  // namespace pravix::formula
