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

// Owns the open temporary file until it is renamed; removes it otherwise.
class TempFile {
public:
    TempFile(fs::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        close_fd();
        if (!committed_) {
            ::unlink(path_.c_str());  // a failed removal is ignored
        }
    }
    int fd() const { return fd_; }
    const fs::path& path() const { return path_; }
    int close_fd() {
        if (fd_ < 0) {
            return 0;
        }
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0 ? 0 : errno;
    }
    void commit() { committed_ = true; }

private:
    fs::path path_;
    int fd_;
    bool committed_ = false;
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

void atomic_write(const fs::path& target, const std::function<void(const ByteSink&)>& produce,
                  const AtomicWriteHooks* hooks) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(target, ec);
    if (ec || absolute.filename().empty()) {
        io_error("Cannot save to '" + target.string() + "': not a file path");
    }
    const fs::path folder = absolute.parent_path();

    int fd = -1;
    fs::path temp;
    for (int attempt = 0; attempt < kMaxCreateAttempts && fd < 0; ++attempt) {
        temp = temporary_path_for(absolute, random_part());
        int err = injected(hooks, AtomicStep::create);
        if (err == 0) {
            fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            err = fd < 0 ? errno : 0;
        }
        if (err == EEXIST) {
            continue;
        }
        if (err != 0) {
            io_error("Cannot create a temporary file in '" + folder.string() + "': " + reason(err));
        }
    }
    if (fd < 0) {
        io_error("Cannot create a temporary file in '" + folder.string() + "'");
    }
    TempFile file(temp, fd);

    struct stat st {};
    if (::stat(absolute.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (::fchmod(file.fd(), st.st_mode & 07777) != 0) {
            io_error("Cannot set the permissions of '" + temp.string() + "': " + reason(errno));
        }
    }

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
                io_error("Cannot write '" + target.string() + "': " + reason(err));
            }
            chunk.remove_prefix(static_cast<std::size_t>(n));
        }
    };
    produce(sink);

    int err = injected(hooks, AtomicStep::sync);
    if (err == 0 && ::fsync(file.fd()) != 0) {
        err = errno;
    }
    if (err == 0) {
        err = file.close_fd();
    }
    if (err != 0) {
        io_error("Cannot write '" + target.string() + "': " + reason(err));
    }

    err = injected(hooks, AtomicStep::rename);
    if (err == 0) {
        fs::rename(temp, absolute, ec);
        err = ec ? ec.value() : 0;
    }
    if (err != 0) {
        io_error("Cannot replace '" + absolute.string() + "': " + reason(err));
    }
    file.commit();

    // Make the rename durable; a folder that cannot be synced is no failure.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace pravix::project
