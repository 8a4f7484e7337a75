#pragma once
// A loaded project in the flat shape of the older load path: project-wide
// flags, the plot state, the 35 display strings, the labels and one payload
// per line.

#include "project/legacy_loader.hpp"
#include "project/project_model.hpp"
#include "project/zip_archive.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pravix::project {

struct ProjectLoadPayload {
    std::int64_t fitted = 0;
    std::int64_t calc = 0;
    bool twoline = false;
    bool trial = false;
    bool xerr_enabled = false;
    DisplayModel display{};
    ProjectDatasetPayload primary{};
    std::optional<ProjectDatasetPayload> secondary{};
    std::vector<std::string> projdata{};
    std::string storage_format{LEGACY_PROJECT_FORMAT};
    std::string deriv_axis_label{};
    std::string unwtd_label{};
    std::string exline_label{};
    std::string dlabel{};
    std::string exline_label2{};
    bool operator==(const ProjectLoadPayload&) const = default;
};

// Detects the format of `projname`, loads it and converts it.
ProjectLoadPayload load_project_payload(const std::filesystem::path& projname,
                                        const ArchiveLimits& limits = {});

// Converts a model in memory; the model is not changed. The payload holds
// its own copies of everything.
ProjectLoadPayload project_model_to_payload(const ProjectModel& project,
                                            std::string_view storage_format = LEGACY_PROJECT_FORMAT);

namespace detail {
ProjectDatasetPayload dataset_payload_from_model(const DatasetModel& dataset,
                                                 std::vector<std::string> projdata,
                                                 std::string deriv_axis_label, std::string unwtd_label,
                                                 std::string exline_label, std::string dlabel,
                                                 std::string exline_label2);
ProjectFitMetadata fit_metadata_from_model(const FitModel& fit);
}  // namespace detail

}  // namespace pravix::project
