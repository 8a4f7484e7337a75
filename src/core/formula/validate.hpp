#pragma once
// The allow-list validator of the formula language and coefficient
// extraction.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/formula/formula_error.hpp"

namespace pravix::formula {

// Parses the normalised formula `norm_expr` and visits its tree breadth-first;
// throws FormulaError with the message of the first construct that is not
// allowed ("Syntax error: ...", "'Compare' is not allowed in a formula.",
// "Illegal name '__x'.", "Only numeric constants are allowed in a formula.",
// "Only direct function calls such as sin(x) are allowed.", "Unknown function
// 'foo'.", "Keyword arguments are not allowed in a formula."). The number of
// arguments of a call is not checked here.
void _validate_expr_ast(std::string_view norm_expr, std::span<const std::string_view> allowed_funcs);

// Normalises `expr`; "Empty formula." when nothing is left, otherwise
// validates with FIT_FUNCTION_NAMES.
void validate_fit_formula(std::string_view expr);

// The coefficient names of a formula in order of first appearance: every
// name except the function names, x and pi. A qualified body ("np.sin")
// gives the same names as its formula. A formula that does not parse gives
// the empty list; nothing is validated.
std::vector<std::string> get_coeffs_from_expr(std::string_view expr);

}  // namespace pravix::formula
