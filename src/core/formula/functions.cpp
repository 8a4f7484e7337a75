/*
 * Ties the names typed in formulas to their qualified spellings and ids, and answers lookups by
 * linear search. The two public name lists are copied from the front of the table, so the order of
 * its rows decides what they hold and which id a shared qualified name yields.
 */
#include "core/formula/functions.hpp"

#include <algorithm>

namespace pravix::formula {

namespace {

// Row order carries meaning: function_display_name uses an id's value as a row index, so rows must
// follow FuncId. rand must stay last, because the fit list is simply the first 20 rows.
constexpr std::array<FunctionEntry, function_count> kTable{{
    {"arcsinh", "np.arcsinh", FuncId::arcsinh},
    {"arccosh", "np.arccosh", FuncId::arccosh},
    {"arctanh", "np.arctanh", FuncId::arctanh},
    {"arcsin", "np.arcsin", FuncId::arcsin},
    {"arccos", "np.arccos", FuncId::arccos},
    {"arctan", "np.arctan", FuncId::arctan},
    {"sinh", "np.sinh", FuncId::sinh},
    {"cosh", "np.cosh", FuncId::cosh},
    {"tanh", "np.tanh", FuncId::tanh},
    {"sinc", "np.sinc", FuncId::sinc},
    {"sin", "np.sin", FuncId::sin},
    {"cos", "np.cos", FuncId::cos},
    {"tan", "np.tan", FuncId::tan},
    {"log10", "np.log10", FuncId::log10},
    {"log", "np.log", FuncId::log},
    {"ln", "np.log", FuncId::ln},
    {"exp", "np.exp", FuncId::exp},
    {"sqrt", "np.sqrt", FuncId::sqrt},
    {"abs", "np.abs", FuncId::abs},
    {"pi", "np.pi", FuncId::pi},
    {"rand", "np.random.random", FuncId::rand},
}};

template <std::size_t N>
constexpr std::array<std::string_view, N> first_names() {
    std::array<std::string_view, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        out[i] = kTable[i].name;
    }
    return out;
}

}  // namespace

const std::array<FunctionEntry, function_count>& function_table() {
    return kTable;
}

const std::array<std::string_view, 21> FUNCTION_NAMES = first_names<21>();
const std::array<std::string_view, 20> FIT_FUNCTION_NAMES = first_names<20>();

bool is_function_name(std::string_view name) noexcept {
    return std::find(FUNCTION_NAMES.begin(), FUNCTION_NAMES.end(), name) != FUNCTION_NAMES.end();
}

bool is_fit_function_name(std::string_view name) noexcept {
    return std::find(FIT_FUNCTION_NAMES.begin(), FIT_FUNCTION_NAMES.end(), name) != FIT_FUNCTION_NAMES.end();
}

std::optional<FuncId> function_by_qualified(std::string_view qualified) noexcept {
    for (const auto& e : kTable) {
        // "np.log" stands in two rows, and the first match wins, so log has to stay ahead of ln.
        if (e.qualified == qualified) {
            return e.id;
        }
    }
    return std::nullopt;
}

std::string_view function_display_name(FuncId id) noexcept {
    // ln shares log's function and is reported as log; other ids index their own row.
    if (id == FuncId::ln) {
        return "log";
    }
    return kTable[static_cast<std::size_t>(id)].name;
}

}  // namespace pravix::formula
