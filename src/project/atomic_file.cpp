#include "project/atomic_file.hpp"

#include "project/project_error.hpp"

#include <cerrno>
#include <random>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pravix::project {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789_";
constexpr int kMaxCreateAttempts = 100;

std::string random_part() {
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
    std::string s(8, 'a');
    for (char& c : s) {
        c = kAlphabet[pick(engine)];
    }
    return s;
}

std::string reason(int err) {
    return std::system_category().message(err);
}

int injected(const AtomicWriteHooks* hooks, AtomicStep step) {
    return (hooks != nullptr && hooks->inject) ? hooks->inject(step) : 0;
}

// Removes the file at `path` unless kept.
class RemovedUnlessKept {
public:
    explicit RemovedUnlessKept(fs::path path) : path_(std::move(path)) {}
    RemovedUnlessKept(const RemovedUnlessKept&) = delete;
    RemovedUnlessKept& operator=(const RemovedUnlessKept&) = delete;
    ~RemovedUnlessKept() {
        if (!kept_) {
            ::unlink(path_.c_str());  // a failed removal is ignored
        }
    }
    void keep() { kept_ = true; }

private:
    fs::path path_;
    bool kept_ = false;
};

// Closes `fd` when it goes; close() gives the close's own error.
class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() { close(); }
    int fd() const { return fd_; }
    int close() {
        if (fd_ < 0) {
            return 0;
        }
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0 ? 0 : errno;
    }

private:
    int fd_;
};

}  // namespace

fs::path temporary_path_for(const fs::path& target, std::string_view random) {
    const fs::path absolute = fs::absolute(target);
    std::string name = ".";
    name += absolute.filename().string();
    name += '.';
    name += random;
    name += ".tmp";
    return absolute.parent_path() / name;
}

fs::path temporary_path_for(const fs::path& target) {
    return temporary_path_for(target, random_part());
}

WriteStepError::WriteStepError(AtomicStep failed_step, int error)
    : std::runtime_error(error != 0 ? reason(error) : std::string("no free temporary name")),
      step(failed_step),
      err(error) {}

fs::path write_temporary_beside(const fs::path& target, const std::function<void(const ByteSink&)>& produce,
                                bool sync, const AtomicWriteHooks* hooks, unsigned mode) {
    int fd = -1;
    fs::path temp;
    for (int attempt = 0; attempt < kMaxCreateAttempts && fd < 0; ++attempt) {
        temp = temporary_path_for(target, random_part());
        int err = injected(hooks, AtomicStep::create);
        if (err == 0) {
            fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
            err = fd < 0 ? errno : 0;
        }
        if (err != 0 && err != EEXIST) {
            throw WriteStepError(AtomicStep::create, err);
        }
    }
    if (fd < 0) {
        throw WriteStepError(AtomicStep::create, 0);
    }
    RemovedUnlessKept written(temp);
    OpenFile file(fd);
    const ByteSink sink = [&](std::string_view chunk) {
        while (!chunk.empty()) {
            int err = injected(hooks, AtomicStep::write);
            ssize_t n = -1;
            if (err == 0) {
                n = ::write(file.fd(), chunk.data(), chunk.size());
                err = n < 0 ? errno : 0;
            }
            if (err == EINTR) {
                continue;
            }
            if (err != 0) {
                throw WriteStepError(AtomicStep::write, err);
            }
            chunk.remove_prefix(static_cast<std::size_t>(n));
        }
    };
    produce(sink);
    int err = 0;
    if (sync) {
        err = injected(hooks, AtomicStep::sync);
        if (err == 0 && ::fsync(file.fd()) != 0) {
            err = errno;
        }
    }
    const int closed = file.close();
    err = err != 0 ? err : closed;
    if (err != 0) {
        throw WriteStepError(sync ? AtomicStep::sync : AtomicStep::write, err);
    }
    written.keep();
    return temp;
}

void atomic_write(const fs::path& target, const std::function<void(const ByteSink&)>& produce,
                  const AtomicWriteHooks* hooks) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(target, ec);
    if (ec || absolute.filename().empty()) {
        io_error("Cannot save to '" + target.string() + "': not a file path");
    }
    const fs::path folder = absolute.parent_path();

    // The new file keeps the permission bits of the one it replaces; it
    // never has more while it is written.
    struct stat st {};
    const bool replaces = ::stat(absolute.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const unsigned mode = replaces ? st.st_mode & 07777 : 0666;

    fs::path temp;
    try {
        temp = write_temporary_beside(absolute, produce, true, hooks, mode);
    } catch (const WriteStepError& e) {
        if (e.step == AtomicStep::create) {
            io_error("Cannot create a temporary file in '" + folder.string() + "'" +
                     (e.err != 0 ? ": " + reason(e.err) : std::string()));
        }
        io_error("Cannot write '" + target.string() + "': " + reason(e.err));
    }
    RemovedUnlessKept written(temp);

    // The bits the umask took off.
    if (replaces && ::chmod(temp.c_str(), mode) != 0) {
        io_error("Cannot set the permissions of '" + temp.string() + "': " + reason(errno));
    }

    int err = injected(hooks, AtomicStep::rename);
    if (err == 0) {
        fs::rename(temp, absolute, ec);
        err = ec ? ec.value() : 0;
    }
    if (err != 0) {
        io_error("Cannot replace '" + absolute.string() + "': " + reason(err));
    }
    written.keep();

    // Make the rename durable; a folder that cannot be synced is no failure.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace pravix::project
