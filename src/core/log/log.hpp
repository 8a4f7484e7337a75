#pragma once
// Named loggers ("pravix", "pravix.fit", ...) that every layer writes to.
// The core only formats the message; where lines go (the rotating log file
// of the application, a test's capture) is decided by the installed sink.

#include <functional>
#include <string>
#include <string_view>

namespace pravix::log {

enum class Level { debug = 10, info = 20, warning = 30, error = 40, critical = 50 };

// "DEBUG", "INFO", "WARNING", "ERROR", "CRITICAL".
std::string_view level_name(Level level) noexcept;

// Receives every record at or above the threshold.
using Sink = std::function<void(Level level, std::string_view logger, std::string_view message)>;

// Installs the sink (an empty one drops every record). Returns the old one.
Sink set_sink(Sink sink);

// Records below this level are dropped before they reach the sink (INFO).
void set_threshold(Level level) noexcept;
Level threshold() noexcept;

class Logger {
public:
    explicit Logger(std::string name) : name_(std::move(name)) {}
    const std::string& name() const noexcept { return name_; }

    void log(Level level, std::string_view message) const noexcept;
    void debug(std::string_view message) const noexcept { log(Level::debug, message); }
    void info(std::string_view message) const noexcept { log(Level::info, message); }
    void warning(std::string_view message) const noexcept { log(Level::warning, message); }
    void error(std::string_view message) const noexcept { log(Level::error, message); }
    void critical(std::string_view message) const noexcept { log(Level::critical, message); }

private:
    std::string name_;
};

// The program's loggers.
inline Logger app() {
    return Logger("pravix");
}
inline Logger fit() {
    return Logger("pravix.fit");
}
inline Logger fitdata() {
    return Logger("pravix.fitdata");
}
inline Logger projectio() {
    return Logger("pravix.projectio");
}
inline Logger projectui() {
    return Logger("pravix.projectui");
}

}  // namespace pravix::log
