#pragma once
// Loading an older text project into the project model, and the records
// of one section as read (also filled by the load payload).

#include "core/model/types.hpp"
#include "core/model/value.hpp"
#include "project/legacy_layout.hpp"
#include "project/project_model.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pravix::project {

// One section's fit definition as read.
struct ProjectFitMetadata {
    std::string function_name{};
    std::string custom_function{};
    std::vector<std::string> letters{};
    std::optional<std::vector<Value>> fitted_parameters{};
    std::optional<Number> low_limit{};
    std::optional<Number> high_limit{};
    std::optional<std::vector<Value>> coefficients{};
    bool absolute_sigma = false;
    std::optional<std::int64_t> fit_type{};
    bool x_weighted = false;
    std::vector<double> lower_bounds{};
    std::vector<double> upper_bounds{};
    double left_margin = 10.0;
    double right_margin = 10.0;
    bool y_weighted = true;
    bool operator==(const ProjectFitMetadata&) const = default;
};

// One section's display strings and the labels packed into them.
struct ProjectLabelData {
    std::vector<std::string> projdata{};
    std::string deriv_axis_label{};
    std::string unwtd_label{};
    std::string exline_label{};
    std::string dlabel{};
    std::string exline_label2{};
    bool operator==(const ProjectLabelData&) const = default;
};

// Everything one section contributes.
struct ProjectDatasetPayload {
    ProjectFitMetadata fit{};
    ProjectLabelData labels{};
    bool show_fit_errors = false;
    bool show_error_bars = false;
    bool show_prediction_bands = false;
    bool show_functional_bands = false;
    bool show_vlines = false;
    Rows data_lines{};
    Rows excluded_lines{};
    bool second_dataset = false;
    bool operator==(const ProjectDatasetPayload&) const = default;
};

// The older project at `projname`. Every failure is a ProjectError.
ProjectModel load_legacy_project_model(const std::filesystem::path& projname);
// The same from a file already cut into its parts.
ProjectModel legacy_project_model_from(const ParsedProject& parsed);

ProjectDatasetPayload parse_dataset_payload(const ProjectDatasetSection& section, bool x_weighted = false,
                                            std::int64_t xerr_mode = 0, double xerr_filter = 0.0);
ProjectFitMetadata parse_fit_metadata(const std::vector<std::string>& metadata_lines, bool x_weighted = false,
                                      bool y_weighted = true);
ProjectLabelData parse_projdata_labels(const std::vector<std::string>& projdata, bool second_dataset);

namespace detail {
// Rows with an x error generated from the header's mode (1: |filter|, 2:
// |x * filter|) where a row of two or three fields has none.
Rows legacy_lines_with_generated_xerrors(const Rows& lines, std::int64_t xerr_mode, double xerr_filter);
FitModel fit_model_from_metadata(const ProjectFitMetadata& metadata);
DatasetModel dataset_model_from_payload(const ProjectDatasetPayload& payload, bool fitted_flag,
                                        bool trial_function);
}  // namespace detail

}  // namespace pravix::project
