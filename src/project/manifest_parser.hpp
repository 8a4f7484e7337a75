#pragma once
// Reader of the manifest's TOML subset: key lines, [a.b] tables, the one
// array table [[datasets]] and one-line values (JSON strings, true/false,
// inf/nan, numbers, nested lists). Nothing more: no inline tables, no
// comments after a value, no literal strings, no quoted or dotted keys.

#include "project/toml_tree.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace pravix::project::detail {

// Bounds of the untrusted text.
inline constexpr int kTomlMaxListDepth = 32;
inline constexpr int kTomlMaxPathParts = 16;

// The tree of the whole manifest; the top-level "datasets" is always the
// list of [[datasets]] tables. Fails with value errors ("Unsupported TOML
// array section", "Dataset section declared before dataset table",
// "Invalid TOML line", or a value's own error).
TomlTable parse_project_toml(std::string_view text);

// One value text (after the "=" of a key line, or one list item).
TomlValue parse_toml_value(std::string_view raw, int depth = 0);

// The trimmed, non-empty item texts of the inside of a list.
std::vector<std::string_view> split_toml_list_items(std::string_view raw);

}  // namespace pravix::project::detail
