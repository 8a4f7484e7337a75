#pragma once
// The rules applied to a line's fit definition on every path that builds
// one (write, native read, older read, load payload): which function names
// are built-in, which custom formula is stored, which margin is stored.

#include "core/model/value.hpp"

#include <string>
#include <string_view>

namespace pravix::project::detail {

// True for a key of the built-in catalogue (the older names "a" and
// "Resonance" count as "Constant" and "Amplitude Resonance") and for a
// generated name "n=K Gaussian", "n=K Lorentzian", "n=K Voigt" (with or
// without its ratio, "n=K Voigt (0.3)") or "n=K Polynomial", exactly;
// case-sensitive. Any other name, "Not a Gaussian" say, is no built-in.
bool is_builtin_function_name(std::string_view function_name);

// The custom formula to store beside `function_name`, or "" when none is:
// blank text, a built-in name, or the untouched placeholder beside a
// built-in function. Beside any other name the placeholder is a formula
// like another, the name its label.
std::string custom_function_or_empty(std::string_view custom_function, std::string_view function_name = {});

// The function name to keep beside `custom_function`: a name that only
// labels a formula which is itself a built-in name gives way to that name,
// since such a formula is never stored beside it.
std::string function_name_or_formula(std::string_view function_name, std::string_view custom_function);

// A positive margin as given (numbers, flags, number text), else `fallback`.
double safe_margin(const Value& value, double fallback = 10.0);
double safe_margin(double value, double fallback = 10.0);

}  // namespace pravix::project::detail
