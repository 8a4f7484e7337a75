/*
 * Prepares a formula once in the constructor and then evaluates it row by row from plain numbers.
 * The names found in the parsed tree decide which columns are needed, and the program's inputs and
 * columns_ are built in the same order, which lets eval pass values by position. A failure in
 * preparation is stored and surfaces in eval.
 */
#include "dialogs/dataeditor/bound_formula.hpp"

#include <algorithm>

#include "core/formula/ast.hpp"
#include "core/formula/functions.hpp"
#include "core/formula/normalize.hpp"
#include "core/formula/program.hpp"
#include "core/formula/validate.hpp"

namespace pravix::dataeditor {

namespace {

// Walks the tree parent first and keeps each name once, in order of first appearance.
void collect_names(const formula::Node& n, std::vector<std::string>& out) {
    if (n.kind == formula::NodeKind::Name && std::find(out.begin(), out.end(), n.text) == out.end()) {
        out.push_back(n.text);
    }
    for (const auto& child : n.children) {
        if (child) {
            collect_names(*child, out);
        }
    }
}

}  // namespace

BoundFormula::BoundFormula(std::string_view expr, const std::map<std::string, int>& name_columns) {
    try {
        // The same preparation as sheet_eval.
        std::string text = formula::detail::trim_unicode(expr);
        if (!text.empty() && text.front() == '=') {
            text = formula::detail::trim_unicode(std::string_view(text).substr(1));
        }
        formula::_validate_expr_ast(formula::normalize_for_eval(text), formula::FUNCTION_NAMES);
        const formula::NodePtr tree =
            formula::parse_formula(formula::substitute_to_np(text), formula::ParseMode::body);
        std::vector<std::string> names;
        collect_names(*tree, names);
        std::vector<std::string> inputs;
        for (const std::string& name : names) {
            const auto it = name_columns.find(name);
            if (it != name_columns.end()) {
                // These two pushes must stay paired, as position i has to mean the same input in
                // both lists. Names without a column are not made inputs.
                inputs.push_back(name);
                columns_.push_back(it->second);
            }
        }
        program_ = std::make_unique<formula::detail::Program>(*tree, std::move(inputs));
    } catch (...) {
        error_ = std::current_exception();
        // Columns may already have been collected when a later step threw, so they are dropped.
        columns_.clear();
    }
}

// Defined here because unique_ptr needs the complete Program type to delete it, and the header
// only declares it.
BoundFormula::~BoundFormula() = default;

double BoundFormula::eval(std::span<const double> values) const {
    if (error_) {
        std::rethrow_exception(error_);
    }
    std::vector<formula::Arg> args;
    args.reserve(values.size());
    for (const double v : values) {
        args.push_back(formula::Arg::plain(v));
    }
    double out = 0.0;
    program_->run(args, std::span<double>(&out, 1), nullptr);
    return out;
}

}  // namespace pravix::dataeditor
