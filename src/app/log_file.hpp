#pragma once
// The rotating log file of the application and the choice of its folder.
// Every logger of the program ("pravix", "pravix.fit", ...) writes to it
// through the sink that setup_logging installs.

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/log/log.hpp"

namespace pravix::applog {

inline constexpr std::int64_t kMaxLogBytes = 524288;
inline constexpr int kLogBackups = 3;

// Size-rotated UTF-8 file: "name", then backups "name.1" (newest) to
// "name.3". The file is opened for appending and kept open.
class RotatingFile {
public:
    RotatingFile(QString path, std::int64_t max_bytes = kMaxLogBytes, int backups = kLogBackups);
    ~RotatingFile();
    RotatingFile(const RotatingFile&) = delete;
    RotatingFile& operator=(const RotatingFile&) = delete;

    // Opens (creating it private to the user); false when it can't be opened.
    bool open();
    bool is_open() const;
    const QString& path() const { return path_; }

    // Appends one line (a line feed is added), rotating first when the line
    // would take the file to max_bytes or more. Failures lose the line only.
    void write_line(std::string_view line) noexcept;

private:
    bool open_locked();
    void rotate_locked();

    QString path_;
    std::int64_t max_bytes_;
    int backups_;
    int fd_ = -1;
    std::int64_t size_ = 0;
    std::mutex mutex_;
};

// "2026-12-21 06:43:02,123 [INFO] pravix: message" (local time).
std::string format_record(log::Level level, std::string_view logger, std::string_view message);

// The folders tried for the log, in order; empty entries are skipped.
struct LogLocations {
    QString app_local;  // writable application-local data folder
    QString home;       // the user's home folder
    QString temp;       // the system's temporary folder
};

// Qt's answers for the running process.
LogLocations default_log_locations();

// Picks and creates the log folder and returns the log file's path. The
// folder below the temporary folder is made private (0700, ours, no link).
QString resolve_log_file_path(const LogLocations& where);

// Configures the log once: resolves the path, opens the file and installs the
// sink. Later calls change nothing. Returns the path (possibly of a file
// that could not be opened, in which case the program logs nowhere).
QString setup_logging();
QString setup_logging(const LogLocations& where);

// The log path, running setup_logging when needed.
QString log_file_path();

// Whether a file is attached (false when no log file could be opened).
bool file_logging_active();

// Drops the sink and forgets the path (tests only).
void reset_logging_for_tests();

}  // namespace pravix::applog
