#pragma once
// Writing a native project file: a zip archive of the manifest and one TSV
// entry per list of data rows, every entry deflated, replacing the target
// atomically.

#include "project/atomic_file.hpp"
#include "project/project_model.hpp"

#include <filesystem>
#include <string_view>

namespace pravix::project {

// Stores `project` at `projname`. The metadata's line2_mode, twoline and
// trial are recomputed in place first. `source_format` is recorded in the
// manifest ("legacy" for a project read from an older file). Every failure
// is a ProjectError and leaves an existing target byte for byte as it was.
void write_project_file(const std::filesystem::path& projname, ProjectModel& project,
                        std::string_view source_format = NATIVE_PROJECT_FORMAT,
                        const AtomicWriteHooks* hooks = nullptr);

// The deflate level of every entry: the fastest, within a few per cent of
// level 6's size on rows of numbers.
inline constexpr int kProjectDeflateLevel = 1;

}  // namespace pravix::project
