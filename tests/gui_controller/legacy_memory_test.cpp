// What opening an older project file costs in memory, measured as the rise
// of the peak resident size around one load.

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "project/project_error.hpp"
#include "project/project_format.hpp"

namespace pravix {
namespace {

// The resident-size figures of this process in kB ("VmRSS", "VmHWM").
long status_kb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::stol(line.substr(std::string(key).size() + 1));
        }
    }
    return -1;
}

// Resets the peak to the present size; false where the system has no way.
bool reset_peak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

TEST(OlderFormatMemory, AHeaderAndEmptyLinesFailWithinThriceTheFileSize) {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("empty-lines.pxp")).toStdString();
    const std::size_t lines = (std::size_t{1} << 25) - 1;
    {
        std::ofstream out(path, std::ios::binary);
        out << "PXT Project File\n" << std::string(lines, '\n');
    }
    const long file_kb = static_cast<long>((lines + 17) / 1024);
    if (!reset_peak()) {
        GTEST_SKIP() << "the peak resident size cannot be reset here";
    }
    const long before = status_kb("VmRSS:");
    std::string message;
    try {
        project::load_project_model(path);
    } catch (const project::ProjectError& e) {
        message = e.what();
    }
    const long peak = status_kb("VmHWM:");
    EXPECT_EQ(message, "The letters line holds no value");
    EXPECT_LE(peak - before, 3 * file_kb)
        << "peak rise " << (peak - before) << " kB for a " << file_kb << " kB file";
}

}  // namespace
}  // namespace pravix
