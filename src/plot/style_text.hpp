#pragma once
// Style values that went through text (a project file, the plot state) and
// back: numbers, colours and marker codes, and the short line formats such
// as "-g", "k--" or "o". Nothing here needs a canvas.

#include <optional>
#include <string>
#include <string_view>

#include "plot/line_record.hpp"
#include "plot/style.hpp"

namespace pravix::plot {

// The text of a number as the plot state keeps it: shortest round trip,
// whole values with ".0" (2.0, 6.0).
std::string number_text(double v);

// A text that converts directly to a number: decimal with sign, exponent
// and surrounding blanks, or inf / nan.
std::optional<double> direct_float(std::string_view text);
bool is_number(std::string_view text);

// `value`, or `fallback` when `value` is empty.
std::string style_value(const std::string& value, const std::string& fallback);
// A width or size from text: the direct conversion, else a number literal
// (0x1f, (2.5)); anything else gives `fallback`. Never throws.
double style_float(std::string_view value, double fallback);

// A colour that went through text comes back as its 3 or 4 numbers
// ("(0.1, 0.2, 0.3, 1.0)"); names, codes and other texts pass unchanged.
ColourSpec colour_conv(const ColourSpec& col);

// Numeric marker text becomes the integer code it denotes ("4" -> 4);
// ValueError for numeric text that is no decimal integer ("2.5", "1e3").
// Other markers pass unchanged.
MarkerSpec marker_conv(const MarkerSpec& mark);

// A short line format: colour letter (or C0..C9), line style and marker in
// any order, each at most once. Parts left out are absent.
struct LineFormat {
    std::optional<std::string> color;
    std::optional<std::string> linestyle;
    std::optional<std::string> marker;
    friend bool operator==(const LineFormat&, const LineFormat&) = default;
};
// ValueError for a text that is no line format.
LineFormat parse_line_format(std::string_view fmt);
// Styles a line by a format: a marker without a line style draws markers
// only, a line style without a marker draws no markers.
void apply_line_format(LineRecord& line, std::string_view fmt);

// A label a legend may list: not blank, not hidden by a leading "_", and
// none of the automatic names ("nolegend", "_line", "_child") in any case.
bool legend_label_ok(std::string_view label);

}  // namespace pravix::plot
