#pragma once
// Literal values of the older project format and the typed parsers built on
// them. Text is parsed, never run: only literals (numbers, strings, None,
// True/False, tuples, lists, sets, dicts, set()) evaluate; any other
// well-formed expression is a value error, malformed text a syntax error,
// an unhashable set member or dict key a type error, an integer beyond 64
// bits an overflow error (all ProjectErrors).

#include "core/model/types.hpp"
#include "core/model/value.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pravix::project::detail {

// The literal value of `text`.
Value literal_eval(std::string_view text);

// The value of `text`, or `fallback` without evaluating when it is empty.
Value literal(std::string_view text, const Value& fallback = {});

// Python's str(): a text as it is, any other value as its literal form.
std::string literal_text(const Value& v);

// The items that iterating `v` gives: the characters of a text, the items
// of a list, tuple or set, the keys of a dict. A type error with `message`
// for anything else.
std::vector<Value> iterate_items(const Value& v, const std::string& message);

// Python-style equality: numbers of any kind compare by value.
bool loosely_equal(const Value& a, const Value& b);

// The typed parsers ("Expected bool", ...). Absent results stand for the
// default: empty text, or the word None.
bool parse_bool(std::string_view value);
std::optional<std::int64_t> parse_int(std::string_view value);
std::optional<std::int64_t> parse_fit_type(std::string_view value);
// An integer, or a double that is not a whole number.
std::optional<Number> parse_index(std::string_view value);
// A list or a tuple, returned unchanged.
std::optional<Value> parse_sequence(std::string_view value);

// The list packed after the "^[]^" prefix (first occurrence removed).
std::vector<Value> parse_payload_list(std::string_view value);
// As parse_payload_list, unwrapping a first item that is itself packed, at
// most 10 times.
std::vector<Value> parse_nested_payload_list(std::string_view value);

}  // namespace pravix::project::detail
