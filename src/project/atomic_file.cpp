#include "project/atomic_file.hpp"

#include "project/project_error.hpp"

#include <cerrno>
#include <climits>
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
// Where the folder cannot tell: the limit of every common file system.
constexpr std::size_t kDefaultNameMax = NAME_MAX;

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

// Gives `path` the owner and group in `old` where the system allows it:
// only a privileged user gives a file away, others keep the group when
// they belong to it. A file that cannot keep them is still written.
void keep_owner(const fs::path& path, const struct stat& old) {
    struct stat now {};
    if (::stat(path.c_str(), &now) != 0 || (now.st_uid == old.st_uid && now.st_gid == old.st_gid)) {
        return;
    }
    if (::chown(path.c_str(), old.st_uid, old.st_gid) != 0 && now.st_gid != old.st_gid) {
        (void)::chown(path.c_str(), static_cast<uid_t>(-1), old.st_gid);
    }
}

}  // namespace

std::size_t name_max(const fs::path& folder) {
    const long n = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return n > 0 ? static_cast<std::size_t>(n) : kDefaultNameMax;
}

std::string cut_to_bytes(std::string_view name, std::size_t max_bytes) {
    if (name.size() <= max_bytes) {
        return std::string(name);
    }
    // Step back over the continuation bytes of a character that would be cut.
    std::size_t n = max_bytes;
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0U) == 0x80U) {
        --n;
    }
    return std::string(name.substr(0, n));
}

fs::path temporary_path_for(const fs::path& target, std::string_view random, std::size_t max_bytes) {
    const fs::path absolute = fs::absolute(target);
    constexpr std::string_view suffix = ".tmp";
    // The leading dot, the dot before the random part, that part and the suffix.
    const std::size_t fixed = 2 + random.size() + suffix.size();
    std::string name = ".";
    name += cut_to_bytes(absolute.filename().string(), max_bytes > fixed ? max_bytes - fixed : 0);
    name += '.';
    name += random;
    name += suffix;
    return absolute.parent_path() / name;
}

fs::path temporary_path_for(const fs::path& target, std::string_view random) {
    const fs::path absolute = fs::absolute(target);
    return temporary_path_for(absolute, random, name_max(absolute.parent_path()));
}

fs::path temporary_path_for(const fs::path& target) {
    return temporary_path_for(target, random_part());
}

fs::path resolve_write_target(const fs::path& path) {
    const std::string shown = "Cannot save to '" + path.string() + "'";
    std::error_code ec;
    fs::path current = fs::absolute(path, ec);
    if (ec) {
        io_error(shown + ": not a file path");
    }
    int hops = 0;
    while (true) {
        const fs::path name = current.filename();
        if (name.empty() || name == "." || name == "..") {
            io_error(shown + ": not a file path");
        }
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) {
            const int err = errno;
            if (err != ENOENT) {
                io_error(shown + ": " + reason(err));
            }
            // A link to nothing yet: the file is made where it points, but
            // only in a folder that exists.
            if (hops > 0 && !fs::is_directory(current.parent_path(), ec)) {
                io_error(shown + ": the link points to '" + current.string() +
                         "', whose folder does not exist");
            }
            break;
        }
        if (!S_ISLNK(st.st_mode)) {
            break;
        }
        if (hops == kMaxLinkHops) {
            io_error(shown + ": " + reason(ELOOP));
        }
        const fs::path to = fs::read_symlink(current, ec);
        if (ec) {
            io_error(shown + ": " + ec.message());
        }
        // Not normalised by hand: ".." after a linked folder is the
        // system's to resolve.
        current = to.is_absolute() ? to : current.parent_path() / to;
        ++hops;
    }
    if (hops > 0) {
        // The folder by its real path, for the messages and the rename.
        const fs::path folder = fs::canonical(current.parent_path(), ec);
        if (!ec) {
            current = folder / current.filename();
        }
    }
    return current;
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
    const fs::path absolute = resolve_write_target(target);
    const fs::path folder = absolute.parent_path();

    // The new file keeps the permission bits and the owner of the one it
    // replaces; it never has more permission while it is written.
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

    if (replaces) {
        keep_owner(temp, st);
        // The bits the umask took off (and those a change of owner clears).
        if (::chmod(temp.c_str(), mode) != 0) {
            io_error("Cannot set the permissions of '" + temp.string() + "': " + reason(errno));
        }
    }

    std::error_code ec;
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

void atomic_write(const fs::path& target, std::string_view bytes, const AtomicWriteHooks* hooks) {
    atomic_write(
        target, [bytes](const ByteSink& sink) { sink(bytes); }, hooks);
}

}  // namespace pravix::project
