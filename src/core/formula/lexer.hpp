#pragma once
// The tokenizer of the formula language.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pravix::formula::detail {

enum class Tok { name, number, string, op, end };
enum class NumKind { integer, real, imaginary };
enum class StrKind { text, bytes, formatted };

struct Token {
    Tok kind = Tok::end;
    std::string text;  // name, operator, number literal (digits without underscores)
    std::size_t pos = 0;
    NumKind num = NumKind::integer;
    StrKind str = StrKind::text;
};

// True for the reserved words that cannot be names.
bool is_keyword(std::string_view s);

// " at column 4" (with the line when it is not the first) for messages.
std::string where(std::string_view text, std::size_t pos);

// Splits `text` into tokens ending with Tok::end. Line breaks outside
// brackets end the text when only blanks and comments follow, and are a
// syntax error otherwise. Throws SyntaxError "Syntax error: ...".
std::vector<Token> tokenize(std::string_view text);

}  // namespace pravix::formula::detail
