/*
 * Turns manifest text into a tree of tables in one pass over its lines. A section header moves a
 * pointer to the current table, and each key line stores its parsed value there. Dataset tables
 * are gathered in a separate list while reading and attached to the root at the end. Lists are cut
 * into item texts that go back through the value parser, with bounds on list nesting and section
 * path length. Text that fits no accepted form ends the parse with an error.
 */
#include "project/manifest_parser.hpp"

#include "core/text/number_text.hpp"
#include "project/json_string.hpp"
#include "project/project_error.hpp"
#include "project/text_util.hpp"

#include <cctype>
#include <limits>

namespace pravix::project::detail {

namespace {

bool starts_with(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}
bool ends_with(std::string_view s, std::string_view p) {
    // The size test comes first because the subtraction would wrap around for a text shorter than
    // the suffix.
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// Follows the path from index `first`, creating missing tables on the way; a step onto a non-table
// value is an error. With no parts left it returns `from` itself, so [datasets] selects the latest
// dataset table. The reference stays valid while the tree holds the table.
TomlTable& walk(TomlTable& from, const std::vector<std::string_view>& parts, std::size_t first) {
    TomlTable* current = &from;
    for (std::size_t k = first; k < parts.size(); ++k) {
        const std::string_view part = parts[k];
        auto it = current->entries.find(part);
        if (it == current->entries.end()) {
            it = current->entries.emplace(std::string(part), TomlValue{std::make_shared<TomlTable>()}).first;
        }
        if (!it->second.is_table()) {
            value_error("Invalid TOML section");
        }
        current = std::get<TomlTablePtr>(it->second.v).get();
    }
    return *current;
}

// Yields at least one part, so callers may use front(). Parts are views into `name` and are not
// trimmed.
std::vector<std::string_view> split_dots(std::string_view name) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = name.find('.', start);
        parts.push_back(
            name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) {
            break;
        }
        // Checked only when another dot follows, so a path of exactly kTomlMaxPathParts (16) parts
        // passes and a 17th fails.
        if (parts.size() >= static_cast<std::size_t>(kTomlMaxPathParts)) {
            value_error("TOML section nesting is too deep");
        }
        start = dot + 1;
    }
    return parts;
}

}  // namespace

// Splits at commas outside strings and nested brackets: `1, [2, 3], "a,b"` gives `1`, `[2, 3]` and
// `"a,b"`. Blank items are dropped, so a trailing comma is harmless. The results are views into
// `raw`.
std::vector<std::string_view> split_toml_list_items(std::string_view raw) {
    std::vector<std::string_view> items;
    int depth = 0;
    bool in_string = false;
    bool escape = false;
    std::size_t start = 0;
    auto push = [&](std::size_t end) {
        const std::string_view item = text::strip(raw.substr(start, end - start));
        if (!item.empty()) {
            items.push_back(item);
        }
    };
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (in_string) {
            // An escape covers exactly one character, so `\"` does not close the string, while in
            // `\\"` the quote does.
            if (escape) {
                escape = false;
            } else if (c == '\\') {
                escape = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']') {
            --depth;
        } else if (c == ',' && depth == 0) {
            push(i);
            start = i + 1;
        }
    }
    // The last item has no comma after it and is pushed here.
    push(raw.size());
    return items;
}

// The order of tests matters: strings and the words true and false may contain `.`, `e` or `E`,
// and would otherwise be taken for floats further down.
TomlValue parse_toml_value(std::string_view raw, int depth) {
    const std::string_view s = text::strip(raw);
    if (!s.empty() && s.front() == '"') {
        std::optional<std::string> str = json::unquote(s);
        if (!str) {
            value_error("Invalid TOML string");
        }
        return TomlValue{std::move(*str)};
    }
    if (s == "true") {
        return TomlValue{true};
    }
    if (s == "false") {
        return TomlValue{false};
    }
    if (s == "inf") {
        return TomlValue{std::numeric_limits<double>::infinity()};
    }
    if (s == "-inf") {
        return TomlValue{-std::numeric_limits<double>::infinity()};
    }
    if (s == "nan") {
        return TomlValue{std::numeric_limits<double>::quiet_NaN()};
    }
    if (s.size() >= 2 && s.front() == '[' && s.back() == ']') {
        // The outermost list is read at depth 0, so 32 nested levels pass and the 33rd fails. This
        // also bounds the recursion.
        if (depth + 1 > kTomlMaxListDepth) {
            value_error("TOML list nesting is too deep");
        }
        const std::string_view inner = text::strip(s.substr(1, s.size() - 2));
        TomlList list;
        if (!inner.empty()) {
            for (const std::string_view item : split_toml_list_items(inner)) {
                list.push_back(parse_toml_value(item, depth + 1));
            }
        }
        return TomlValue{std::move(list)};
    }
    if (s.find_first_of(".eE") != std::string_view::npos) {
        // A float: sign, digits, optional fraction and exponent; no words.
        const std::size_t body = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
        // Demands a digit, or a point followed by a digit, after the optional sign: `-.5` and
        // `1e3` go on to the number parser, while `date`, which gets here through its `e`, is
        // rejected.
        const bool numeric = body < s.size() && (std::isdigit(static_cast<unsigned char>(s[body])) ||
                                                 (s[body] == '.' && body + 1 < s.size() &&
                                                  std::isdigit(static_cast<unsigned char>(s[body + 1]))));
        const std::optional<double> d = numeric ? num::parse_double(s) : std::nullopt;
        if (!d) {
            value_error("Invalid TOML value");
        }
        return TomlValue{*d};
    }
    std::int64_t i = 0;
    // A well-formed integer that does not fit 64 bits gets its own overflow error, distinct from
    // text that is no integer.
    switch (num::parse_int_status(s, i)) {
        case num::IntParse::ok:
            return TomlValue{i};
        case num::IntParse::overflow:
            overflow_error("TOML integer is out of range");
        case num::IntParse::invalid:
            break;
    }
    value_error("Invalid TOML value");
}

TomlTable parse_project_toml(std::string_view input) {
    TomlTable top;
    std::vector<TomlTablePtr> datasets;
    TomlTable* current = &top;
    text::for_each_line(input, [&](std::string_view raw_line) {
        const std::string_view line = text::strip(raw_line);
        if (line.empty() || line.front() == '#') {
            return;
        }
        // Must be tested before the single-bracket form, which [[datasets]] would match too.
        if (starts_with(line, "[[") && ends_with(line, "]]") && line.size() >= 4) {
            const std::string_view name = text::strip(line.substr(2, line.size() - 4));
            if (name != "datasets") {
                value_error("Unsupported TOML array section");
            }
            auto table = std::make_shared<TomlTable>();
            // The fit table exists from the start, so a dataset without a [datasets.fit] section
            // still has an empty one.
            table->entries.emplace("fit", TomlValue{std::make_shared<TomlTable>()});
            datasets.push_back(table);
            current = table.get();
            return;
        }
        if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
            const std::string_view name = text::strip(line.substr(1, line.size() - 2));
            const std::vector<std::string_view> parts = split_dots(name);
            if (parts.front() == "datasets") {
                if (datasets.empty()) {
                    value_error("Dataset section declared before dataset table");
                }
                // Applies to the most recent [[datasets]] table; index 1 skips the leading
                // "datasets" part, so [datasets.fit] walks only "fit".
                current = &walk(*datasets.back(), parts, 1);
            } else {
                current = &walk(top, parts, 0);
            }
            return;
        }
        // Splits at the first equals sign, so a value such as "a=b" keeps its own.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            value_error("Invalid TOML line");
        }
        const std::string_view key = text::strip(line.substr(0, eq));
        TomlValue value = parse_toml_value(line.substr(eq + 1));
        // A repeated key replaces the earlier value.
        current->entries.insert_or_assign(std::string(key), std::move(value));
    });
    TomlList list;
    list.reserve(datasets.size());
    for (TomlTablePtr& t : datasets) {
        list.push_back(TomlValue{std::move(t)});
    }
    // Overwrites a plain top-level key of the same name, so this entry is a list even when no
    // dataset was declared.
    top.entries.insert_or_assign("datasets", TomlValue{std::move(list)});
    return top;
}

}  // namespace pravix::project::detail
