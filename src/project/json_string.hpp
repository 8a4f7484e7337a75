#pragma once
// JSON string literals (RFC 8259): quoting with ASCII-only output and strict
// unquoting with every escape, as the manifest stores its texts.

#include <optional>
#include <string>
#include <string_view>

namespace pravix::project::json {

// `"..."` with \" \\ \n \r \t \b \f, \u00XX for other control characters and
// DEL, and \uXXXX (surrogate pairs above U+FFFF) for every non-ASCII
// character. Bytes that are not UTF-8 are written as U+FFFD.
std::string quote(std::string_view utf8);

// The text of one whole JSON string literal (quotes included, nothing after
// it), or absent when it is not one: unterminated, a raw control character,
// a bad escape, or trailing text. A lone surrogate escape decodes as U+FFFD.
std::optional<std::string> unquote(std::string_view literal);

// Appends the UTF-8 form of code point `cp` (<= U+10FFFF, no surrogates).
void append_utf8(std::string& out, char32_t cp);

}  // namespace pravix::project::json
