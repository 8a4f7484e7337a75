#pragma once
// The value tree of a parsed manifest: booleans, integers, doubles, texts,
// lists and tables.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pravix::project {

struct TomlTable;
struct TomlValue;
using TomlList = std::vector<TomlValue>;
using TomlTablePtr = std::shared_ptr<TomlTable>;

struct TomlValue {
    std::variant<bool, std::int64_t, double, std::string, TomlList, TomlTablePtr> v;

    bool is_bool() const { return std::holds_alternative<bool>(v); }
    bool is_int() const { return std::holds_alternative<std::int64_t>(v); }
    bool is_double() const { return std::holds_alternative<double>(v); }
    bool is_string() const { return std::holds_alternative<std::string>(v); }
    bool is_list() const { return std::holds_alternative<TomlList>(v); }
    bool is_table() const { return std::holds_alternative<TomlTablePtr>(v); }
};

struct TomlTable {
    std::map<std::string, TomlValue, std::less<>> entries;

    // The value of `key`, or nullptr.
    const TomlValue* find(std::string_view key) const {
        const auto it = entries.find(key);
        return it == entries.end() ? nullptr : &it->second;
    }
    // The sub-table under `key`, or nullptr when missing or not a table.
    const TomlTable* table(std::string_view key) const {
        const TomlValue* v = find(key);
        return (v != nullptr && v->is_table()) ? std::get<TomlTablePtr>(v->v).get() : nullptr;
    }
};

}  // namespace pravix::project
