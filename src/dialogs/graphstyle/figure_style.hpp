#pragma once
// What the graph style dialog edits: the option tables of its choice boxes,
// one restylable line (FigureStyleTarget), the values it hands back, and
// the text helpers for its number and colour fields. No widgets here.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plot/style.hpp"
#include "project/project_model.hpp"

namespace pravix::graphstyle {

struct Option {
    const char* text;
    const char* code;
};
struct WeightOption {
    const char* text;
    int code;
};

extern const std::vector<Option> LINE_STYLE_OPTIONS;
extern const std::vector<WeightOption> MINOR_LINE_WEIGHT_OPTIONS;
extern const std::vector<Option> MARKER_OPTIONS;

}  // namespace pravix::graphstyle

namespace pravix {

// One plotted line the dialog may restyle.
struct FigureStyleTarget {
    std::string key;    // its plot-state key ("data_line", ...)
    std::string label;  // shown in the Line box and in colour messages
    project::LineStyleModel style;
    bool excluded = false;  // an excluded-points line: only its colour is editable
};

using AxisLimits = std::pair<double, double>;

// Line role to style, in the order they are applied.
using FigureStyles = std::vector<std::pair<std::string, project::LineStyleModel>>;

// What the dialog hands back (get_values, applyRequested); the main window
// also keeps the state at the dialog's opening in one, with its stored
// limits (`has_stored`), so Cancel can put everything back.
struct FigureStyleValues {
    std::string title;
    std::optional<AxisLimits> xlim;
    std::optional<AxisLimits> ylim;
    std::optional<AxisLimits> twin_ylim;
    double marker_scale = 1.0;
    int minor_line_weight = 0;
    FigureStyles styles;  // in target order
    bool persist_axes = false;
    bool auto_axes = false;
    bool has_stored = false;
    std::optional<AxisLimits> stored_xlim;
    std::optional<AxisLimits> stored_ylim;
    std::optional<AxisLimits> stored_twin_ylim;
};

}  // namespace pravix

namespace pravix::graphstyle {

// A number with 8 significant digits, as "%.8g" writes it.
std::string fmt(double value);
// A colour text read to RGBA; ValueError when it is no colour.
plot::Rgba coerce_color(std::string_view value);
// The form a colour field shows: "#rrggbbaa", "none", "" or the trimmed
// text when it is no colour.
std::string display_color(std::string_view value);
// A limit field: one finite decimal number, else ValueError
// "<label> is not a valid number.".
double parse_float(std::string_view text, const std::string& label);
// A colour field: ValueError "<label> cannot be blank." or
// "<label> is not a valid color.".
void validate_color(std::string_view text, const std::string& label);

}  // namespace pravix::graphstyle
