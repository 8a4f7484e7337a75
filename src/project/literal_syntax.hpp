#pragma once
// Parser of the literal value syntax of the older project format: the text
// is parsed as one expression of the Python-like grammar (so malformed text
// is a syntax error and well-formed text with names, calls or arithmetic is
// a value error later), into a small tree. Never an evaluator.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pravix::project::detail {

inline constexpr int kLiteralMaxDepth = 200;
inline constexpr std::size_t kLiteralMaxNumeralLength = 4300;
inline constexpr std::size_t kLiteralMaxLength = std::size_t{1} << 20;

struct LiteralNode {
    enum class Kind {
        none,
        boolean,
        integer,    // magnitude in `mag`; `too_big` beyond 64 bits
        floating,   // `d`
        imaginary,  // `d` is the imaginary part
        string,     // `s`, UTF-8
        bytes,      // `s`, raw bytes
        tuple,
        list,
        set,
        dict,        // items: key, value, key, value, ...
        unary,       // `op` '+' or '-', items[0]
        binop,       // `op` '+' or '-', items[0] and items[1]
        call_set,    // set()
        name,        // `s`
        not_literal  // anything else well-formed
    };
    Kind kind = Kind::none;
    bool b = false;
    std::uint64_t mag = 0;
    bool too_big = false;
    double d = 0.0;
    char op = 0;
    std::string s;
    std::vector<LiteralNode> items;
};

// Parses `text` (leading spaces and TABs, trailing white space and a #
// comment allowed). Throws a syntax error for text that is not one
// well-formed expression; a value error for an unsupported escape, an
// overlong numeral or a text longer than kLiteralMaxLength.
LiteralNode parse_literal_syntax(std::string_view text);

}  // namespace pravix::project::detail
