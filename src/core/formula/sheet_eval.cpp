/*
 * Evaluates one cell formula by trimming it, dropping one leading "=", validating it, then
 * compiling and running it with no positional inputs, so its variables come from `env`.
 */
#include "core/formula/sheet_eval.hpp"

#include "core/formula/functions.hpp"
#include "core/formula/normalize.hpp"
#include "core/formula/program.hpp"
#include "core/formula/validate.hpp"

namespace pravix::formula {

double sheet_eval(std::optional<std::string_view> expr, const std::map<std::string, double>& env) {
    std::string text = expr ? detail::trim_unicode(*expr) : std::string();
    if (!text.empty() && text.front() == '=') {
        text = detail::trim_unicode(std::string_view(text).substr(1));
    }
    // Must precede compilation: this check limits which names may be called.
    _validate_expr_ast(normalize_for_eval(text), FUNCTION_NAMES);
    const NodePtr tree = parse_formula(substitute_to_np(text), ParseMode::body);
    const detail::Program program(*tree, {});
    double out = 0.0;
    program.run({}, std::span<double>(&out, 1), &env);
    return out;
}

}  // namespace pravix::formula
