#pragma once
// Style codes of the graph: colour specs and the one colour parser of the
// program, line styles with their dash patterns, and marker codes with the
// shapes they draw. Nothing here needs a canvas.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <QPainterPath>
#include <QVector>

#include "core/model/types.hpp"

namespace pravix::plot {

// Red, green, blue and alpha between 0 and 1.
struct Rgba {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    double a = 1.0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// A colour as the caller gave it: a text ("b", "red", "#ff000080", "0.5",
// "C3", "none", "(0.1, 0.2, 0.3)") or a sequence of numbers. Kept verbatim;
// resolve() gives its colour.
class ColourSpec {
public:
    ColourSpec() = default;
    ColourSpec(std::string text) : value_(std::move(text)) {}                // NOLINT: implicit by design
    ColourSpec(const char* text) : value_(std::string(text)) {}              // NOLINT
    ColourSpec(std::vector<Number> numbers) : value_(std::move(numbers)) {}  // NOLINT

    bool is_text() const { return std::holds_alternative<std::string>(value_); }
    bool empty() const { return is_text() && std::get<std::string>(value_).empty(); }
    const std::string& text_value() const { return std::get<std::string>(value_); }
    const std::vector<Number>& numbers() const { return std::get<std::vector<Number>>(value_); }

    // The text form: texts as they are, sequences as "(0.1, 0.2, 0.3, 1.0)".
    std::string text() const;
    // The colour; throws ValueError when the text is no colour.
    Rgba resolve() const;

    friend bool operator==(const ColourSpec&, const ColourSpec&) = default;

private:
    std::variant<std::string, std::vector<Number>> value_;
};

// The colour parser: every colour text the program reads. Throws ValueError
// with "Invalid RGBA argument: ..." for anything else.
Rgba parse_colour(std::string_view text);
// A sequence of 3 or 4 numbers, each in 0..1 (three get alpha 1).
Rgba parse_colour(const std::vector<double>& numbers);
bool is_colour(std::string_view text);

// "#rrggbbaa" (alpha kept) or "#rrggbb", lower case, channels rounded from x255.
std::string colour_hex(const Rgba& c, bool keep_alpha = true);

// Reads the text of a literal sequence of numbers, "(1, 0.5, 0)" or
// "[1, 0, 0, 0.5]" (integers also in 0x/0o/0b); absent when it is not one.
std::optional<std::vector<double>> parse_number_tuple(std::string_view text);
// One number of such a literal: decimal with sign and exponent, or an
// integer with a 0x / 0o / 0b prefix; words (inf, nan) are not numbers.
std::optional<double> parse_number_literal(std::string_view item);

// ---- line styles --------------------------------------------------------

enum class LineStyle { none, solid, dashed, dashdot, dotted };

// "-", "--", "-.", ":", "solid", "dashed", "dashdot", "dotted"; "None",
// "none", " " and "" mean no line. Throws ValueError for other codes.
LineStyle parse_line_style(std::string_view code);
bool is_line_style(std::string_view code);
// The short code of a style ("" for none).
std::string line_style_code(LineStyle style);
// Dash pattern in units of the line width (what QPen::setDashPattern takes);
// empty for solid and none.
QVector<qreal> dash_pattern(LineStyle style);

// ---- markers ------------------------------------------------------------

enum class MarkerShape {
    none,
    point,             // "."
    pixel,             // ","
    circle,            // "o"
    triangle_down,     // "v"
    triangle_up,       // "^"
    triangle_left,     // "<"
    triangle_right,    // ">"
    tri_down,          // "1"
    tri_up,            // "2"
    tri_left,          // "3"
    tri_right,         // "4"
    octagon,           // "8"
    square,            // "s"
    pentagon,          // "p"
    plus_filled,       // "P"
    star,              // "*"
    hexagon1,          // "h"
    hexagon2,          // "H"
    plus,              // "+"
    x,                 // "x"
    x_filled,          // "X"
    diamond,           // "D"
    thin_diamond,      // "d"
    vline,             // "|"
    hline,             // "_"
    tick_left,         // 0
    tick_right,        // 1
    tick_up,           // 2
    tick_down,         // 3
    caret_left,        // 4
    caret_right,       // 5
    caret_up,          // 6
    caret_down,        // 7
    caret_left_base,   // 8
    caret_right_base,  // 9
    caret_up_base,     // 10
    caret_down_base,   // 11
};

// A marker as the caller gave it: a code text or an integer code.
using MarkerSpec = std::variant<std::string, int>;

// Text codes above, "None"/"none"/" "/"" for none, integers 0..11; a text
// of an integer ("4") is not a marker here (the caller converts it).
// Throws ValueError for other codes.
MarkerShape parse_marker(const MarkerSpec& spec);
bool is_marker(const MarkerSpec& spec);
std::string marker_text(const MarkerSpec& spec);

// Outline strokes only (no face): "+", "x", "1".."4", "|", "_", ticks.
bool marker_is_line_art(MarkerShape shape);
// The marker's outline for a marker size of 1 (centred at the origin, y up
// as on paper: callers flip it for screen coordinates).
QPainterPath marker_path(MarkerShape shape);

enum class FillStyle { full, left, right, bottom, top, none };
// "full", "left", "right", "bottom", "top", "none"; "" is full.
FillStyle parse_fill_style(std::string_view code);

// Points to device pixels at a resolution.
constexpr double points_to_pixels(double points, double dpi) {
    return points * dpi / 72.0;
}

}  // namespace pravix::plot
