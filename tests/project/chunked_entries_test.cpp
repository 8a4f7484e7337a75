// Data entries written and read in pieces: cuts anywhere in the text give
// the rows of the whole text, and damaged pieces or indexes give the
// archive's own messages.

#include "core/numerics/parallel_chunks.hpp"
#include "project/archive_writer.hpp"
#include "project/dataset_rows.hpp"
#include "project/project_format.hpp"
#include "project/zip_archive.hpp"
#include "project/zip_layout.hpp"
#include "test_util.hpp"
#include "zip_fixture.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <set>
#include <stdexcept>

namespace pravix::project {
namespace {

using namespace testing;

// Runs tables of text through save and load and compares the rows with those the whole-text parser
// or the source model gives. EntryPieces subclasses feed ZipWriter, whose output reaches disk
// through atomic_write, while make_zip builds the counterpart without a piece index. The damage
// tests work on the finished bytes: they find ZIP header fields by offset, patch them, and compare
// the error that loading raises. Thread counts are set by a scope object that must live across the
// save and load it governs. This manifest names one data set, so the tests that use it need an
// entry called data/line1.tsv.
const std::string kManifest = "[[datasets]]\ndata_file = \"data/line1.tsv\"\n";

// A text cut into pieces at the given offsets.
class CutText final : public EntryPieces {
public:
    // The cuts must be in ascending order and no larger than the text, because piece() subtracts
    // neighbouring offsets without a check. Equal cuts are allowed and give empty pieces.
    CutText(std::string text, std::vector<std::size_t> cuts)
        : text_(std::move(text)), cuts_(std::move(cuts)) {}
    std::size_t count() const override { return cuts_.size() + 1; }
    // Piece i runs from the cut before it up to its own cut, with the text's start and end
    // standing in at the edges. Cuts {3, 9} on a 54-byte text give bytes 0-2, 3-8 and 9-53. The
    // object is not changed and the result goes to `out` alone, so calls with separate output
    // strings do not disturb one another.
    void piece(std::size_t i, std::string& out) const override {
        const std::size_t from = i == 0 ? 0 : cuts_[i - 1];
        const std::size_t to = i == cuts_.size() ? text_.size() : cuts_[i];
        out.assign(text_, from, to - from);
    }

private:
    std::string text_;
    std::vector<std::size_t> cuts_;
};

// Takes the route through EntryPieces: the writer owns the CutText and asks it for text when
// finish() runs inside atomic_write. The cuts are where the source is divided, which is
// independent of line ends.
void save_pieces(const std::filesystem::path& path, const std::string& text, std::vector<std::size_t> cuts) {
    ZipWriter zip;
    zip.add("project.toml", kManifest);
    zip.add("data/line1.tsv", std::make_unique<CutText>(text, std::move(cuts)));
    atomic_write(path, [&](const ByteSink& sink) { zip.finish(sink); });
}

// The counterpart of save_pieces, with the same manifest and entry name but the text handed over
// whole, so that loading both files must give equal rows.
void save_whole(const std::filesystem::path& path, const std::string& text) {
    make_zip(path, {{"project.toml", kManifest}, {"data/line1.tsv", text}});
}

// Gives the multiples of `step` below `size`; the end itself is left out, so the last piece is not
// empty. every(1, 54) gives 1 to 53, hence 54 pieces of one byte. A step of zero would never end
// for a text that has bytes.
std::vector<std::size_t> every(std::size_t step, std::size_t size) {
    std::vector<std::size_t> cuts;
    for (std::size_t at = step; at < size; at += step) {
        cuts.push_back(at);
    }
    return cuts;
}

TEST(DataPieces, CutsAnywhereGiveTheRowsOfTheWholeText) {
    TempDir dir;
    // The header takes bytes 0-13, so cut 17 splits "1.25" into "1.2" and "5", and cut 37 splits
    // "4.5" after its 4. Cut 40 falls between two line feeds, leaving the blank line to start a
    // piece. The last row has an empty third field, which must survive as well.
    const std::string numbers = "x\ty\tyerr\txerr\n1.25\t2.5\t0.1\t0.2\n3.75\t4.5\n\n-6e-3\t7\t\t0.5\n";
    const std::string crlf = "x\ty\tyerr\txerr\r\n1\t2\r\n3\t4\r\n5\t6\r\n";
    // The literal is broken up after \x85 and \x0b because a hex escape takes in the hex digits
    // that follow, so the 3 and the 7 would become part of it. Cut 4 separates the two bytes of
    // NEL, and cut 8 those of the accented letter.
    const std::string breaks =
        "1\t2\xc2\x85"
        "3\t\xc3\xa9\r5\t6\r\n\x0b"
        "7\t8\n";
    // The marker word lies at bytes 18-25, so cuts 22 and 25 divide it into "Excl", "ude" and "d";
    // it can be recognised only once those parts are joined again.
    const std::string excluded = "x\ty\tyerr\txerr\n1\t2\nExcluded\n3\t4\t0.5\n";
    // The digits fill bytes 2 to 3001, so cuts 100, 1200 and 2500 all fall inside one number, and
    // two of the pieces hold neither a tab nor a line end.
    std::string long_line = "1\t";
    long_line += std::string(3000, '9');
    long_line += "\t0.5\n2\t3\n";
    const struct {
        const char* what;
        std::string text;
        std::vector<std::size_t> cuts;
    } cases[] = {
        {"inside numbers", numbers, {17, 37, 40}},
        {"inside the header", numbers, {3, 9}},
        {"every byte", numbers, every(1, numbers.size())},
        {"between CR and LF", crlf, {15, 21, 26}},
        {"after and before a CRLF", crlf, {16, 20, 22}},
        {"inside NEL and a two-byte letter", breaks, {4, 8, 11}},
        {"after a lone CR and inside CR LF VT", breaks, {12, 15, 16, 17}},
        {"around the excluded marker", excluded, {22, 25, 30}},
        {"a line over three pieces", long_line, {100, 1200, 2500}},
        {"empty pieces", numbers, {0, 0, 17, 17, 17, numbers.size()}},
        {"no final line feed", "1\t2\n3\t4", {5, 6}},
        {"only a header", "x\ty\tyerr\txerr\n", {4}},
        {"empty text", "", {0}},
    };
    for (const int threads : {1, 2, 3}) {
        const numerics::ParallelThreadsScope scope(threads);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
            // The parser run over the uncut text is the reference, so a row that differs comes
            // from the cutting or the reading and not from a hand-written expectation.
            const Rows expected = detail::tsv_to_dataset_lines(c.text);
            save_pieces(dir / "p.pxp", c.text, c.cuts);
            EXPECT_EQ(load_project_model(dir / "p.pxp").primary.data.data_lines, expected);
            // Compares the raw bytes too, since equal rows could hide a changed line end or a lost
            // blank line.
            EXPECT_EQ(ZipReader::open(dir / "p.pxp")->read("data/line1.tsv", 1 << 20), c.text);
            save_whole(dir / "w.pxp", c.text);
            EXPECT_EQ(load_project_model(dir / "w.pxp").primary.data.data_lines, expected);
        }
    }
}

TEST(DataPieces, EntriesWithoutIndexAreReadInBlocksWithLinesAcrossThem) {
    // Blocks of the piece size: a CRLF, a number and a two-byte character each
    // cut at one of their ends, over several batches.
    TempDir dir;
    const std::size_t block = zip_layout::kPieceText;
    std::string text = "x\ty\tyerr\txerr\n";
    // Brings the text to exactly `end` bytes: whole rows while more than 12 bytes remain, then a
    // run of 7s. A row is at most 8 bytes (three digits and five more), so the loop cannot
    // overshoot and the subtraction below stays positive. `end` must not lie before the current
    // end of the text, or that unsigned subtraction would wrap.
    const auto fill_to = [&](std::size_t end) {
        while (text.size() + 12 < end) {
            text += std::to_string(text.size() % 1000) + "\t2.5\n";
        }
        text += std::string(end - text.size(), '7');
    };
    // Stopping one byte early puts the CR at offset block - 1 and its LF at offset block, so a
    // reader that treated the blocks separately would see two line ends.
    fill_to(block - 1);
    text += "\r\n";  // CR last in the first block
    // The tab lands at 2 * block - 3, so the second block ends with "1." and the third begins with
    // "125".
    fill_to(2 * block - 3);
    text += "\t1.125\n";  // a number across the second boundary
    fill_to(3 * block - 1);
    text += "\t\xc3\xa9\n";  // a letter across the third
    // The extra 100 bytes make the last block a short one, so the end of the text does not
    // coincide with a block boundary.
    fill_to(7 * block + 100);
    text += "\n";
    const Rows expected = detail::tsv_to_dataset_lines(text);
    ASSERT_GT(expected.size(), 100000u);
    // Within the cap the entry inflates in one call; past it, block by block.
    ArchiveLimits streamed;
    // A cap of one block is far below this text of more than seven, which is what sends the read
    // at the end of the loop down the block-by-block path.
    streamed.entry_max = block;
    for (const int threads : {1, 3}) {
        const numerics::ParallelThreadsScope scope(threads);
        save_whole(dir / "w.pxp", text);
        EXPECT_EQ(load_project_model(dir / "w.pxp").primary.data.data_lines, expected);
        EXPECT_EQ(ZipReader::open(dir / "w.pxp")->read("data/line1.tsv", 8 << 20), text);
        EXPECT_EQ(ZipReader::open(dir / "w.pxp", streamed)->read("data/line1.tsv", 8 << 20), text);
    }
}

// Both lines with their excluded points, written by this program (with
// the piece index) and as single streams (as other writers do): the same
// model, whichever way the entries are inflated.
TEST(DataPieces, EntriesWithoutIndexLoadTheRowsOfTheNativeFile) {
    TempDir dir;
    ProjectModel p;
    for (int i = 0; i < 150000; ++i) {
        p.primary.data.data_lines.push_back(std::to_string(i) + "\t" + std::to_string(i * 0.37) +
                                            "\t0.5\t0.25");
    }
    p.primary.data.excluded_lines = {"Excluded", "3.5\t9"};
    DatasetModel second;
    // Mirrors the "id = 2" table in the manifest below, which is how the plain archive marks its
    // second data set.
    second.second_dataset = true;
    for (int i = 0; i < 90000; ++i) {
        second.data.data_lines.push_back(std::to_string(i * 3) + "\t-" + std::to_string(i % 977));
    }
    p.secondary = second;
    const std::string manifest =
        "[[datasets]]\ndata_file = \"data/line1.tsv\"\nexcluded_file = \"data/line1_excluded.tsv\"\n"
        "[[datasets]]\nid = 2\ndata_file = \"data/line2.tsv\"\n";
    // The order matters to the size check below, which takes plain[1] to be the first line's data.
    // Names must match those in the manifest.
    const Entries plain = {
        {"project.toml", manifest},
        {"data/line1.tsv", detail::dataset_lines_to_tsv(p.primary.data.data_lines)},
        {"data/line1_excluded.tsv", detail::dataset_lines_to_tsv(p.primary.data.excluded_lines)},
        {"data/line2.tsv", detail::dataset_lines_to_tsv(second.data.data_lines)},
    };
    ASSERT_GT(plain[1].second.size(), std::size_t{4} << 20);  // several batches
    for (const int threads : {1, 3}) {
        const numerics::ParallelThreadsScope scope(threads);
        write_project_file(dir / "native.pxp", p);
        make_zip(dir / "plain.pxp", plain);
        const ProjectModel native = load_project_model(dir / "native.pxp");
        const ProjectModel other = load_project_model(dir / "plain.pxp");
        EXPECT_EQ(native.primary.data.data_lines, p.primary.data.data_lines);
        // The plain archive is compared with what the native file loads, after the native rows
        // have been checked against the model they were written from.
        EXPECT_EQ(other.primary.data.data_lines, native.primary.data.data_lines);
        EXPECT_EQ(other.primary.data.excluded_lines, native.primary.data.excluded_lines);
        ASSERT_TRUE(other.secondary.has_value());
        EXPECT_EQ(other.secondary->data.data_lines, native.secondary->data.data_lines);
    }
}

// Entries inflated side by side still fail in the order the lines are
// read: the first line's fault is the one raised.
TEST(DataPieces, EntriesWithoutIndexFailInTheOrderTheyAreRead) {
    TempDir dir;
    const std::string manifest =
        "[[datasets]]\ndata_file = \"data/line1.tsv\"\n[[datasets]]\nid = 2\ndata_file = "
        "\"data/line2.tsv\"\n";
    std::string good;
    for (int i = 0; i < 20000; ++i) {
        good += std::to_string(i) + "\t" + std::to_string(i % 89) + "\n";
    }
    // The byte 0xFF cannot occur in valid UTF-8, and the inserted line feed ends the line it
    // spoils. The entry's checksum and size are made from this text, so the archive itself is
    // sound and only the text check can object.
    const std::string bad_text = good.substr(0, 5000) + "\xff\n" + good.substr(5000);
    // A field of the named entry changed in both its headers: the CRC, or
    // the inflated size (one byte short).
    enum class Field { crc, size };
    // Walks the central directory, matches the whole name, and follows the offset at byte 42 to
    // the local header. Central and local fields sit at different places: the CRC at 16 and 14,
    // the inflated size at 24 and 22. Both copies get the same new value, since a mismatch between
    // the headers would be a different fault. The bytes come in by value, so the caller's string
    // is unchanged.
    const auto patched = [](std::string bytes, const std::string& name, Field field) {
        for (const std::size_t at : headers(bytes, true)) {
            // The name length is a 16-bit field; le32 reads two bytes more, which the mask drops.
            const std::size_t name_len = le32(bytes, at + 28) & 0xFFFF;
            if (bytes.compare(at + 46, name_len, name) == 0) {
                const std::size_t local = le32(bytes, at + 42);
                const std::size_t central_at = at + (field == Field::crc ? 16 : 24);
                const std::size_t local_at = local + (field == Field::crc ? 14 : 22);
                const std::uint32_t value =
                    field == Field::crc ? le32(bytes, central_at) ^ 1 : le32(bytes, central_at) - 1;
                put32(bytes, central_at, value);
                put32(bytes, local_at, value);
            }
        }
        return bytes;
    };
    const std::string line1 = "Project archive entry 'data/line1.tsv'";
    const std::string line2 = "Project archive entry 'data/line2.tsv'";
    // The last row carries two faults, bad text in the first line and a wrong size in the second.
    // The expected message names the first line, even if another thread meets the second line's
    // fault earlier.
    const struct {
        const char* what;
        std::string first;
        const char* damaged;  // the entry changed
        Field field;
        ProjectErrorKind kind;
        std::string message;
    } cases[] = {
        {"the second line's checksum", good, "data/line2.tsv", Field::crc, ProjectErrorKind::archive,
         line2 + " fails its CRC check"},
        {"the first line's checksum", good, "data/line1.tsv", Field::crc, ProjectErrorKind::archive,
         line1 + " fails its CRC check"},
        {"the second line's size", good, "data/line2.tsv", Field::size, ProjectErrorKind::archive,
         line2 + " does not have its recorded size"},
        {"bad text before a wrong size", bad_text, "data/line2.tsv", Field::size, ProjectErrorKind::value,
         "Native project entry 'data/line1.tsv' is not valid text"},
    };
    for (const int threads : {1, 3}) {
        const numerics::ParallelThreadsScope scope(threads);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
            make_zip(dir / "p.pxp",
                     {{"project.toml", manifest}, {"data/line1.tsv", c.first}, {"data/line2.tsv", good}});
            // The archive is made valid, then read back, patched and written over itself, so the
            // one damaged field is the sole difference.
            write_file(dir / "p.pxp", patched(read_file(dir / "p.pxp"), c.damaged, c.field));
            const ProjectError e = catch_project_error([&] { load_project_model(dir / "p.pxp"); });
            EXPECT_EQ(e.kind(), c.kind) << e.what();
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(DataPieces, TheIndexListsPiecesOfWholeLines) {
    TempDir dir;
    ProjectModel p;
    for (int i = 0; i < 60000; ++i) {
        p.primary.data.data_lines.push_back(std::to_string(i) + "\t" + std::to_string(i * 0.37) +
                                            "\t0.5\t0.25");
    }
    const numerics::ParallelThreadsScope scope(2);
    write_project_file(dir / "p.pxp", p);
    int err = 0;
    // ZIP_CHECKCONS makes libzip apply its stricter consistency checks on opening, so an extra
    // field that broke the archive's structure would show up here.
    zip_t* za = zip_open((dir / "p.pxp").c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    ASSERT_NE(za, nullptr);
    const zip_int64_t entry = zip_name_locate(za, "data/line1.tsv", 0);
    zip_uint16_t length = 0;
    const zip_uint8_t* index = zip_file_extra_field_get_by_id(
        za, static_cast<zip_uint64_t>(entry), zip_layout::kPieceIndexId, 0, &length, ZIP_FL_CENTRAL);
    ASSERT_NE(index, nullptr);
    const std::size_t pieces = (length - zip_layout::kPieceIndexHead) / zip_layout::kPieceIndexRecord;
    EXPECT_GT(pieces, 4u);  // more than two batches
    // The pointer from libzip belongs to the open archive, so the bytes are copied before
    // zip_discard frees them.
    std::string raw(reinterpret_cast<const char*>(index), length);
    // The 60000 rows of the model and the header line the writer adds make 60001.
    EXPECT_EQ(le32(raw, 0), 60001u);  // lines with the header
    zip_discard(za);
    const std::string text = ZipReader::open(dir / "p.pxp")->read("data/line1.tsv", 16 << 20);
    std::size_t at = 0;
    // The second number of each record is the piece's text length. Their running sum gives the
    // offset just past piece k, whose previous byte must be a line feed; the bound is asserted
    // first so that the lookup stays inside the text.
    for (std::size_t k = 0; k < pieces; ++k) {
        at += le32(raw, zip_layout::kPieceIndexHead + k * zip_layout::kPieceIndexRecord + 4);
        ASSERT_LE(at, text.size());
        EXPECT_EQ(text[at - 1], '\n') << "piece " << k;
    }
    // The lengths must add up to the whole entry, leaving no text after the last piece.
    EXPECT_EQ(at, text.size());
    EXPECT_EQ(load_project_model(dir / "p.pxp").primary.data.data_lines, p.primary.data.data_lines);

    // Any other reader sees a plain archive.
    ASSERT_EQ(std::system("command -v unzip >/dev/null 2>&1"), 0)
        << "unzip is not installed (Debian package unzip)";
    const std::string check = "unzip -tqq '" + (dir / "p.pxp").string() + "'";
    EXPECT_EQ(std::system(check.c_str()), 0);
}

// Where the data entry's bytes and its piece index are in a saved file.
struct Layout {
    std::size_t central = 0;  // its central directory header
    std::size_t index = 0;    // first piece record in the extra field
    std::size_t data = 0;     // first byte of its deflate stream
    std::size_t packed = 0;   // bytes of the stream
    // Compressed length of each piece, in index order; adding those before a piece to `data` gives
    // where it starts.
    std::vector<std::uint32_t> piece_packed;
};

// Reads the positions from the central header and takes the stream's start from the local one. An
// entry that is not found leaves `central` at zero, which the final check reports; zero cannot be
// a real position because local headers come before the directory.
Layout layout_of(const std::string& bytes, const std::string& name) {
    Layout l;
    for (const std::size_t at : headers(bytes, true)) {
        const std::size_t name_len = le32(bytes, at + 28) & 0xFFFF;
        if (bytes.compare(at + 46, name_len, name) != 0) {
            continue;
        }
        l.central = at;
        l.packed = le32(bytes, at + 20);
        const std::size_t extra_len = le32(bytes, at + 30) & 0xFFFF;
        const std::size_t extra = at + 46 + name_len;
        EXPECT_EQ(le32(bytes, extra) & 0xFFFF, zip_layout::kPieceIndexId);
        // Skips the four bytes of id and length that open a ZIP extra field, then the index's own
        // head. The loop below reads records to the end of the extra area, so it relies on the
        // index being the sole field there.
        l.index = extra + 4 + zip_layout::kPieceIndexHead;
        for (std::size_t r = l.index; r < extra + extra_len; r += zip_layout::kPieceIndexRecord) {
            l.piece_packed.push_back(le32(bytes, r));
        }
        const std::size_t local = le32(bytes, at + 42);
        // The local header has its own name and extra lengths, and the extra part may differ in
        // size from the central one, so both are read from there.
        l.data = local + 30 + (le32(bytes, local + 26) & 0xFFFF) + (le32(bytes, local + 28) & 0xFFFF);
    }
    EXPECT_NE(l.central, 0u);
    return l;
}

TEST(DataPieces, DamagedPiecesAndIndexesGiveArchiveMessages) {
    TempDir dir;
    ProjectModel p;
    for (int i = 0; i < 40000; ++i) {
        p.primary.data.data_lines.push_back(std::to_string(i) + "\t" + std::to_string(i % 97) + "\t0.5");
    }
    const numerics::ParallelThreadsScope scope(2);
    write_project_file(dir / "good.pxp", p);
    const std::string good = read_file(dir / "good.pxp");
    const Layout l = layout_of(good, "data/line1.tsv");
    // The patches need a third piece that is not the last, so that its damage lies between pieces
    // left intact.
    ASSERT_GE(l.piece_packed.size(), 4u);
    // Start of the third piece: the stream's start plus the compressed lengths of the two before
    // it.
    const std::size_t third = l.data + l.piece_packed[0] + l.piece_packed[1];

    const std::string entry = "Project archive entry 'data/line1.tsv'";
    // Where damage lands in compressed data, the inflater may stop, give the wrong length or
    // finish with wrong bytes. Which one happens depends on the bit pattern, so those cases accept
    // any message in this set.
    const std::set<std::string> messages = {entry + " is damaged", entry + " does not have its recorded size",
                                            entry + " fails its CRC check", entry + " is truncated"};
    const struct {
        const char* what;
        std::function<void(std::string&)> patch;
        std::string message;  // empty: any of `messages`
    } cases[] = {
        {"a byte of the third piece", [&](std::string& b) { b[third + l.piece_packed[2] / 2] ^= 0x5A; }, ""},
        {"the end of the third piece", [&](std::string& b) { b[third + l.piece_packed[2] - 1] = 0; }, ""},
        {"the stream's final block", [&](std::string& b) { b[l.data + l.packed - 2] = 0x01; }, ""},
        {"sizes moved between pieces",
         [&](std::string& b) {
             // Offsets 4 and 12 are the text lengths in the first two 8-byte records. One goes up
             // by 1 and the other down by 1, so the total still agrees with the entry and the
             // index stays in use; the fault shows only when a piece is inflated.
             put32(b, l.index + 4, le32(b, l.index + 4) + 1);
             put32(b, l.index + 12, le32(b, l.index + 12) - 1);
         },
         entry + " does not have its recorded size"},
        {"a checksum", [&](std::string& b) { put32(b, l.central + 16, le32(b, l.central + 16) ^ 1); },
         entry + " fails its CRC check"},
        {"a stream cut short",
         [&](std::string& b) {
             // The entry's compressed size and the first piece's both shrink by 300, which keeps
             // the two in agreement. Changing one alone would make the index be ignored, as the
             // end of this test shows.
             put32(b, l.central + 20, static_cast<std::uint32_t>(l.packed - 300));
             put32(b, l.index, l.piece_packed[0] - 300);
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the undamaged bytes, so patches do not add up.
        std::string bytes = good;
        c.patch(bytes);
        write_file(dir / "bad.pxp", bytes);
        const ProjectError e = catch_project_error([&] { load_project_model(dir / "bad.pxp"); });
        EXPECT_EQ(e.kind(), ProjectErrorKind::archive) << e.what();
        if (c.message.empty()) {
            EXPECT_TRUE(messages.count(e.what())) << e.what();
        } else {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }

    // An index that disagrees with the entry's sizes is not used: the
    // entry reads as one stream.
    std::string bytes = good;
    // One byte too many in the first compressed length breaks the sum, yet the stream is
    // untouched, so the load must succeed with all the rows.
    put32(bytes, l.index, l.piece_packed[0] + 1);
    write_file(dir / "other.pxp", bytes);
    EXPECT_EQ(load_project_model(dir / "other.pxp").primary.data.data_lines, p.primary.data.data_lines);
}

TEST(DataPieces, RowCapAndTextChecksHoldAcrossPieces) {
    TempDir dir;
    const numerics::ParallelThreadsScope scope(3);
    ProjectModel p;
    for (int i = 0; i < 30000; ++i) {
        p.primary.data.data_lines.push_back(std::to_string(i) + "\t1");
    }
    write_project_file(dir / "rows.pxp", p);
    ArchiveLimits few;
    few.max_rows = 20000;
    EXPECT_PROJECT_ERROR(load_project_model(dir / "rows.pxp", few), archive,
                         "Project archive entry 'data/line1.tsv' has too many rows");
    // The cap is inclusive and leaves the header line out: 30000 rows pass at a cap of 30000
    // although the entry has 30001 lines.
    few.max_rows = 30000;
    EXPECT_EQ(load_project_model(dir / "rows.pxp", few).primary.data.data_lines.size(), 30000u);

    // Bad UTF-8 inside a piece and in a line across two.
    const std::string text = "1\t2\n3\t4\xff\n5\t6\n7\t8\n";
    // The bad byte is at offset 7. Cut 2 leaves its line whole inside the second piece, cut 6
    // splits that line before "4", and cuts 8 and 9 make the bad byte end one piece while its line
    // feed is a piece of its own.
    for (const std::vector<std::size_t>& cuts :
         {std::vector<std::size_t>{2}, std::vector<std::size_t>{6}, std::vector<std::size_t>{8, 9}}) {
        save_pieces(dir / "bad.pxp", text, cuts);
        EXPECT_PROJECT_ERROR(load_project_model(dir / "bad.pxp"), value,
                             "Native project entry 'data/line1.tsv' is not valid text");
    }
}

// A piece that cannot be made.
class FailingPieces final : public EntryPieces {
public:
    std::size_t count() const override { return 40; }
    void piece(std::size_t i, std::string& out) const override {
        // Seventeen good pieces of 100000 bytes come before the failing one, so the failure arises
        // with the entry well under way and others still to come.
        if (i == 17) {
            throw std::runtime_error("no piece");
        }
        out.assign(100000, '1');
        out.back() = '\n';
    }
};

TEST(DataPieces, AFailedPieceLeavesTheTargetAsItWas) {
    TempDir dir;
    const numerics::ParallelThreadsScope scope(4);
    ProjectModel p;
    p.primary.data.data_lines = {"1\t2"};
    write_project_file(dir / "keep.pxp", p);
    const std::string before = read_file(dir / "keep.pxp");
    ZipWriter zip;
    zip.add("project.toml", kManifest);
    zip.add("data/line1.tsv", std::make_unique<FailingPieces>());
    // The exception thrown while a piece is made has to pass through finish() and atomic_write to
    // the caller as a std::runtime_error, whichever thread asked for the piece.
    EXPECT_THROW(atomic_write(dir / "keep.pxp", [&](const ByteSink& sink) { zip.finish(sink); }),
                 std::runtime_error);
    EXPECT_EQ(read_file(dir / "keep.pxp"), before);
    // A count of one means the folder holds just the original file, so the abandoned save has
    // removed its temporary file.
    EXPECT_EQ(dir.count(), 1u);
}

}  // namespace
}  // namespace pravix::project
