#pragma once
// Normalisation and qualification of formula text.

#include <optional>
#include <string>
#include <string_view>

namespace pravix::formula {

// Trims Unicode white space at both ends, replaces the pasted maths signs
// (× · ÷ − – —) by their ASCII operators, "^" by "**" and square brackets by
// parentheses. Nothing else changes. Never fails.
std::string normalize_for_eval(std::string_view s);
std::string normalize_for_eval(const std::optional<std::string>& s);
inline std::string normalize_for_eval(const std::string& s) {
    return normalize_for_eval(std::string_view(s));
}
inline std::string normalize_for_eval(const char* s) {
    return s ? normalize_for_eval(std::string_view(s)) : std::string();
}

// Normalises `expr` and replaces every whole-word function name by its
// qualified name ("sin" -> "np.sin", "ln" -> "np.log", "rand" ->
// "np.random.random"). Names inside longer words are left alone.
std::string substitute_to_np(std::string_view expr);

// As substitute_to_np without rand (a bare rand stays as it is). Throws
// ValueError "rand() is available only in spreadsheet formulae, not in custom
// fit formulae." when the normalised text calls rand.
std::string substitute_to_np_fit(std::string_view expr);

namespace detail {
// The text without Unicode white space at both ends.
std::string trim_unicode(std::string_view s);
}  // namespace detail

}  // namespace pravix::formula
