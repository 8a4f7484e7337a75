/*
 * Tells what kind of project a path holds by looking at its content, then hands the path to the
 * matching reader. Detection tries the zip reader first and falls back to the first line of text
 * only when that yields no archive. The text route reads a bounded amount, trims a character split
 * by that bound, checks the encoding and searches for the marker.
 */
#include "project/project_format.hpp"

#include "project/legacy_loader.hpp"
#include "project/native_reader.hpp"
#include "project/project_error.hpp"
#include "project/text_util.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pravix::project {

namespace {

// The first line of a text file (line end excluded), at most `max` bytes;
// absent when the file cannot be opened or read.
std::optional<std::string> first_line(const std::filesystem::path& path, std::size_t max) {
    // Non-blocking, so a FIFO cannot stall the open; only regular files are read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    // The check runs on the open descriptor, so it describes the very file that is read below.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string line;
    char buf[4096];
    bool ok = true;
    while (line.size() < max) {
        // Asking for no more than the remaining room keeps the line from ever exceeding max.
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, max - line.size()));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        const std::string_view chunk(buf, static_cast<std::size_t>(n));
        const std::size_t end = chunk.find_first_of("\r\n");
        // Without a line end in the chunk, end is npos and the whole chunk is taken. A file that
        // starts with a line end gives an empty line, not an absent one.
        line.append(chunk.substr(0, end));
        if (end != std::string_view::npos) {
            break;
        }
    }
    ::close(fd);
    if (!ok) {
        return std::nullopt;
    }
    return line;
}

// Drops an incomplete UTF-8 sequence cut off at the end of `s`.
std::string_view without_cut_sequence(std::string_view s) {
    // Looks back over at most three bytes for the lead byte. A text ending in E2 82 finds E2 at
    // back = 2, needs 3 bytes and loses both; E2 82 AC is complete and stays.
    for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
        const auto c = static_cast<unsigned char>(s[s.size() - back]);
        if ((c & 0xC0) == 0x80) {
            continue;  // continuation byte: look further back
        }
        if (c >= 0xC0) {
            const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            if (need > back) {
                return s.substr(0, s.size() - back);
            }
        }
        break;
    }
    return s;
}

}  // namespace

std::string_view detect_project_format(const std::filesystem::path& projname) {
    return as_project_errors([&]() -> std::string_view {
        if (const std::unique_ptr<ZipReader> zip = ZipReader::open(projname)) {
            // An archive without the entry is unknown at once; its bytes are not searched for the
            // text marker.
            return zip->contains(PROJECT_TOML_NAME) ? NATIVE_PROJECT_FORMAT : UNKNOWN_PROJECT_FORMAT;
        }
        const std::optional<std::string> line = first_line(projname, kDetectFirstLineMax);
        if (!line) {
            return UNKNOWN_PROJECT_FORMAT;
        }
        // Only a line that reached the limit can have been cut mid-character. In a shorter one a
        // broken sequence is real, and makes the file unknown.
        const std::string_view text =
            line->size() >= kDetectFirstLineMax ? without_cut_sequence(*line) : std::string_view(*line);
        if (!text::is_valid_utf8(text)) {
            return UNKNOWN_PROJECT_FORMAT;
        }
        return text.find(LEGACY_PROJECT_MARKER) != std::string_view::npos ? LEGACY_PROJECT_FORMAT
                                                                          : UNKNOWN_PROJECT_FORMAT;
    });
}

ProjectModel load_project_model(const std::filesystem::path& projname, const ArchiveLimits& limits) {
    const std::string_view format = detect_project_format(projname);
    if (format == NATIVE_PROJECT_FORMAT) {
        return load_native_project_model(projname, limits);
    }
    if (format == LEGACY_PROJECT_FORMAT) {
        return load_legacy_project_model(projname);
    }
    value_error("Unrecognized project format");
}

}  // namespace pravix::project
