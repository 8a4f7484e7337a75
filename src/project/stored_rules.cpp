/*
 * Reduces the loosely written parts of a fit definition to the forms that are stored. Names are
 * judged by is_builtin_function_name, and the two text rules build on it as a pair: when the
 * custom formula is itself a built-in name, custom_function_or_empty drops it and
 * function_name_or_formula moves it into the name if that name is only a label. A caller that uses
 * just one of them can lose the formula. The margin rules turn a value of several kinds into a
 * double and share one positivity test.
 */
#include "project/stored_rules.hpp"

#include "core/formula/pfunctions.hpp"
#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"
#include "project/project_constants.hpp"
#include "project/text_util.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace pravix::project::detail {

namespace {

constexpr std::array<std::string_view, 4> kGeneratedFamilies = {"Gaussian", "Lorentzian", "Voigt",
                                                                "Polynomial"};

// Empty text fails, so "n= Voigt" is no generated name. The digits are never converted to a
// number, so their count cannot overflow anything.
bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "n=K Family" as the fit workflow writes it; Voigt peaks may carry their
// ratio behind, as in "n=2 Voigt (0.3)" (an unusable ratio is ignored).
bool is_generated_name(std::string_view name) {
    if (!name.starts_with("n=")) {
        return false;
    }
    // The first blank ends the count: in "n=12 Voigt (0.3)" it stands at 4, so substr(2, 2) is
    // "12" and the family is "Voigt (0.3)".
    const std::size_t blank = name.find(' ');
    if (blank == std::string_view::npos || !all_digits(name.substr(2, blank - 2))) {
        return false;
    }
    const std::string_view family = name.substr(blank + 1);
    for (const std::string_view word : kGeneratedFamilies) {
        if (family == word) {
            return true;
        }
    }
    constexpr std::string_view kVoigt = "Voigt (";
    if (!family.starts_with(kVoigt) || !family.ends_with(')')) {
        return false;
    }
    // For "Voigt (0.3)" the 11 characters less the 7 of the prefix and the closing parenthesis
    // leave "0.3". The ratio is not parsed: "Voigt (x)" passes, "Voigt ()" does not.
    const std::string_view ratio = family.substr(kVoigt.size(), family.size() - kVoigt.size() - 1);
    return !ratio.empty() && ratio.find_first_of("()") == std::string_view::npos;
}

}  // namespace

bool is_builtin_function_name(std::string_view function_name) {
    const std::string name = formula::normalize_builtin_function_name(text::strip(function_name));
    if (name.empty()) {
        return false;
    }
    // The catalogue's keys never change: read them once.
    static const formula::FunctionMap catalogue = formula::get_func_map().value_or(formula::FunctionMap{});
    for (const auto& entry : catalogue) {
        if (entry.first == name) {
            return true;
        }
    }
    // The older name of "Amplitude Resonance".
    return name == "Resonance" || is_generated_name(name);
}

std::string custom_function_or_empty(std::string_view custom_function, std::string_view function_name) {
    const std::string_view custom = text::strip(custom_function);
    const std::string_view function = text::strip(function_name);
    if (custom.empty() || is_builtin_function_name(custom)) {
        return {};
    }
    // Without the function != custom test, a name equal to the placeholder would also be looked up
    // as a built-in.
    if (custom == DEFAULT_CUSTOM_FUNCTION && function != custom && is_builtin_function_name(function)) {
        return {};
    }
    return std::string(custom);
}

std::string function_name_or_formula(std::string_view function_name, std::string_view custom_function) {
    const std::string_view custom = text::strip(custom_function);
    const std::string_view function = text::strip(function_name);
    // A label "My peak" beside the formula "n=2 Gaussian" yields "n=2 Gaussian". An empty name is
    // left empty, and a name that is built-in itself wins over the formula.
    if (!function.empty() && custom != function && is_builtin_function_name(custom) &&
        !is_builtin_function_name(function)) {
        return std::string(custom);
    }
    // The name goes back unstripped; stripping serves only the comparisons.
    return std::string(function_name);
}

double safe_margin(double value, double fallback) {
    return value > 0.0 ? value : fallback;  // NaN is not > 0
}

// Flags count as 1 and 0, so true gives a margin of 1.0 and false the fallback. Text "2.5" gives
// 2.5, while "-3" parses but then fails the positivity test.
double safe_margin(const Value& value, double fallback) {
    double d = 0.0;
    switch (value.kind()) {
        case Value::Kind::boolean:
            d = value.as_bool() ? 1.0 : 0.0;
            break;
        case Value::Kind::integer:
            d = static_cast<double>(value.as_int());
            break;
        case Value::Kind::real:
            d = value.as_double();
            break;
        case Value::Kind::text: {
            const std::optional<double> parsed = num::parse_double(value.as_text());
            if (!parsed) {
                return fallback;
            }
            d = *parsed;
            break;
        }
        default:
            return fallback;
    }
    return safe_margin(d, fallback);
}

}  // namespace pravix::project::detail
