#pragma once
// The in-memory model of a project: both lines with their fit definitions
// and data rows, the project-wide view state and labels, and the plot state
// (also the main window's live plot state). Plain value records: every field
// has its default, copies share nothing.

#include "core/model/types.hpp"
#include "core/model/value.hpp"
#include "project/project_constants.hpp"
#include "project/row_store.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pravix::project {

// The style of one plotted line; texts as the plotting layer reports them,
// "" when not recorded.
struct LineStyleModel {
    std::string label{};
    std::optional<bool> legend_visible{};  // absent: shown
    std::string color{};
    std::string linestyle{};
    std::string linewidth{};
    std::string marker{};
    std::string markersize{};
    std::string fillstyle{};
    std::string markerfacecolor{};
    std::string markeredgecolor{};
    bool operator==(const LineStyleModel&) const = default;
};

// A user-fixed axis range (low, high).
using AxisRange = std::pair<double, double>;

// The plot state.
struct DisplayModel {
    std::string title{};
    std::string xlabel{};
    std::string ylabel{};
    std::optional<bool> legend_visible{};
    std::optional<AxisRange> xlim{};
    std::optional<AxisRange> ylim{};
    std::optional<AxisRange> twin_ylim{};
    LineStyleModel data_line{};
    LineStyleModel fit_line{};
    LineStyleModel data_line2{};
    LineStyleModel fit_line2{};
    LineStyleModel calc_line{};
    LineStyleModel unweighted_line{};
    LineStyleModel excluded_line{};
    LineStyleModel excluded_line2{};
    bool operator==(const DisplayModel&) const = default;
};

// One line's stored fit definition and options. Fit-range limits index the
// active points, start inclusive, end exclusive.
struct FitModel {
    std::string function_name{};
    std::string custom_function{};
    std::vector<std::string> letters{};
    std::optional<std::vector<Value>> fitted_parameters{};
    // Integers; a model read from an older file whose line has no numeric
    // rows may keep a stored x value (a double).
    std::optional<Number> low_limit{};
    std::optional<Number> high_limit{};
    // Absent only in a model read from an older file whose line holds none.
    std::optional<std::vector<Value>> coefficients = std::vector<Value>{};
    bool absolute_sigma = false;
    std::optional<std::int64_t> fit_type = 0;
    bool x_weighted = false;
    bool y_weighted = true;
    std::vector<double> lower_bounds{};
    std::vector<double> upper_bounds{};
    double left_margin = 10.0;
    double right_margin = 10.0;
    bool scalefit = true;
    bool operator==(const FitModel&) const = default;
};

// One line's points as text rows.
struct DatasetData {
    Rows data_lines{};
    Rows excluded_lines{};
    bool operator==(const DatasetData&) const = default;
};

struct DatasetModel {
    FitModel fit{};
    DatasetData data{};
    bool show_fit_errors = false;
    bool show_error_bars = false;
    bool show_prediction_bands = false;
    bool show_functional_bands = false;
    bool show_vlines = false;
    bool second_dataset = false;
    bool trial_function = false;
    bool fitted_flag = false;
    bool operator==(const DatasetModel&) const = default;
};

struct ProjectMetadata {
    std::string header{};
    std::int64_t fitted = 0;
    std::int64_t calc = 0;  // 0 none, 1 derivative, 2 integral
    bool twoline = false;
    bool trial = false;
    std::string line2_mode{LINE2_MODE_NONE};
    bool scalefit = true;
    std::optional<double> marker_scale{};
    std::optional<std::int64_t> minor_line_weight{};
    bool xerr_enabled = false;
    std::string deriv_axis_label{};
    std::string unwtd_label{};
    std::string exline_label{};
    std::string dlabel{};
    std::string exline_label2{};
    bool operator==(const ProjectMetadata&) const = default;
};

struct ProjectModel {
    ProjectMetadata metadata{};
    DisplayModel display{};
    DatasetModel primary{};
    std::optional<DatasetModel> secondary{};
    bool operator==(const ProjectModel&) const = default;
};

// What Line 2 is: without a Line 2 data set "derived" for calc 1 or 2, else
// "none"; with one "generated" when `trial`, else "external".
std::string_view infer_line2_mode(std::int64_t calc, bool has_secondary, bool trial) noexcept;

// The plot state as the older flat list of 35 display strings.
std::vector<std::string> display_to_legacy_projdata(const DisplayModel& display);

// The plot state from the older list (padded to 35 entries, further entries
// ignored) and the labels of the unweighted fit and the excluded points.
DisplayModel legacy_projdata_to_display(const std::vector<std::string>& projdata,
                                        std::string_view unwtd_label = {}, std::string_view exline_label = {},
                                        std::string_view exline_label2 = {});

namespace detail {
// A style from values[start .. start + 7]: label, color, linestyle,
// linewidth, marker, markersize, markerfacecolor, markeredgecolor.
LineStyleModel style_from_values(const std::vector<std::string>& values, std::size_t start);
}  // namespace detail

// True when the line carries anything worth keeping: data rows, excluded
// rows, a fit result or a function-mode curve.
bool dataset_model_has_content(const DatasetModel* dataset) noexcept;
inline bool dataset_model_has_content(const std::optional<DatasetModel>& dataset) noexcept {
    return dataset_model_has_content(dataset ? &*dataset : nullptr);
}

}  // namespace pravix::project
