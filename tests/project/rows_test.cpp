/*
 * Checks the path of a dataset from arrays to rows, from rows to the text of an archive entry, and
 * back from that text to rows. Entry text always has a header and pads ordinary rows to four
 * fields, and reading it takes the padding off again. The reader also accepts text in pieces: feed
 * as often as needed, then finish, then take. The UTF-8, stripping and JSON string functions are
 * tested at the end.
 */
#include "project/dataset_rows.hpp"
#include "project/json_string.hpp"
#include "project/text_util.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace pravix::project {
namespace {

using detail::dataset_lines_to_tsv;
using detail::tsv_to_dataset_lines;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(DatasetRows, ShapeFollowsWhichErrorsArePresent) {
    const Array x{1.0, 2.0};
    const Array y{0.5, 1e-05};
    const Array s{0.1, 100.0};
    EXPECT_EQ(dataset_data_lines(x, y, std::nullopt, std::nullopt), (Rows{"1.0\t0.5", "2.0\t1e-05"}));
    EXPECT_EQ(dataset_data_lines(x, y, s, std::nullopt), (Rows{"1.0\t0.5\t0.1", "2.0\t1e-05\t100.0"}));
    // With x errors only, a nan column holds the place of the y errors; otherwise the third field
    // would read as y errors.
    EXPECT_EQ(dataset_data_lines(x, y, std::nullopt, s),
              (Rows{"1.0\t0.5\tnan\t0.1", "2.0\t1e-05\tnan\t100.0"}));
    EXPECT_EQ(dataset_data_lines(x, y, s, s), (Rows{"1.0\t0.5\t0.1\t0.1", "2.0\t1e-05\t100.0\t100.0"}));
    EXPECT_EQ(
        dataset_data_lines(Array{1e16, -0.0}, Array{kNaN, 1234567890123456.0}, std::nullopt, std::nullopt),
        (Rows{"1e+16\tnan", "-0.0\t1234567890123456.0"}));
    // No y: no rows, whatever else is there.
    EXPECT_TRUE(dataset_data_lines(x, std::nullopt, s, s).empty());
    // Companion values beyond x are not written; shorter ones are an error.
    EXPECT_EQ(dataset_data_lines(Array{1.0}, y, std::nullopt, std::nullopt).size(), 1u);
    // x sets the number of rows, so its second value has no y to go with it. The empty message
    // means only the kind is checked.
    EXPECT_PROJECT_ERROR(dataset_data_lines(x, Array{1.0}, std::nullopt, std::nullopt), index, "");
}

TEST(DatasetRows, ExcludedBlockStartsWithTheMarker) {
    // A missing x gives no block at all, while an x that is present but empty still gives the
    // marker row.
    EXPECT_TRUE(excluded_data_lines(std::nullopt, Array{1.0}, std::nullopt, std::nullopt).empty());
    EXPECT_EQ(excluded_data_lines(Array{}, Array{}, std::nullopt, std::nullopt), Rows{"Excluded"});
    EXPECT_EQ(excluded_data_lines(Array{3.0}, Array{4.0}, Array{0.5}, std::nullopt),
              (Rows{"Excluded", "3.0\t4.0\t0.5"}));
    EXPECT_EQ(dataset_lines_to_tsv(Rows{"Excluded"}), "x\ty\tyerr\txerr\nExcluded\n");
    EXPECT_PROJECT_ERROR(excluded_data_lines(Array{1.0}, std::nullopt, std::nullopt, std::nullopt), index,
                         "");
}

TEST(DatasetRows, EntryTextPadsToFourFields) {
    EXPECT_EQ(dataset_lines_to_tsv({}), "x\ty\tyerr\txerr\n");
    // The empty row vanishes, but the row of two spaces counts as one field and gets three tabs.
    // The fifth field, 9, is cut.
    EXPECT_EQ(dataset_lines_to_tsv(Rows{"1.0\t2.0", "", "1.0\t2.0\t0.1", "1\t2\t0.1\t0.2\t9", "  "}),
              "x\ty\tyerr\txerr\n1.0\t2.0\t\t\n1.0\t2.0\t0.1\t\n1\t2\t0.1\t0.2\n  \t\t\t\n");
    const Rows rows{"a", "b\tc"};
    // tsv_size must give the exact length: 14 bytes of header, 5 for "a\t\t\t\n" and 6 for
    // "b\tc\t\t\n" make 25.
    EXPECT_EQ(detail::tsv_size(rows), dataset_lines_to_tsv(rows).size());
}

TEST(DatasetRows, EntryLinesReadBackAsRows) {
    // Empty trailing fields are dropped down to two, so "5" becomes "5\t", and an empty y error
    // before an x error becomes nan. A header is skipped only as the first line, whatever its case
    // or surrounding white space. The marker must match in case: "excluded" is an ordinary
    // one-field row.
    const struct {
        const char* text;
        Rows rows;
    } cases[] = {
        {"x\ty\tyerr\txerr\n1\t2\t\t0.3\n", {"1\t2\tnan\t0.3"}},
        {"1\t2\t0.1\t\n", {"1\t2\t0.1"}},
        {"1\t2\t\t\n", {"1\t2"}},
        {"1\t2\t0.1\t0.2\t7\n", {"1\t2\t0.1\t0.2"}},
        {"5\n", {"5\t"}},
        {" X\tY\tYERR\tXERR \r\n1\t2\r\n\r\n \t \n", {"1\t2"}},
        {"\tx\ty\tyerr\txerr\t\n1\t2\n", {"1\t2"}},
        {"1\t2\nx\ty\tyerr\txerr\n", {"1\t2", "x\ty\tyerr\txerr"}},
        {"  Excluded \nexcluded\n", {"Excluded", "excluded\t"}},
        {"1\t2\x0b"
         "3\t4\xe2\x80\xa8"
         "5\t6",
         {"1\t2", "3\t4", "5\t6"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tsv_to_dataset_lines(c.text), c.rows);
    }
}

TEST(DatasetRows, RoundTripOfEveryShape) {
    const Array x{1.0, -2.5};
    const Array y{3.0, 4.0};
    const Array s{0.1, 0.2};
    for (const Rows& rows :
         {dataset_data_lines(x, y, std::nullopt, std::nullopt), dataset_data_lines(x, y, s, std::nullopt),
          dataset_data_lines(x, y, std::nullopt, s), dataset_data_lines(x, y, s, s),
          excluded_data_lines(x, y, s, std::nullopt),
          excluded_data_lines(Array{}, Array{}, std::nullopt, std::nullopt)}) {
        EXPECT_EQ(tsv_to_dataset_lines(dataset_lines_to_tsv(rows)), rows);
    }
}

TEST(DatasetRows, ChunkBoundariesDoNotChangeTheRows) {
    // Lines end here in \r\n, \r, U+0085, U+2028 and \n, and the last has no ending, so finish()
    // has to complete it.
    const std::string text =
        "x\ty\tyerr\txerr\r\n1\t2\t\t0.3\r\n\xc3\xa9\t2\r"
        "3\t4\xc2\x85"
        "5\t6\xe2\x80\xa8 Excluded \n7\t8\t9\t1";
    const Rows whole = tsv_to_dataset_lines(text);
    EXPECT_EQ(whole, (Rows{"1\t2\tnan\t0.3", "\xc3\xa9\t2", "3\t4", "5\t6", "Excluded", "7\t8\t9\t1"}));
    // The first cut falls at every byte, so it also splits \r\n and multi-byte characters; equal
    // cuts feed an empty middle piece.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        for (std::size_t cut2 = cut; cut2 <= text.size(); cut2 += 3) {
            detail::TsvRowReader reader;
            ASSERT_TRUE(reader.feed(std::string_view(text).substr(0, cut)));
            ASSERT_TRUE(reader.feed(std::string_view(text).substr(cut, cut2 - cut)));
            ASSERT_TRUE(reader.feed(std::string_view(text).substr(cut2)));
            ASSERT_TRUE(reader.finish());
            EXPECT_EQ(reader.take(), whole) << cut << " " << cut2;
        }
    }
    detail::TsvRowReader bad;
    // \xc3 opens a two-byte character that "(" cannot continue. Any of the three calls may report
    // it.
    EXPECT_FALSE(bad.feed("1\t2\n\xc3") && bad.feed("(\n") && bad.finish());

    // A size hint, true or lying, changes no row and reserves at most its cap.
    for (const std::size_t hint : {std::size_t{1}, text.size(), std::size_t{1} << 30}) {
        detail::TsvRowReader hinted;
        hinted.size_hint(hint, 100);
        ASSERT_TRUE(hinted.feed(text) && hinted.finish());
        const Rows rows = hinted.take();
        EXPECT_EQ(rows, whole) << hint;
        EXPECT_LE(rows.capacity(), 100u) << hint;
    }
}

TEST(TextUtil, Utf8ValidityAndStripping) {
    EXPECT_TRUE(text::is_valid_utf8("a\xc3\xa9\xf0\x9f\x98\x80"));
    EXPECT_TRUE(text::is_valid_utf8("12345678\xef\xbf\xbd\xf4\x8f\xbf\xbf"));  // U+FFFD, U+10FFFF
    // Among these are a cut-off character, the overlong \xc0\x80, the surrogate U+D800 and
    // \xf4\x90\x80\x80, one past U+10FFFF.
    for (const char* bad : {"\xc3", "\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xff", "\xe0\x80\x80",
                            "\xf5\x80\x80\x80", "abcdefgh\xe2\x82", "\x80"}) {
        EXPECT_FALSE(text::is_valid_utf8(bad)) << bad;
    }
    // Stripping covers Unicode spaces such as U+00A0 and U+3000, but leaves the space between a
    // and b.
    EXPECT_EQ(text::strip("\xc2\xa0 a b\t\xe3\x80\x80"), "a b");
    EXPECT_TRUE(text::is_blank("\x1c \xe2\x80\x83"));
}

TEST(JsonString, QuoteAndStrictUnquote) {
    EXPECT_EQ(json::quote("a\x01\x7f\b\f\r"), "\"a\\u0001\\u007f\\b\\f\\r\"");
    EXPECT_EQ(json::quote("\xff"), "\"\\ufffd\"");
    EXPECT_EQ(json::unquote(R"("\/\"\\\b\f\n\r\t\u0041")"), std::optional<std::string>("/\"\\\b\f\n\r\tA"));
    // A lone surrogate is well-formed as an escape but is no character, so it turns into U+FFFD
    // instead of failing.
    EXPECT_EQ(json::unquote(R"("\ud800")"), std::optional<std::string>("\xef\xbf\xbd"));
    for (const char* bad : {"\"", "\"abc", "\"a\"b", "\"\\q\"", "\"\\u12\"", "\"\t\"", "abc"}) {
        EXPECT_FALSE(json::unquote(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace pravix::project
