/*
 * Gives tests byte-exact file access, a scratch folder tied to the lifetime of an object, and a
 * way to treat an expected ProjectError as a value. EXPECT_PROJECT_ERROR wraps its statement in a
 * lambda, catch_project_error runs it and hands back the error, and the macro then compares kind
 * and text.
 */
#pragma once
// Helpers of the project tests: reading fixtures, temporary folders, and
// asserting the kind and text of a ProjectError.

#include "project/project_error.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>

namespace pravix::project::testing {

inline std::string read_file(const std::filesystem::path& path) {
    // Binary mode keeps line endings as they are on every platform. A file that cannot be opened
    // reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::filesystem::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline std::filesystem::path fixture(const std::string& name) {
    return std::filesystem::path(PRAVIX_TEST_DATA_DIR) / "project" / name;
}

// A fresh folder, removed with its content at the end of the test.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        // The random suffix keeps test processes running at the same time out of each other's
        // folders.
        path_ = std::filesystem::temp_directory_path() / ("pravix-project-test-" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        // With an error code remove_all reports failure without throwing, which matters because an
        // exception leaving a destructor ends the program.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    std::size_t count() const {
        std::size_t n = 0;
        // Counts direct entries only; a subfolder is one entry, whatever it holds.
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(path_)) {
            ++n;
        }
        return n;
    }

private:
    std::filesystem::path path_;
};

// Runs fn and returns the ProjectError it throws; fails the test otherwise.
inline ProjectError catch_project_error(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const ProjectError& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected exception: " << e.what();
        return ProjectError(ProjectErrorKind::value, "<unexpected>");
    }
    ADD_FAILURE() << "no ProjectError thrown";
    return ProjectError(ProjectErrorKind::value, "<none>");
}

// KIND is the bare enumerator name, such as index, and an empty MESSAGE skips the text comparison.
#define EXPECT_PROJECT_ERROR(stmt, KIND, MESSAGE)                                       \
    do {                                                                                \
        const ::pravix::project::ProjectError pe_ =                                     \
            ::pravix::project::testing::catch_project_error([&] { (void)(stmt); });     \
        EXPECT_EQ(pe_.kind(), ::pravix::project::ProjectErrorKind::KIND) << pe_.what(); \
        if (std::string_view(MESSAGE) != "") {                                          \
            EXPECT_EQ(std::string(pe_.what()), std::string(MESSAGE));                   \
        }                                                                               \
    } while (0)

}  // namespace pravix::project::testing
