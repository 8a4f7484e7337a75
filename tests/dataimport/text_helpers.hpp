#pragma once
// Texts the data-reader tests build their files and messages from.

#include <string>
#include <string_view>

namespace pravix::dataimport {

// `line` written `times` times.
inline std::string repeat(std::string_view line, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += line;
    }
    return out;
}

// The unequal-columns message with its place.
inline std::string unequal(const std::string& rest) {
    return "File failed to open - Unequal columns" + rest;
}

}  // namespace pravix::dataimport
