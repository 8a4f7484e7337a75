#pragma once
// UTF-8 decoding and the character classes of the formula language.

#include <cstddef>
#include <string_view>

namespace pravix::formula::detail {

// Decodes the code point at `pos` and its length in bytes. Malformed bytes
// decode as U+FFFD with length 1, so scanning always advances.
char32_t decode_utf8(std::string_view s, std::size_t pos, std::size_t& len) noexcept;

// The code point that ends just before `pos` (0 at the start of the text).
char32_t decode_before(std::string_view s, std::size_t pos) noexcept;

// Letters, digits (any script) and the underscore: the characters of a word
// for whole-word matching.
bool is_word_char(char32_t c) noexcept;

// First and later characters of a name.
bool is_name_start(char32_t c) noexcept;
bool is_name_char(char32_t c) noexcept;

// White space in the Unicode sense (what trimming removes).
bool is_unicode_space(char32_t c) noexcept;

}  // namespace pravix::formula::detail
