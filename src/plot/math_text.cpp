/*
 * Turns text with "$...$" math into painter outlines and their boxes. Each line is split at its
 * dollar signs, the math parts are parsed into a tree of nodes, and the tree is measured and then
 * drawn into a path whose first baseline lies at y = 0. Drawing and measuring calls go through a
 * per-thread cache of laid-out text, which falls back to literal text where parsing fails, while
 * MathText::parse itself throws ValueError. The measuring and drawing code repeat the same
 * geometry, so a change to one needs the same change in the other.
 */
#include "plot/math_text.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <unordered_map>

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>
#include <QTransform>

#include "core/log/log.hpp"
#include "core/text/errors.hpp"
#include "plot/pgf_engine_type.hpp"

namespace pravix::plot {

// One node of the parsed tree; `kind` decides which fields count. Text and glyph use str, group
// uses items, and the remaining kinds use em or the child pointers.
struct MathNode {
    enum class Kind { text, glyph, space, group, scripts, frac, sqrt };
    enum class Font { regular, italic, bold };
    Kind kind = Kind::group;
    QString str;
    Font font = Font::regular;
    double em = 0.0;     // space width, or extra room on both sides of a glyph
    bool large = false;  // sums and integrals
    std::vector<std::shared_ptr<MathNode>> items;
    // Scripts fill base and at least one of sup and sub, a fraction num and den, a root body and
    // perhaps index. The layout dereferences base, num, den and body without a check, so the
    // parser has to set them.
    std::shared_ptr<MathNode> base, sup, sub, num, den, body, index;
};

namespace {

using NodePtr = std::shared_ptr<MathNode>;
using Kind = MathNode::Kind;
using Font = MathNode::Font;

// Outlines are made once at this size and scaled by size / kRef, so 10 pixel text uses a factor of
// 0.05.
constexpr double kRef = 200.0;  // reference pixel size of the glyph fonts
// Applied again at each level of scripts and fractions: 10 pixels become 7, then 4.9.
constexpr double kScript = 0.7;

NodePtr make(Kind k) {
    auto n = std::make_shared<MathNode>();
    n->kind = k;
    return n;
}

NodePtr glyph(QString s, Font f, double em = 0.0) {
    auto n = make(Kind::glyph);
    n->str = std::move(s);
    n->font = f;
    n->em = em;
    return n;
}

struct Symbol {
    const char* name;
    char16_t code;
    double em = 0.0;  // room on both sides (binary operators and relations)
};

// Searched from the top by exact name, after the built-in commands and kFunctions. An entry named
// like one of those would not be reached, and of two equal names the first wins.
constexpr Symbol kSymbols[] = {
    {"alpha", u'α'},
    {"beta", u'β'},
    {"gamma", u'γ'},
    {"delta", u'δ'},
    {"epsilon", u'ϵ'},
    {"varepsilon", u'ε'},
    {"zeta", u'ζ'},
    {"eta", u'η'},
    {"theta", u'θ'},
    {"vartheta", u'ϑ'},
    {"iota", u'ι'},
    {"kappa", u'κ'},
    {"lambda", u'λ'},
    {"mu", u'μ'},
    {"nu", u'ν'},
    {"xi", u'ξ'},
    {"pi", u'π'},
    {"varpi", u'ϖ'},
    {"rho", u'ρ'},
    {"varrho", u'ϱ'},
    {"sigma", u'σ'},
    {"varsigma", u'ς'},
    {"tau", u'τ'},
    {"upsilon", u'υ'},
    {"phi", u'ϕ'},
    {"varphi", u'φ'},
    {"chi", u'χ'},
    {"psi", u'ψ'},
    {"omega", u'ω'},
    {"Gamma", u'Γ'},
    {"Delta", u'Δ'},
    {"Theta", u'Θ'},
    {"Lambda", u'Λ'},
    {"Xi", u'Ξ'},
    {"Pi", u'Π'},
    {"Sigma", u'Σ'},
    {"Upsilon", u'Υ'},
    {"Phi", u'Φ'},
    {"Psi", u'Ψ'},
    {"Omega", u'Ω'},
    {"nabla", u'∇'},
    {"degree", u'°'},
    {"circ", u'∘'},
    {"infty", u'∞'},
    {"partial", u'∂'},
    {"ell", u'ℓ'},
    {"hbar", u'ℏ'},
    {"AA", u'Å'},
    {"prime", u'′'},
    {"times", u'×', 0.22},
    {"cdot", u'·', 0.22},
    {"pm", u'±', 0.22},
    {"mp", u'∓', 0.22},
    {"div", u'÷', 0.22},
    {"ast", u'∗', 0.22},
    {"approx", u'≈', 0.28},
    {"sim", u'∼', 0.28},
    {"simeq", u'≃', 0.28},
    {"equiv", u'≡', 0.28},
    {"propto", u'∝', 0.28},
    {"leq", u'≤', 0.28},
    {"le", u'≤', 0.28},
    {"geq", u'≥', 0.28},
    {"ge", u'≥', 0.28},
    {"neq", u'≠', 0.28},
    {"ne", u'≠', 0.28},
    {"ll", u'≪', 0.28},
    {"gg", u'≫', 0.28},
    {"rightarrow", u'→', 0.28},
    {"to", u'→', 0.28},
    {"leftarrow", u'←', 0.28},
    {"Rightarrow", u'⇒', 0.28},
    {"leftrightarrow", u'↔', 0.28},
    {"uparrow", u'↑'},
    {"downarrow", u'↓'},
    {"langle", u'⟨'},
    {"rangle", u'⟩'},
    {"lbrace", u'{'},
    {"rbrace", u'}'},
    {"vert", u'|'},
    {"Vert", u'‖'},
    {"perp", u'⊥', 0.28},
    {"parallel", u'∥', 0.28},
    {"in", u'∈', 0.28},
    {"forall", u'∀'},
    {"exists", u'∃'},
    {"cdots", u'⋯'},
    {"ldots", u'…'},
    {"dots", u'…'},
    {"bullet", u'∙', 0.22},
    {"star", u'⋆', 0.22},
    {"dagger", u'†'},
    {"angstrom", u'Å'},
    {"sqcup", u'⊔'},
};

// These names are set upright as one glyph node, so "\sin" does not become three italic letters.
constexpr const char* kFunctions[] = {"sin",    "cos", "tan",  "cot",  "sec",  "csc",  "log",    "ln",
                                      "lg",     "exp", "sinh", "cosh", "tanh", "coth", "arcsin", "arccos",
                                      "arctan", "lim", "max",  "min",  "sup",  "inf",  "det",    "deg",
                                      "arg",    "dim", "ker",  "Pr",   "gcd",  "hom",  "liminf", "limsup"};

// `pos` counts characters within the math part alone; MathText::parse turns it into a column of
// the whole line.
struct ParseError {
    int pos;
    std::string what;
};

// Groups, command arguments, scripts and \left chains nest at most this
// deep; deeper text is an ordinary parse error, so neither the parser nor
// the layout can run out of stack.
constexpr int kMaxNesting = 100;

// Recursive descent over one math part, for a single use: i_ moves forward through the text, and a
// ParseError abandons the parser along with its state. It keeps a reference to the string, which
// must outlive it.
class Parser {
public:
    explicit Parser(const QString& s) : s_(s) {}

    NodePtr parse_all() {
        NodePtr g = parse_expr(false);
        if (i_ < s_.size())
            fail("Expected end of text, found '" + s_.mid(i_, 1).toStdString() + "'");
        return g;
    }

private:
    [[noreturn]] void fail(std::string what) { throw ParseError{static_cast<int>(i_), std::move(what)}; }

    // Counts one level of nesting for its scope.
    class Nest {
    public:
        // Each parse_primary call counts one level, so 99 braces around a letter pass and 100
        // fail. If this constructor throws, the destructor does not run and depth_ stays raised,
        // which has no effect because the error ends the parse.
        explicit Nest(Parser& p) : p_(p) {
            if (++p_.depth_ > kMaxNesting)
                p_.fail("Too deeply nested");
        }
        ~Nest() { --p_.depth_; }
        Nest(const Nest&) = delete;
        Nest& operator=(const Nest&) = delete;

    private:
        Parser& p_;
    };

    void skip_spaces() {
        while (i_ < s_.size() && s_[i_].isSpace())
            ++i_;
    }

    // Collects items up to the end of the text or, in a group, up to its '}'. That brace is left
    // unread for the caller to step over. Empty input gives an empty group.
    NodePtr parse_expr(bool in_group) {
        NodePtr g = make(Kind::group);
        while (true) {
            skip_spaces();
            if (i_ >= s_.size()) {
                if (in_group)
                    fail("Expected '}', found end of text");
                return g;
            }
            const QChar c = s_[i_];
            if (c == u'}') {
                if (in_group)
                    return g;
                fail("Expected end of text, found '}'");
            }
            if (c == u'^' || c == u'_') {
                const bool up = c == u'^';
                ++i_;
                NodePtr base;
                // A second script joins the node the first one made, so "x_1^2" becomes one node
                // with both scripts stacked at the same x. A braced base such as "{x^2}" is a
                // group, so it can take another superscript.
                if (!g->items.empty() && g->items.back()->kind == Kind::scripts) {
                    base = g->items.back();
                } else {
                    base = make(Kind::scripts);
                    if (!g->items.empty()) {
                        base->base = g->items.back();
                        g->items.back() = base;
                    } else {
                        // A script with nothing before it gets an empty base of zero width, as in
                        // "^2H".
                        base->base = make(Kind::group);
                        g->items.push_back(base);
                    }
                }
                if ((up && base->sup) || (!up && base->sub))
                    fail(up ? "Double superscript" : "Double subscript");
                skip_spaces();
                // Without this test parse_primary would accept '^' or '_' as an ordinary character
                // and draw it.
                if (i_ >= s_.size() || s_[i_] == u'}' || s_[i_] == u'^' || s_[i_] == u'_')
                    fail(up ? "Expected a superscript after '^'" : "Expected a subscript after '_'");
                // One token only: "x^12" raises the 1 and leaves the 2 on the baseline, while
                // "x^{12}" raises both.
                NodePtr arg = parse_primary();
                (up ? base->sup : base->sub) = arg;
                continue;
            }
            g->items.push_back(parse_primary());
        }
    }

    // One token or a braced group.
    NodePtr parse_primary() {
        // Groups, scripts and command arguments all recurse through here, so counting in this one
        // place bounds them.
        const Nest nest(*this);
        skip_spaces();
        if (i_ >= s_.size())
            fail("Expected a symbol, found end of text");
        const QChar c = s_[i_];
        if (c == u'{') {
            ++i_;
            NodePtr g = parse_expr(true);
            ++i_;  // the '}' parse_expr stopped at
            return g;
        }
        if (c == u'}')
            fail("Unexpected '}'");
        if (c == u'\\')
            return parse_command();
        ++i_;
        return char_node(c);
    }

    // Letters become italic, digits and other signs upright, and operators get room on both sides.
    // Inside a font command the early return skips this, so "\mathrm{a-b}" keeps its hyphen and
    // gets no extra room.
    NodePtr char_node(QChar c) {
        if (font_override_)
            return glyph(QString(c), *font_override_);
        if (c.isLetter())
            return glyph(QString(c), Font::italic);
        if (c == u'-')
            return glyph(QString(QChar(0x2212)), Font::regular, 0.22);
        if (c == u'+' || c == u'*')
            return glyph(QString(c == u'*' ? QChar(0x2217) : c), Font::regular, 0.22);
        if (c == u'=' || c == u'<' || c == u'>')
            return glyph(QString(c), Font::regular, 0.28);
        return glyph(QString(c), Font::regular);
    }

    NodePtr parse_command() {
        const qsizetype start = i_;
        ++i_;  // backslash
        if (i_ >= s_.size())
            fail("Expected a command after '\\'");
        QString name;
        // A name is the longest run of ASCII letters, or else a single character: "\alpha2" is
        // alpha followed by 2, and "\," is a thin space.
        if (s_[i_].isLetter() && s_[i_].unicode() < 128) {
            while (i_ < s_.size() && s_[i_].isLetter() && s_[i_].unicode() < 128)
                name += s_[i_++];
        } else {
            name = s_[i_++];
        }
        const std::string n = name.toStdString();
        auto space = [](double em) {
            auto s = make(Kind::space);
            s->em = em;
            return s;
        };
        if (n == " ")
            return space(0.3);
        if (n == ",")
            return space(1.0 / 6);
        if (n == ":" || n == ">")
            return space(2.0 / 9);
        if (n == ";")
            return space(5.0 / 18);
        if (n == "!")
            return space(-1.0 / 6);
        if (n == "quad")
            return space(1.0);
        if (n == "qquad")
            return space(2.0);
        // Escaped characters stand for themselves. The size test is on UTF-8 bytes, so a non-ASCII
        // character goes on to the symbol lookup.
        if (n.size() == 1 && std::string_view("$%{}_#&|/").find(n[0]) != std::string_view::npos)
            return glyph(name, Font::regular);
        if (n == "frac" || n == "dfrac" || n == "tfrac") {
            auto f = make(Kind::frac);
            // Each argument is one token or group, so "\frac12" is 1 over 2. The numerator has to
            // be read first.
            f->num = parse_required("\\frac");
            f->den = parse_required("\\frac");
            return f;
        }
        if (n == "sqrt") {
            auto r = make(Kind::sqrt);
            skip_spaces();
            if (i_ < s_.size() && s_[i_] == u'[') {
                ++i_;
                auto idx = make(Kind::group);
                // Items are read singly because parse_expr would take ']' for an ordinary
                // character and run past the end of the index. A ']' within braces does not close
                // it.
                while (i_ < s_.size() && s_[i_] != u']') {
                    if (s_[i_].isSpace()) {
                        ++i_;
                        continue;
                    }
                    idx->items.push_back(parse_primary());
                }
                if (i_ >= s_.size())
                    fail("Expected ']'");
                ++i_;
                r->index = idx;
            }
            r->body = parse_required("\\sqrt");
            return r;
        }
        if (n == "mathrm" || n == "text" || n == "mathsf" || n == "mathit" || n == "mathbf" ||
            n == "mathdefault" || n == "operatorname") {
            // The outer font comes back after the argument: in "\mathrm{a\mathbf{b}c}" the c is
            // upright again, not bold or italic.
            const auto saved = font_override_;
            font_override_ = n == "mathit" ? Font::italic : n == "mathbf" ? Font::bold : Font::regular;
            NodePtr arg = parse_required("\\" + n);
            font_override_ = saved;
            return arg;
        }
        // The delimiter is drawn at the normal size, and \left and \right are not matched with
        // each other. A '.' draws nothing. Other characters, braces included, are taken as the
        // delimiter itself and open no group.
        if (n == "left" || n == "right") {
            skip_spaces();
            if (i_ >= s_.size())
                fail("Expected a delimiter after \\" + n);
            if (s_[i_] == u'\\') {
                // This call bypasses parse_primary, so it needs its own count; otherwise a long
                // chain of "\left\left..." would recurse without limit.
                const Nest nest(*this);
                return parse_command();
            }
            const QChar d = s_[i_++];
            if (d == u'.')
                return make(Kind::group);
            return glyph(QString(d), Font::regular);
        }
        for (const char* f : kFunctions)
            if (n == f) {
                auto t = glyph(name, Font::regular);
                t->em = 0.08;
                return t;
            }
        if (n == "sum" || n == "prod" || n == "int" || n == "oint") {
            const char16_t code = n == "sum" ? u'∑' : n == "prod" ? u'∏' : n == "int" ? u'∫' : u'∮';
            auto g = glyph(QString(QChar(code)), Font::regular, 0.1);
            // Drawn 1.4 times larger. Limits written with '_' and '^' are ordinary scripts, so
            // they stand to the right of the sign.
            g->large = true;
            return g;
        }
        for (const auto& sym : kSymbols)
            if (n == sym.name)
                return glyph(QString(QChar(sym.code)), Font::regular, sym.em);
        // Steps back so that the error position marks the backslash rather than the end of the
        // name.
        i_ = start;
        fail("Unknown symbol: \\" + n);
    }

    // Checks for a missing argument before parsing, so that the message names the command; `what`
    // serves no other purpose.
    NodePtr parse_required(const std::string& what) {
        skip_spaces();
        if (i_ >= s_.size() || s_[i_] == u'}')
            fail("Expected an argument of " + what);
        return parse_primary();
    }

    const QString& s_;
    qsizetype i_ = 0;
    int depth_ = 0;
    // Set while the argument of a font command is parsed; empty means that char_node chooses by
    // character.
    std::optional<Font> font_override_;
};

// ---- layout -------------------------------------------------------------

// Layout runs in two passes over the tree: metrics bottom-up (each node
// once), then the outlines, each placed once at its final offset, so the
// work is linear in the glyphs whatever the nesting.
struct Metrics {
    // Width, height above the baseline and depth below it, in pixels. The last two are positive
    // distances, although y grows downwards in the outlines.
    double w = 0.0;
    double asc = 0.0;
    double desc = 0.0;
};

// The table is built at the first call, so a missing face is logged once per process and not at
// each draw. Hinting is off because the outlines are scaled to other sizes afterwards.
const QFont& font_for(Font f) {
    static const std::array<QFont, 3> table = [] {
        for (const FontFace& face : missing_font_faces())
            log::app().warning("font \"" + face.name + "\" is not installed (Debian package " + face.package +
                               "); its text is drawn in a substitute face");
        QFont regular(QStringLiteral("DejaVu Sans"));
        regular.setPixelSize(static_cast<int>(kRef));
        regular.setHintingPreference(QFont::PreferNoHinting);
        QFont italic = regular;
        italic.setItalic(true);
        QFont bold = regular;
        bold.setBold(true);
        return std::array<QFont, 3>{regular, italic, bold};
    }();
    // The enum value is the index, so the array must keep the order regular, italic, bold.
    return table[static_cast<int>(f)];
}

// A run of text at the reference size: its metrics and outline.
struct TextShape {
    Metrics m;
    QPainterPath path;
};

// The returned reference lasts until a later call on this thread clears that font's table, which
// happens when a new string arrives and more than 4096 are held. Callers use it at once and do not
// store it.
const TextShape& text_shape(const QString& s, Font f) {
    static thread_local std::unordered_map<QString, TextShape> cache[3];
    auto& table = cache[static_cast<int>(f)];
    if (auto it = table.find(s); it != table.end())
        return it->second;
    if (table.size() > 4096)
        table.clear();
    const QFont& font = font_for(f);
    const QFontMetricsF fm(font);
    TextShape t;
    t.m.w = fm.horizontalAdvance(s);
    t.m.asc = fm.ascent() * 0.78;  // cap height rather than the font's full ascent
    t.m.desc = fm.descent() * 0.8;
    t.path.addText(QPointF(0, 0), font, s);
    return table.emplace(s, std::move(t)).first->second;
}

Metrics text_metrics(const QString& s, Font f, double size) {
    const Metrics& m = text_shape(s, f).m;
    const double k = size / kRef;
    return {m.w * k, m.asc * k, m.desc * k};
}

void add_text(QPainterPath& out, const QString& s, Font f, double size, double x, double y) {
    const double k = size / kRef;
    // Scales about the text's origin and then moves it, so the start of the baseline lands exactly
    // at (x, y) whatever the scale.
    out.addPath(QTransform(k, 0, 0, k, x, y).map(text_shape(s, f).path));
}

// Appends b to a row: widths add, a shift dy moves b down.
void append(Metrics& into, const Metrics& b, double dy = 0.0) {
    into.w += b.w;
    // A negative dy raises b: height 5 with dy = -4 reaches 9 above the baseline. The maximum
    // keeps the row's height and depth from shrinking.
    into.asc = std::max(into.asc, b.asc - dy);
    into.desc = std::max(into.desc, b.desc + dy);
}

double rule_width(double size) {
    // At size 20 the rule is 1 pixel wide; at size 8 the share would be 0.4, so the minimum of 0.5
    // applies and keeps it visible.
    return std::max(0.05 * size, 0.5);
}

// Measures and draws nodes of a tree that must outlive it, since the memo is keyed by node
// address.
class Layout {
public:
    // The size is not part of the key, so a node must be measured at the same size each time. This
    // holds because a layout serves one text size and each parent derives its children's sizes by
    // fixed factors.
    Metrics measure(const MathNode& n, double size) {
        if (auto it = memo_.find(&n); it != memo_.end())
            return it->second;
        const Metrics m = compute(n, size);
        memo_.emplace(&n, m);
        return m;
    }

    // Adds the outline of n with its origin at (x, y); measure(n) came first.
    void draw(const MathNode& n, double size, double x, double y, QPainterPath& out) {
        switch (n.kind) {
            case Kind::text:
                add_text(out, n.str, Font::regular, size, x, y);
                return;
            case Kind::glyph:
                // Skips the room on the left, then draws; at size 20 a plus sign with em 0.22
                // starts 4.4 pixels in. compute() counts the same room twice, for both sides.
                add_text(out, n.str, n.font, n.large ? size * 1.4 : size, x + n.em * size, y);
                return;
            case Kind::space:
                return;
            case Kind::group:
                for (const auto& it : n.items) {
                    draw(*it, size, x, y, out);
                    x += measure(*it, size).w;
                }
                return;
            case Kind::scripts: {
                // Both scripts start at the right edge of the base, one above the other, and their
                // shifts depend on the base's own height and depth.
                const Metrics base = measure(*n.base, size);
                draw(*n.base, size, x, y, out);
                if (n.sup)
                    draw(*n.sup, size * kScript, x + base.w, y - sup_shift(base, size), out);
                if (n.sub)
                    draw(*n.sub, size * kScript, x + base.w, y + sub_shift(base, size), out);
                return;
            }
            case Kind::frac: {
                const Metrics num = measure(*n.num, size * kScript);
                const Metrics den = measure(*n.den, size * kScript);
                const double pad = 0.1 * size;
                // At size 10 the bar is 0.5 thick and centred 3 above the baseline. A gap of 1.2
                // separates it from the numerator's depth above and the denominator's height
                // below, and the narrower part is centred in the common width.
                const double w = std::max(num.w, den.w) + 2 * pad;
                const double axis = 0.3 * size;  // height of the fraction bar above the baseline
                const double rule = rule_width(size);
                draw(*n.num, size * kScript, x + (w - num.w) / 2,
                     y - (axis + rule / 2 + 0.12 * size + num.desc), out);
                draw(*n.den, size * kScript, x + (w - den.w) / 2,
                     y - (axis - rule / 2 - 0.12 * size - den.asc), out);
                out.addRect(QRectF(x + pad / 2, y - axis - rule / 2, w - pad, rule));
                return;
            }
            case Kind::sqrt: {
                const Metrics body = measure(*n.body, size);
                const double rule = rule_width(size);
                const double top = body.asc + 0.15 * size;
                const double bottom = body.desc;
                const double hook = 0.5 * size;
                double x0 = 0.0;
                // The index stands at half size over the hook and may cover the hook's first 0.2 *
                // size. At size 20 that is 4 pixels, so an index 9 wide pushes the sign 5 to the
                // right.
                if (n.index) {
                    const Metrics idx = measure(*n.index, size * 0.5);
                    draw(*n.index, size * 0.5, x, y - top * 0.55, out);
                    x0 = std::max(0.0, idx.w - hook * 0.4);
                }
                // The radical sign as a stroked outline.
                QPainterPath sign;
                // A short rise, a stroke down to the body's depth, one up to the top, and then the
                // line over the body. That line reaches 0.05 * size beyond the body on either
                // side.
                sign.moveTo(x + x0, y - top * 0.45);
                sign.lineTo(x + x0 + hook * 0.25, y - top * 0.55);
                sign.lineTo(x + x0 + hook * 0.55, y + bottom);
                sign.lineTo(x + x0 + hook, y - top);
                sign.lineTo(x + x0 + hook + body.w + 0.1 * size, y - top);
                QPainterPathStroker stroker;
                stroker.setWidth(rule);
                stroker.setJoinStyle(Qt::MiterJoin);
                out.addPath(stroker.createStroke(sign));
                draw(*n.body, size, x + x0 + hook + 0.05 * size, y, out);
                return;
            }
        }
    }

private:
    // Tall bases carry the superscript up with them. At size 10 a base 7 high gives a shift of
    // 4.5, and one 12 high gives 9.5.
    static double sup_shift(const Metrics& base, double size) {
        return std::max(0.45 * size, base.asc - 0.25 * size);
    }
    // At size 10 the shift is 2.2, plus whatever part of the base's depth exceeds 1: a depth of 2
    // gives 3.2.
    static double sub_shift(const Metrics& base, double size) {
        return 0.22 * size + std::max(0.0, base.desc - 0.1 * size);
    }

    // Computes the box that draw() will fill, using the same offsets. It goes through measure()
    // for the children, so their boxes are already in the memo when drawing starts.
    Metrics compute(const MathNode& n, double size) {
        switch (n.kind) {
            case Kind::text:
                return text_metrics(n.str, Font::regular, size);
            case Kind::glyph: {
                const Metrics g = text_metrics(n.str, n.font, n.large ? size * 1.4 : size);
                if (n.em == 0.0)
                    return g;
                Metrics b;
                b.w = n.em * size;
                append(b, g);
                b.w += n.em * size;
                return b;
            }
            case Kind::space:
                return {n.em * size, 0.0, 0.0};
            case Kind::group: {
                Metrics b;
                for (const auto& it : n.items)
                    append(b, measure(*it, size));
                return b;
            }
            case Kind::scripts: {
                const Metrics base = measure(*n.base, size);
                Metrics b = base;
                double w = 0.0;
                if (n.sup) {
                    const Metrics s = measure(*n.sup, size * kScript);
                    Metrics t;
                    // The script is put into an empty box at its shifted height just to find how
                    // far it reaches; its width is handled apart.
                    append(t, s, -sup_shift(base, size));
                    b.asc = std::max(b.asc, t.asc);
                    w = std::max(w, s.w);
                }
                if (n.sub) {
                    const Metrics s = measure(*n.sub, size * kScript);
                    Metrics t;
                    append(t, s, sub_shift(base, size));
                    b.desc = std::max(b.desc, t.desc);
                    w = std::max(w, s.w);
                }
                // The scripts overlap horizontally, so the wider one counts, followed by a small
                // gap before the next item.
                b.w = base.w + w + 0.05 * size;
                return b;
            }
            case Kind::frac: {
                const Metrics num = measure(*n.num, size * kScript);
                const Metrics den = measure(*n.den, size * kScript);
                const double pad = 0.1 * size;
                const double axis = 0.3 * size;
                const double rule = rule_width(size);
                Metrics b;
                b.w = std::max(num.w, den.w) + 2 * pad;
                b.asc = axis + rule / 2 + 0.12 * size + num.desc + num.asc;
                // At size 10 the denominator's top is 1.55 above the baseline. With height 5 and
                // depth 1 it reaches 5 - 1.55 + 1 = 4.45 below. A small denominator may end above
                // the baseline, hence the lower limit of 0.
                b.desc = std::max(0.0, -(axis - rule / 2 - 0.12 * size - den.asc) + den.desc);
                return b;
            }
            case Kind::sqrt: {
                const Metrics body = measure(*n.body, size);
                const double rule = rule_width(size);
                const double top = body.asc + 0.15 * size;
                const double hook = 0.5 * size;
                Metrics b;
                double x0 = 0.0;
                if (n.index) {
                    const Metrics idx = measure(*n.index, size * 0.5);
                    x0 = std::max(0.0, idx.w - hook * 0.4);
                    b.asc = std::max(b.asc, top * 0.55 + idx.asc);
                }
                b.w = x0 + hook + body.w + 0.15 * size;
                b.asc = std::max(b.asc, top + rule);
                b.desc = body.desc;
                return b;
            }
        }
        return {};
    }

    std::unordered_map<const MathNode*, Metrics> memo_;
};

// A line cut into plain and math parts in reading order. Without math there is one plain part
// holding the whole line.
struct Segmented {
    bool math = false;
    std::vector<std::pair<bool, QString>> parts;  // (is math, text)
};

// Splits one line at its unescaped "$" signs; odd counts draw literally.
Segmented split_line(const QString& line) {
    // "a $b$ c" gives plain "a ", math "b" and plain " c". Empty plain parts are dropped, but an
    // empty "$$" stays as a math part and parses to an empty group.
    Segmented out;
    std::vector<qsizetype> dollars;
    for (qsizetype i = 0; i < line.size(); ++i) {
        // The character after a backslash is skipped, so "\$" is no delimiter. In "\\$" the second
        // backslash is the skipped one, and the dollar counts.
        if (line[i] == u'\\' && i + 1 < line.size()) {
            ++i;
            continue;
        }
        if (line[i] == u'$')
            dollars.push_back(i);
    }
    if (dollars.empty() || dollars.size() % 2) {
        out.parts.emplace_back(false, line);
        return out;
    }
    out.math = true;
    qsizetype from = 0;
    for (std::size_t k = 0; k < dollars.size(); k += 2) {
        QString plain = line.mid(from, dollars[k] - from);
        plain.replace(QStringLiteral("\\$"), QStringLiteral("$"));
        if (!plain.isEmpty())
            out.parts.emplace_back(false, plain);
        out.parts.emplace_back(true, line.mid(dollars[k] + 1, dollars[k + 1] - dollars[k] - 1));
        from = dollars[k + 1] + 1;
    }
    QString tail = line.mid(from);
    tail.replace(QStringLiteral("\\$"), QStringLiteral("$"));
    if (!tail.isEmpty())
        out.parts.emplace_back(false, tail);
    return out;
}

}  // namespace

// A copy shares the parsed nodes through their shared pointers; nothing here changes a node once
// parsing is done.
MathText::MathText() = default;
MathText::~MathText() = default;
MathText::MathText(const MathText&) = default;
MathText& MathText::operator=(const MathText&) = default;
MathText::MathText(MathText&&) noexcept = default;
MathText& MathText::operator=(MathText&&) noexcept = default;

// Parses line by line, so a formula cannot span a newline. The first error ends the whole call
// with a ValueError that quotes the line and puts a caret under the position.
MathText MathText::parse(std::string_view text) {
    MathText out;
    out.source_ = std::string(text);
    const QString all = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const QStringList lines = all.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        std::vector<NodePtr> segs;
        const Segmented sp = split_line(line);
        qsizetype offset = 0;
        for (const auto& [math, part] : sp.parts) {
            if (!math) {
                auto t = make(Kind::text);
                t->str = part;
                segs.push_back(t);
                offset = line.indexOf(QLatin1Char('$'), offset);
                continue;
            }
            // Searching from `offset` finds this part and not an earlier equal one, as in "$a$ b
            // $a$".
            const qsizetype at = line.indexOf(QLatin1Char('$') + part + QLatin1Char('$'), offset);
            try {
                segs.push_back(Parser(part).parse_all());
            } catch (const ParseError& e) {
                // The 1 accounts for the opening dollar. In "ab $x^$" the dollar is at 3 and the
                // parser stops at 2, so the caret goes to 3 + 1 + 2 = 6, under the closing dollar.
                const qsizetype col = std::max<qsizetype>(0, at) + 1 + e.pos;
                throw ValueError("\n" + line.toStdString() + "\n" +
                                 std::string(static_cast<std::size_t>(col), ' ') +
                                 "^\nParseException: " + e.what + ", (at char " + std::to_string(col) +
                                 "), (line:1, col:" + std::to_string(col + 1) + ")");
            }
            offset = at + part.size() + 2;
        }
        out.lines_.push_back(std::move(segs));
    }
    return out;
}

// Takes the text as it is, dollars and backslashes included, so it has no parse errors. Each line
// becomes one text node; this is the fallback of laid_out().
MathText MathText::literal(std::string_view text) {
    MathText out;
    out.source_ = std::string(text);
    const QString all = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    for (const QString& line : all.split(QLatin1Char('\n'))) {
        auto t = make(Kind::text);
        t->str = line;
        out.lines_.push_back({t});
    }
    return out;
}

void MathText::validate(std::string_view text) {
    (void)parse(text);
}

// Looks at dollar signs only and parses nothing, so malformed math counts as well. Pairs are
// sought within a line: one dollar in each of two lines is not math.
bool MathText::has_math(std::string_view text) {
    const QStringList lines =
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).split(QLatin1Char('\n'));
    for (const QString& l : lines)
        if (split_line(l).math)
            return true;
    return false;
}

namespace {

// One line's segments: plain text in the line's font, math laid out.
struct LineLayout {
    // Measuring happens here, which fills the layout's memo before draw() needs it. The segments
    // are held by reference and must outlive this object.
    explicit LineLayout(const std::vector<NodePtr>& segs, double size, bool bold)
        : segs_(segs), size_(size), font_(bold ? Font::bold : Font::regular) {
        for (const auto& s : segs_)
            append(m, segment_metrics(*s));
        if (segs_.empty())
            m = {0.0, text_metrics(QStringLiteral("x"), Font::regular, size_).asc,
                 text_metrics(QStringLiteral("x"), Font::regular, size_).desc};
    }

    // Segments follow one another on the baseline y. The line's bold font applies to plain text,
    // while math parts keep the fonts their nodes carry.
    void draw(QPainterPath& out, double y) {
        double x = 0.0;
        for (const auto& s : segs_) {
            if (s->kind == Kind::text)
                add_text(out, s->str, font_, size_, x, y);
            else
                layout_.draw(*s, size_, x, y, out);
            x += segment_metrics(*s).w;
        }
    }

    Metrics m;

private:
    Metrics segment_metrics(const MathNode& s) {
        return s.kind == Kind::text ? text_metrics(s.str, font_, size_) : layout_.measure(s, size_);
    }

    const std::vector<NodePtr>& segs_;
    double size_;
    Font font_;
    Layout layout_;
};

}  // namespace

// Baselines are 1.2 * pixel_size apart, the first at y = 0, and every line starts at x = 0. Other
// alignments are made by laid_out().
QPainterPath MathText::path(double pixel_size, bool bold) const {
    QPainterPath out;
    double y = 0.0;
    for (const auto& segs : lines_) {
        LineLayout line(segs, pixel_size, bold);
        line.draw(out, y);
        y += 1.2 * pixel_size;
    }
    return out;
}

// Runs from the first line's height to the last line's depth. With two lines at size 10, height 7
// and depth 2, the top is -7, the second baseline 12 and the bottom 14.
QRectF MathText::layout_rect(double pixel_size) const {
    double w = 0.0;
    double top = 0.0;
    double bottom = 0.0;
    double y = 0.0;
    bool first = true;
    for (const auto& segs : lines_) {
        const Metrics b = LineLayout(segs, pixel_size, false).m;
        w = std::max(w, b.w);
        if (first)
            top = -b.asc;
        bottom = y + b.desc;
        y += 1.2 * pixel_size;
        first = false;
    }
    return QRectF(0, top, w, bottom - top);
}

namespace {

// Both use the same coordinates, with the first baseline at y = 0 and no vertical alignment
// applied.
struct Laid {
    QPainterPath path;
    QRectF rect;
};

// Lays out and aligns text; cached since labels are drawn at every redraw.
const Laid& laid_out(std::string_view text, double size, HAlign h, bool bold) {
    static thread_local std::unordered_map<std::string, Laid> cache;
    std::string key(text);
    // The separator keeps text and size apart: without it, "x1" at size 2 and "x" at size 12 would
    // share a key.
    key += '\x01';
    key += std::to_string(size);
    key += static_cast<char>('0' + static_cast<int>(h));
    key += bold ? 'b' : 'r';
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    if (cache.size() > 512)
        cache.clear();
    MathText mt;
    // A label that does not parse is drawn literally, so a redraw does not fail on it.
    try {
        mt = MathText::parse(text);
    } catch (const ValueError&) {
        mt = MathText::literal(text);
    }
    Laid out;
    // Align each line on its own within the block.
    const QString all = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    out.rect = mt.layout_rect(size);
    if (h == HAlign::left || all.count(QLatin1Char('\n')) == 0) {
        out.path = mt.path(size, bold);
    } else {
        const QStringList lines = all.split(QLatin1Char('\n'));
        double y = 0.0;
        for (const QString& l : lines) {
            MathText one;
            try {
                one = MathText::parse(l.toStdString());
            } catch (const ValueError&) {
                one = MathText::literal(l.toStdString());
            }
            const double lw = one.layout_rect(size).width();
            // In a block 100 wide, a line of 60 moves 20 to the right when centred and 40 when
            // right-aligned.
            const double dx = h == HAlign::center ? (out.rect.width() - lw) / 2 : out.rect.width() - lw;
            out.path.addPath(one.path(size, bold).translated(dx, y));
            y += 1.2 * size;
        }
    }
    return cache.emplace(std::move(key), std::move(out)).first->second;
}

// Gives the shift that brings the chosen point of the box onto the anchor. For a top of -7 and a
// bottom of 2, bottom gives dy = -2, top 7 and center 2.5. Other vertical values leave the anchor
// on the first baseline.
QPointF align_offset(const QRectF& r, HAlign h, VAlign v) {
    double dx = 0.0;
    if (h == HAlign::center)
        dx = -r.width() / 2;
    if (h == HAlign::right)
        dx = -r.width();
    double dy = 0.0;
    if (v == VAlign::bottom)
        dy = -r.bottom();
    if (v == VAlign::top)
        dy = -r.top();
    if (v == VAlign::center)
        dy = -(r.top() + r.bottom()) / 2;
    return {dx, dy};
}

}  // namespace

// Fills lines greedily with words. Text that fits comes back unchanged; otherwise its own newlines
// count as spaces and runs of spaces shrink to one. A word wider than max_width is not broken and
// stands alone on its line.
std::string wrap_text(std::string_view text, double pixel_size, double max_width) {
    if (text.empty() || text_rect(text, pixel_size).width() <= max_width)
        return std::string(text);
    // Words: runs between spaces outside math; a math part stays whole.
    std::vector<std::string> words;
    std::string cur;
    bool in_math = false;
    const bool math = MathText::has_math(text);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            cur += c;
            cur += text[++i];
            continue;
        }
        if (math && c == '$')
            in_math = !in_math;
        if ((c == ' ' || c == '\n') && !in_math) {
            if (!cur.empty())
                words.push_back(cur);
            cur.clear();
            continue;
        }
        cur += c;
    }
    if (!cur.empty())
        words.push_back(cur);
    std::string out, line;
    for (const std::string& w : words) {
        const std::string candidate = line.empty() ? w : line + " " + w;
        // With words of 20 pixels, spaces of 5 and a limit of 50, "aa bb" takes 45 and fits, but a
        // third word would make 70 and starts a new line. The emptiness test lets an overlong
        // first word in.
        if (!line.empty() && text_rect(candidate, pixel_size).width() > max_width) {
            out += (out.empty() ? "" : "\n") + line;
            line = w;
        } else {
            line = candidate;
        }
    }
    if (!line.empty())
        out += (out.empty() ? "" : "\n") + line;
    return out;
}

// The box relative to an anchor at the origin, so a caller adds its own position. Empty text gives
// an empty rectangle.
QRectF text_rect(std::string_view text, double pixel_size, HAlign h, VAlign v) {
    if (text.empty())
        return {};
    const Laid& l = laid_out(text, pixel_size, h, false);
    return l.rect.translated(align_offset(l.rect, h, v));
}

// Reports the wanted faces that the installed family lacks; all three when the family has no
// styles at all.
std::vector<FontFace> missing_font_faces() {
    struct Wanted {
        const char* name;
        bool italic;
        bool bold;
        const char* package;
    };
    static constexpr Wanted kWanted[] = {
        {"DejaVu Sans", false, false, "fonts-dejavu-core"},
        {"DejaVu Sans Oblique", true, false, "fonts-dejavu-extra"},
        {"DejaVu Sans Bold", false, true, "fonts-dejavu-core"},
    };
    const QString family = QStringLiteral("DejaVu Sans");
    const QStringList styles = QFontDatabase::styles(family);
    std::vector<FontFace> missing;
    for (const Wanted& w : kWanted) {
        const bool found = std::any_of(styles.begin(), styles.end(), [&](const QString& style) {
            // Compares the face's slant and weight instead of its style name. Testing for "not
            // normal" accepts both italic and oblique; the size of 12 has no bearing on the
            // result.
            const QFont face = QFontDatabase::font(family, style, 12);
            return (face.style() != QFont::StyleNormal) == w.italic &&
                   (face.weight() >= QFont::Bold) == w.bold;
        });
        if (!found)
            missing.push_back({w.name, w.package});
    }
    return missing;
}

void draw_text(QPainter& painter, std::string_view text, QPointF anchor, double pixel_size, HAlign h,
               VAlign v, double rotation_deg, bool bold) {
    // NaN passes the comparison with 0, so it needs the separate finiteness test.
    if (text.empty() || pixel_size <= 0 || !std::isfinite(pixel_size))
        return;
    const Laid& l = laid_out(text, pixel_size, h, bold);
    const QPointF off = align_offset(l.rect, h, v);
    painter.save();
    // Moving to the anchor before rotating makes the text turn about the anchor, and the alignment
    // shift then applies along the turned axes. Qt turns clockwise for positive angles, so the
    // sign is reversed: 90 degrees reads upwards.
    painter.translate(anchor);
    if (rotation_deg != 0.0)
        painter.rotate(-rotation_deg);
    if (painter.paintEngine() && painter.paintEngine()->type() == kPgfEngineType) {
        // LaTeX sets the text: hand the source over with its box.
        QFont f(QStringLiteral("DejaVu Sans"));
        // The font carries the size to that engine in whole pixels, at least 1, since Qt rejects a
        // pixel size of 0.
        f.setPixelSize(std::max(1, static_cast<int>(std::lround(pixel_size))));
        painter.setFont(f);
        painter.drawText(QPointF(off.x(), off.y()),
                         QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    } else {
        painter.setRenderHint(QPainter::Antialiasing, true);
        // Outlines are filled rather than stroked, so the text takes its colour from the pen and
        // ignores the brush.
        painter.fillPath(l.path.translated(off), painter.pen().color());
    }
    painter.restore();
}

}  // namespace pravix::plot
