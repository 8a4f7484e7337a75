#include "project/stored_rules.hpp"

#include "core/formula/pfunctions.hpp"
#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"
#include "project/project_constants.hpp"
#include "project/text_util.hpp"

#include <array>
#include <cmath>

namespace pravix::project::detail {

namespace {

constexpr std::array<std::string_view, 5> kFamilyWords = {"Gaussian", "Lorentzian", "Voigt", "Polynomial",
                                                          "Resonance"};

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
    for (const std::string_view word : kFamilyWords) {
        if (name.find(word) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

std::string custom_function_or_empty(std::string_view custom_function, std::string_view function_name) {
    const std::string_view custom = text::strip(custom_function);
    const std::string_view function = text::strip(function_name);
    if (custom.empty() || is_builtin_function_name(custom)) {
        return {};
    }
    if (custom == DEFAULT_CUSTOM_FUNCTION && !function.empty() && function != custom) {
        return {};
    }
    return std::string(custom);
}

std::string function_name_or_formula(std::string_view function_name, std::string_view custom_function) {
    const std::string_view custom = text::strip(custom_function);
    const std::string_view function = text::strip(function_name);
    if (!function.empty() && custom != function && is_builtin_function_name(custom) &&
        !is_builtin_function_name(function)) {
        return std::string(custom);
    }
    return std::string(function_name);
}

double safe_margin(double value, double fallback) {
    return value > 0.0 ? value : fallback;  // NaN is not > 0
}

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
