/*
 * Escapes text for the HTML report and for the log in one pass, byte by byte; the characters
 * replaced are ASCII, so multibyte UTF-8 sequences pass unchanged.
 */
#include "core/fit/fit_text.hpp"

namespace pravix::fit::detail {

// Must be applied once only: in text already escaped, the ampersand of each entity would be
// escaped again.
std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string log_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            // Doubled so that a backslash followed by n in the text stays distinct from an escaped
            // line break.
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace pravix::fit::detail
