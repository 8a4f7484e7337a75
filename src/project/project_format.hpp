#pragma once
// Telling a project file's format by its content, and loading either kind.

#include "project/project_model.hpp"
#include "project/zip_archive.hpp"

#include <filesystem>
#include <string_view>

namespace pravix::project {

// The most that detection reads of a text file's first line.
inline constexpr std::size_t kDetectFirstLineMax = 64 * 1024;

// "native" for a zip archive holding project.toml at its root, "legacy" for
// a text file whose first line contains "PXT Project File", else "unknown"
// (also for a missing, unreadable or undecodable file). A zip archive whose
// directory is damaged is an archive error.
std::string_view detect_project_format(const std::filesystem::path& projname);

// The project at `projname`, read by the reader of its format; a value
// error "Unrecognized project format" for anything else. Every failure is
// a ProjectError.
ProjectModel load_project_model(const std::filesystem::path& projname, const ArchiveLimits& limits = {});

}  // namespace pravix::project
