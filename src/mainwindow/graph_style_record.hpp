#pragma once
// A drawn line's style as the plot-state record keeps it (every value as
// text, "" for not set), and that record made from values.

#include <optional>
#include <string>

#include "plot/line_record.hpp"
#include "project/project_model.hpp"

namespace pravix::graph {

// All texts empty for an absent line.
project::LineStyleModel line_style_from_artist(const plot::LineRecord* line,
                                               std::optional<bool> legend_visible = std::nullopt);

project::LineStyleModel line_style_from_values(const std::string& label, const plot::ColourSpec& color,
                                               const std::string& linestyle, double linewidth,
                                               const plot::MarkerSpec& marker, double markersize,
                                               const plot::ColourSpec& markerfacecolor,
                                               const plot::ColourSpec& markeredgecolor,
                                               const std::string& fillstyle = std::string(),
                                               std::optional<bool> legend_visible = std::nullopt);

}  // namespace pravix::graph
