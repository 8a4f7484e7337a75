#pragma once
// Conversions applied to parts of a parsed manifest: values as text,
// integer, float, flag or items; a style table to a LineStyleModel; an axis
// range; the calculation-line name to its code.

#include "core/model/value.hpp"
#include "project/project_model.hpp"
#include "project/toml_tree.hpp"

#include <optional>
#include <string>
#include <vector>

namespace pravix::project::detail {

// Text unchanged, integers in decimal, doubles in the shortest form,
// booleans "True"/"False", lists and tables in literal form.
std::string toml_as_text(const TomlValue& v);
// Integer text, integers, doubles truncated (NaN: value error, infinity:
// overflow error), booleans 1/0; lists: type error.
std::int64_t toml_as_int(const TomlValue& v);
// Number text, numbers, booleans 1.0/0.0; lists: type error.
double toml_as_float(const TomlValue& v);
// Truth value: non-empty text or list, non-zero number.
bool toml_as_flag(const TomlValue& v) noexcept;
// Items of a list, characters of a text; numbers and booleans: type error.
std::vector<TomlValue> toml_items(const TomlValue& v, std::string_view what);
// The value as a loosely typed Value (lists nest, tables become dicts).
Value toml_to_value(const TomlValue& v);

LineStyleModel line_style_from_table(const TomlTable* table, bool allow_legend_visible = true);
std::optional<AxisRange> axis_limit_from_table(const TomlValue* value);
std::int64_t string_to_calc_mode(std::string_view value);

}  // namespace pravix::project::detail
