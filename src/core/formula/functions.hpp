#pragma once
// The function table of the formula language: the names users type, their
// qualified names in model sources, and the name lists built from them.

#include <array>
#include <optional>
#include <string_view>

namespace pravix::formula {

// One entry per name of the table, in table order. ln shares log's function.
enum class FuncId : unsigned char {
    arcsinh,
    arccosh,
    arctanh,
    arcsin,
    arccos,
    arctan,
    sinh,
    cosh,
    tanh,
    sinc,
    sin,
    cos,
    tan,
    log10,
    log,
    ln,
    exp,
    sqrt,
    abs,
    pi,
    rand,
};

struct FunctionEntry {
    std::string_view name;       // as typed: "sin"
    std::string_view qualified;  // in model sources: "np.sin"
    FuncId id;
};

inline constexpr std::size_t function_count = 21;

// The 21 entries in table order (rand last).
const std::array<FunctionEntry, function_count>& function_table();

// The 21 names users may call in spreadsheet formulas, in table order.
extern const std::array<std::string_view, 21> FUNCTION_NAMES;
// The same without rand: the names of custom fit formulas.
extern const std::array<std::string_view, 20> FIT_FUNCTION_NAMES;

bool is_function_name(std::string_view name) noexcept;
bool is_fit_function_name(std::string_view name) noexcept;

// The entry whose qualified name is `qualified` ("np.log" gives log, never ln).
std::optional<FuncId> function_by_qualified(std::string_view qualified) noexcept;

// The name a value-level function is reported under ("sin", "log", "pi").
std::string_view function_display_name(FuncId id) noexcept;

}  // namespace pravix::formula
