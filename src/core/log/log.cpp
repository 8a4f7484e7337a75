/*
 * Passes log records that reach the threshold to one process-wide sink. The sink sits behind a
 * mutex while the threshold is a separate atomic, so a record below it costs one load and takes no
 * lock.
 */
#include "core/log/log.hpp"

#include <atomic>
#include <mutex>

namespace pravix::log {

namespace {

std::mutex& sink_mutex() {
    static std::mutex m;
    return m;
}

// Built on first use, so logging from another static's constructor finds the slot ready.
Sink& sink_slot() {
    static Sink s;
    return s;
}

std::atomic<int> g_threshold{static_cast<int>(Level::info)};

}  // namespace

std::string_view level_name(Level level) noexcept {
    switch (level) {
        case Level::debug:
            return "DEBUG";
        case Level::info:
            return "INFO";
        case Level::warning:
            return "WARNING";
        case Level::error:
            return "ERROR";
        case Level::critical:
            return "CRITICAL";
    }
    return "INFO";
}

Sink set_sink(Sink sink) {
    std::lock_guard lock(sink_mutex());
    Sink old = std::move(sink_slot());
    sink_slot() = std::move(sink);
    return old;
}

void set_threshold(Level level) noexcept {
    g_threshold.store(static_cast<int>(level));
}

Level threshold() noexcept {
    return static_cast<Level>(g_threshold.load());
}

void Logger::log(Level level, std::string_view message) const noexcept {
    if (static_cast<int>(level) < g_threshold.load()) {
        return;
    }
    try {
        // The sink runs with the mutex held, so its calls do not overlap. It must not call
        // set_sink or log a record that passes the threshold, since the mutex is not recursive.
        std::lock_guard lock(sink_mutex());
        if (sink_slot()) {
            sink_slot()(level, name_, message);
        }
    } catch (...) {
        // A failing sink must never take the caller down.
    }
}

}  // namespace pravix::log
