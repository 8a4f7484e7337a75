/*
 * Picks a folder for the log, opens the file there and sends the program's log records into it.
 * setup_logging walks the candidate folders in order, keeps the first whose file opens, and
 * installs a sink that formats each record and hands it to RotatingFile::write_line, which rotates
 * by size. The choice is held in one process-wide State under its mutex, while each RotatingFile
 * orders its writes with a mutex of its own. Configuration runs once, and later calls return the
 * stored path until reset_logging_for_tests clears it.
 */
#include "app/log_file.hpp"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "core/text/number_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace pravix::applog {

namespace {

// cleanPath folds doubled separators, so "/tmp/" and "pravix-logs" give "/tmp/pravix-logs".
QString join(const QString& a, const QString& b) {
    return QDir::cleanPath(a + QLatin1Char('/') + b);
}

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// Creates the folder with its parents; true when it is a folder afterwards.
bool make_folder(const QString& folder) {
    if (folder.isEmpty()) {
        return false;
    }
    QDir dir;
    if (!dir.mkpath(folder)) {
        return false;
    }
    const QFileInfo info(folder);
    return info.isDir();
}

// A folder in a place others can write to: created 0700, and accepted only
// when it is a real folder (no link followed) that belongs to this user.
bool make_private_folder(const QString& folder) {
    const QByteArray name = native(folder);
    // EEXIST doesn't tell a folder from a file or a link, so an existing name is let through here
    // and judged by the checks below.
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat st {};
    // lstat describes a link itself, so a link to a folder fails S_ISDIR; stat would follow it and
    // accept the target.
    if (::lstat(name.constData(), &st) != 0) {
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        return false;
    }
    // A folder left with wider rights is tightened: 0755 & 077 is 055, so chmod runs, while 0700 &
    // 077 is 0 and skips it.
    if ((st.st_mode & 077) != 0 && ::chmod(name.constData(), 0700) != 0) {
        return false;
    }
    return true;
}

struct Candidate {
    QString folder;
    bool shared_parent = false;  // below the temporary folder
};

// The order is the preference. The list may be empty, which leaves the callers with last_resort.
std::vector<Candidate> candidates(const LogLocations& where) {
    std::vector<Candidate> out;
    if (!where.app_local.isEmpty()) {
        out.push_back({join(where.app_local, QStringLiteral("logs")), false});
    }
    if (!where.home.isEmpty()) {
        out.push_back({join(join(where.home, QStringLiteral(".pravix")), QStringLiteral("logs")), false});
    }
    if (!where.temp.isEmpty()) {
        out.push_back({join(where.temp, QStringLiteral("pravix-logs")), true});
    }
    return out;
}

bool create_candidate(const Candidate& c) {
    return c.shared_parent ? make_private_folder(c.folder) : make_folder(c.folder);
}

// Lies directly in the temporary folder, so there is no folder to create, and tempPath() fills in
// for an empty temp.
QString last_resort(const LogLocations& where) {
    const QString temp = where.temp.isEmpty() ? QDir::tempPath() : where.temp;
    return join(temp, QStringLiteral("pravix.log"));
}

struct State {
    std::mutex mutex;
    std::optional<QString> path;
    std::shared_ptr<RotatingFile> file;
    bool configured = false;
};

State& state() {
    static State s;
    return s;
}

// The lambda holds its own shared_ptr, so the file stays open as long as the sink exists, even
// after State lets go of its copy.
void install_sink(std::shared_ptr<RotatingFile> file) {
    log::set_threshold(log::Level::info);
    log::set_sink([file](log::Level level, std::string_view logger, std::string_view message) {
        file->write_line(format_record(level, logger, message));
    });
}

}  // namespace

RotatingFile::RotatingFile(QString path, std::int64_t max_bytes, int backups)
    : path_(std::move(path)), max_bytes_(max_bytes), backups_(backups) {}

RotatingFile::~RotatingFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool RotatingFile::open() {
    std::lock_guard lock(mutex_);
    return open_locked();
}

bool RotatingFile::is_open() const {
    return fd_ >= 0;
}

bool RotatingFile::open_locked() {
    if (fd_ >= 0) {
        return true;
    }
    const QByteArray name = native(path_);
    // O_NOFOLLOW refuses a link as the last path component, O_APPEND puts each write at the
    // current end, and O_CLOEXEC keeps the descriptor out of programs started later. The 0600
    // applies only when the file is created.
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    // Checked on the descriptor, so the answer concerns the file really opened, whatever the path
    // names by then.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    // Bytes from earlier runs count towards the rotation limit.
    size_ = static_cast<std::int64_t>(st.st_size);
    return true;
}

// Call with mutex_ held. With three backups, ".2" becomes ".3", ".1" becomes ".2", the live file
// becomes ".1" and a new one is opened; going upwards instead would overwrite backups not yet
// moved.
void RotatingFile::rotate_locked() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Without this reset open_locked would take the file for open and writes would go to a
        // closed descriptor.
        fd_ = -1;
    }
    auto numbered = [this](int i) {
        return native(path_ + QLatin1Char('.') + QString::fromStdString(num::repr(std::int64_t{i})));
    };
    // rename() replaces the oldest backup, so ".3" goes as ".2" takes its place.
    for (int i = backups_ - 1; i >= 1; --i) {
        const QByteArray from = numbered(i);
        if (::access(from.constData(), F_OK) == 0) {
            ::rename(from.constData(), numbered(i + 1).constData());
        }
    }
    ::rename(native(path_).constData(), numbered(1).constData());
    open_locked();
}

void RotatingFile::write_line(std::string_view line) noexcept {
    try {
        std::lock_guard lock(mutex_);
        std::string bytes(line);
        bytes.push_back('\n');
        const auto len = static_cast<std::int64_t>(bytes.size());
        // The line feed counts: at 524200 bytes with the default limit, a line of 88 bytes reaches
        // 524288 and rotates first, one of 87 does not. An empty file is not rotated, so a line
        // longer than the limit is still written whole.
        if (backups_ > 0 && max_bytes_ > 0 && size_ > 0 && size_ + len >= max_bytes_) {
            rotate_locked();
        }
        // A file that could not be reopened is tried again with each new line.
        if (fd_ < 0 && !open_locked()) {
            return;
        }
        const char* p = bytes.data();
        std::size_t left = bytes.size();
        while (left > 0) {
            // write may take only part of the bytes; the loop goes on from there, and size_ counts
            // just what was written.
            const ssize_t n = ::write(fd_, p, left);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            p += n;
            left -= static_cast<std::size_t>(n);
            size_ += n;
        }
    } catch (...) {
        // A record that can't be written is lost; the caller goes on.
    }
}

std::string format_record(log::Level level, std::string_view logger, std::string_view message) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz"));
    std::string out = stamp.toStdString();
    out += " [";
    out += log::level_name(level);
    out += "] ";
    out += logger;
    out += ": ";
    out += message;
    return out;
}

LogLocations default_log_locations() {
    LogLocations where;
    where.app_local = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    where.home = QDir::homePath();
    where.temp = QDir::tempPath();
    return where;
}

// Creates the folder but doesn't open the log, so unlike setup_logging it can't move on when the
// file itself is refused.
QString resolve_log_file_path(const LogLocations& where) {
    for (const Candidate& c : candidates(where)) {
        if (create_candidate(c)) {
            return join(c.folder, QStringLiteral("pravix.log"));
        }
    }
    return last_resort(where);
}

QString setup_logging() {
    {
        // The lock ends with this block because the overload below takes the same non-recursive
        // mutex. That one checks configured again, so two threads arriving together still
        // configure once.
        std::lock_guard lock(state().mutex);
        if (state().configured) {
            return state().path.value_or(QString());
        }
    }
    return setup_logging(default_log_locations());
}

QString setup_logging(const LogLocations& where) {
    State& s = state();
    std::unique_lock lock(s.mutex);
    if (s.configured) {
        return s.path.value_or(QString());
    }
    // Set before the attempts, so a failed setup is final too and later calls don't retry.
    s.configured = true;
    // The first folder that can be made and holds an openable file wins;
    // the folders after it are neither made nor touched.
    const auto try_open = [&s](const QString& p) {
        // The first path tried is kept even if it fails, to have one to report when nothing opens;
        // a later success replaces it.
        if (!s.path) {
            s.path = p;
        }
        auto file = std::make_shared<RotatingFile>(p);
        if (!file->open()) {
            return false;
        }
        s.path = p;
        s.file = file;
        return true;
    };
    bool opened = false;
    for (const Candidate& c : candidates(where)) {
        if (create_candidate(c) && try_open(join(c.folder, QStringLiteral("pravix.log")))) {
            opened = true;
            break;
        }
    }
    if (!opened) {
        try_open(last_resort(where));
    }
    auto file = s.file;
    // path is set by now: either a candidate opened or last_resort went through try_open.
    const QString chosen = *s.path;
    lock.unlock();
    if (file) {
        install_sink(file);
        log::app().info("Logging initialised");
    } else {
        log::set_sink({});
    }
    return chosen;
}

QString log_file_path() {
    {
        // Released before setup_logging, which locks the same mutex.
        std::lock_guard lock(state().mutex);
        if (state().path) {
            return *state().path;
        }
    }
    return setup_logging();
}

bool file_logging_active() {
    std::lock_guard lock(state().mutex);
    return state().file != nullptr;
}

void reset_logging_for_tests() {
    log::set_sink({});
    std::lock_guard lock(state().mutex);
    state().configured = false;
    state().path.reset();
    state().file.reset();
}

}  // namespace pravix::applog
