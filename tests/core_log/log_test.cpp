/*
 * Sends records through a capturing sink, then through one that throws, to check both filtering
 * and failure handling.
 */
#include "core/log/log.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace pravix::log {
namespace {

TEST(Log, RecordsReachTheSinkFromTheThresholdUp) {
    std::vector<std::string> lines;
    Sink old = set_sink([&](Level level, std::string_view logger, std::string_view message) {
        lines.push_back(std::string(level_name(level)) + " " + std::string(logger) + ": " +
                        std::string(message));
    });
    fit().debug("hidden");
    fit().info("Fit started");
    projectio().error("bad");
    set_sink([](Level, std::string_view, std::string_view) { throw std::runtime_error("sink"); });
    EXPECT_NO_THROW(app().critical("a failing sink is swallowed"));
    // Restores the sink saved at the start, so tests that run later in this process do not log
    // into the throwing one.
    set_sink(std::move(old));
    EXPECT_EQ(lines,
              (std::vector<std::string>{"INFO pravix.fit: Fit started", "ERROR pravix.projectio: bad"}));
}

}  // namespace
}  // namespace pravix::log
