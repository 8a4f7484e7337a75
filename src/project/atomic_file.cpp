#include "project/atomic_file.hpp"

#include "project/project_error.hpp"

#include <cerrno>
#include <climits>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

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
// A folder is opened only to work on the names in it: no read permission
// is needed where the system can do without.
#if defined(O_PATH)
constexpr int kFolderAccess = O_PATH;
#elif defined(O_SEARCH)
constexpr int kFolderAccess = O_SEARCH;
#else
constexpr int kFolderAccess = O_RDONLY;
#endif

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

// A file's identity: its device and inode.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
};

FileId id_of(const struct stat& st) {
    return {st.st_dev, st.st_ino};
}

// 0 where `name` in the folder open as `dir` is the file `id` itself (not a
// link to it), ESTALE where it is another file, or the lookup's error.
int holds(int dir, const fs::path& name, FileId id) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
    }
    return st.st_dev == id.dev && st.st_ino == id.ino ? 0 : ESTALE;
}

// Removes the file at `path` (from the folder open as `dir`) unless kept,
// and only while the name still holds the file `id`: what another user put
// under the name stays.
class RemovedUnlessKept {
public:
    RemovedUnlessKept(int dir, fs::path path, FileId id) : dir_(dir), path_(std::move(path)), id_(id) {}
    RemovedUnlessKept(const RemovedUnlessKept&) = delete;
    RemovedUnlessKept& operator=(const RemovedUnlessKept&) = delete;
    ~RemovedUnlessKept() {
        // The system has no removal by descriptor; the name is looked at
        // just before. A failed removal is ignored.
        if (!kept_ && holds(dir_, path_, id_) == 0) {
            ::unlinkat(dir_, path_.c_str(), 0);
        }
    }
    void keep() { kept_ = true; }

private:
    int dir_;
    fs::path path_;
    FileId id_;
    bool kept_ = false;
};

// Closes `fd` when it goes; close() gives the close's own error.
class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    OpenFile(OpenFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OpenFile& operator=(OpenFile&& other) noexcept {
        if (this != &other) {
            close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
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

// Gives the open file `fd` the owner and group in `old` where the system
// allows it: only a privileged user gives a file away, others keep the
// group when they belong to it. A file that cannot keep them is still
// written.
void keep_owner(int fd, const struct stat& old) {
    struct stat now {};
    if (::fstat(fd, &now) != 0 || (now.st_uid == old.st_uid && now.st_gid == old.st_gid)) {
        return;
    }
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && now.st_gid != old.st_gid) {
        (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
}

std::size_t name_limit(long reported) {
    return reported > 0 ? static_cast<std::size_t>(reported) : kDefaultNameMax;
}

// The temporary file's name for a file called `name`, within `max_bytes`.
std::string temporary_name(std::string_view name, std::string_view random, std::size_t max_bytes) {
    constexpr std::string_view suffix = ".tmp";
    // The leading dot, the dot before the random part, that part and the suffix.
    const std::size_t fixed = 2 + random.size() + suffix.size();
    std::string out = ".";
    out += cut_to_bytes(name, max_bytes > fixed ? max_bytes - fixed : 0);
    out += '.';
    out += random;
    out += suffix;
    return out;
}

}  // namespace

std::size_t name_max(const fs::path& folder) {
    return name_limit(::pathconf(folder.c_str(), _PC_NAME_MAX));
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
    return absolute.parent_path() / temporary_name(absolute.filename().string(), random, max_bytes);
}

fs::path temporary_path_for(const fs::path& target, std::string_view random) {
    const fs::path absolute = fs::absolute(target);
    return temporary_path_for(absolute, random, name_max(absolute.parent_path()));
}

fs::path temporary_path_for(const fs::path& target) {
    return temporary_path_for(target, random_part());
}

namespace {

// A folder opened to work on the names in it, without following a link.
int open_folder(int at, const fs::path& name) {
    return ::openat(at, name.c_str(), kFolderAccess | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Pushes the parts of `path` below its root onto `parts`, the first on top.
void push_parts(std::vector<fs::path>& parts, const fs::path& path) {
    const fs::path below = path.relative_path();
    const std::vector<fs::path> in_order(below.begin(), below.end());
    parts.insert(parts.end(), in_order.rbegin(), in_order.rend());
}

// What a link in the folder open as `dir` holds.
fs::path read_link(int dir, const fs::path& name, const std::string& shown) {
    std::string text(PATH_MAX, '\0');
    const ssize_t n = ::readlinkat(dir, name.c_str(), text.data(), text.size());
    if (n < 0) {
        io_error(shown + ": " + reason(errno));
    }
    if (static_cast<std::size_t>(n) == text.size()) {
        io_error(shown + ": " + reason(ENAMETOOLONG));
    }
    text.resize(static_cast<std::size_t>(n));
    return text;
}

// Refuses what another user may have planted: in a folder everyone may
// write to and that has the sticky bit (as /tmp), a link is followed and a
// file replaced only when it belongs to the user who saves or to the
// folder's owner, whatever the system's own rules for such links and files
// are set to. `what` is "link" or "file".
void refuse_planted(int dir, const struct stat& entry, const char* what, const fs::path& where,
                    const std::string& shown) {
    struct stat folder {};
    if (::fstat(dir, &folder) != 0) {
        io_error(shown + ": " + reason(errno));
    }
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    if (shared && entry.st_uid != ::geteuid() && entry.st_uid != folder.st_uid) {
        io_error(shown + ": the " + what + " '" + where.string() +
                 "' belongs to another user in a shared folder");
    }
}

// The place a save writes to: its folder, open, and the file's name there.
struct WriteTarget {
    OpenFile folder{-1};
    fs::path name;
    // The file's path in messages: as given, or where the links at its end
    // lead, by the folder's real path.
    fs::path shown;
    bool through_link = false;
    bool exists = false;
    struct stat st {};  // what the name holds now, where it exists
};

// Finds where a write to `path` goes, one name at a time from the root so
// that every link on the way, in the folders or at the end, passes
// refuse_planted. A link at the end is followed to what it names (a
// relative one read from the link's own folder, ".." from where the link
// leads) and one to nothing yet gives the place to create the file, in a
// folder that exists.
WriteTarget find_write_target(const fs::path& path) {
    const std::string shown = "Cannot save to '" + path.string() + "'";
    const auto check_name = [&](const fs::path& p) {
        const fs::path name = p.filename();
        if (name.empty() || name == "." || name == "..") {
            io_error(shown + ": not a file path");
        }
    };
    std::error_code ec;
    const fs::path given = fs::absolute(path, ec);
    if (ec) {
        io_error(shown + ": not a file path");
    }
    check_name(given);

    // `current` is what the links at the end name in turn, for messages;
    // `real` the path of the open folder, without links.
    fs::path current = given;
    fs::path real = given.root_path();
    OpenFile folder(-1);
    const auto enter = [&](int at, const fs::path& name) {
        folder = OpenFile(open_folder(at, name));
        if (folder.fd() < 0) {
            io_error(shown + ": " + reason(errno));
        }
    };
    enter(AT_FDCWD, real);
    std::vector<fs::path> parts;
    push_parts(parts, given);
    int links = 0;
    int end_links = 0;
    WriteTarget target;
    while (true) {
        target.name = parts.back();
        parts.pop_back();
        const fs::path& part = target.name;
        const bool last = parts.empty();
        if (!last && (part.empty() || part == ".")) {
            continue;
        }
        if (!last && part == "..") {
            enter(folder.fd(), part);
            real = real.parent_path();
            continue;
        }
        struct stat st {};
        if (::fstatat(folder.fd(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int err = errno;
            if (err == ENOENT && last) {
                break;
            }
            if (err == ENOENT && end_links > 0) {
                io_error(shown + ": the link points to '" + current.string() +
                         "', whose folder does not exist");
            }
            if (err == ENOENT) {
                io_error("Cannot create a temporary file in '" + given.parent_path().string() +
                         "': " + reason(err));
            }
            io_error(shown + ": " + reason(err));
        }
        if (S_ISLNK(st.st_mode)) {
            if (links == kMaxLinkHops) {
                io_error(shown + ": " + reason(ELOOP));
            }
            refuse_planted(folder.fd(), st, "link", real / part, shown);
            const fs::path to = read_link(folder.fd(), part, shown);
            ++links;
            if (last) {
                // Not normalised by hand: ".." after a linked folder is the
                // physical parent, as the system has it.
                current = to.is_absolute() ? to : current.parent_path() / to;
                check_name(current);
                ++end_links;
            }
            if (to.is_absolute()) {
                enter(AT_FDCWD, to.root_path());
                real = to.root_path();
            }
            push_parts(parts, to);
            continue;
        }
        if (last) {
            target.exists = true;
            target.st = st;
            break;
        }
        if (!S_ISDIR(st.st_mode)) {
            io_error(shown + ": " + reason(ENOTDIR));
        }
        enter(folder.fd(), part);
        real /= part;
    }
    target.folder = std::move(folder);
    target.through_link = end_links > 0;
    target.shown = target.through_link ? real / target.name : given;
    return target;
}

// "a fifo", "a socket", ...: a file that is not a regular one.
std::string kind_of(mode_t mode) {
    switch (mode & S_IFMT) {
        case S_IFIFO:
            return "a fifo";
        case S_IFSOCK:
            return "a socket";
        case S_IFCHR:
            return "a character device";
        case S_IFBLK:
            return "a block device";
        default:
            return "a special file";
    }
}

// A temporary file written and closed: its name, from the folder it was
// written in, and a descriptor still open on it, so that it stays the file
// it was while the name is checked.
struct WrittenFile {
    fs::path name;
    OpenFile held{-1};
    FileId id;
};

// Writes what `produce` sends into a new temporary file for `target` in the
// folder open as `dir` (AT_FDCWD: `target` is a path), whose name takes at
// most `max_bytes`; `finish`, where given, works on the open file after
// the content and before the sync.
WrittenFile write_temporary_in(int dir, const fs::path& target, std::size_t max_bytes,
                               const std::function<void(const ByteSink&)>& produce, bool sync,
                               const AtomicWriteHooks* hooks, unsigned mode,
                               const std::function<void(int fd)>& finish = {}) {
    int fd = -1;
    fs::path temp;
    for (int attempt = 0; attempt < kMaxCreateAttempts && fd < 0; ++attempt) {
        temp = target.parent_path() / temporary_name(target.filename().string(), random_part(), max_bytes);
        int err = injected(hooks, AtomicStep::create);
        if (err == 0) {
            fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          static_cast<mode_t>(mode));
            err = fd < 0 ? errno : 0;
        }
        if (err != 0 && err != EEXIST) {
            throw WriteStepError(AtomicStep::create, err);
        }
    }
    if (fd < 0) {
        throw WriteStepError(AtomicStep::create, 0);
    }
    OpenFile file(fd);
    struct stat created {};
    if (::fstat(file.fd(), &created) != 0) {
        const int err = errno;
        ::unlinkat(dir, temp.c_str(), 0);  // just made, not yet written
        throw WriteStepError(AtomicStep::create, err);
    }
    RemovedUnlessKept written(dir, temp, id_of(created));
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
    if (finish) {
        finish(file.fd());
    }
    int err = 0;
    if (sync) {
        err = injected(hooks, AtomicStep::sync);
        if (err == 0 && ::fsync(file.fd()) != 0) {
            err = errno;
        }
    }
    // A second descriptor holds the file: closing the first still reports
    // what the file system kept back until the close.
    OpenFile held(::fcntl(file.fd(), F_DUPFD_CLOEXEC, 0));
    if (err == 0 && held.fd() < 0) {
        err = errno;
    }
    const int closed = file.close();
    err = err != 0 ? err : closed;
    if (err != 0) {
        throw WriteStepError(sync ? AtomicStep::sync : AtomicStep::write, err);
    }
    written.keep();
    return {temp, std::move(held), id_of(created)};
}

}  // namespace

WriteStepError::WriteStepError(AtomicStep failed_step, int error)
    : std::runtime_error(error != 0 ? reason(error) : std::string("no free temporary name")),
      step(failed_step),
      err(error) {}

fs::path write_temporary_beside(const fs::path& target, const std::function<void(const ByteSink&)>& produce,
                                bool sync, const AtomicWriteHooks* hooks, unsigned mode) {
    const fs::path absolute = fs::absolute(target);
    return write_temporary_in(AT_FDCWD, absolute, name_max(absolute.parent_path()), produce, sync, hooks,
                              mode)
        .name;
}

void atomic_write(const fs::path& target, const std::function<void(const ByteSink&)>& produce,
                  const AtomicWriteHooks* hooks) {
    const WriteTarget to = find_write_target(target);
    const fs::path& absolute = to.shown;
    const fs::path folder = absolute.parent_path();
    const int dir = to.folder.fd();

    // Only a regular file is replaced: a fifo or a device stays as it is.
    if (to.exists && S_ISDIR(to.st.st_mode)) {
        io_error("Cannot replace '" + absolute.string() + "': " + reason(EISDIR));
    }
    if (to.exists && !S_ISREG(to.st.st_mode)) {
        const std::string what = kind_of(to.st.st_mode) + ", not a regular file";
        io_error("Cannot save to '" + target.string() + "': " +
                 (to.through_link ? "the link points to '" + absolute.string() + "', which is " + what
                                  : "it is " + what));
    }

    if (to.exists) {
        refuse_planted(dir, to.st, "file", absolute, "Cannot save to '" + target.string() + "'");
    }

    // The new file keeps the permission bits and the owner of the one it
    // replaces; it never has more permission while it is written. Both are
    // set on the open file, before anything is looked up by name again.
    const bool replaces = to.exists;
    const unsigned mode = replaces ? to.st.st_mode & 07777 : 0666;
    const auto keep_mode_and_owner = [&](int fd) {
        if (!replaces) {
            return;
        }
        keep_owner(fd, to.st);
        // The bits the umask took off (and those a change of owner clears).
        if (::fchmod(fd, mode) != 0) {
            io_error("Cannot set the permissions of a temporary file in '" + folder.string() +
                     "': " + reason(errno));
        }
    };

    WrittenFile temp;
    try {
        temp = write_temporary_in(dir, to.name, name_limit(::fpathconf(dir, _PC_NAME_MAX)), produce, true,
                                  hooks, mode, keep_mode_and_owner);
    } catch (const WriteStepError& e) {
        if (e.step == AtomicStep::create) {
            io_error("Cannot create a temporary file in '" + folder.string() + "'" +
                     (e.err != 0 ? ": " + reason(e.err) : std::string()));
        }
        io_error("Cannot write '" + target.string() + "': " + reason(e.err));
    }
    RemovedUnlessKept written(dir, temp.name, temp.id);

    // In a folder others may write to, another user can rename or replace
    // any name in it at any time: the save counts only where the written
    // file is under its temporary name before the rename and under the
    // target's after it.
    const auto fail_on = [&](int err) {
        if (err != 0) {
            io_error("Cannot replace '" + absolute.string() + "': " + reason(err));
        }
    };
    const auto check = [&](const fs::path& name) {
        const int err = holds(dir, name, temp.id);
        if (err == ENOENT || err == ESTALE) {
            io_error("Cannot save to '" + target.string() + "': a file in '" + folder.string() +
                     "' was replaced during the save");
        }
        fail_on(err);
    };
    fail_on(injected(hooks, AtomicStep::check));
    check(temp.name);

    int err = injected(hooks, AtomicStep::rename);
    if (err == 0 && ::renameat(dir, temp.name.c_str(), dir, to.name.c_str()) != 0) {
        err = errno;
    }
    fail_on(err);
    check(to.name);
    written.keep();

    // Make the rename durable; a folder that cannot be synced is no failure.
    const OpenFile synced(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (synced.fd() >= 0) {
        ::fsync(synced.fd());
    }
}

void atomic_write(const fs::path& target, std::string_view bytes, const AtomicWriteHooks* hooks) {
    atomic_write(
        target, [bytes](const ByteSink& sink) { sink(bytes); }, hooks);
}

}  // namespace pravix::project
