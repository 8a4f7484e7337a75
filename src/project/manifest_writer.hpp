#pragma once
// Writer of the manifest "project.toml": the format version, the source
// format, the view switches, the labels, the plot state with its eight line
// styles and one [[datasets]] entry with its [datasets.fit] table per line.
// Byte-exact: keys in a fixed order, LF line ends, pure ASCII.

#include "core/model/value.hpp"
#include "project/project_model.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace pravix::project::detail {

// The manifest text. The caller has normalised line2_mode, twoline and
// trial of the metadata (write_project_file does).
std::string build_project_toml(const ProjectModel& project, std::string_view source_format);

// Value texts.
std::string toml_scalar(bool v);
std::string toml_scalar(std::int64_t v);
std::string toml_scalar(double v);
std::string toml_scalar(std::string_view v);
std::string toml_scalar(const Value& v);
std::string toml_scalar(const std::vector<Value>& v);
std::string toml_scalar(const std::vector<double>& v);
std::string toml_scalar(const std::vector<std::string>& v);
std::string toml_scalar(const Number& v);

// "none", "derivative" or "integral".
std::string_view calc_mode_to_string(std::int64_t calc) noexcept;

// One of the four line-2 modes for any mode text ("none" when unknown).
std::string_view normalize_line2_mode(std::string_view value);

}  // namespace pravix::project::detail
