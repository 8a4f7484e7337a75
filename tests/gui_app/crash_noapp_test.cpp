/*
 * Reports errors without building an application object and checks the log records alone. A test
 * swaps the log sink for one that collects lines in a local vector, reports, and puts the old sink
 * back. That comes before the assertions, because an early return from a failed one would leave a
 * sink holding a reference to a dead vector.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/crash.hpp"
#include "app/log_file.hpp"
#include "core/log/log.hpp"
#include "core/text/errors.hpp"

namespace pravix {
namespace {

TEST(CrashWithoutApplication, LogsCriticalAndShowsNoBox) {
    applog::setup_logging();  // configured first, so the capture below stays
    std::vector<std::string> lines;
    auto old = log::set_sink([&](log::Level level, std::string_view name, std::string_view msg) {
        lines.push_back(std::string(log::level_name(level)) + " " + std::string(name) + " " +
                        std::string(msg));
    });
    report_uncaught(std::make_exception_ptr(ValueError("bad value")), "startup");
    log::set_sink(std::move(old));
    ASSERT_FALSE(lines.empty());
    // The record has the level and logger name, then the place on its own line, then kind and
    // message.
    EXPECT_EQ(lines.back(), "CRITICAL pravix Unhandled exception\nIn startup\nValueError: bad value");
    EXPECT_FALSE(handling_unhandled_exception());
}

TEST(CrashWithoutApplication, UnraisableIsAnErrorRecordNamingTheObject) {
    applog::setup_logging();
    std::vector<std::string> lines;
    auto old = log::set_sink([&](log::Level level, std::string_view, std::string_view msg) {
        lines.push_back(std::string(log::level_name(level)) + " " + std::string(msg));
    });
    report_unraisable(std::make_exception_ptr(OSError("locked")), "<temporary file cleanup>");
    log::set_sink(std::move(old));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "ERROR Unraisable exception in <temporary file cleanup>\nOSError: locked");
}

// The program's own exceptions are named without a namespace, standard ones with std::. A thrown
// int has no type to name and must still be described rather than escape. The flag is set for
// ValueError alone among these kinds.
TEST(CrashReport, NamesTheKind) {
    const struct {
        std::exception_ptr error;
        const char* kind;
        bool value_error;
    } cases[] = {
        {std::make_exception_ptr(ValueError("v")), "ValueError", true},
        {std::make_exception_ptr(ZeroDivisionError("z")), "ZeroDivisionError", false},
        {std::make_exception_ptr(std::out_of_range("o")), "std::out_of_range", false},
        {std::make_exception_ptr(42), "unknown exception", false},
    };
    for (const auto& c : cases) {
        const CrashReport r = describe_exception(c.error);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.value_error, c.value_error) << c.kind;
    }
}

}  // namespace
}  // namespace pravix
