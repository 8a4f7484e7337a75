/*
 * Checks that project models survive the way into a zip archive and back, that a failed write
 * leaves the old file alone, and that damaged or oversized archives are refused. Written archives
 * are read back through ZipReader and load_project_model, and also through libzip or a hand-made
 * zip walker that do not depend on them. Bad archives are mostly built well-formed first and then
 * patched in their raw bytes. The failing writes use hooks that inject an errno at a chosen step.
 * Tests work in a TempDir of their own, and its file count shows whether a temporary file was left
 * behind.
 */
#include "core/log/log.hpp"
#include "project/archive_writer.hpp"
#include "project/atomic_file.hpp"
#include "project/dataset_rows.hpp"
#include "project/native_reader.hpp"
#include "project/project_format.hpp"
#include "project/zip_archive.hpp"
#include "test_util.hpp"
#include "zip_fixture.hpp"

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <sys/stat.h>

#include <cstring>

namespace pravix::project {
namespace {

using namespace testing;

// The common model of the write tests. It mixes integers and doubles and fills both datasets, so a
// round trip covers more than the defaults.
ProjectModel sample_project() {
    ProjectModel p;
    p.display.title = "T\xc3\xa9st";
    p.display.xlim = AxisRange{0.0, 5.5};
    p.primary.data.data_lines = {"1.0\t2.0\t0.1", "2.0\t4.0\t0.2"};
    // The first element is the heading line "Excluded"; the rows follow it.
    p.primary.data.excluded_lines = {"Excluded", "3.0\t9.0\t0.3"};
    p.primary.fitted_flag = true;
    p.primary.fit.function_name = "a*x+b";
    p.primary.fit.letters = {"a", "b"};
    p.primary.fit.fitted_parameters = std::vector<Value>{Value(1.5), Value(-0.25)};
    p.primary.fit.coefficients = std::vector<Value>{Value(1), Value(1)};
    p.primary.fit.low_limit = Number{std::int64_t{0}};
    p.primary.fit.high_limit = Number{std::int64_t{2}};
    p.primary.fit.lower_bounds = {-1e300, -1e300};
    p.primary.fit.upper_bounds = {1e300, 1e300};
    p.primary.show_error_bars = true;
    p.metadata.fitted = 1;
    p.metadata.marker_scale = 1.5;
    p.metadata.minor_line_weight = -1;
    p.metadata.unwtd_label = "Unweighted";
    p.display.unweighted_line.label = "Unweighted";
    DatasetModel second;
    second.second_dataset = true;
    second.data.data_lines = {"5.0\t6.0"};
    second.fit.low_limit = Number{std::int64_t{0}};
    second.fit.high_limit = Number{std::int64_t{0}};
    p.secondary = second;
    return p;
}

struct EntryInfo {
    std::string name;
    std::uint16_t method;
};

// Lists names and compression methods in directory order, using libzip rather than ZipReader. If
// the archive does not open, the failure is recorded and the list is empty, which the size checks
// of the caller then catch.
std::vector<EntryInfo> entry_infos(const std::filesystem::path& path) {
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
    EXPECT_NE(za, nullptr);
    std::vector<EntryInfo> out;
    if (za == nullptr) {
        return out;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
        out.push_back({st.name, st.comp_method});
    }
    // The archive was only read, so it is dropped without writing. The names in out are copies and
    // outlive it.
    zip_discard(za);
    return out;
}

TEST(ArchiveWriter, EntriesAreDeflatedInOrder) {
    TempDir dir;
    ProjectModel p;
    write_project_file(dir / "empty.pxp", p);
    const auto empty = entry_infos(dir / "empty.pxp");
    ASSERT_EQ(empty.size(), 2u);
    EXPECT_EQ(empty[0].name, "project.toml");
    EXPECT_EQ(empty[1].name, "data/line1.tsv");
    for (const auto& e : empty) {
        EXPECT_EQ(e.method, ZIP_CM_DEFLATE) << e.name;
    }
    std::unique_ptr<ZipReader> zip = ZipReader::open(dir / "empty.pxp");
    ASSERT_TRUE(zip);
    EXPECT_EQ(zip->read("data/line1.tsv", 1000), "x\ty\tyerr\txerr\n");

    ProjectModel two = sample_project();
    two.primary.data.excluded_lines.clear();
    write_project_file(dir / "two.pxp", two);
    const auto names = entry_infos(dir / "two.pxp");
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[2].name, "data/line2.tsv");

    ProjectModel full = sample_project();
    full.secondary->data.excluded_lines = {"Excluded", "7.0\t8.0"};
    write_project_file(dir / "full.pxp", full);
    const auto all = entry_infos(dir / "full.pxp");
    ASSERT_EQ(all.size(), 5u);
    // Excluded rows come right after the data they belong to, for both datasets.
    EXPECT_EQ(all[2].name, "data/line1_excluded.tsv");
    EXPECT_EQ(all[4].name, "data/line2_excluded.tsv");
    EXPECT_EQ(dir.count(), 3u);  // no temporary file left
}

// A second reader that shares nothing with ours: the central directory
// walked by hand, every entry inflated by zlib from its local header on.
struct RawEntry {
    std::string name;
    std::uint16_t method = 0;
    // The checksum stated in the directory, not one computed from text; the caller compares the
    // two.
    std::uint32_t crc = 0;
    std::string text;
};

// Reads a little-endian number of at most four bytes, starting with the highest: 50 4b 01 02 gives
// 0x02014b50. at() throws on an offset past the end, so a broken archive cannot cause a read
// outside the string.
std::uint32_t le(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | static_cast<unsigned char>(b.at(at + static_cast<std::size_t>(i)));
    }
    return v;
}

std::vector<RawEntry> inflate_by_hand(const std::string& zip) {
    const std::size_t end = zip.rfind(std::string("PK\x05\x06", 4));
    EXPECT_NE(end, std::string::npos);
    std::vector<RawEntry> out;
    // The end record holds the offset of the directory at byte 16 and the number of entries at
    // byte 10.
    std::size_t at = le(zip, end + 16, 4);
    for (std::uint32_t k = 0; k < le(zip, end + 10, 2); ++k) {
        EXPECT_EQ(le(zip, at, 4), 0x02014b50u);
        RawEntry e;
        e.method = static_cast<std::uint16_t>(le(zip, at + 10, 2));
        e.crc = le(zip, at + 16, 4);
        const std::uint32_t packed = le(zip, at + 20, 4);
        const std::uint32_t size = le(zip, at + 24, 4);
        const std::uint32_t name_len = le(zip, at + 28, 2);
        e.name = zip.substr(at + 46, name_len);
        const std::size_t local = le(zip, at + 42, 4);
        // A directory header is 46 fixed bytes followed by name, extra field and comment, whose
        // lengths lead to the next header. The local offset has to be read before at moves on.
        at += 46 + name_len + le(zip, at + 30, 2) + le(zip, at + 32, 2);
        EXPECT_EQ(le(zip, local, 4), 0x04034b50u);
        // The local header has its own name and extra field lengths. The extra field may differ
        // from the one in the directory, so the start of the data is worked out from the local
        // values.
        const std::size_t data = local + 30 + le(zip, local + 26, 2) + le(zip, local + 28, 2);
        z_stream z{};
        // Negative window bits select raw deflate: zip entries carry no zlib header or trailer.
        inflateInit2(&z, -MAX_WBITS);
        e.text.resize(size);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.data() + data));
        z.avail_in = packed;
        z.next_out = reinterpret_cast<Bytef*>(e.text.data());
        // The output has exactly the stated size. Together with Z_STREAM_END and the two totals
        // below, this shows that neither the packed nor the plain size is off by a byte.
        z.avail_out = size;
        EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END) << e.name;
        EXPECT_EQ(z.total_out, size) << e.name;
        EXPECT_EQ(z.total_in, packed) << e.name;
        inflateEnd(&z);
        out.push_back(std::move(e));
    }
    return out;
}

TEST(ArchiveWriter, LargeEntriesReadBackByAnIndependentInflater) {
    TempDir dir;
    // Several megabytes of rows: the data entry is deflated in many pieces.
    ProjectModel p = sample_project();
    p.primary.data.data_lines.clear();
    for (int i = 0; i < 300000; ++i) {
        // std::to_string writes six decimals, so a row takes up to 18 characters, as in
        // "299.000000", a tab, three digits, a tab and "0.5". The assertion below makes sure that
        // the sum passes 4 MiB.
        p.primary.data.data_lines.push_back(std::to_string(i * 0.001) + "\t" + std::to_string(i % 977) +
                                            "\t0.5");
    }
    const std::string expected = detail::dataset_lines_to_tsv(p.primary.data.data_lines);
    ASSERT_GT(expected.size(), std::size_t{4} << 20);
    write_project_file(dir / "large.pxp", p);
    const std::vector<RawEntry> entries = inflate_by_hand(read_file(dir / "large.pxp"));
    ASSERT_EQ(entries.size(), 4u);
    std::unique_ptr<ZipReader> ours = ZipReader::open(dir / "large.pxp");
    ASSERT_TRUE(ours);
    for (const RawEntry& e : entries) {
        EXPECT_EQ(e.method, 8) << e.name;
        // The text inflated by zlib must match the stated checksum, and the text from ZipReader
        // must match it in turn, so a mistake shared by our writer and reader would show.
        EXPECT_EQ(crc32_z(0L, reinterpret_cast<const Bytef*>(e.text.data()), e.text.size()), e.crc) << e.name;
        EXPECT_EQ(e.text, ours->read(e.name, std::size_t{64} << 20)) << e.name;
    }
    EXPECT_EQ(entries[1].name, "data/line1.tsv");
    EXPECT_EQ(entries[1].text, expected);
    EXPECT_EQ(entries[3].text, detail::dataset_lines_to_tsv(p.secondary->data.data_lines));
}

TEST(ArchiveWriter, NativeRoundTripKeepsTheModel) {
    TempDir dir;
    ProjectModel p = sample_project();
    write_project_file(dir / "p.pxp", p);
    EXPECT_EQ(detect_project_format(dir / "p.pxp"), NATIVE_PROJECT_FORMAT);
    const ProjectModel back = load_project_model(dir / "p.pxp");
    EXPECT_TRUE(back.metadata == p.metadata);
    EXPECT_TRUE(back.display == p.display);
    // The fit is compared on its own before the whole dataset, so a failure there can be told from
    // one in the data.
    EXPECT_TRUE(back.primary.fit == p.primary.fit);
    EXPECT_TRUE(back.primary == p.primary);
    EXPECT_TRUE(back.secondary == p.secondary);

    // native -> model -> native gives the same manifest and data.
    ProjectModel again = back;
    write_project_file(dir / "q.pxp", again);
    const auto a = ZipReader::open(dir / "p.pxp");
    const auto b = ZipReader::open(dir / "q.pxp");
    for (const std::string& name : a->names()) {
        // The bytes are compared, so numbers must be written the same way after they have been
        // read back.
        EXPECT_EQ(a->read(name, 1 << 20), b->read(name, 1 << 20)) << name;
    }
}

TEST(ArchiveWriter, Line2StateIsNormalisedInPlace) {
    TempDir dir;
    ProjectModel p;
    p.metadata.trial = true;
    p.metadata.twoline = true;
    p.metadata.calc = 1;
    write_project_file(dir / "a.pxp", p);
    // The writer changes the caller's model. There is no second dataset, so both flags are
    // cleared, and with calc at 1 the mode is "derived".
    EXPECT_FALSE(p.metadata.trial);
    EXPECT_FALSE(p.metadata.twoline);
    EXPECT_EQ(p.metadata.line2_mode, "derived");

    ProjectModel q;
    q.secondary = DatasetModel{};
    // A second dataset made by a trial function gives "generated". twoline is not set here, yet it
    // must be true after the write.
    q.secondary->trial_function = true;
    q.metadata.trial = true;
    // The third argument ends up in the manifest as source_format.
    write_project_file(dir / "b.pxp", q, "legacy");
    EXPECT_EQ(q.metadata.line2_mode, "generated");
    EXPECT_TRUE(q.metadata.twoline && q.metadata.trial);
    const std::string manifest = ZipReader::open(dir / "b.pxp")->read("project.toml", 1 << 20);
    EXPECT_NE(manifest.find("source_format = \"legacy\"\n"), std::string::npos);
    EXPECT_NE(manifest.find("line2_mode = \"generated\"\n"), std::string::npos);
}

TEST(ArchiveWriter, RelativePathAndPermissionsOfTheTarget) {
    TempDir dir;
    // The working directory belongs to the whole process, so it is put back before the checks. The
    // path tested afterwards starts from dir and proves where the relative name led.
    const std::filesystem::path old_cwd = std::filesystem::current_path();
    std::filesystem::create_directories(dir / "sub");
    std::filesystem::current_path(dir.path());
    ProjectModel p;
    write_project_file("sub/rel.pxp", p);
    std::filesystem::current_path(old_cwd);
    EXPECT_TRUE(std::filesystem::exists(dir / "sub/rel.pxp"));

    ::chmod((dir / "sub/rel.pxp").c_str(), 0640);
    // Overwriting must keep the mode of the existing file, although the new content arrives in
    // another file that is renamed over it.
    write_project_file(dir / "sub/rel.pxp", p);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "sub/rel.pxp").c_str(), &st), 0);
    // The mask removes the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(ArchiveWriter, TemporaryNameIsHiddenBesideTheTarget) {
    const std::filesystem::path t = temporary_path_for("/some/dir/run1.pxp", "k3x_9q2a");
    // The temporary file shares the folder of its target because a rename is atomic only within
    // one file system. The random part stands between the name and the suffix.
    EXPECT_EQ(t, std::filesystem::path("/some/dir/.run1.pxp.k3x_9q2a.tmp"));
}

TEST(ArchiveWriter, FailedWriteLeavesTheOldTargetByteForByte) {
    TempDir dir;
    const std::filesystem::path target = dir / "keep.pxp";
    ProjectModel old_project = sample_project();
    write_project_file(target, old_project);
    const std::string before = read_file(target);

    for (const AtomicStep failing :
         {AtomicStep::create, AtomicStep::write, AtomicStep::sync, AtomicStep::check, AtomicStep::rename}) {
        SCOPED_TRACE(static_cast<int>(failing));
        AtomicWriteHooks hooks;
        // The hook is asked at each step: an errno makes that step fail, 0 lets it go ahead.
        hooks.inject = [&](AtomicStep step) { return step == failing ? ENOSPC : 0; };
        ProjectModel p;
        p.display.title = "new";
        EXPECT_PROJECT_ERROR(write_project_file(target, p, NATIVE_PROJECT_FORMAT, &hooks), io, "");
        EXPECT_EQ(read_file(target), before);
        // Only the target is left, so the temporary file was removed whichever step failed.
        EXPECT_EQ(dir.count(), 1u);
    }

    // A missing folder fails before anything exists.
    ProjectModel p;
    EXPECT_PROJECT_ERROR(write_project_file(dir / "no/such/x.pxp", p), io, "");
    EXPECT_EQ(dir.count(), 1u);
}

TEST(AtomicWrite, FailuresNameTheSystemsReasonAndLeaveNoTemporaryFile) {
    TempDir dir;
    const std::filesystem::path target = dir / "out.txt";
    atomic_write(target, [](const ByteSink& sink) { sink("old"); });
    struct Case {
        AtomicStep step;
        int err;
        const char* reason;
    };
    // The reasons are worded as strerror gives them on Linux.
    const Case cases[] = {
        {AtomicStep::write, EFBIG, ": File too large"},
        {AtomicStep::sync, EIO, ": Input/output error"},
        {AtomicStep::check, EIO, ": Input/output error"},
        {AtomicStep::rename, EACCES, ": Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        AtomicWriteHooks hooks;
        hooks.inject = [&](AtomicStep step) { return step == c.step ? c.err : 0; };
        const ProjectError e = catch_project_error([&] {
            // The sink gets 8 KiB of other text, so any of it reaching the target would show
            // against "old".
            atomic_write(
                target, [](const ByteSink& sink) { sink(std::string(8192, 'x')); }, &hooks);
        });
        EXPECT_EQ(e.kind(), ProjectErrorKind::io);
        EXPECT_TRUE(std::string_view(e.what()).ends_with(c.reason)) << e.what();
        // The file the user chose, not the temporary one that is gone.
        EXPECT_NE(std::string_view(e.what()).find("out.txt': "), std::string_view::npos) << e.what();
        EXPECT_EQ(read_file(target), "old");
        EXPECT_EQ(dir.count(), 1u);
    }
    // A producer that fails half-way leaves nothing behind either.
    EXPECT_THROW(atomic_write(target,
                              [](const ByteSink& sink) {
                                  sink("partial");
                                  throw std::runtime_error("producer failed");
                              }),
                 std::runtime_error);
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(dir.count(), 1u);
}

TEST(ArchiveWriter, ExistingTemporaryNamesAreNeverReused) {
    // A name collision is retried with another random part: the write works
    // and the other file stays.
    TempDir dir;
    int calls = 0;
    AtomicWriteHooks hooks;
    // && counts only the create steps. The first one reports EEXIST and the second goes ahead, so
    // two calls mean exactly one retry.
    hooks.inject = [&](AtomicStep step) { return (step == AtomicStep::create && ++calls == 1) ? EEXIST : 0; };
    ProjectModel p;
    write_project_file(dir / "x.pxp", p, NATIVE_PROJECT_FORMAT, &hooks);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(detect_project_format(dir / "x.pxp"), NATIVE_PROJECT_FORMAT);
}

// ---------------------------------------------------------------- damaged archives

TEST(ArchiveReader, DuplicateEntryNamesAreRefused) {
    TempDir dir;
    // The second entry is written under another name of equal length and renamed in the raw bytes
    // afterwards. With the length unchanged, the offsets and name lengths in the headers stay
    // right.
    make_zip(dir / "dup.pxp", {{"project.toml", "format_version = 3\n"}, {"projecX.toml", "x = 1\n"}});
    std::string bytes = read_file(dir / "dup.pxp");
    replace_all(bytes, "projecX.toml", "project.toml");
    write_file(dir / "dup.pxp", bytes);
    EXPECT_PROJECT_ERROR(detect_project_format(dir / "dup.pxp"), archive, "");
    EXPECT_PROJECT_ERROR(load_project_model(dir / "dup.pxp"), archive, "");
}

TEST(ArchiveReader, BombsAreStoppedWhileInflating) {
    TempDir dir;
    // 3 MiB of spaces deflate to a few kilobytes, so the file is small and only the inflated
    // manifest is past its cap.
    const std::string zeros(std::size_t{3} << 20, ' ');
    make_zip(dir / "bomb.pxp", {{"project.toml", "format_version = 3\n" + zeros}});
    EXPECT_PROJECT_ERROR(load_project_model(dir / "bomb.pxp"), archive,
                         "Project archive entry 'project.toml' is too large");

    // Headers that understate the size do not raise the cap.
    std::string bytes = read_file(dir / "bomb.pxp");
    // The plain size is stated twice, at byte 22 of the local header and byte 24 of the directory
    // header. Both are set to 100 so that they agree with each other.
    for (const std::size_t at : headers(bytes, false)) {
        put32(bytes, at + 22, 100);
    }
    for (const std::size_t at : headers(bytes, true)) {
        put32(bytes, at + 24, 100);
    }
    write_file(dir / "lying.pxp", bytes);
    EXPECT_PROJECT_ERROR(load_project_model(dir / "lying.pxp"), archive, "");

    // A data entry beyond its own cap.
    make_zip(dir / "data.pxp", {{"project.toml", "[[datasets]]\ndata_file = \"data/line1.tsv\"\n"},
                                {"data/line1.tsv", std::string(5000, '1')}});
    ArchiveLimits small;
    // The entry has 5000 bytes: past this cap, but fine under the default limits used afterwards.
    small.entry_max = 4096;
    EXPECT_PROJECT_ERROR(load_project_model(dir / "data.pxp", small), archive,
                         "Project archive entry 'data/line1.tsv' is too large");
    EXPECT_NO_THROW(load_project_model(dir / "data.pxp"));

    // Short lines: the row count is capped apart from the text size.
    std::string many;
    for (int i = 0; i < 3000; ++i) {
        // 3000 lines make only 6000 bytes, so the limit on rows is the one that stops them.
        many += "1\n";
    }
    make_zip(dir / "rows.pxp",
             {{"project.toml", "[[datasets]]\ndata_file = \"data/line1.tsv\"\n"}, {"data/line1.tsv", many}});
    ArchiveLimits few;
    few.max_rows = 2000;
    EXPECT_PROJECT_ERROR(load_project_model(dir / "rows.pxp", few), archive,
                         "Project archive entry 'data/line1.tsv' has too many rows");
    EXPECT_EQ(load_project_model(dir / "rows.pxp").primary.data.data_lines.size(), 3000u);
}

// The entry count is checked from the end record, before the directory is
// read: a directory stating more entries than the cap is refused even when
// it holds fewer.
TEST(ArchiveReader, EntryCountsPastTheCapAreRefused) {
    TempDir dir;
    const auto entries = [](std::size_t n) {
        Entries e = {{"project.toml", "format_version = 3\n"}};
        // Starts at 1 because the manifest is already an entry; the result has n in all.
        for (std::size_t i = 1; i < n; ++i) {
            e.emplace_back("extra" + std::to_string(i) + ".txt", "x");
        }
        return e;
    };
    make_zip(dir / "three.pxp", entries(3));
    const std::string three = read_file(dir / "three.pxp");
    make_zip(dir / "nine.pxp", entries(9));
    const std::string nine = read_file(dir / "nine.pxp");
    make_zip(dir / "eight.pxp", entries(8));
    const std::string eight = read_file(dir / "eight.pxp");
    ArchiveLimits eight_at_most;
    // The cap itself is still allowed: eight entries load and nine are refused.
    eight_at_most.max_entries = 8;
    const std::string refused = "Project archive has too many entries";
    const struct {
        const char* what;
        std::string bytes;
        ArchiveLimits limits;
        std::string message;  // empty: the project loads
    } cases[] = {
        {"one entry past the cap", nine, eight_at_most, refused},
        {"as many entries as the cap", eight, eight_at_most, ""},
        {"a record stating more than the directory holds", stating_entries(three, 2000, false), {}, refused},
        {"zip64 records stating a million", stating_entries(three, 1000000, true), {}, refused},
        {"zip64 records stating 2^64 - 1", stating_entries(three, ~std::uint64_t{0}, true), {}, refused},
        {"zip64 records stating what the directory holds", stating_entries(three, 3, true), {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir / "p.pxp", c.bytes);
        if (c.message.empty()) {
            EXPECT_NO_THROW(load_project_model(dir / "p.pxp", c.limits));
        } else {
            EXPECT_PROJECT_ERROR(load_project_model(dir / "p.pxp", c.limits), archive, c.message);
        }
    }
    write_file(dir / "p.pxp", stating_entries(three, 1000000, true));
    // Detection refuses such a file too instead of calling its format unknown.
    EXPECT_PROJECT_ERROR(detect_project_format(dir / "p.pxp"), archive, refused);
}

// An entry handed to libzip already deflated, with the size and checksum it
// is to state.
struct Predeflated {
    std::string packed;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    // Read position in packed, set back on every open so that the source can be read more than
    // once.
    std::size_t offset = 0;
};

// libzip's callback for one entry. user points at the caller's Predeflated, which must stay alive
// until zip_close() has read it.
zip_int64_t predeflated_source(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* e = static_cast<Predeflated*>(user);
    switch (cmd) {
        case ZIP_SOURCE_OPEN:
            e->offset = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            // Hands out what fits and moves on. At the end n is 0, which libzip takes as the end
            // of the data.
            const std::size_t n = std::min(static_cast<std::size_t>(len), e->packed.size() - e->offset);
            std::memcpy(data, e->packed.data() + e->offset, n);
            e->offset += n;
            return static_cast<zip_int64_t>(n);
        }
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->size = e->size;
            st->comp_size = e->packed.size();
            st->crc = e->crc;
            // Declaring the data as deflated already lets libzip store the bytes as they are, with
            // the size and checksum given here, rather than pack them again.
            st->comp_method = ZIP_CM_DEFLATE;
            // libzip uses just the fields flagged in valid, so each one set above needs its flag.
            st->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_SUPPORTS:
            // The list of commands ends with -1. Seeking is not among them, so libzip reads the
            // source from front to back.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            // Close and free have nothing to release, because the caller owns the Predeflated.
            return 0;
    }
}

// A deflate stream of `pieces` MiB of "1\n" lines, less `short_by` bytes, a
// few kilobytes long: one MiB deflated with a full flush repeats as it is.
Predeflated lines_of_ones(std::size_t pieces, std::size_t short_by) {
    const auto piece = [](const std::string& text) {
        z_stream z{};
        deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        // deflateBound() is meant for a finished stream; the 64 extra bytes leave room for the
        // flush marker.
        std::string out(deflateBound(&z, text.size()) + 64, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        z.avail_in = static_cast<uInt>(text.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        // A full flush ends on a byte boundary and forgets the earlier text, so the piece refers
        // to nothing before it and can be appended any number of times. It also leaves the stream
        // without a final block.
        deflate(&z, Z_FULL_FLUSH);
        out.resize(z.total_out);
        deflateEnd(&z);
        return out;
    };
    std::string mib;
    while (mib.size() < (std::size_t{1} << 20)) {
        mib += "1\n";
    }
    // Cutting 2 bytes drops one whole "1\n" from the last piece. short_by must not be larger than
    // one MiB.
    const std::string tail = mib.substr(0, mib.size() - short_by);
    const std::string full = piece(mib);
    const uLong crc_mib = crc32_z(0L, reinterpret_cast<const Bytef*>(mib.data()), mib.size());
    Predeflated e;
    uLong crc = crc32(0L, Z_NULL, 0);
    // Appends all pieces but the last, which is the shortened tail; pieces must be at least 1.
    // crc32_combine joins the checksums from the lengths, so gigabytes of text never have to
    // exist.
    for (std::size_t k = 0; k + 1 < pieces; ++k) {
        e.packed += full;
        crc = crc32_combine(crc, crc_mib, static_cast<z_off_t>(mib.size()));
    }
    e.packed += piece(tail);
    // An empty final block. The flushed pieces have no end mark, and without this an inflater
    // would wait for more input.
    e.packed.append("\x03\x00", 2);
    crc = crc32_combine(crc, crc32_z(0L, reinterpret_cast<const Bytef*>(tail.data()), tail.size()),
                        static_cast<z_off_t>(tail.size()));
    e.size = (pieces - 1) * mib.size() + tail.size();
    e.crc = static_cast<std::uint32_t>(crc);
    return e;
}

void write_with_data(const std::filesystem::path& path, Predeflated& data) {
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    // An ASSERT in a helper leaves only the helper; the calling test carries on.
    ASSERT_NE(za, nullptr);
    // zip_source_buffer keeps the pointer and reads it on zip_close(), so the text has to last
    // until then.
    static const std::string toml = "[[datasets]]\ndata_file = \"data/line1.tsv\"\n";
    zip_file_add(za, "project.toml", zip_source_buffer(za, toml.data(), toml.size(), 0), 0);
    const zip_int64_t i =
        zip_file_add(za, "data/line1.tsv", zip_source_function(za, predeflated_source, &data), 0);
    // The same method as the source reports, so that libzip copies the stream instead of packing
    // it again.
    zip_set_file_compression(za, static_cast<zip_uint64_t>(i), ZIP_CM_DEFLATE, 9);
    ASSERT_EQ(zip_close(za), 0);
}

TEST(ArchiveReader, EntryOfFourGibibytesIsRefusedBeforeItInflates) {
    TempDir dir;
    // 2^31 - 1 lines of "1": 4 GiB less 2 bytes, under 5 MB deflated.
    Predeflated huge = lines_of_ones(4096, 2);
    // 4096 MiB less 2 bytes still fits a 32-bit size field, whose top value 0xFFFFFFFF is reserved
    // to announce zip64.
    ASSERT_EQ(huge.size, 0xFFFFFFFEu);
    ASSERT_LT(huge.packed.size(), std::size_t{5} << 20);
    write_with_data(dir / "huge.pxp", huge);
    EXPECT_PROJECT_ERROR(load_project_model(dir / "huge.pxp"), archive,
                         "Project archive entry 'data/line1.tsv' is too large");
    // The same stream stating a size of 2 kB stops at 2 kB.
    huge.size = 2000;
    write_with_data(dir / "lying.pxp", huge);
    EXPECT_PROJECT_ERROR(load_project_model(dir / "lying.pxp"), archive,
                         "Project archive entry 'data/line1.tsv' does not have its recorded size");
    // Within the size cap but past the row cap: refused before a row is made.
    Predeflated rows = lines_of_ones(3, 0);
    write_with_data(dir / "rows.pxp", rows);
    ArchiveLimits few;
    few.max_rows = 1000000;
    EXPECT_PROJECT_ERROR(load_project_model(dir / "rows.pxp", few), archive,
                         "Project archive entry 'data/line1.tsv' has too many rows");
}

TEST(ArchiveReader, DamagedDirectoryFailsDetectionAndLoading) {
    TempDir dir;
    make_zip(dir / "d.pxp", {{"project.toml", "format_version = 3\n"}});
    std::string bytes = read_file(dir / "d.pxp");
    const std::size_t eocd = bytes.rfind(std::string("PK\x05\x06", 4));
    ASSERT_NE(eocd, std::string::npos);
    // Byte 16 of the end record is the offset of the directory. The record itself stays whole, so
    // the file still counts as a zip and fails with an archive error, not as an unknown format.
    put32(bytes, eocd + 16, static_cast<std::uint32_t>(eocd - 10));  // directory start points into junk
    write_file(dir / "d.pxp", bytes);
    EXPECT_PROJECT_ERROR(detect_project_format(dir / "d.pxp"), archive, "");
    EXPECT_PROJECT_ERROR(load_project_model(dir / "d.pxp"), archive, "");
}

TEST(ArchiveReader, CorruptDataIsAnArchiveError) {
    TempDir dir;
    std::string text;
    // The keys differ from line to line, which keeps the packed stream long enough for the byte
    // damaged below to lie inside it.
    for (int i = 0; i < 2000; ++i) {
        text += "key" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    }
    make_zip(dir / "c.pxp", {{"project.toml", text}});
    std::string bytes = read_file(dir / "c.pxp");
    const std::size_t local = headers(bytes, false).at(0);
    const std::size_t data =
        local + 30 +
        (static_cast<unsigned char>(bytes[local + 26]) | static_cast<unsigned char>(bytes[local + 27]) << 8);
    // XOR with a non-zero value changes the byte whatever it was. The sizes and the directory stay
    // intact, so the damage comes to light only when the entry is read.
    bytes[data + 40] = static_cast<char>(bytes[data + 40] ^ 0x55);
    write_file(dir / "c.pxp", bytes);
    EXPECT_PROJECT_ERROR(load_project_model(dir / "c.pxp"), archive, "");
}

TEST(ArchiveReader, UnknownMethodAndEncryptionAreRefused) {
    TempDir dir;
    make_zip(dir / "m.pxp", {{"project.toml", "format_version = 3\n"}});
    std::string bytes = read_file(dir / "m.pxp");
    for (const std::size_t at : headers(bytes, false)) {
        // The method is at byte 8 of the local header and byte 10 of the directory header, and
        // both are changed so that they do not contradict each other.
        put16(bytes, at + 8, 99);
    }
    for (const std::size_t at : headers(bytes, true)) {
        put16(bytes, at + 10, 99);
    }
    write_file(dir / "m.pxp", bytes);
    EXPECT_PROJECT_ERROR(detect_project_format(dir / "m.pxp"), archive, "");

    int err = 0;
    zip_t* za = zip_open((dir / "e.pxp").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    const char manifest[] = "format_version = 3\n";
    // The length leaves out the terminating zero. The buffer is not copied and must last until
    // zip_close().
    zip_source_t* src = zip_source_buffer(za, manifest, sizeof manifest - 1, 0);
    const zip_int64_t idx = zip_file_add(za, "project.toml", src, 0);
    ASSERT_GE(idx, 0);
    // libzip can be built without encryption. The test is then skipped, and the unfinished archive
    // is discarded unwritten.
    if (zip_file_set_encryption(za, static_cast<zip_uint64_t>(idx), ZIP_EM_AES_256, "secret") != 0) {
        zip_discard(za);
        GTEST_SKIP() << "libzip without encryption";
    }
    ASSERT_EQ(zip_close(za), 0);
    EXPECT_PROJECT_ERROR(load_project_model(dir / "e.pxp"), archive,
                         "Project archive entry 'project.toml' is encrypted");
}

// ---------------------------------------------------------------- detection

TEST(Detection, ByContentNeverByName) {
    TempDir dir;
    // The phrase may stand anywhere in the first line, but in exact case. A lone "\r" ends that
    // line as well, so g.pxp does not count, and f.pxp fails because its first bytes are not valid
    // UTF-8.
    const struct {
        const char* name;
        std::string content;
        std::string_view format;
    } files[] = {
        {"a.pxp", "PXT Project File\nrest\n", LEGACY_PROJECT_FORMAT},
        {"b.txt", "xx PXT Project File, nofit\r\n", LEGACY_PROJECT_FORMAT},
        {"c.pxp", "pxt project file\n", UNKNOWN_PROJECT_FORMAT},
        {"d.pxp", "first\nPXT Project File\n", UNKNOWN_PROJECT_FORMAT},
        {"e.pxp", "", UNKNOWN_PROJECT_FORMAT},
        {"f.pxp", "\xff\xfe PXT Project File\n", UNKNOWN_PROJECT_FORMAT},
        {"g.pxp", "first\rPXT Project File\n", UNKNOWN_PROJECT_FORMAT},
        {"h.csv", "1,2\n3,4\n", UNKNOWN_PROJECT_FORMAT},
    };
    for (const auto& f : files) {
        write_file(dir / f.name, f.content);
        EXPECT_EQ(detect_project_format(dir / f.name), f.format) << f.name;
    }
    // A missing file or a folder is an unknown format and not an error.
    EXPECT_EQ(detect_project_format(dir / "missing.pxp"), UNKNOWN_PROJECT_FORMAT);
    EXPECT_EQ(detect_project_format(dir.path()), UNKNOWN_PROJECT_FORMAT);
    // A FIFO without a writer would block a plain open.
    ASSERT_EQ(::mkfifo((dir / "fifo.pxp").c_str(), 0600), 0);
    EXPECT_EQ(detect_project_format(dir / "fifo.pxp"), UNKNOWN_PROJECT_FORMAT);
    EXPECT_PROJECT_ERROR(load_project_model(dir / "fifo.pxp"), value, "Unrecognized project format");

    make_zip(dir / "native.data", {{"project.toml", "format_version = 3\n"}});
    EXPECT_EQ(detect_project_format(dir / "native.data"), NATIVE_PROJECT_FORMAT);
    // Only a project.toml at the top of the archive makes it native, and a legacy file packed
    // inside is not looked at.
    make_zip(dir / "nested.pxp",
             {{"sub/project.toml", "format_version = 3\n"}, {"old.pxp", "PXT Project File\n"}});
    EXPECT_EQ(detect_project_format(dir / "nested.pxp"), UNKNOWN_PROJECT_FORMAT);
    EXPECT_PROJECT_ERROR(load_project_model(dir / "nested.pxp"), value, "Unrecognized project format");
    // Called directly, the native loader skips detection and reports the absent manifest itself.
    EXPECT_PROJECT_ERROR(load_native_project_model(dir / "nested.pxp"), value,
                         "Native project is missing project.toml");
    EXPECT_PROJECT_ERROR(load_project_model(dir / "missing.pxp"), value, "Unrecognized project format");
}

TEST(Detection, ReadsAtMost64KiBOfALongFirstLine) {
    TempDir dir;
    // The phrase begins at byte 70000, beyond the 65536 that are read, so it is not found.
    write_file(dir / "long.pxp", std::string(70000, 'a') + "PXT Project File\n");
    EXPECT_EQ(detect_project_format(dir / "long.pxp"), UNKNOWN_PROJECT_FORMAT);
    // A multi-byte character cut at the limit does not make the line undecodable.
    std::string cut = "PXT Project File" + std::string(65535 - 16, 'a') + "\xc3\xa9";
    write_file(dir / "cut.pxp", cut);
    EXPECT_EQ(detect_project_format(dir / "cut.pxp"), LEGACY_PROJECT_FORMAT);
}

}  // namespace
}  // namespace pravix::project
