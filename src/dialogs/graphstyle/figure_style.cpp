/*
 * Holds the choice tables and the text conversions behind the dialog's number and colour fields.
 * Stored values become field text through fmt and display_color; on the way back, parse_float and
 * validate_color turn unusable text into a ValueError that starts with the field's label. Display
 * and validation both read colours through coerce_color, so they agree on what counts as one.
 */
#include "dialogs/graphstyle/figure_style.hpp"

#include <cmath>

#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"

namespace pravix::graphstyle {

// The header's extern declaration gives these const tables external linkage; without it they would
// be local to this file.
const std::vector<Option> LINE_STYLE_OPTIONS{
    {"Solid", "-"}, {"Dashed", "--"}, {"DashDot", "-."}, {"Dotted", ":"}, {"None", "None"},
};

const std::vector<WeightOption> MINOR_LINE_WEIGHT_OPTIONS{
    {"Lighter", -1},
    {"Normal", 0},
    {"Heavier", 1},
};

// Codes are case-sensitive: p is Pentagon, P is Plus Filled.
const std::vector<Option> MARKER_OPTIONS{
    {"No Marker", "None"},    {"Point", "."},          {"Pixel", ","},
    {"Circle", "o"},          {"Triangle Down", "v"},  {"Triangle Up", "^"},
    {"Triangle Left", "<"},   {"Triangle Right", ">"}, {"Square", "s"},
    {"Pentagon", "p"},        {"Star", "*"},           {"Hexagon 1", "h"},
    {"Hexagon 2", "H"},       {"Plus", "+"},           {"X", "x"},
    {"Diamond", "D"},         {"Thin Diamond", "d"},   {"Vertical Line", "|"},
    {"Horizontal Line", "_"}, {"Plus Filled", "P"},    {"X Filled", "X"},
};

std::string fmt(double value) {
    return num::general(value, 8);
}

plot::Rgba coerce_color(std::string_view value) {
    return plot::parse_colour(value);
}

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

}  // namespace

std::string display_color(std::string_view value) {
    const std::string text(num::trim(value));
    if (text.empty()) {
        return text;
    }
    if (lower(text) == "none") {
        return "none";
    }
    try {
        return plot::colour_hex(coerce_color(text), true);
    } catch (const ValueError&) {
        // The typed text is kept, so a bad colour stays readable in the field.
        return text;
    }
}

double parse_float(std::string_view text, const std::string& label) {
    const std::optional<double> v = num::parse_double(text);
    if (!v || !std::isfinite(*v)) {
        throw ValueError(label + " is not a valid number.");
    }
    return *v;
}

void validate_color(std::string_view text, const std::string& label) {
    const std::string_view t = num::trim(text);
    if (t.empty()) {
        throw ValueError(label + " cannot be blank.");
    }
    try {
        // The parsed colour is dropped; what matters is whether parsing throws.
        coerce_color(t);
    } catch (const ValueError&) {
        throw ValueError(label + " is not a valid color.");
    }
}

}  // namespace pravix::graphstyle
