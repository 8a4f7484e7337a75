#pragma once
// File names of an exact length in bytes, for the longest names the file
// system takes.

#include <string>
#include <string_view>

namespace pravix::testing {

// `bytes` bytes of name ending in `suffix`: `unit` (one character, maybe of
// several bytes) repeated, then "a" up to the length.
inline std::string name_of_bytes(std::size_t bytes, std::string_view unit = "x",
                                 std::string_view suffix = "") {
    std::string name;
    const std::size_t stem = bytes - suffix.size();
    while (name.size() + unit.size() <= stem) {
        name += unit;
    }
    name.append(stem - name.size(), 'a');
    name += suffix;
    return name;
}

}  // namespace pravix::testing
