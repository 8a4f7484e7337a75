#pragma once
// The built-in function catalogue: seven families of ready-made models kept
// as definition strings ("model source; start values; info"), their
// tooltips, and the generated peak sums and polynomials ("n=3 Gaussian").

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/types.hpp"

namespace pravix::formula {

// Keys with their definition strings, in chooser order.
using FunctionMap = std::vector<std::pair<std::string, std::string>>;

// The family identifiers in the order of the family chooser.
inline constexpr std::array<std::string_view, 7> FAMILY_IDS{"poly",  "linear", "trig",  "exp",
                                                            "power", "peaks",  "spline"};

// "Constant" when `function_name` trimmed is "a" (the older name of the
// constant model), otherwise the name unchanged.
std::string normalize_builtin_function_name(std::string_view function_name);

// The definition string of a function name: generated for names holding
// "Gaussian", "Lorentzian", "Voigt" or "Polynomial" (count k from "n=k ...",
// 1 to 10; `lg` is the Gaussian fraction of Voigt peaks), the resonance
// definitions for names holding "Resonance", otherwise the catalogue entry
// of that exact key. Throws ValueError for an unusable name or count.
std::string get_func(std::string_view strfunc, double lg = 0.5);

// Without a name: the merged catalogue (36 entries: poly, linear, power,
// trig, exp, peaks, spline) when `typefunc` is absent, a copy of one
// family's map for a family identifier, and nothing for any other text.
std::optional<FunctionMap> get_func_map(std::optional<std::string_view> typefunc = std::nullopt);

// The tooltip of position `n` of a family; nothing for a text that is not
// a family identifier. Throws IndexError for a position outside the family.
std::optional<std::string> get_tip(std::string_view typefunc, int n = 0);

// Generated definitions. n >= 1 (peaks) and 1 <= n <= 22 (polynomial
// order; the letters would reach x); ValueError otherwise.
std::string gen_gauss(int n);
std::string gen_lorentz(int n);
std::string gen_voigt(int n, double lg);
std::string gen_poly(int n);

// The fields of a definition string as the fit workflow reads them.
struct Definition {
    std::string source;                // the model source (first field)
    std::vector<std::string> params;   // trimmed names between "lambda x," and the first ":"
    std::string expression;            // qualified body, trimmed
    std::vector<Number> start_values;  // integers stay integers
    std::string info;                  // trimmed
};

// Splits a definition string; nothing for the placeholder entries
// ("None;None; "). ValueError for a text that is not a definition.
std::optional<Definition> parse_definition(std::string_view definition);

}  // namespace pravix::formula
