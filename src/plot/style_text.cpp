/*
 * Turns style values stored as text back into numbers, colour sequences and marker codes, and
 * splits short line formats into their parts. The functions share no state and pass unconvertible
 * input back, replace it with a fallback or throw ValueError, depending on the function. Colours
 * go through a helper that re-reads the literal's text to keep integers apart from doubles. A line
 * format is parsed completely before the record is touched, so a malformed one throws without
 * changing the line.
 */
#include "plot/style_text.hpp"

#include <array>
#include <cctype>

#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"

namespace pravix::plot {

std::string number_text(double v) {
    return num::repr(v);
}

std::optional<double> direct_float(std::string_view text) {
    return num::parse_double(text);
}

bool is_number(std::string_view text) {
    return direct_float(text).has_value();
}

std::string style_value(const std::string& value, const std::string& fallback) {
    return value.empty() ? fallback : value;
}

double style_float(std::string_view value, double fallback) {
    if (num::trim(value).empty())
        return fallback;
    if (auto v = direct_float(value))
        return *v;
    // A literal: a number, possibly in (non-tuple) parentheses.
    std::string_view t = num::trim(value);
    // Peels nested parentheses one pair at a time, so "((0x1f))" gives 31. A comma found after
    // peeling marks a sequence, which has no single width.
    while (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
        t = num::trim(t.substr(1, t.size() - 2));
        if (t.find(',') != std::string_view::npos)
            return fallback;  // a sequence
    }
    if (auto v = parse_number_literal(t))
        return *v;
    return fallback;
}

namespace {

// The items of a literal sequence as numbers, integers kept as integers.
std::optional<std::vector<Number>> number_items(std::string_view text) {
    // Parsing first proves the text is a bracketed list, which the slicing below relies on when it
    // drops the first and last character.
    const auto values = parse_number_tuple(text);
    if (!values)
        return std::nullopt;
    std::string_view t = num::trim(text);
    std::string_view inner = num::trim(t.substr(1, t.size() - 2));
    std::vector<Number> out;
    std::size_t pos = 0;
    // Values and item texts advance together, because a double no longer shows whether it was
    // written as 1 or 1.0.
    for (double v : *values) {
        const std::size_t comma = inner.find(',', pos);
        const std::string_view item = num::trim(
            inner.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
        pos = comma == std::string_view::npos ? inner.size() : comma + 1;
        // The second test rescues prefixed integers whose digits include e: "0x1e" is the integer
        // 30, while "1e0" stays a double.
        const bool integral = item.find_first_of(".eEnN") == std::string_view::npos ||
                              (item.size() > 2 && item.find_first_of("xXoObB") != std::string_view::npos);
        // Only values inside the 64-bit range may be converted; larger ones
        // stay doubles, which no colour takes.
        constexpr double kIntLimit = 9223372036854775808.0;  // 2^63
        // The range tests must precede the cast, which is undefined for a double outside int64.
        // The upper bound is strict because 2^63 itself does not fit.
        if (integral && v >= -kIntLimit && v < kIntLimit &&
            v == static_cast<double>(static_cast<std::int64_t>(v)))
            out.emplace_back(static_cast<std::int64_t>(v));
        else
            out.emplace_back(v);
    }
    return out;
}

}  // namespace

ColourSpec colour_conv(const ColourSpec& col) {
    if (!col.is_text())
        return col;
    const std::string& t = col.text_value();
    if (t.find_first_of("([") == std::string::npos)
        return col;
    auto items = number_items(t);
    // Other lengths stay text, so "(1, 0)" passes through unchanged. Channel ranges are not
    // checked here.
    if (!items || (items->size() != 3 && items->size() != 4))
        return col;
    return ColourSpec(std::move(*items));
}

MarkerSpec marker_conv(const MarkerSpec& mark) {
    const std::string* text = std::get_if<std::string>(&mark);
    if (text == nullptr || !is_number(*text))
        return mark;
    // Numeric text must also be an integer: "4" becomes 4, "2.5" throws. Whether the code names a
    // marker is not checked here.
    const auto v = num::parse_int(*text);
    if (!v || *v < INT32_MIN || *v > INT32_MAX)
        throw ValueError("invalid literal for int() with base 10: '" + *text + "'");
    return static_cast<int>(*v);
}

LineFormat parse_line_format(std::string_view fmt) {
    // Longer codes come first, otherwise "--" would match "-" twice and be rejected. "-."
    // therefore reads as dash-dot; a solid line with point markers is written ".-".
    static constexpr std::array<std::string_view, 4> kStyles{"--", "-.", "-", ":"};
    static constexpr std::string_view kColours = "bgrcmykw";
    static constexpr std::string_view kMarkers = ".,ov^<>12348spP*hH+xXDd|_";
    LineFormat out;
    std::size_t i = 0;
    auto bad = [&] { throw ValueError("'" + std::string(fmt) + "' is not a valid format string"); };
    while (i < fmt.size()) {
        bool matched = false;
        for (std::string_view s : kStyles) {
            if (fmt.substr(i, s.size()) == s) {
                if (out.linestyle)
                    bad();
                out.linestyle = std::string(s);
                i += s.size();
                matched = true;
                break;
            }
        }
        if (matched)
            continue;
        const char c = fmt[i];
        // Takes exactly one digit, so "C12" is colour C1 followed by marker "1".
        if (c == 'C' && i + 1 < fmt.size() && fmt[i + 1] >= '0' && fmt[i + 1] <= '9') {
            if (out.color)
                bad();
            out.color = std::string(fmt.substr(i, 2));
            i += 2;
        } else if (kColours.find(c) != std::string_view::npos) {
            if (out.color)
                bad();
            out.color = std::string(1, c);
            ++i;
        } else if (kMarkers.find(c) != std::string_view::npos) {
            if (out.marker)
                bad();
            out.marker = std::string(1, c);
            ++i;
        } else {
            // The throw also ends the loop, since i does not advance on this branch.
            bad();
        }
    }
    return out;
}

void apply_line_format(LineRecord& line, std::string_view fmt) {
    const LineFormat f = parse_line_format(fmt);
    if (f.color)
        line.set_color(*f.color);
    // "o" turns the line off, "--" turns the markers off, and "r" or an empty format leaves both
    // as they were.
    if (f.marker && !f.linestyle)
        line.set_linestyle("None");
    else if (f.linestyle)
        line.set_linestyle(*f.linestyle);
    if (f.linestyle && !f.marker)
        line.set_marker(std::string("None"));
    else if (f.marker)
        line.set_marker(*f.marker);
}

bool legend_label_ok(std::string_view label) {
    const std::string_view t = num::trim(label);
    if (t.empty() || t[0] == '_')
        return false;
    std::string low(t);
    for (char& c : low)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The names match anywhere in the label, so "Base_Line 2" is refused too.
    return low.find("nolegend") == std::string::npos && low.find("_line") == std::string::npos &&
           low.find("_child") == std::string::npos;
}

}  // namespace pravix::plot
