#pragma once
// What the graph-style dialog and the main window hand each other: the
// lines offered for styling and one set of values to apply.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "project/project_model.hpp"

namespace pravix {

// One line offered by the graph-style dialog.
struct FigureStyleTarget {
    std::string key;    // the plot-state line role
    std::string label;  // shown in the dialog's line list
    project::LineStyleModel style;
    bool excluded = false;  // excluded points: only the colour is taken
};

// Line role to style, in the order they are applied.
using FigureStyles = std::vector<std::pair<std::string, project::LineStyleModel>>;

// The values of the dialog, or the state at its opening (with the stored
// limits, `has_stored`).
struct FigureStyleValues {
    std::string title;
    std::optional<project::AxisRange> xlim;
    std::optional<project::AxisRange> ylim;
    std::optional<project::AxisRange> twin_ylim;
    double marker_scale = 1.0;
    int minor_line_weight = 0;
    FigureStyles styles;
    bool persist_axes = false;
    bool auto_axes = false;
    bool has_stored = false;
    std::optional<project::AxisRange> stored_xlim;
    std::optional<project::AxisRange> stored_ylim;
    std::optional<project::AxisRange> stored_twin_ylim;
};

}  // namespace pravix
