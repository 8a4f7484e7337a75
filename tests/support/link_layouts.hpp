#pragma once
// Symbolic links a save goes through: a file `real/<name>` (or, for a
// dangling link, the place for it) and the links to it in `links/`, with
// the checks that the save replaced the file and kept every link.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace pravix::testing {

struct LinkLayout {
    const char* label;
    bool target_exists;
    // Created in order in `links/`: a link's name and what it holds, where
    // "@" stands for the layout's own absolute folder, "*" for the file's
    // name and "%" for its extension (writers may add theirs to a link's
    // name too).
    std::vector<std::pair<std::string, std::string>> links;
};

inline const std::vector<LinkLayout>& link_layouts() {
    static const std::vector<LinkLayout> layouts{
        {"absolute link", true, {{"link%", "@/real/*"}}},
        {"relative link", true, {{"link%", "../real/*"}}},
        {"link to a link", true, {{"hop%", "@/real/*"}, {"link%", "hop%"}}},
        {"dangling link", false, {{"link%", "../real/*"}}},
    };
    return layouts;
}

class LinkedFile {
public:
    static constexpr unsigned kMode = 0640;

    // Builds `layout` in the new folder `root` for a file called `name`
    // holding `old_bytes` (mode 0640) when the layout has one.
    LinkedFile(const std::filesystem::path& root, const LinkLayout& layout, const std::string& name,
               const std::string& old_bytes = "old")
        : root_(std::filesystem::absolute(root)), name_(name) {
        namespace fs = std::filesystem;
        fs::create_directories(root_ / "real");
        fs::create_directories(root_ / "links");
        if (layout.target_exists) {
            std::ofstream(target(), std::ios::binary) << old_bytes;
            fs::permissions(target(), static_cast<fs::perms>(kMode));
        }
        exists_ = layout.target_exists;
        const std::string extension = fs::path(name).extension().string();
        const auto expand = [&](const std::string& text) {
            std::string out;
            for (const char ch : text) {
                out += ch == '@'   ? root_.string()
                       : ch == '*' ? name
                       : ch == '%' ? extension
                                   : std::string(1, ch);
            }
            return out;
        };
        for (const auto& [link, to] : layout.links) {
            links_.emplace_back(expand(link), expand(to));
            fs::create_symlink(links_.back().second, root_ / "links" / links_.back().first);
        }
    }

    // The path a user saves to.
    std::filesystem::path link() const { return root_ / "links" / links_.back().first; }
    std::filesystem::path target() const { return root_ / "real" / name_; }
    bool had_target() const { return exists_; }

    std::string target_bytes() const {
        std::ifstream in(target(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Every link as it was, the file a plain file with the mode it had (a
    // new one: what the umask leaves), and nothing else in either folder.
    void expect_saved_through() const {
        namespace fs = std::filesystem;
        std::set<std::string> link_names;
        for (const auto& [name, held] : links_) {
            const fs::path p = root_ / "links" / name;
            EXPECT_TRUE(fs::is_symlink(p)) << p;
            std::error_code ec;
            EXPECT_EQ(fs::read_symlink(p, ec).string(), held) << p;
            link_names.insert(name);
        }
        struct stat st {};
        ASSERT_EQ(::lstat(target().c_str(), &st), 0) << target();
        EXPECT_TRUE(S_ISREG(st.st_mode));
        if (exists_) {
            EXPECT_EQ(st.st_mode & 07777, kMode);
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            EXPECT_EQ(st.st_mode & 07777, 0666U & ~mask);
        }
        EXPECT_EQ(names_in(root_ / "real"), std::set<std::string>{name_});
        EXPECT_EQ(names_in(root_ / "links"), link_names);
    }

    static std::set<std::string> names_in(const std::filesystem::path& folder) {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            names.insert(e.path().filename().string());
        }
        return names;
    }

private:
    std::filesystem::path root_;
    std::string name_;
    bool exists_ = false;
    std::vector<std::pair<std::string, std::string>> links_;
};

}  // namespace pravix::testing
