/*
 * Converts single values of a parsed manifest into the types the project model needs. Most
 * conversions first turn the tree value into a loosely typed Value and use its rules for text and
 * numbers, so both kinds of value behave alike. The scalar readers report unsuitable input as an
 * error, whereas the axis range reader answers with no range and the calculation name falls back
 * to 0.
 */
#include "project/manifest_reader.hpp"

#include "core/text/number_text.hpp"
#include "project/literal.hpp"
#include "project/project_error.hpp"
#include "project/text_util.hpp"

#include <cmath>

namespace pravix::project::detail {

// Recurses through lists and tables; booleans, integers, doubles and strings are wrapped directly.
Value toml_to_value(const TomlValue& v) {
    return std::visit(
        [](const auto& x) -> Value {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, TomlList>) {
                std::vector<Value> items;
                items.reserve(x.size());
                for (const TomlValue& item : x) {
                    items.push_back(toml_to_value(item));
                }
                return Value::list(std::move(items));
            } else if constexpr (std::is_same_v<T, TomlTablePtr>) {
                Dict d;
                for (const auto& [key, value] : x->entries) {
                    d.items.emplace_back(Value(key), toml_to_value(value));
                }
                return Value(std::move(d));
            } else {
                return Value(x);
            }
        },
        v.v);
}

// Strings are returned before the literal conversion, which is meant for the other kinds.
std::string toml_as_text(const TomlValue& v) {
    if (v.is_string()) {
        return std::get<std::string>(v.v);
    }
    return literal_text(toml_to_value(v));
}

// Lists and tables are refused up front so the message names the kind found; the remaining
// conversion runs inside as_project_errors.
std::int64_t toml_as_int(const TomlValue& v) {
    if (v.is_table() || v.is_list()) {
        type_error("Expected an integer, got a " + std::string(v.is_list() ? "list" : "table"));
    }
    return as_project_errors([&] { return toml_to_value(v).to_int(); });
}

double toml_as_float(const TomlValue& v) {
    if (v.is_table() || v.is_list()) {
        type_error("Expected a number, got a " + std::string(v.is_list() ? "list" : "table"));
    }
    // Text is parsed here rather than through Value, so the error can quote the offending text.
    if (v.is_string()) {
        const std::optional<double> d = num::parse_double(std::get<std::string>(v.v));
        if (!d) {
            value_error("Invalid number: " + std::get<std::string>(v.v));
        }
        return *d;
    }
    return as_project_errors([&] { return toml_to_value(v).to_double(); });
}

// Tests for emptiness or zero and does not interpret text: the strings "false" and "0" both give
// true.
bool toml_as_flag(const TomlValue& v) noexcept {
    return std::visit(
        [](const auto& x) -> bool {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, bool>) {
                return x;
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return x != 0;
            } else if constexpr (std::is_same_v<T, double>) {
                return x != 0.0;  // NaN is true
            } else if constexpr (std::is_same_v<T, TomlTablePtr>) {
                return !x->entries.empty();
            } else {
                return !x.empty();
            }
        },
        v.v);
}

// A list is returned as a copy. A text gives one string per character, and a table gives its keys
// without their values. `what` only names the value in the error message.
std::vector<TomlValue> toml_items(const TomlValue& v, std::string_view what) {
    if (v.is_list()) {
        return std::get<TomlList>(v.v);
    }
    if (v.is_string()) {
        std::vector<TomlValue> out;
        for (const Value& c : iterate_items(toml_to_value(v), "")) {
            out.push_back(TomlValue{c.as_text()});
        }
        return out;
    }
    if (v.is_table()) {
        std::vector<TomlValue> out;
        for (const auto& entry : std::get<TomlTablePtr>(v.v)->entries) {
            out.push_back(TomlValue{entry.first});
        }
        return out;
    }
    type_error(std::string(what) + " is not a list");
}

LineStyleModel line_style_from_table(const TomlTable* table, bool allow_legend_visible) {
    static const TomlTable kEmpty;
    const TomlTable& t = table != nullptr ? *table : kEmpty;
    // A missing key gives an empty string, and a numeric entry is accepted as text: linewidth = 2
    // becomes "2".
    const auto text = [&](std::string_view key) {
        const TomlValue* v = t.find(key);
        return v == nullptr ? std::string() : toml_as_text(*v);
    };
    LineStyleModel s;
    s.label = text("label");
    s.color = text("color");
    s.linestyle = text("linestyle");
    s.linewidth = text("linewidth");
    s.marker = text("marker");
    s.markersize = text("markersize");
    s.fillstyle = text("fillstyle");
    s.markerfacecolor = text("markerfacecolor");
    s.markeredgecolor = text("markeredgecolor");
    // When the flag is not allowed or the key is absent, legend_visible keeps the model's default.
    if (allow_legend_visible) {
        if (const TomlValue* v = t.find("legend_visible")) {
            s.legend_visible = toml_as_flag(*v);
        }
    }
    return s;
}

std::optional<AxisRange> axis_limit_from_table(const TomlValue* value) {
    if (value == nullptr || !value->is_list()) {
        return std::nullopt;
    }
    const TomlList& items = std::get<TomlList>(value->v);
    if (items.size() != 2) {
        return std::nullopt;
    }
    double out[2] = {0.0, 0.0};
    for (std::size_t k = 0; k < 2; ++k) {
        const TomlValue& item = items[k];
        if (item.is_list() || item.is_table()) {
            return std::nullopt;
        }
        if (item.is_string()) {
            const std::optional<double> d = num::parse_double(std::get<std::string>(item.v));
            if (!d) {
                return std::nullopt;
            }
            out[k] = *d;
        } else {
            // Only booleans, integers and doubles get this far, as strings and containers were
            // handled above.
            out[k] = toml_to_value(item).to_double();
        }
    }
    return AxisRange{out[0], out[1]};
}

// Ignores case and surrounding white space, so " Integral " gives 2. Empty and unknown names give
// 0, just like "none".
std::int64_t string_to_calc_mode(std::string_view value) {
    const std::string name = text::ascii_lower(text::strip(value.empty() ? std::string_view("none") : value));
    if (name == "derivative") {
        return 1;
    }
    if (name == "integral") {
        return 2;
    }
    return 0;
}

}  // namespace pravix::project::detail
