#pragma once
// Constants shared by the project model, the file formats and their callers.

#include <cstdint>
#include <string_view>

namespace pravix::project {

// The older flat display list: graph and Line 1 first, then Line 2.
inline constexpr std::size_t LEGACY_PROJDATA_PRIMARY_COUNT = 19;
inline constexpr std::size_t LEGACY_PROJDATA_TOTAL_COUNT = 35;

// What Line 2 is.
inline constexpr std::string_view LINE2_MODE_NONE = "none";
inline constexpr std::string_view LINE2_MODE_DERIVED = "derived";
inline constexpr std::string_view LINE2_MODE_EXTERNAL = "external";
inline constexpr std::string_view LINE2_MODE_GENERATED = "generated";

// Project file formats.
inline constexpr std::string_view NATIVE_PROJECT_FORMAT = "native";
inline constexpr std::string_view LEGACY_PROJECT_FORMAT = "legacy";
inline constexpr std::string_view UNKNOWN_PROJECT_FORMAT = "unknown";
inline constexpr std::int64_t NATIVE_FORMAT_VERSION = 3;
inline constexpr std::string_view PROJECT_TOML_NAME = "project.toml";
inline constexpr std::string_view DEFAULT_CUSTOM_FUNCTION = "a*x^2+b*x+c";
inline constexpr std::string_view EXCLUDED_MARKER = "Excluded";

// The older text format.
inline constexpr std::string_view LEGACY_PROJECT_MARKER = "PXT Project File";
inline constexpr std::string_view SECOND_DATASET_MARKER = ">Second Data Set<";
inline constexpr std::string_view SECOND_DATASET_FUNCTION_MARKER = ">Second Data Set< >Function<";
inline constexpr std::string_view ARRAY_PREFIX = "^[]^";
inline constexpr std::size_t FIRST_DATASET_DATA_START = 33;
inline constexpr std::size_t SECOND_DATASET_DATA_START = 30;
inline constexpr std::size_t FIRST_DATASET_PROJDATA_STOP = 30;
inline constexpr std::size_t SECOND_DATASET_PROJDATA_STOP = 27;

}  // namespace pravix::project
