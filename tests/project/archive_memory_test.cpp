// Archives whose headers state more text than they hold: refused, and at a
// cost bounded by the file, measured as the peak resident size of a fresh
// run of this binary.

#include "project/project_error.hpp"
#include "project/project_format.hpp"
#include "test_util.hpp"
#include "zip_fixture.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

namespace pravix::project {
namespace {

using namespace testing;

constexpr std::uint64_t kStated = std::uint64_t{256} << 20;
// The process's peak, and its rise during the load (the whole peak of a
// sanitized build starts higher than that).
constexpr long kPeakLimitKib = 64 * 1024;
constexpr long kRiseLimitKib = 32 * 1024;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// A /proc/self/status field in KiB ("VmRSS", "VmHWM"); -1 when absent.
long status_kib(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + ":", 0) == 0) {
            return std::atol(line.c_str() + key.size() + 1);
        }
    }
    return -1;
}

const char* const kManifest =
    "[[datasets]]\ndata_file = \"data/line1.tsv\"\nexcluded_file = \"data/excluded1.tsv\"\n"
    "[[datasets]]\nid = 2\ndata_file = \"data/line2.tsv\"\nexcluded_file = \"data/excluded2.tsv\"\n";

RawEntry raw_entry(std::string name, const std::string& text, bool deflated, int level = 6) {
    RawEntry e;
    e.name = std::move(name);
    e.packed = deflated ? raw_deflate(text, level) : text;
    e.size = text.size();
    e.crc = static_cast<std::uint32_t>(crc32_z(0L, reinterpret_cast<const Bytef*>(text.data()), text.size()));
    e.deflated = deflated;
    return e;
}

// The manifest and four data entries holding `texts`; with `stated`, each
// data entry's headers state that size instead of its own.
std::string project_archive(const std::vector<std::string>& texts, bool deflated, bool zip64,
                            std::uint64_t stated, int level = 6) {
    std::vector<RawEntry> entries = {raw_entry("project.toml", kManifest, true)};
    const char* const names[] = {"data/line1.tsv", "data/excluded1.tsv", "data/line2.tsv",
                                 "data/excluded2.tsv"};
    for (std::size_t k = 0; k < 4; ++k) {
        entries.push_back(raw_entry(names[k], texts[k], deflated, level));
        if (stated != 0) {
            entries.back().size = stated;
        }
    }
    return raw_zip(entries, zip64);
}

const std::vector<std::string> kTexts = {
    "x\ty\tyerr\txerr\n1.0\t2.0\t0.1\n2.0\t4.0\t0.2\n",
    "x\ty\tyerr\txerr\nExcluded\n3.0\t9.0\n",
    "x\ty\tyerr\txerr\n5.0\t6.0\n",
    "x\ty\tyerr\txerr\nExcluded\n7.0\t8.0\n",
};

// Loads `bytes` as a project in a fresh run of this test binary, which
// prints the error text and its peak resident size and exits 0 when that
// peak and its rise during the load stay under their limits.
void expect_refused_within_limit(const TempDir& dir, const std::string& bytes, const std::string& message) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::filesystem::path path = dir / "lying.pxp";
    write_file(path, bytes);
    EXPECT_EXIT(
        {
            std::ofstream("/proc/self/clear_refs") << "5";  // the peak from here on
            const long before = status_kib("VmRSS");
            std::string what = "loaded";
            try {
                load_project_model(path);
            } catch (const ProjectError& e) {
                what = e.what();
            }
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            const long rise = status_kib("VmHWM") - before;
            std::fprintf(stderr, "%s; peak %ld KiB, rise %ld KiB\n", what.c_str(), usage.ru_maxrss, rise);
            std::error_code ec;
            std::filesystem::remove_all(dir.path(), ec);
            std::_Exit(before > 0 && rise < kRiseLimitKib && (kSanitized || usage.ru_maxrss < kPeakLimitKib)
                           ? 0
                           : 1);
        },
        ::testing::ExitedWithCode(0), message);
}

TEST(ArchiveMemory, StatedSizesPastWhatThePackedBytesHoldAreRefusedFirst) {
    const struct {
        const char* what;
        bool deflated;
        bool zip64;
    } cases[] = {
        {"deflated", true, false},
        {"deflated, sizes in zip64 fields", true, true},
        {"stored", false, false},
        {"stored, sizes in zip64 fields", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // As written, the archive loads.
        write_file(dir / "honest.pxp", project_archive(kTexts, c.deflated, c.zip64, 0));
        const ProjectModel model = load_project_model(dir / "honest.pxp");
        EXPECT_EQ(model.primary.data.data_lines.size(), 2u);
        EXPECT_EQ(model.primary.data.excluded_lines.size(), 2u);
        ASSERT_TRUE(model.secondary.has_value());
        EXPECT_EQ(model.secondary->data.data_lines.size(), 1u);
        // About a kilobyte, its four data entries stating 256 MiB each.
        const std::string lying = project_archive(kTexts, c.deflated, c.zip64, kStated);
        EXPECT_LT(lying.size(), std::size_t{1400});
        expect_refused_within_limit(
            dir, lying, "Project archive entry 'data/line1\\.tsv' does not have its recorded size");
    }
}

// Stated sizes a deflate stream could reach but this one does not: the
// texts' room is taken as they inflate, not ahead.
TEST(ArchiveMemory, PlausibleLyingSizesCostWhatIsInflated) {
    std::mt19937 rng(7);
    std::vector<std::string> texts;
    for (int k = 0; k < 4; ++k) {
        std::string text = "x\ty\n";
        while (text.size() < (std::size_t{300} << 10)) {
            text += std::to_string(rng()) + '\t' + std::to_string(rng()) + '\n';
        }
        texts.push_back(std::move(text));
    }
    for (const bool zip64 : {false, true}) {
        SCOPED_TRACE(zip64 ? "zip64" : "plain");
        TempDir dir;
        // Stored blocks: the packed size is that of the text, past 1/1032 of
        // the stated one.
        const std::string lying = project_archive(texts, true, zip64, kStated, 0);
        expect_refused_within_limit(
            dir, lying, "Project archive entry 'data/line1\\.tsv' does not have its recorded size");
    }
}

}  // namespace
}  // namespace pravix::project
