/*
 * Turns typed formula text into either a refusal message or the accepted display and evaluation
 * forms. check_fn_text applies its rules in a fixed order: brackets, emptiness, forbidden tokens,
 * parsing, the tree rules, and last the need for x and for a coefficient. The first failure
 * returns at once, so later rules can rely on the earlier ones having passed.
 */
#include "dialogs/formula/formula_check.hpp"

#include <QRegularExpression>

#include <algorithm>
#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/formula/ast.hpp"
#include "core/formula/functions.hpp"
#include "core/formula/normalize.hpp"
#include "core/text/errors.hpp"

namespace pravix::dialogs {

namespace {

const QString kSyntaxPrefix = QStringLiteral("Syntax error: ");

// Matches anywhere in the text, not just on whole words, so a longer name that contains eval is
// refused too. The pattern is case-sensitive and expects lower-case input.
const QRegularExpression& forbidden() {
    static const QRegularExpression re(QStringLiteral(R"(__|import|exec|eval|lambda|;|:|\{|\}|'|"|\\)"));
    return re;
}

const QRegularExpression& leading_assignment() {
    static const QRegularExpression re(QStringLiteral(R"(^\s*y\s*=\s*)"));
    return re;
}

// The parser's text without its prefix and without the position it ends in.
QString syntax_description(const std::string& what) {
    // Anchored to the end, so only a closing position is cut. That position counts in the
    // normalised text given to the parser, not in what was typed.
    static const QRegularExpression position(QStringLiteral(R"(\s+at (line \d+, )?column \d+$)"));
    QString text = QString::fromStdString(what);
    // Strips every repeat of the prefix, since check_fn_text puts exactly one back.
    while (text.startsWith(kSyntaxPrefix)) {
        text.remove(0, kSyntaxPrefix.size());
    }
    text.remove(position);
    return text;
}

QString position_text(std::size_t index) {
    return QString::number(static_cast<qulonglong>(index + 1));
}

FormulaCheck refuse(QString message) {
    return {false, std::move(message), std::nullopt};
}

bool is_fit_function(const std::string& name) {
    return formula::is_fit_function_name(name);
}

// The first node of the tree, breadth-first, that the check refuses.
std::optional<QString> refused_node(const formula::Node& root) {
    // The queue holds plain pointers into the tree, so root must outlive the walk and no child may
    // be null. Going level by level reports the outermost problem first.
    std::deque<const formula::Node*> queue{&root};
    while (!queue.empty()) {
        const formula::Node& n = *queue.front();
        queue.pop_front();
        using formula::NodeKind;
        if (n.kind == NodeKind::Attribute) {
            return QStringLiteral("Attribute access is not allowed.");
        }
        if (n.kind == NodeKind::Name && n.text.starts_with("__")) {
            return QStringLiteral("Illegal name '") + QString::fromStdString(n.text) + QStringLiteral("'.");
        }
        if (n.kind == NodeKind::Call) {
            // The first child of a call is the thing being called; the others are its arguments.
            const formula::Node* callee = n.children.empty() ? nullptr : n.children.front().get();
            if (callee == nullptr || callee->kind != NodeKind::Name) {
                return QStringLiteral("Only direct function calls like sin(x) are allowed.");
            }
            if (!is_fit_function(callee->text)) {
                return QStringLiteral("Unknown function '") + QString::fromStdString(callee->text) +
                       QStringLiteral("'.");
            }
            const bool keywords = std::any_of(n.children.begin(), n.children.end(),
                                              [](const auto& c) { return c->kind == NodeKind::keyword; });
            if (keywords) {
                return QStringLiteral("Keyword arguments are not allowed in functions.");
            }
        }
        // Children of an accepted call are checked as well: in sin(foo(x)) the outer call passes
        // and foo is refused on a later round.
        for (const auto& c : n.children) {
            queue.push_back(c.get());
        }
    }
    return std::nullopt;
}

// Walks the whole tree, callees included, so a*sin(x) gives a, sin and x. The caller has to tell
// functions from variables itself.
std::set<std::string> name_texts(const formula::Node& root) {
    std::set<std::string> out;
    std::vector<const formula::Node*> stack{&root};
    while (!stack.empty()) {
        const formula::Node* n = stack.back();
        stack.pop_back();
        if (n->kind == formula::NodeKind::Name) {
            out.insert(n->text);
        }
        for (const auto& c : n->children) {
            stack.push_back(c.get());
        }
    }
    return out;
}

}  // namespace

std::optional<QString> _balanced_round_and_square(const QString& s) {
    // A stack of the brackets still open, each with its index; a closing bracket must match the
    // top one.
    std::vector<std::pair<char32_t, std::size_t>> open;
    // In UTF-32 each code point is one element, so a character that takes two QChars still counts
    // as one position.
    const std::u32string chars = s.toStdU32String();
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        if (c == U'(' || c == U'[') {
            open.emplace_back(c, i);
        } else if (c == U')' || c == U']') {
            const QString closing = c == U')' ? QStringLiteral(")") : QStringLiteral("]");
            if (open.empty()) {
                return QStringLiteral("Unmatched '") + closing + QStringLiteral("' at position ") +
                       position_text(i) + QStringLiteral(".");
            }
            const auto [opener, j] = open.back();
            const char32_t wanted = c == U')' ? U'(' : U'[';
            // For "(a]" the closer sits at index 2 and the opener at 0, so the message names
            // positions 3 and 1.
            if (opener != wanted) {
                const QString opened = opener == U'(' ? QStringLiteral("(") : QStringLiteral("[");
                return QStringLiteral("Mismatched '") + closing + QStringLiteral("' at position ") +
                       position_text(i) + QStringLiteral("; expected match for '") + opened +
                       QStringLiteral("' opened at ") + position_text(j) + QStringLiteral(".");
            }
            open.pop_back();
        }
    }
    if (!open.empty()) {
        // The top of the stack is the innermost bracket left open: "(a+(b" reports position 4, not
        // 1.
        const auto [opener, j] = open.back();
        const QString opened = opener == U'(' ? QStringLiteral("(") : QStringLiteral("[");
        return QStringLiteral("Unmatched '") + opened + QStringLiteral("' at position ") + position_text(j) +
               QStringLiteral(".");
    }
    return std::nullopt;
}

FormulaCheck check_fn_text(const QString& user_text) {
    // Lower case comes first so that the y = prefix and the forbidden words match however they
    // were typed.
    QString text = user_text.trimmed().toLower();
    text.remove(leading_assignment());

    // Runs after y = is cut but before blanks go, so positions count from the start of the
    // remaining text: "y = (x" reports position 1.
    if (auto message = _balanced_round_and_square(text)) {
        return refuse(*message);
    }

    const QString display = QString(text).remove(QLatin1Char(' '));
    if (display.isEmpty()) {
        return refuse(QStringLiteral("Empty formula."));
    }

    // Blanks are already removed, so a word typed as "ev al" is caught as well.
    const QRegularExpressionMatch hit = forbidden().match(display);
    if (hit.hasMatch()) {
        return refuse(QStringLiteral("Illegal token near '") + hit.captured(0) + QStringLiteral("'."));
    }

    const std::string eval = formula::normalize_for_eval(display.toStdString());
    formula::NodePtr tree;
    try {
        tree = formula::parse_formula(eval, formula::ParseMode::formula);
    } catch (const Error& e) {
        // The parser's limits (length, nesting) end up here as well.
        return refuse(kSyntaxPrefix + syntax_description(e.what()));
    }

    // Has to come before the name rules: in foo(x) the unknown foo would otherwise pass as a
    // coefficient.
    if (auto message = refused_node(*tree)) {
        return refuse(*message);
    }

    const std::set<std::string> names = name_texts(*tree);
    if (!names.contains("x")) {
        return refuse(
            QStringLiteral("Formula must include x as the independent variable. Use explicit "
                           "multiplication, for example b*x rather than bx."));
    }
    // Function names and pi do not count, so sin(x)+pi is refused here while a*sin(x) passes
    // because of a.
    const bool has_coefficient = std::any_of(names.begin(), names.end(), [](const std::string& n) {
        return n != "x" && n != "pi" && !is_fit_function(n);
    });
    if (!has_coefficient) {
        return refuse(
            QStringLiteral("Formula must contain at least one adjustable coefficient (e.g. a, b, c)."));
    }
    return {true, display, QString::fromStdString(eval)};
}

}  // namespace pravix::dialogs
