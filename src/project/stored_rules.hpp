#pragma once
// The rules applied to a line's fit definition on every path that builds
// one (write, native read, older read, load payload): which function names
// are built-in, which custom formula is stored, which margin is stored.

#include "core/model/value.hpp"

#include <string>
#include <string_view>

namespace pravix::project::detail {

// True for a built-in catalogue name (the older name "a" counts as
// "Constant") and for any name containing a family word ("Gaussian",
// "Lorentzian", "Voigt", "Polynomial", "Resonance"); case-sensitive.
bool is_builtin_function_name(std::string_view function_name);

// The custom formula to store beside `function_name`, or "" when none is:
// blank text, a built-in name, or the untouched placeholder beside another
// function.
std::string custom_function_or_empty(std::string_view custom_function, std::string_view function_name = {});

// The function name to keep beside `custom_function`: a name that only
// labels a formula which is itself a built-in name gives way to that name,
// since such a formula is never stored beside it.
std::string function_name_or_formula(std::string_view function_name, std::string_view custom_function);

// A positive margin as given (numbers, flags, number text), else `fallback`.
double safe_margin(const Value& value, double fallback = 10.0);
double safe_margin(double value, double fallback = 10.0);

}  // namespace pravix::project::detail
