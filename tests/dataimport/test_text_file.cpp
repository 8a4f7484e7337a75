/*
 * Checks how bytes and files become UTF-8 text, or are refused. The first two tests work on bytes
 * in memory, through decode_text and is_strict_utf8; the others go through read_text_file with
 * files made in a temporary directory. Two kinds of failure are kept apart: content or file kinds
 * that are not acceptable give an empty optional, while a missing file or a directory throws
 * OSError.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/text/errors.hpp"
#include "project/dataimport/text_file.hpp"
#include "temp_dir.hpp"

namespace pravix::dataimport {
namespace {

using namespace std::string_literals;

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::optional<std::string> text;  // absent: refused
};

TEST(TextFile, DecodesByByteOrderMarkOrStrictUtf8) {
    // Literals holding a NUL need the s suffix, or the string would end at the first NUL. Some are
    // split because a hex escape takes in every hex digit after it, and "\0" followed by "1" would
    // be read as one octal escape. For the surrogate pair, the little-endian units are D83D and
    // DE00, which make 0x10000 + (0x3D << 10) + 0x200 = U+1F600, in UTF-8 F0 9F 98 80.
    const DecodeCase cases[] = {
        {"ascii", "1,2\n3,4\n", "1,2\n3,4\n"},
        {"empty", "", ""},
        {"utf8 bom dropped",
         "\xEF\xBB\xBF"
         "1,2",
         "1,2"},
        {"utf8 bom alone", "\xEF\xBB\xBF", ""},
        {"utf8 multibyte", "x \xC2\xB5m \xE2\x82\xAC \xF0\x9F\x98\x80",
         "x \xC2\xB5m \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"utf16le",
         "\xFF\xFE"
         "1\0,\0"
         "2\0\n\0"s,
         "1,2\n"},
        {"utf16be",
         "\xFE\xFF"
         "\0"
         "1\0,\0"
         "2"s,
         "1,2"},
        {"utf16le non-ascii", "\xFF\xFE\xB5\x00\xAC\x20"s, "\xC2\xB5\xE2\x82\xAC"},
        {"utf16le surrogate pair", "\xFF\xFE\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},
        {"utf16 odd length",
         "\xFF\xFE"
         "1\0,"s,
         std::nullopt},
        {"utf16 lone high surrogate",
         "\xFF\xFE\x3D\xD8"
         "1\0"s,
         std::nullopt},
        {"utf16 lone low surrogate", "\xFF\xFE\x00\xDE"s, std::nullopt},
        {"utf16 nul",
         "\xFF\xFE"
         "1\0\0\0"s,
         std::nullopt},
        {"nul byte", "1,2\0\n3,4"s, std::nullopt},
        {"nul after ascii run", "12345678901234567890\0"s, std::nullopt},
        {"latin-1 byte", "caf\xE9\n", std::nullopt},
        {"stray continuation", "1\x80", std::nullopt},
        {"overlong", "\xC0\xAF", std::nullopt},
        {"utf8 surrogate", "\xED\xA0\x80", std::nullopt},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", std::nullopt},
        {"truncated sequence", "ab\xE2\x82", std::nullopt},
        {"zip header", "PK\x03\x04\x14\0\0\0\x08\0"s, std::nullopt},
        {"replacement character is text", "a\xEF\xBF\xBD", "a\xEF\xBF\xBD"},
        {"overlong three-byte form", "\xE0\x80\xAF", std::nullopt},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", std::nullopt},
        {"lead before ascii",
         "\xC3"
         "a",
         std::nullopt},
        {"bad sequence after a long ascii run", std::string(40, '1') + "\xE2\x28\xA1", std::nullopt},
        {"good sequence after a long ascii run", std::string(40, '1') + "\xE2\x82\xAC",
         std::string(40, '1') + "\xE2\x82\xAC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<DecodedText> got = decode_text(c.bytes);
        // Both must be present or both absent, which makes the two dereferences below valid.
        ASSERT_EQ(got.has_value(), c.text.has_value());
        if (got) {
            EXPECT_EQ(got->text(), *c.text);
            // The '0' the table fills empty cells with follows the text.
            EXPECT_EQ(got->data()[got->size()], '0');
        }
    }
}

// One odd sequence at every offset of a long ASCII text, so that it falls in
// each lane of the block-wise scans and in the tail.
TEST(TextFile, StrictUtf8AtEveryOffsetOfALongText) {
    const struct {
        const char* name;
        std::string insert;
        bool valid;
    } cases[] = {
        {"nul", "\0"s, false},
        {"stray continuation", "\x80", false},
        {"cut sequence", "\xE2\x82", false},
        {"overlong", "\xC0\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"two bytes", "\xC2\xA0", true},
        {"four bytes", "\xF0\x9F\x98\x80", true},
    };
    // Plain ASCII, so the inserted bytes alone decide the result.
    const std::string ascii(200, '7');
    for (const auto& c : cases) {
        // The upper bound is inclusive: at 200 the sequence is appended, so "\xE2\x82" is cut off
        // by the end of the text, while at smaller offsets a '7' follows it.
        for (std::size_t at = 0; at <= ascii.size(); ++at) {
            const std::string bytes = ascii.substr(0, at) + c.insert + ascii.substr(at);
            // The failure text carries name and offset, and EXPECT lets the remaining offsets run.
            EXPECT_EQ(is_strict_utf8(bytes), c.valid) << c.name << " at " << at;
        }
    }
    EXPECT_TRUE(is_strict_utf8(ascii));
}

TEST(TextFile, ReadsAFileOnceAndRefusesWhatIsNotText) {
    TempDir dir;
    // The byte order mark is dropped but CR LF stays as it is: reading does not normalise line
    // ends.
    const auto csv = dir.write("a.csv",
                               "\xEF\xBB\xBF"
                               "1,2\r\n");
    const std::optional<DecodedText> text = read_text_file(csv);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), "1,2\r\n");

    EXPECT_FALSE(read_text_file(dir.write("zip.txt", "PK\x03\x04\0\0\0\0\xFF\xFF"s)));
    // An empty file counts as text of size 0, not as a refusal.
    EXPECT_EQ(read_text_file(dir.write("empty.txt", ""))->size(), 0u);
    // Not a regular file: a device is not read at all.
    EXPECT_FALSE(read_text_file("/dev/zero"));
}

TEST(TextFile, RefusesAFileLargerThanTheLimitWithoutReadingIt) {
    TempDir dir;
    const auto path = dir.path() / "huge.txt";
    // A sparse file: its size is over the limit, yet nothing is on disk.
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // One byte past the limit, the smallest size that has to be refused.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxFileBytes + 1)), 0);
    ::close(fd);
    EXPECT_FALSE(read_text_file(path));
}

TEST(TextFile, NamedPipeWithoutWriterIsRefusedWithoutWaiting) {
    TempDir dir;
    const auto fifo = dir.path() / "pipe.txt";
    // Nothing opens the other end, so a blocking open for reading would hang the test instead of
    // failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening it for reading used to wait for a writer for ever.
    EXPECT_FALSE(read_text_file(fifo));
}

// These are errors of the file system rather than of the content, so they are thrown and not
// returned as an empty optional.
TEST(TextFile, MissingFileAndDirectoryThrowOSError) {
    TempDir dir;
    EXPECT_THROW(read_text_file(dir.path() / "missing.txt"), OSError);
    EXPECT_THROW(read_text_file(dir.path()), OSError);
    // The type is checked above; this second call is for the message, which has to contain the
    // file name.
    try {
        read_text_file(dir.path() / "missing.txt");
    } catch (const OSError& e) {
        EXPECT_NE(std::string(e.what()).find("missing.txt"), std::string::npos);
    }
}

}  // namespace
}  // namespace pravix::dataimport
