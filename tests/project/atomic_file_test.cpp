// The atomic writer through symbolic links and with the longest names the
// file system takes.

#include "project/atomic_file.hpp"
#include "../support/link_layouts.hpp"
#include "../support/long_names.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>

namespace pravix::project {
namespace {

using namespace testing;
using pravix::testing::link_layouts;
using pravix::testing::LinkedFile;
namespace fs = std::filesystem;

// Hands the whole text to the sink in one call. Most tests leave the hooks null; the failed-write
// test passes some to make a chosen step fail.
void write_text(const fs::path& target, const std::string& text, const AtomicWriteHooks* hooks = nullptr) {
    atomic_write(
        target, [&](const ByteSink& sink) { sink(text); }, hooks);
}

std::string name_of(std::size_t n, std::string_view unit) {
    return pravix::testing::name_of_bytes(n, unit);
}

// Checks only the shape of the sequences: the lead byte gives the length, and each byte after it
// must look like 10xxxxxx. That is enough to catch a name cut in the middle of a character.
bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        // The thresholds are tried from the highest down, because a lead byte such as 0xF0 is also
        // above 0xE0 and 0xC0. The byte 0xE2 gives 3; 0x82 gives 0, being a continuation byte with
        // no lead before it.
        const std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        // The length test has to come before the inner loop, which reads up to s[i + len - 1]. A
        // string ending in "\xe2\x82" stops here: three bytes are announced and two remain.
        if (len == 0 || i + len > s.size()) {
            return false;
        }
        for (std::size_t k = 1; k < len; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0U) != 0x80U) {
                return false;
            }
        }
        i += len;
    }
    return true;
}

TEST(AtomicWriteThroughLinks, TheTargetIsReplacedAndEveryLinkKept) {
    TempDir dir;
    for (const auto& layout : link_layouts()) {
        SCOPED_TRACE(layout.label);
        // Each layout gets a folder of its own, named by its label, so that one layout's files
        // cannot be mistaken for another's.
        const LinkedFile files(dir / layout.label, layout, "notes.txt");
        write_text(files.link(), "new bytes");
        EXPECT_EQ(files.target_bytes(), "new bytes");
        files.expect_saved_through();
    }
}

TEST(AtomicWriteThroughLinks, ARelativeLinkIsReadFromTheLinksOwnFolder) {
    // "dir/../t" in a link beside the linked folder "dir" is the system's
    // parent of where "dir" leads, not the link's own folder.
    TempDir dir;
    fs::create_directories(dir / "deep/sub");
    fs::create_directories(dir / "top");
    // "top/dir" leads to "deep/sub", so "dir/.." is "deep" and the link ends at "deep/t.txt".
    // Folding "dir/.." away as text would give "top/t.txt" instead, which is why that file must
    // not appear below.
    fs::create_directory_symlink("../deep/sub", dir / "top/dir");
    fs::create_symlink("dir/../t.txt", dir / "top/link.txt");
    write_file(dir / "deep/t.txt", "old");
    write_text(dir / "top/link.txt", "new");
    EXPECT_EQ(read_file(dir / "deep/t.txt"), "new");
    EXPECT_FALSE(fs::exists(dir / "top/t.txt"));
    EXPECT_EQ(fs::read_symlink(dir / "top/link.txt"), fs::path("dir/../t.txt"));
    // Comparing the full set of names also shows that no temporary file stays behind in either
    // folder.
    EXPECT_EQ(LinkedFile::names_in(dir / "deep"), (std::set<std::string>{"sub", "t.txt"}));
    EXPECT_EQ(LinkedFile::names_in(dir / "top"), (std::set<std::string>{"dir", "link.txt"}));
}

TEST(AtomicWriteThroughLinks, ChainsAreFollowedAsFarAsTheSystemFollowsThem) {
    TempDir dir;
    write_file(dir / "real.txt", "old");
    // link0 -> link1 -> ... -> link<n-1> -> real.txt: n links in turn.
    const auto chain = [&](const std::string& prefix, int n) {
        // With n = 3 and prefix "a" this makes a0 -> a1, a1 -> a2 and a2 -> real.txt. A link can
        // be made before the thing it names exists, so building from the front works.
        for (int i = 0; i < n; ++i) {
            const std::string to = i + 1 < n ? prefix + std::to_string(i + 1) : "real.txt";
            fs::create_symlink(to, dir / (prefix + std::to_string(i)));
        }
        return dir / (prefix + "0");
    };
    const fs::path longest = chain("a", kMaxLinkHops);
    const fs::path too_long = chain("b", kMaxLinkHops + 1);
    // The system's own limit is the same.
    EXPECT_EQ(read_file(longest), "old");
    EXPECT_FALSE(std::ifstream(too_long).is_open());

    write_text(longest, "new");
    EXPECT_EQ(read_file(dir / "real.txt"), "new");

    // Two links that name each other never reach a file, so they must be refused just as the chain
    // that is one link too long.
    fs::create_symlink("loop2", dir / "loop1");
    fs::create_symlink("loop1", dir / "loop2");
    for (const fs::path& refused : {too_long, dir / "loop1"}) {
        SCOPED_TRACE(refused);
        EXPECT_PROJECT_ERROR(write_text(refused, "lost"), io,
                             "Cannot save to '" + refused.string() + "': Too many levels of symbolic links");
    }
    // The chain that is too long also ends at real.txt, so "lost" would show up here if it had
    // been followed.
    EXPECT_EQ(read_file(dir / "real.txt"), "new");
    // One real file, kMaxLinkHops links in the first chain, one more than that in the second, and
    // the two looping links. A leftover temporary file would raise the count.
    EXPECT_EQ(dir.count(), 1u + 2u * kMaxLinkHops + 1u + 2u);
    EXPECT_TRUE(fs::is_symlink(dir / "loop1"));
}

TEST(AtomicWriteThroughLinks, ADanglingLinkIntoAMissingFolderIsRefused) {
    TempDir dir;
    fs::create_symlink("gone/x.txt", dir / "link.txt");
    const fs::path link = dir / "link.txt";
    // The message gives the link's relative target joined to the link's own folder, not the bare
    // "gone/x.txt".
    EXPECT_PROJECT_ERROR(write_text(link, "lost"), io,
                         "Cannot save to '" + link.string() + "': the link points to '" +
                             (dir / "gone/x.txt").string() + "', whose folder does not exist");
    EXPECT_EQ(fs::read_symlink(link), fs::path("gone/x.txt"));
    // The link is still the only entry: neither the folder "gone" nor a temporary file was made.
    EXPECT_EQ(dir.count(), 1u);
}

TEST(AtomicWriteThroughLinks, AFailedWriteLeavesTheTargetAndTheLink) {
    TempDir dir;
    const LinkedFile files(dir / "f", link_layouts()[1], "keep.txt", "old bytes");
    for (const AtomicStep failing :
         {AtomicStep::create, AtomicStep::write, AtomicStep::sync, AtomicStep::check, AtomicStep::rename}) {
        SCOPED_TRACE(static_cast<int>(failing));
        AtomicWriteHooks hooks;
        // The hook's result stands for an errno value: ENOSPC makes the chosen step fail, and 0
        // lets the other steps go on.
        hooks.inject = [&](AtomicStep step) { return step == failing ? ENOSPC : 0; };
        EXPECT_PROJECT_ERROR(write_text(files.link(), "new", &hooks), io, "");
        // The same file serves every round, so it must still hold the old bytes after each failing
        // step, the rename included.
        EXPECT_EQ(files.target_bytes(), "old bytes");
        files.expect_saved_through();
    }
}

TEST(AtomicWriteThroughLinks, TheTargetKeepsItsOwner) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only a privileged user can give a file to another owner";
    }
    TempDir dir;
    const LinkedFile files(dir / "f", link_layouts()[0], "owned.txt");
    // The owner is set before the mode, since chown can clear the set-group bit that 02750
    // carries. The numeric ids need no matching account.
    ASSERT_EQ(::chown(files.target().c_str(), 4242, 4343), 0);
    ASSERT_EQ(::chmod(files.target().c_str(), 02750), 0);
    write_text(files.link(), "new");
    struct stat st {};
    ASSERT_EQ(::stat(files.target().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4242u);
    EXPECT_EQ(st.st_gid, 4343u);
    // The set-group bit a change of owner clears is given back.
    EXPECT_EQ(st.st_mode & 07777, 02750u);
    EXPECT_EQ(files.target_bytes(), "new");
}

TEST(AtomicWriteNames, EveryLengthTheSystemTakesIsWrittenAndReplaced) {
    TempDir dir;
    // The loop below runs up to NAME_MAX, so the file system holding the temporary folder must
    // have exactly that limit.
    ASSERT_EQ(name_max(dir.path()), std::size_t{NAME_MAX});
    // ASCII, two-byte and three-byte characters: the temporary name is cut
    // at a different byte of a character in each.
    for (const std::string_view unit : {"x", "\xc3\xa9", "\xe2\x82\xac"}) {
        // The range straddles the point where cutting starts: with an eight-character random part,
        // 241 bytes of the name fit within 255.
        for (std::size_t n = 240; n <= NAME_MAX; ++n) {
            SCOPED_TRACE(std::to_string(n) + " bytes of " + std::string(unit));
            const fs::path target = dir / name_of(n, unit);
            write_text(target, "first");
            ::chmod(target.c_str(), 0604);
            // The second write meets an existing file, so the unusual mode 0604 set just before
            // must be carried over to the file that replaces it.
            write_text(target, "second");
            EXPECT_EQ(read_file(target), "second");
            struct stat st {};
            ASSERT_EQ(::stat(target.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0604u);
            EXPECT_EQ(dir.count(), 1u);
            // Removing the target lets the next round expect a count of 1 again, and the end of
            // the test a count of 0.
            fs::remove(target);
        }
    }
    // One byte more is the system's refusal, and nothing is written.
    const fs::path over = dir / name_of(NAME_MAX + 1, "x");
    EXPECT_PROJECT_ERROR(write_text(over, "lost"), io,
                         "Cannot save to '" + over.string() + "': File name too long");
    EXPECT_EQ(dir.count(), 0u);
}

TEST(AtomicWriteNames, TemporaryNamesKeepTheirFormWithinTheLimit) {
    struct Case {
        std::string name;
        // Counted in bytes over the whole temporary name, not in characters or for the original
        // part alone.
        std::size_t limit;
        std::string expected;  // the temporary file's name
    };
    const std::string long_name = name_of(255, "x");
    const std::string euros = name_of(255, "\xe2\x82\xac");  // 85 three-byte characters
    // The two dots, the eight-character random part and ".tmp" take 14 bytes. A limit of 18
    // therefore leaves 4, and "abcdefgh" is cut to "abcd".
    const Case cases[] = {
        {"run1.pxp", 255, ".run1.pxp.k3x_9q2a.tmp"},
        // 241 bytes of the name fit beside the dots, the random part and ".tmp".
        {name_of(241, "x"), 255, "." + name_of(241, "x") + ".k3x_9q2a.tmp"},
        {long_name, 255, "." + long_name.substr(0, 241) + ".k3x_9q2a.tmp"},
        // 241 bytes would end inside the 81st character.
        {euros, 255, "." + euros.substr(0, 240) + ".k3x_9q2a.tmp"},
        {"abcdefgh", 18, ".abcd.k3x_9q2a.tmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.size());
        // The random part and the limit are passed in, so the result can be compared exactly and
        // no file is written.
        const fs::path t = temporary_path_for(fs::path("/some/dir") / c.name, "k3x_9q2a", c.limit);
        // The temporary file must share the target's folder, because a rename cannot cross from
        // one file system to another.
        EXPECT_EQ(t.parent_path(), fs::path("/some/dir"));
        EXPECT_EQ(t.filename().string(), c.expected);
        EXPECT_TRUE(valid_utf8(t.filename().string()));
    }
}

}  // namespace
}  // namespace pravix::project
