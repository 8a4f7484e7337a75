#pragma once
// Building the project model for a save from the main window's per-line
// write records and window-level state.

#include "core/model/fit_records.hpp"
#include "core/model/types.hpp"
#include "core/model/value.hpp"
#include "project/project_model.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace pravix::project {

// What the saving controller hands over for one line.
struct ProjectWriteDataset {
    bool fitted_flag = false;
    std::vector<Value> fitlist{};  // the 8-item fit list; empty without a fit definition
    std::string custom_function{};
    OptBounds bounds{};
    std::vector<std::string> projdata{};
    bool show_fit_errors = false;
    bool show_error_bars = false;
    bool show_prediction_bands = false;
    bool show_functional_bands = false;
    bool show_vlines = false;
    bool x_weighted = false;
    bool y_weighted = true;
    OptArray x{};
    OptArray y{};
    OptArray yweights{};
    OptArray xweights{};
    OptArray exx{};
    OptArray exy{};
    OptArray exyweights{};
    OptArray exxweights{};
    bool second_dataset = false;
    bool trial_function = false;
    double left_margin = 10.0;
    double right_margin = 10.0;
    bool scalefit = true;
};

// The window-level state of a save (every field is passed by name).
struct ProjectWriteArgs {
    bool fitted = false;
    bool has_calc_line = false;
    bool deriv = false;
    bool scalefit = true;
    double marker_scale = 1.0;
    std::int64_t minor_line_weight = 0;
    bool xerr_enabled = false;
    std::vector<ProjectWriteDataset> datasets{};
    std::optional<DisplayModel> display{};
    std::string deriv_axis_label{};
    std::string unwtd_label{};
    std::string exline_label{};
    std::string dlabel{};
    std::string exline_label2{};
    std::int64_t lowlim_n = 0;
    std::int64_t highlim_n = 0;
};

// The complete model of the save. Nothing of `args` is changed. Throws a
// ProjectError when a fit list item cannot be used (letters that are no
// sequence, a fit type that is no integer) or point arrays differ in length.
ProjectModel build_project_model_for_write(const ProjectWriteArgs& args);

struct DefaultFitBlock {
    std::array<std::string, 8> lines;
    std::vector<double> lower_bounds;
    std::vector<double> upper_bounds;
};

// The fit definition stored for a line that has not been fitted: the
// quadratic with letters a, b, c, parameters and start values 1, 1, 1,
// bounds of +-1e300 and the window's fit range.
DefaultFitBlock default_fit_block(std::int64_t lowlim_n, std::int64_t highlim_n);

namespace detail {
FitModel fit_model_from_write_dataset(const ProjectWriteDataset& dataset, std::int64_t lowlim_n,
                                      std::int64_t highlim_n);
}  // namespace detail

}  // namespace pravix::project
