#include "core/numerics/cpu_allowance.hpp"

#include "core/text/number_text.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <thread>
#include <vector>
#ifdef __linux__
#include <fcntl.h>
#include <unistd.h>
#endif

namespace pravix::numerics {

namespace {

// Longer texts are not read: a mount table of some thousand mounts fits.
constexpr std::size_t kMostText = std::size_t{1} << 20;
// CPU numbers from here on are not believed.
constexpr std::int64_t kMostCpus = std::int64_t{1} << 22;

std::optional<std::string> file_text(const std::string& path) {
#ifdef __linux__
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    bool whole = false;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || text.size() + static_cast<std::size_t>(got) > kMostText) {
            whole = got == 0;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (whole) {
        return text;
    }
#else
    (void)path;
#endif
    return std::nullopt;
}

std::atomic<SystemTextSource> g_texts{&file_text};

std::vector<std::string_view> split(std::string_view text, char by) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(by);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(at + 1);
    }
}

bool has_item(std::string_view list, std::string_view item) {
    const std::vector<std::string_view> items = split(list, ',');
    return std::find(items.begin(), items.end(), item) != items.end();
}

// "0-3,8,10-11": how many CPUs the list names, or nothing.
std::optional<std::int64_t> listed_cpus(std::string_view list) {
    list = num::trim(list);
    if (list.empty()) {
        return std::nullopt;
    }
    std::int64_t count = 0;
    for (const std::string_view item : split(list, ',')) {
        const std::size_t dash = item.find('-');
        const auto first = num::parse_int(item.substr(0, dash));
        const auto last = dash == std::string_view::npos ? first : num::parse_int(item.substr(dash + 1));
        if (!first || !last || *first < 0 || *last < *first || *last >= kMostCpus) {
            return std::nullopt;
        }
        count += *last - *first + 1;
    }
    return count;
}

// The CPUs of the affinity in a thread's status text.
std::optional<std::int64_t> affinity_cpus(std::string_view status) {
    constexpr std::string_view kKey = "Cpus_allowed_list:";
    for (const std::string_view line : split(status, '\n')) {
        if (line.starts_with(kKey)) {
            return listed_cpus(line.substr(kKey.size()));
        }
    }
    return std::nullopt;
}

// A quota of `quota` µs of CPU per `period` µs: the CPUs it pays for,
// rounded up. Nothing for no quota ("max" in v2, "-1" in v1) and for texts
// that are not two positive numbers.
std::optional<std::int64_t> quota_cpus(std::string_view quota, std::string_view period) {
    const auto q = num::parse_int(quota);
    const auto p = num::parse_int(period);
    if (!q || !p || *q <= 0 || *p <= 0) {
        return std::nullopt;
    }
    return *q / *p + (*q % *p != 0 ? 1 : 0);
}

// Where a cgroup hierarchy is mounted: the cgroup at the mount's root and
// the mount point, without a trailing '/'.
struct Mount {
    std::string root;
    std::string point;
};

// A mount table's field, its octal escapes (space, tab, line feed, '\')
// read back.
std::string unescaped(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && field.size() - i > 3 &&
            std::all_of(field.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                        field.begin() + static_cast<std::ptrdiff_t>(i) + 4,
                        [](char c) { return c >= '0' && c <= '7'; })) {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                            (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

// The first cgroup v2 mount, or the first v1 mount with the cpu controller,
// in /proc/self/mountinfo ("id parent dev root point options [tags] - type
// source super-options").
std::optional<Mount> cgroup_mount(std::string_view mountinfo, bool v2) {
    for (const std::string_view line : split(mountinfo, '\n')) {
        const std::vector<std::string_view> fields = split(line, ' ');
        const auto dash = std::find(fields.begin() + std::min<std::ptrdiff_t>(6, std::ssize(fields)),
                                    fields.end(), std::string_view("-"));
        if (fields.end() - dash < 4) {
            continue;
        }
        const std::string_view type = dash[1];
        if (v2 ? type == "cgroup2" : type == "cgroup" && has_item(dash[3], "cpu")) {
            Mount m{unescaped(fields[3]), unescaped(fields[4])};
            while (!m.point.empty() && m.point.back() == '/') {
                m.point.pop_back();
            }
            return m;
        }
    }
    return std::nullopt;
}

// The process's cgroup in /proc/self/cgroup ("id:controllers:path"): the
// v2 one ("0::path") or the v1 one with the cpu controller.
std::optional<std::string_view> cgroup_path(std::string_view groups, bool v2) {
    for (const std::string_view line : split(groups, '\n')) {
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) {
            continue;
        }
        const std::string_view id = line.substr(0, first);
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        if (v2 ? id == "0" && controllers.empty() : has_item(controllers, "cpu")) {
            return line.substr(second + 1);
        }
    }
    return std::nullopt;
}

// The folder of the cgroup `path` below `mount`, or nothing where the path
// is not below the mount's root (a cgroup outside this process's cgroup
// namespace shows as "/../x").
std::optional<std::string> cgroup_folder(const Mount& mount, std::string_view path) {
    if (!path.starts_with('/')) {
        return std::nullopt;
    }
    for (const std::string_view part : split(path, '/')) {
        if (part == "..") {
            return std::nullopt;
        }
    }
    std::string_view below = path;
    if (mount.root != "/") {
        if (!path.starts_with(mount.root) ||
            (path.size() > mount.root.size() && path[mount.root.size()] != '/')) {
            return std::nullopt;
        }
        below.remove_prefix(mount.root.size());
    }
    while (below.ends_with('/')) {
        below.remove_suffix(1);
    }
    return mount.point + std::string(below);
}

// The fewest CPUs a quota pays for in `folder` and the folders above it up
// to `top`, the mount point.
std::optional<std::int64_t> fewest_quota_cpus(SystemTextSource read, std::string folder,
                                              const std::string& top, bool v2) {
    std::optional<std::int64_t> fewest;
    for (;;) {
        std::optional<std::int64_t> cpus;
        if (v2) {
            if (const auto max = read(folder + "/cpu.max")) {
                const std::string_view text = num::trim(*max);
                const std::size_t space = text.find(' ');
                if (space != std::string_view::npos) {
                    cpus = quota_cpus(text.substr(0, space), text.substr(space + 1));
                }
            }
        } else {
            const auto quota = read(folder + "/cpu.cfs_quota_us");
            const auto period = quota ? read(folder + "/cpu.cfs_period_us") : std::nullopt;
            if (quota && period) {
                cpus = quota_cpus(num::trim(*quota), num::trim(*period));
            }
        }
        if (cpus && (!fewest || *cpus < *fewest)) {
            fewest = cpus;
        }
        const std::size_t parent = folder.rfind('/');
        if (folder.size() <= top.size() || parent == std::string::npos || parent < top.size()) {
            return fewest;
        }
        folder.resize(parent);
    }
}

// The fewest CPUs a quota of the process's cgroups pays for, in the v2
// hierarchy and in the v1 one with the cpu controller.
std::optional<std::int64_t> quota_cpus_of_process(SystemTextSource read) {
    const auto groups = read("/proc/self/cgroup");
    const auto mounts = groups ? read("/proc/self/mountinfo") : std::nullopt;
    if (!mounts) {
        return std::nullopt;
    }
    std::optional<std::int64_t> fewest;
    for (const bool v2 : {true, false}) {
        const auto path = cgroup_path(*groups, v2);
        const auto mount = path ? cgroup_mount(*mounts, v2) : std::nullopt;
        const auto folder = mount ? cgroup_folder(*mount, *path) : std::nullopt;
        if (folder) {
            const auto cpus = fewest_quota_cpus(read, *folder, mount->point, v2);
            if (cpus && (!fewest || *cpus < *fewest)) {
                fewest = cpus;
            }
        }
    }
    return fewest;
}

}  // namespace

int allowed_cpus() {
    const SystemTextSource read = g_texts.load(std::memory_order_relaxed);
    std::int64_t cpus = std::max<std::int64_t>(std::thread::hardware_concurrency(), 1);
    if (const auto status = read("/proc/thread-self/status")) {
        if (const auto affinity = affinity_cpus(*status)) {
            cpus = *affinity;
        }
    }
    if (const auto quota = quota_cpus_of_process(read)) {
        cpus = std::min(cpus, *quota);
    }
    return static_cast<int>(std::clamp<std::int64_t>(cpus, 1, INT_MAX));
}

SystemTextSource set_system_text_source(SystemTextSource source) {
    return g_texts.exchange(source != nullptr ? source : &file_text);
}

}  // namespace pravix::numerics
