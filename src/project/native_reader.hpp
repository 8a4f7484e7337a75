#pragma once
// Reading a native project file into the project model.

#include "project/project_model.hpp"
#include "project/toml_tree.hpp"
#include "project/zip_archive.hpp"

#include <filesystem>

namespace pravix::project {

// The project at `projname`. Lenient: missing keys take their defaults and
// unknown keys are ignored; a newer format version is read best-effort
// after a logged warning. Every failure is a ProjectError.
ProjectModel load_native_project_model(const std::filesystem::path& projname,
                                       const ArchiveLimits& limits = {});

namespace detail {
// One line from one [[datasets]] table.
DatasetModel dataset_model_from_native_table(const TomlTable& table, const ZipReader& archive,
                                             bool default_scalefit = true);
// The entry `name`, strict UTF-8.
std::string read_archive_text(const ZipReader& archive, std::string_view name, std::size_t max_size);
}  // namespace detail

}  // namespace pravix::project
