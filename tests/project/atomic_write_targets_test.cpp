// What a save may replace: a link in a shared sticky folder is followed, and
// a file there replaced, only when the user or the folder's owner made it;
// a target that is not a regular file is refused and stays as it was; and a
// save whose file another user swaps for something else under its name is
// refused without touching what that names.

#include "project/atomic_file.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace pravix::project {
namespace {

using namespace testing;
namespace fs = std::filesystem;

constexpr uid_t kFolderOwner = 4242;  // owns the shared folder
constexpr uid_t kOther = 65534;       // plants links in it

std::string owned(uid_t uid, mode_t mode) {
    char bits[8];
    std::snprintf(bits, sizeof(bits), "%04o", static_cast<unsigned>(mode & 07777));
    return "uid " + std::to_string(uid) + " mode " + bits + ": ";
}

// Every entry below `root` in words: its kind, owner, mode and what it
// holds, so that a comparison shows any change anywhere below it.
std::map<std::string, std::string> state_of(const fs::path& root) {
    std::map<std::string, std::string> state;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        EXPECT_EQ(::lstat(entry.path().c_str(), &st), 0) << entry.path();
        std::string& text = state[entry.path().lexically_relative(root).string()];
        text = owned(st.st_uid, st.st_mode);
        const std::string device =
            std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
        switch (st.st_mode & S_IFMT) {
            case S_IFREG:
                text += "file '" + read_file(entry.path()) + "'";
                break;
            case S_IFLNK:
                text += "link to " + fs::read_symlink(entry.path()).string();
                break;
            case S_IFDIR:
                text += "folder";
                break;
            case S_IFIFO:
                text += "fifo";
                break;
            case S_IFSOCK:
                text += "socket";
                break;
            case S_IFCHR:
                text += "character device " + device;
                break;
            case S_IFBLK:
                text += "block device " + device;
                break;
            default:
                text += "other";
        }
    }
    return state;
}

// A row's folders: `home` the user's own (with `home/keys`, which a
// followed link names), `shared` a sticky folder everyone writes to, owned
// by kFolderOwner where the test runs as root.
struct Folders {
    fs::path root, home, shared;

    // A link of the user's own, and one given to `owner`.
    void link(const fs::path& at, const fs::path& to) const { fs::create_symlink(to, at); }
    void planted(const fs::path& at, const fs::path& to, uid_t owner) const {
        fs::create_symlink(to, at);
        ASSERT_EQ(::lchown(at.c_str(), owner, static_cast<gid_t>(-1)), 0) << std::strerror(errno);
    }
    // A file with other bytes than the save's, given to `owner`.
    fs::path file(const fs::path& at, uid_t owner, mode_t mode) const {
        write_file(at, "their bytes");
        EXPECT_EQ(::chown(at.c_str(), owner, static_cast<gid_t>(-1)), 0) << std::strerror(errno);
        EXPECT_EQ(::chmod(at.c_str(), mode), 0) << std::strerror(errno);
        return at;
    }
    // False where the system does not let this user make device nodes.
    bool device(const fs::path& at, mode_t kind, dev_t number) const {
        if (::mknod(at.c_str(), kind | 0600, number) == 0) {
            return true;
        }
        std::cout << "no device node " << at.filename() << " made (" << std::strerror(errno)
                  << "): its row is left out\n";
        return false;
    }
};

struct Row {
    const char* label;
    bool shared_folder;  // needs a folder and links that belong to other users
    // Builds the row and gives the path saved to; empty where it cannot be
    // built here.
    std::function<fs::path(const Folders&)> build;
    // The message, "@" standing for the row's folder; empty where the save
    // goes through.
    std::string refusal;
    // What a save that goes through replaces, keeping its owner and mode.
    const char* replaced = "home/keys";
};

std::string with_root(const std::string& text, const fs::path& root) {
    std::string out;
    for (const char ch : text) {
        out += ch == '@' ? root.string() : std::string(1, ch);
    }
    return out;
}

const std::vector<Row>& rows() {
    static const std::vector<Row> table{
        {"a link another user planted in a shared folder", true,
         [](const Folders& f) {
             f.planted(f.shared / "report.pxp", "../home/keys", kOther);
             return f.shared / "report.pxp";
         },
         "Cannot save to '@/shared/report.pxp': the link '@/shared/report.pxp' belongs to another user in a "
         "shared folder"},
        {"a planted link further down a chain", true,
         [](const Folders& f) {
             f.link(f.home / "report.pxp", "../shared/hop");
             f.planted(f.shared / "hop", f.home / "keys", kOther);
             return f.home / "report.pxp";
         },
         "Cannot save to '@/home/report.pxp': the link '@/shared/hop' belongs to another user in a shared "
         "folder"},
        {"a planted link to a folder on the way", true,
         [](const Folders& f) {
             f.planted(f.shared / "docs", "../home", kOther);
             return f.shared / "docs/keys";
         },
         "Cannot save to '@/shared/docs/keys': the link '@/shared/docs' belongs to another user in a shared "
         "folder"},
        {"a link of the shared folder's owner", true,
         [](const Folders& f) {
             f.planted(f.shared / "report.pxp", "../home/keys", kFolderOwner);
             return f.shared / "report.pxp";
         },
         ""},
        {"a link of the user in a shared folder, at the end of a chain", true,
         [](const Folders& f) {
             f.link(f.home / "report.pxp", "../shared/hop");
             f.link(f.shared / "hop", "../home/keys");
             return f.home / "report.pxp";
         },
         ""},
        {"another user's link in a folder everyone writes to without the sticky bit", true,
         [](const Folders& f) {
             fs::create_directory(f.root / "open");
             fs::permissions(f.root / "open", static_cast<fs::perms>(0777));
             f.planted(f.root / "open/report.pxp", "../home/keys", kOther);
             return f.root / "open/report.pxp";
         },
         ""},
        {"another user's link in a sticky folder only its owner writes to", true,
         [](const Folders& f) {
             fs::create_directory(f.root / "kept");
             f.planted(f.root / "kept/report.pxp", "../home/keys", kOther);
             fs::permissions(f.root / "kept", static_cast<fs::perms>(01755));
             EXPECT_EQ(::chown((f.root / "kept").c_str(), kFolderOwner, static_cast<gid_t>(-1)), 0);
             return f.root / "kept/report.pxp";
         },
         ""},
        {"a file another user made in a shared folder", true,
         [](const Folders& f) { return f.file(f.shared / "report.pxp", kOther, 0666); },
         "Cannot save to '@/shared/report.pxp': the file '@/shared/report.pxp' belongs to another user in a "
         "shared folder"},
        {"a chain to a file another user made in a shared folder", true,
         [](const Folders& f) {
             f.file(f.shared / "report.pxp", kOther, 0644);
             f.link(f.home / "report.pxp", "../shared/report.pxp");
             return f.home / "report.pxp";
         },
         "Cannot save to '@/home/report.pxp': the file '@/shared/report.pxp' belongs to another user in a "
         "shared folder"},
        {"a file of the shared folder's owner", true,
         [](const Folders& f) { return f.file(f.shared / "report.pxp", kFolderOwner, 0644); }, "",
         "shared/report.pxp"},
        {"a file of the user in a shared folder", true,
         [](const Folders& f) { return f.file(f.shared / "report.pxp", ::geteuid(), 0640); }, "",
         "shared/report.pxp"},
        {"another user's file in a folder everyone writes to without the sticky bit", true,
         [](const Folders& f) {
             fs::create_directory(f.root / "open");
             fs::permissions(f.root / "open", static_cast<fs::perms>(0777));
             return f.file(f.root / "open/report.pxp", kOther, 0666);
         },
         "", "open/report.pxp"},
        {"a fifo", false,
         [](const Folders& f) {
             EXPECT_EQ(::mkfifo((f.home / "pipe").c_str(), 0600), 0);
             return f.home / "pipe";
         },
         "Cannot save to '@/home/pipe': it is a fifo, not a regular file"},
        {"a link to a fifo", false,
         [](const Folders& f) {
             EXPECT_EQ(::mkfifo((f.home / "pipe").c_str(), 0600), 0);
             f.link(f.home / "p.pxp", "pipe");
             return f.home / "p.pxp";
         },
         "Cannot save to '@/home/p.pxp': the link points to '@/home/pipe', which is a fifo, not a regular "
         "file"},
        {"a socket", false,
         [](const Folders& f) {
             const fs::path at = f.home / "socket";
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             EXPECT_LT(at.string().size(), sizeof(address.sun_path));
             std::strncpy(address.sun_path, at.c_str(), sizeof(address.sun_path) - 1);
             const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
             EXPECT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
             ::close(s);
             return at;
         },
         "Cannot save to '@/home/socket': it is a socket, not a regular file"},
        {"a link to a character device", false,
         [](const Folders& f) {
             if (!f.device(f.home / "null", S_IFCHR, makedev(1, 3))) {
                 return fs::path();
             }
             f.link(f.home / "scratch.pxp", "null");
             return f.home / "scratch.pxp";
         },
         "Cannot save to '@/home/scratch.pxp': the link points to '@/home/null', which is a character "
         "device, not a regular file"},
        {"a chain to a block device", false,
         [](const Folders& f) {
             if (!f.device(f.home / "disk", S_IFBLK, makedev(7, 0))) {
                 return fs::path();
             }
             f.link(f.home / "hop", "disk");
             f.link(f.home / "d.pxp", f.home / "hop");
             return f.home / "d.pxp";
         },
         "Cannot save to '@/home/d.pxp': the link points to '@/home/disk', which is a block device, not a "
         "regular file"},
        {"a folder", false,
         [](const Folders& f) {
             fs::create_directory(f.home / "sub");
             return f.home / "sub";
         },
         "Cannot replace '@/home/sub': Is a directory"},
        {"a link to a folder", false,
         [](const Folders& f) {
             fs::create_directory(f.home / "sub");
             f.link(f.home / "s.pxp", "sub");
             return f.home / "s.pxp";
         },
         "Cannot replace '@/home/sub': Is a directory"},
    };
    return table;
}

// Saves onto each row's target: a refused save asks for no step of the
// write and changes nothing below the row's folder, one that goes through
// replaces only the row's file, keeping its owner, its mode and every
// link.
void check_rows(bool shared_folder) {
    TempDir dir;
    int index = 0;
    for (const Row& row : rows()) {
        if (row.shared_folder != shared_folder) {
            continue;
        }
        SCOPED_TRACE(row.label);
        Folders f;
        f.root = fs::canonical(dir.path()) / ("row" + std::to_string(index++));
        f.home = f.root / "home";
        f.shared = f.root / "shared";
        fs::create_directories(f.home);
        fs::create_directories(f.shared);
        fs::permissions(f.shared, static_cast<fs::perms>(01777));
        if (shared_folder) {
            ASSERT_EQ(::chown(f.shared.c_str(), kFolderOwner, static_cast<gid_t>(-1)), 0);
        }
        write_file(f.home / "keys", "secret");
        fs::permissions(f.home / "keys", static_cast<fs::perms>(0600));
        const fs::path saved = row.build(f);
        if (saved.empty()) {
            continue;
        }
        auto expected = state_of(f.root);
        if (row.refusal.empty()) {
            std::string& replaced = expected[row.replaced];
            replaced = replaced.substr(0, replaced.find(": ") + 2) + "file 'new bytes'";
        }

        int steps = 0;
        AtomicWriteHooks hooks;
        hooks.inject = [&](AtomicStep) {
            ++steps;
            return 0;
        };
        const auto save = [&] { atomic_write(saved, std::string_view("new bytes"), &hooks); };
        if (row.refusal.empty()) {
            EXPECT_NO_THROW(save());
            EXPECT_GT(steps, 0);
        } else {
            EXPECT_PROJECT_ERROR(save(), io, with_root(row.refusal, f.root));
            EXPECT_EQ(steps, 0);
        }
        EXPECT_EQ(state_of(f.root), expected);
    }
}

TEST(AtomicWriteTargets, LinksAndFilesInSharedFoldersAreUsedOnlyWhenTheUserOrTheOwnerMadeThem) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only a privileged user can give links and folders to other users";
    }
    check_rows(true);
}

TEST(AtomicWriteTargets, TargetsThatAreNotRegularFilesAreRefusedAndStay) {
    check_rows(false);
}

// The entry of the save's temporary file in `folder`.
fs::path temporary_in(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(".report.pxp.")) {
            return entry.path();
        }
    }
    ADD_FAILURE() << "no temporary file in " << folder;
    return folder / "missing";
}

// Another user of the folder, at one step of the save, renames the file
// being written away and puts something else under its name: the save is
// refused, the user's private file a link names keeps its mode, owner and
// bytes, and what the other user put there stays.
TEST(AtomicWriteTargets, AFileSwappedInDuringTheSaveIsRefusedAndWhatItNamesStays) {
    enum class Put { link_to_keys, file, nothing };
    struct Case {
        const char* label;
        AtomicStep at;
        Put put;
        bool renamed;  // the rename went ahead with what was put there
    };
    const Case cases[] = {
        {"a link while the file is written", AtomicStep::write, Put::link_to_keys, false},
        {"a link before the sync", AtomicStep::sync, Put::link_to_keys, false},
        {"a link after the write", AtomicStep::check, Put::link_to_keys, false},
        {"another file after the write", AtomicStep::check, Put::file, false},
        {"nothing after the write", AtomicStep::check, Put::nothing, false},
        {"a link just before the rename", AtomicStep::rename, Put::link_to_keys, true},
        {"another file just before the rename", AtomicStep::rename, Put::file, true},
    };
    TempDir dir;
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path root = fs::canonical(dir.path()) / ("case" + std::to_string(index++));
        const fs::path home = root / "home";
        const fs::path team = root / "team";
        fs::create_directories(home);
        fs::create_directories(team);
        write_file(home / "keys", "secret");
        fs::permissions(home / "keys", static_cast<fs::perms>(0600));
        write_file(team / "report.pxp", "old bytes");
        fs::permissions(team / "report.pxp", static_cast<fs::perms>(0644));
        const auto home_before = state_of(home);

        fs::path temp;
        bool swapped = false;
        AtomicWriteHooks hooks;
        hooks.inject = [&](AtomicStep step) {
            if (step == c.at && !swapped) {
                swapped = true;
                temp = temporary_in(team);
                fs::rename(temp, team / "stolen");
                if (c.put == Put::link_to_keys) {
                    fs::create_symlink("../home/keys", temp);
                } else if (c.put == Put::file) {
                    write_file(temp, "their bytes");
                }
            }
            return 0;
        };
        EXPECT_PROJECT_ERROR(atomic_write(team / "report.pxp", std::string_view("new bytes"), &hooks), io,
                             "Cannot save to '" + (team / "report.pxp").string() + "': a file in '" +
                                 team.string() + "' was replaced during the save");
        ASSERT_TRUE(swapped);
        EXPECT_EQ(state_of(home), home_before);
        EXPECT_EQ(read_file(team / "stolen"), "new bytes");
        const fs::path put_at = c.renamed ? team / "report.pxp" : temp;
        if (c.put == Put::link_to_keys) {
            EXPECT_TRUE(fs::is_symlink(put_at));
        } else if (c.put == Put::file) {
            EXPECT_EQ(read_file(put_at), "their bytes");
        }
        if (!c.renamed) {
            EXPECT_EQ(read_file(team / "report.pxp"), "old bytes");
            EXPECT_EQ(fs::status(team / "report.pxp").permissions(), static_cast<fs::perms>(0644));
        }
    }
}

}  // namespace
}  // namespace pravix::project
