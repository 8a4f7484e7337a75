#pragma once
// Layout of the older line-oriented project file: the header with its
// flags, the first section (Line 1) and the optional second section
// (Line 2), each cut into metadata, data and excluded lines.

#include "project/row_store.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pravix::project {

// The largest older project file that is read.
inline constexpr std::uintmax_t kLegacyMaxFileSize = std::uintmax_t{512} << 20;
// The most lines read from one: each costs a string, however short.
inline constexpr std::size_t kLegacyMaxLines = std::size_t{1} << 25;

struct ProjectDatasetSection {
    std::vector<std::string> raw_lines{};
    std::vector<std::string> metadata_lines{};
    Rows data_lines{};
    Rows excluded_lines{};
    bool second_dataset = false;
    bool operator==(const ProjectDatasetSection&) const = default;
};

struct ParsedProject {
    std::string header{};
    ProjectDatasetSection primary{};
    std::optional<ProjectDatasetSection> secondary{};
    bool twoline = false;
    bool trial = false;
    std::int64_t fitted = 1;
    std::int64_t calc = 0;
    bool xerr_enabled = false;
    std::int64_t xerr_mode = 0;
    double xerr_filter = 0.0;
};

struct SplitProjectLines {
    std::vector<std::string> primary_lines{};
    std::vector<std::string> secondary_lines{};
    bool twoline = false;
    bool trial = false;
};

// Reads and cuts the file (strict UTF-8; "\r\n", "\r" and "\n" end lines).
ParsedProject parse_project_file(const std::filesystem::path& projname);
// The lines of a file's text ("\r\n", "\r" and "\n" end lines); a value
// error beyond `max_lines`.
std::vector<std::string> split_legacy_lines(std::string_view text, std::size_t max_lines = kLegacyMaxLines);

// The same from lines already read.
ParsedProject parse_project_lines(std::vector<std::string> lines);

SplitProjectLines split_project_lines(std::vector<std::string> lines);
ProjectDatasetSection parse_dataset_section(std::vector<std::string> lines, bool second_dataset);

}  // namespace pravix::project
