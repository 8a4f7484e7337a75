/*
 * Parses formulas and walks their trees without recursion, either to reject constructs or to
 * collect names. The validator uses a queue, so the shallowest offending node decides the message.
 * The name collector uses a stack and restores source order by sorting afterwards. Both walks hold
 * raw pointers into a tree owned by the local root, which must outlive them.
 */
#include "core/formula/validate.hpp"

#include <algorithm>
#include <deque>

#include "core/formula/ast.hpp"
#include "core/formula/functions.hpp"
#include "core/formula/normalize.hpp"

namespace pravix::formula {

namespace {

// Relies on the declaration order of NodeKind: whatever is declared after UAdd is refused, so a
// new kind's position decides whether formulas may use it.
bool allowed_kind(NodeKind k) {
    return k <= NodeKind::UAdd;
}

}  // namespace

void _validate_expr_ast(std::string_view norm_expr, std::span<const std::string_view> allowed_funcs) {
    NodePtr root;
    try {
        root = parse_formula(norm_expr, ParseMode::formula);
    } catch (const SyntaxError& e) {
        throw FormulaError(e.message());
    }
    std::deque<const Node*> todo{root.get()};
    while (!todo.empty()) {
        const Node* n = todo.front();
        todo.pop_front();
        if (!allowed_kind(n->kind)) {
            throw FormulaError("'" + std::string(kind_name(n->kind)) + "' is not allowed in a formula.");
        }
        if (n->kind == NodeKind::Name && n->text.starts_with("__")) {
            throw FormulaError("Illegal name '" + n->text + "'.");
        }
        if (n->kind == NodeKind::Constant && n->const_kind != ConstKind::Int &&
            n->const_kind != ConstKind::Float) {
            throw FormulaError("Only numeric constants are allowed in a formula.");
        }
        if (n->kind == NodeKind::Call) {
            // The first child of a call is the callee; the arguments follow it.
            const Node* callee = n->children.front().get();
            if (callee->kind != NodeKind::Name) {
                throw FormulaError("Only direct function calls such as sin(x) are allowed.");
            }
            if (std::find(allowed_funcs.begin(), allowed_funcs.end(), callee->text) == allowed_funcs.end()) {
                throw FormulaError("Unknown function '" + callee->text + "'.");
            }
            // Tested at the call itself, before its children are queued, so a keyword argument
            // gets this message before anything inside the arguments is examined.
            for (const auto& c : n->children) {
                if (c->kind == NodeKind::keyword) {
                    throw FormulaError("Keyword arguments are not allowed in a formula.");
                }
            }
        }
        for (const auto& c : n->children) {
            todo.push_back(c.get());
        }
    }
}

void validate_fit_formula(std::string_view expr) {
    const std::string norm = normalize_for_eval(expr);
    // Tested before parsing so that blank input gets its own message instead of a syntax error.
    if (norm.empty()) {
        throw FormulaError("Empty formula.");
    }
    _validate_expr_ast(norm, FIT_FUNCTION_NAMES);
}

std::vector<std::string> get_coeffs_from_expr(std::string_view expr) {
    // Every "np." removed in one pass (erasing in place is quadratic on a
    // long text from a file).
    const std::string norm = normalize_for_eval(expr);
    std::string text;
    text.reserve(norm.size());
    for (std::size_t i = 0; i < norm.size();) {
        // "np.sin(a*x)" becomes "sin(a*x)", so the function is seen as a plain name and can be
        // filtered out below.
        if (norm.compare(i, 3, "np.") == 0) {
            i += 3;
        } else {
            text += norm[i++];
        }
    }
    NodePtr root;
    try {
        root = parse_formula(text, ParseMode::formula);
    } catch (const SyntaxError&) {
        return {};
    }
    std::vector<const Node*> names;
    std::vector<const Node*> todo{root.get()};
    while (!todo.empty()) {
        const Node* n = todo.back();
        todo.pop_back();
        if (n->kind == NodeKind::Name) {
            names.push_back(n);
        }
        for (const auto& c : n->children) {
            todo.push_back(c.get());
        }
    }
    // The stack visits later children first, so source positions are needed to recover the order
    // of appearance.
    std::sort(names.begin(), names.end(), [](const Node* a, const Node* b) { return a->pos < b->pos; });
    std::vector<std::string> out;
    for (const Node* n : names) {
        if (is_function_name(n->text) || n->text == "x" || n->text == "pi") {
            continue;
        }
        // Keeps the first occurrence only: "b*x+a+b" gives b, a.
        if (std::find(out.begin(), out.end(), n->text) == out.end()) {
            out.push_back(n->text);
        }
    }
    return out;
}

}  // namespace pravix::formula
