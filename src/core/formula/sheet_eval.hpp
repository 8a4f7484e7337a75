#pragma once
// Evaluation of one spreadsheet cell formula for one row.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pravix::formula {

// Evaluates `expr` ("=2*x+1", with or without the leading "=") with the
// row's values in `env` bound as plain numbers; every function name,
// including rand, may be called. Throws FormulaError for a formula that is
// not allowed ("Syntax error: ..." for an empty one) and the evaluation
// failures otherwise: NameError "name 'w' is not defined",
// ZeroDivisionError, OverflowError, TypeError.
double sheet_eval(std::optional<std::string_view> expr, const std::map<std::string, double>& env);

}  // namespace pravix::formula
