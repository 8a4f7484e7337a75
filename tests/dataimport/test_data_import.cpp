/*
 * Follows a data file from its bytes to columns of doubles. Loading yields either a message or a
 * table of text cells with an open_int flag; the header search then finds the last row holding
 * text, and extraction converts the rows below it. The search must be given a table it may change:
 * it writes 0 into empty cells, and later extraction can use the numbers it read. Content problems
 * come back as messages, while a file that cannot be opened, a bad column index or text among the
 * data throws.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/text/errors.hpp"
#include "project/dataimport/data_import.hpp"
#include "temp_dir.hpp"
#include "text_helpers.hpp"

namespace pravix::dataimport {
namespace {

using namespace std::string_literals;
using Rows = std::vector<std::vector<std::string>>;

RawLoad load(const std::string& bytes, const std::string& name = "data.txt", bool project = false) {
    return load_raw_data_table_from_bytes(bytes, name, project);
}

TEST(IsNumber, AcceptsWholeNumbersOnly) {
    for (const char* s : {"1", "-2.5", "+.5", "5.", "1e-3", "1E+300", "nan", "NaN", "-inf", "Infinity", " 7 ",
                          "\t3\t", "1e400", "1_000",
                          "\xC2\xA0"
                          "4"}) {
        EXPECT_TRUE(_is_number(s)) << s;
    }
    // Quotes belong to the cell, so a quoted 1 is text; the loader keeps them too.
    for (const char* s :
         {"", " ", "x", "1,5", "0x10", "12 kg", "1e", ".", "--1", "nan(1)", "1__0", "\"1\"", "7\x1F"}) {
        EXPECT_FALSE(_is_number(s)) << s;
    }
}

struct LoadCase {
    const char* name;
    // The s suffix on some literals keeps embedded NUL bytes: "1,2\n\0"s holds five bytes, while a
    // plain literal converted to std::string would end before the NUL. In the UTF-16 case the
    // literals are also split so that \0 before a digit is not read as a longer octal escape.
    std::string bytes;
    std::string filename;
    bool project;
    Rows rows;            // expected table when message is empty
    std::string message;  // expected message, or empty
    // Set by a marker comment, a .pxt file name in either case or the project flag. Not compared
    // when message is set.
    bool open_int = false;
};

// White space alone does not decide whether a line is blank: a line of space, tab and space
// vanishes from a comma file, but a lone tab in a tab file is a row of two empty cells.
TEST(LoadRawDataTable, TablesAndMessages) {
    const LoadCase cases[] = {
        {"empty file", "", "a.txt", false, {}, std::string(kNoDataFound)},
        {"comments and blank lines", "# a\n\n   \n#b\r\n", "a.txt", false, {}, std::string(kNoDataFound)},
        {"bom only", "\xEF\xBB\xBF", "a.txt", false, {}, std::string(kNoDataFound)},
        {"tab", "1\t2\n3\t4\n", "a.txt", false, {{"1", "2"}, {"3", "4"}}, ""},
        {"comma", "1,2\n3,4", "a.csv", false, {{"1", "2"}, {"3", "4"}}, ""},
        {"crlf", "1,2\r\n3,4\r\n", "a.csv", false, {{"1", "2"}, {"3", "4"}}, ""},
        {"cr only", "1;2\r3;4\r", "a.csv", false, {{"1", "2"}, {"3", "4"}}, ""},
        {"colon", "1:2\n3:4\n", "a", false, {{"1", "2"}, {"3", "4"}}, ""},
        {"pipe", "1|2\n3|4\n", "a", false, {{"1", "2"}, {"3", "4"}}, ""},
        {"marker line is a comment",
         "# Pravix 4 Columns\n1\t2\t3\t4\n5\t6\t7\t8\n",
         "a.txt",
         false,
         {{"1", "2", "3", "4"}, {"5", "6", "7", "8"}},
         "",
         true},
        {"marker line with CR line ends",
         "# Pravix 3 Columns\r1\t2\t3\r4\t5\t6\r",
         "a.txt",
         false,
         {{"1", "2", "3"}, {"4", "5", "6"}},
         "",
         true},
        {"marker without hash is a row",
         "Pravix data\n1\t2\n3\t4\n",
         "a.txt",
         false,
         {},
         unequal(" at line 2: 2 cells where line 1 has 1"),
         true},
        {"pxt in capitals", "1\t2\n3\t4\n", "/x/DATA.PXT", false, {{"1", "2"}, {"3", "4"}}, "", true},
        {"project flag", "1\t2\n3\t4\n", "a.txt", true, {{"1", "2"}, {"3", "4"}}, "", true},
        {"leading dot starts no extension",
         "1\t2\n3\t4\n",
         "/x/.pxt",
         false,
         {{"1", "2"}, {"3", "4"}},
         "",
         false},
        {"pxt of the folder does not count",
         "1\t2\n3\t4\n",
         "/x.pxt/data",
         false,
         {{"1", "2"}, {"3", "4"}},
         "",
         false},
        {"two spaces", "1  2\n3  4\n", "a", false, {{"1", "2"}, {"3", "4"}}, ""},
        {"three spaces with two-space delimiter", "1   2\n3  4\n", "a", false, {{"1", " 2"}, {"3", "4"}}, ""},
        {"one space", "1 2\n3 4\n", "a", false, {{"1", "2"}, {"3", "4"}}, ""},
        {"one space then two",
         "1 2\n3  4\n",
         "a",
         false,
         {},
         unequal(" at line 2: 3 cells where line 1 has 2")},
        {"rows of 3, 3 and 2",
         "1 2 3\n4 5 6\n7 8\n",
         "a",
         false,
         {},
         unequal(" at line 3: 2 cells where line 1 has 3")},
        {"line numbers count skipped lines",
         "# c\n" + repeat("1,2\n", 9) + "\n5\n",
         "a",
         false,
         {},
         unequal(" at line 12: 1 cell where line 2 has 2")},
        {"single column", "1\n2\n3\n", "a", false, {{"1"}, {"2"}, {"3"}}, ""},
        {"runs of white space without delimiter", "5\n  6 \t\n", "a", false, {{"5"}, {"6"}}, ""},
        {"other white space separates cells without a delimiter",
         "\xCE\xBC"
         "m\xC2\xA0V\n1\xE3\x80\x80\xC2\xA0"
         "2\xC2\x85\n",
         "a",
         false,
         {{"\xCE\xBC"
           "m",
           "V"},
          {"1", "2"}},
         ""},
        {"empty cell between commas", "1,,2\n3,4,5\n", "a", false, {{"1", "", "2"}, {"3", "4", "5"}}, ""},
        {"trailing delimiter", "1,2,\n3,4,\n", "a", false, {{"1", "2", ""}, {"3", "4", ""}}, ""},
        {"comment after cells", "1,2 # note\n3,4#x\n", "a", false, {{"1", "2 "}, {"3", "4"}}, ""},
        {"blank line in comma file", "1,2\n \t \n3,4\n", "a", false, {{"1", "2"}, {"3", "4"}}, ""},
        {"row of empty tab cells", "1\t2\n\t\n3\t4\n", "a", false, {{"1", "2"}, {"", ""}, {"3", "4"}}, ""},
        {"quotes are kept",
         "\"x\",\"y\"\n1,2\n3,4\n",
         "a",
         false,
         {{"\"x\"", "\"y\""}, {"1", "2"}, {"3", "4"}},
         ""},
        {"header and units",
         "time,volt\ns,V\n1,2\n",
         "a",
         false,
         {{"time", "volt"}, {"s", "V"}, {"1", "2"}},
         ""},
        {"utf-8 bom",
         "\xEF\xBB\xBF"
         "1,2\n3,4\n",
         "a",
         false,
         {{"1", "2"}, {"3", "4"}},
         ""},
        {"utf-16",
         "\xFF\xFE"
         "1\0,\0"
         "2\0\n\0"
         "3\0,\0"
         "4\0"s,
         "a",
         false,
         {{"1", "2"}, {"3", "4"}},
         ""},
        {"non-ascii header",
         "\xCE\xBC"
         "m,V\n1,2\n",
         "a",
         false,
         {{"\xCE\xBC"
           "m",
           "V"},
          {"1", "2"}},
         ""},
        {"nul byte", "1,2\n\0"s, "a", false, {}, std::string(kWrongFileType)},
        {"latin-1 text", "temp\xE9,V\n1,2\n", "a", false, {}, std::string(kWrongFileType)},
        {"zip renamed",
         "PK\x03\x04\x14\0\x08\0\x08\0\xFF\xFE"s,
         "a.txt",
         false,
         {},
         std::string(kWrongFileType)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RawLoad r = load(c.bytes, c.filename, c.project);
        // A refused load carries nothing but its message, so the table and the flag must both be
        // absent.
        if (!c.message.empty()) {
            ASSERT_TRUE(r.message.has_value());
            EXPECT_EQ(*r.message, c.message);
            EXPECT_FALSE(r.table.has_value());
            EXPECT_FALSE(r.open_int.has_value());
            continue;
        }
        // The streamed *r.message is evaluated only when the check fails, and then there is a
        // message to read. ASSERT leaves the whole test, so the cases after a failed one do not
        // run.
        ASSERT_FALSE(r.message.has_value()) << *r.message;
        ASSERT_TRUE(r.table.has_value());
        EXPECT_EQ(r.table->to_rows(), c.rows);
        ASSERT_TRUE(r.open_int.has_value());
        EXPECT_EQ(*r.open_int, c.open_int);
    }
}

TEST(LoadRawDataTable, DelimiterIsDetectedAfterTheMarkerLine) {
    // The marker line holds spaces; the data after it decides.
    bool open_int = false;
    EXPECT_EQ(detect_file_delimiter("# Pravix 3 Columns\n1,2,3\n4,5,6\n", open_int), ",");
    EXPECT_TRUE(open_int);
    // With no candidate, the very first line decides, also when it is the marker.
    open_int = false;
    // Two spaces in the first line win over one, although the data line has a single space.
    EXPECT_EQ(detect_file_delimiter("# Pravix  x\n1 2\n", open_int), "  ");
    EXPECT_EQ(detect_file_delimiter("# Pravix\n1 2\n", open_int), " ");
    EXPECT_EQ(detect_file_delimiter("x\n1 2\n", open_int), "");
}

TEST(LoadRawDataTable, SampleIsTheFirst2048Characters) {
    // Lines 1..n are comma data; a tab-only tail beyond the sample plays no part.
    std::string text;
    // Each line has 9 characters, so the loop stops at 228 lines or 2052 characters and the tabs
    // added below start past the sample.
    while (text.size() < kSampleChars) {
        text += "1.25,2.5\n";
    }
    bool open_int = false;
    EXPECT_EQ(detect_file_delimiter(text + std::string(5000, '\t'), open_int), ",");
    // Characters, not bytes: 2048 two-byte characters fill the sample.
    std::string wide;
    for (std::size_t i = 0; i < kSampleChars; ++i) {
        wide += "\xC2\xB5";
    }
    // The semicolon lines start at character 2050, so no delimiter is found.
    EXPECT_EQ(detect_file_delimiter(wide + "\n1;2\n3;4\n", open_int), "");
}

TEST(LoadRawDataTable, LineAndCellLimits) {
    // One line of 10^7 commas: refused by the line limit, without a cell per comma.
    const RawLoad commas = load(std::string(10'000'000, ','));
    ASSERT_TRUE(commas.message);
    EXPECT_EQ(*commas.message, kWrongFileType);

    std::string long_line = "1,2\n" + std::string(kMaxLineBytes + 1, '7') + ",3\n";
    EXPECT_EQ(load(long_line).message.value_or(""), kWrongFileType);
    // A long comment line counts too.
    EXPECT_EQ(load("1,2\n#" + std::string(kMaxLineBytes, 'x') + "\n3,4\n").message.value_or(""),
              kWrongFileType);
    // Just below the limit is a line like any other.
    const std::string cell(kMaxLineBytes - 2, '7');
    // The cell and ",3" add up to exactly kMaxLineBytes bytes without the line end, so the limit
    // itself is still accepted.
    const RawLoad ok = load("1,2\n" + cell + ",3\n");
    ASSERT_FALSE(ok.message) << *ok.message;
    EXPECT_EQ(ok.table->cell(1, 0).size(), cell.size());
}

// Cells of every length put delimiters, line ends and comments at every
// offset of the tokenizer's 16- and 8-byte blocks; a plain split is the reference.
TEST(LoadRawDataTable, SplitsLikeAPlainSplitAtEveryOffset) {
    for (const char delimiter : {',', '\t', ';'}) {
        for (const char* eol : {"\n", "\r\n", "\r"}) {
            std::string text;
            Rows expected;
            // The seed restarts for each delimiter and line end, so the nine runs use the same
            // cells and a failure can be repeated.
            unsigned seed = 12345;
            auto next = [&seed](unsigned n) {
                seed = seed * 1103515245U + 12345U;
                // The upper bits are used because the low bits of this kind of generator repeat
                // after short periods; the unsigned product wraps by definition.
                return (seed >> 16) % n;
            };
            for (int r = 0; r < 300; ++r) {
                std::vector<std::string> row;
                for (int c = 0; c < 3; ++c) {
                    // Lengths run from 0 to 23, so a cell can be empty, fit in a block or reach
                    // across a 16-byte one.
                    std::string cell(next(24), '0');
                    for (char& ch : cell) {
                        ch = static_cast<char>('0' + next(10));
                    }
                    if (c > 0) {
                        text += delimiter;
                    }
                    text += cell;
                    row.push_back(cell);
                }
                // About one row in four gets a comment directly after its last cell, which must
                // end that cell without adding to it.
                if (next(4) == 0) {
                    text += "#c" + std::string(next(20), 'x');
                }
                text += eol;
                if (next(8) == 0) {
                    text += "# only a comment" + std::string(next(20), ' ') + eol;
                }
                expected.push_back(row);
            }
            const RawLoad got = load(text);
            ASSERT_FALSE(got.message) << *got.message;
            EXPECT_EQ(got.table->to_rows(), expected)
                << "delimiter " << int(delimiter) << " eol " << int(eol[0]);
        }
    }
}

// Long rows over the first MiB and short ones after them: the table's room
// comes from counting line breaks block-wise; every row is kept.
TEST(LoadRawDataTable, RowsBeyondTheSampledEstimateAreKept) {
    // A long row has 1003 bytes, so 1100 of them make 1,103,300 bytes, just over 1,048,576. Judged
    // by that part alone, the whole text of 1,903,303 bytes would seem to hold about 1,900 rows;
    // it has 201,101.
    const std::string long_row = std::string(1000, '7') + ",1\n";
    const int long_rows = 1100;  // a little more than the first MiB
    const int short_rows = 200'000;
    // The last row has no line end and must be counted as well.
    const std::string text = repeat(long_row, long_rows) + repeat("5,6\n", short_rows) + "8,9";
    const RawLoad got = load(text);
    ASSERT_FALSE(got.message) << *got.message;
    ASSERT_EQ(got.table->rows(), static_cast<std::size_t>(long_rows + short_rows + 1));
    EXPECT_EQ(got.table->cell(long_rows - 1, 0), std::string(1000, '7'));
    EXPECT_EQ(got.table->cell(long_rows, 0), "5");
    EXPECT_EQ(got.table->cell(long_rows + short_rows - 1, 1), "6");
    EXPECT_EQ(got.table->cell(long_rows + short_rows, 1), "9");
}

TEST(LoadRawDataTable, ReadsFilesAndThrowsWhenTheyCannotBeOpened) {
    TempDir dir;
    const RawLoad r = load_raw_data_table(dir.write("data.csv", "x,y\n1,2\n3,4\n"), false);
    ASSERT_FALSE(r.message);
    // The row of names is counted: loading does not look for headers.
    EXPECT_EQ(r.table->rows(), 3u);
    EXPECT_FALSE(*r.open_int);
    EXPECT_TRUE(*load_raw_data_table(dir.write("line.pxt", "1\t2\n3\t4\n"), false).open_int);
    EXPECT_EQ(load_raw_data_table(dir.write("bin.txt", "\x01\x02\0\xFF"s), false).message.value_or(""),
              kWrongFileType);
    EXPECT_EQ(load_raw_data_table(dir.write("commas.txt", std::string(10'000'000, ',')), false)
                  .message.value_or(""),
              kWrongFileType);
    // The first row that differs is reported, not the still shorter one after it.
    EXPECT_EQ(load_raw_data_table(dir.write("ragged.csv", repeat("1,2,3\n", 10) + "4,5\n6\n"), false)
                  .message.value_or(""),
              unequal(" at line 11: 2 cells where line 1 has 3"));
    EXPECT_THROW(load_raw_data_table(dir.path() / "missing.csv", false), OSError);
    EXPECT_THROW(load_raw_data_table(dir.path(), false), OSError);
}

TEST(LoadRawDataTable, FixturesFromDisk) {
    const std::filesystem::path data = std::filesystem::path(PRAVIX_TEST_DATA_DIR) / "dataimport";
    // The data editor's own file: marker comment, tab-separated, four columns.
    RawLoad own = load_raw_data_table(data / "editor_4col.txt", false);
    ASSERT_FALSE(own.message) << *own.message;
    EXPECT_TRUE(*own.open_int);
    EXPECT_EQ(own.table->rows(), 3u);
    EXPECT_EQ(own.table->cols(), 4u);
    // A spreadsheet export: CRLF, names and units, semicolons.
    RawLoad sheet = load_raw_data_table(data / "export_semicolon.csv", false);
    ASSERT_FALSE(sheet.message) << *sheet.message;
    EXPECT_EQ(sheet.table->cols(), 3u);
    const HeaderSearch h = find_header_row(*sheet.table);
    EXPECT_EQ(h.headrow, 1);
    // The choice gives the columns for x, y, sigma-y and sigma-x in that order; nullopt means
    // none.
    const ExtractedColumns cols =
        extract_columns(*sheet.table, ColumnChoice{0, 1, 2, std::nullopt}, *h.headrow);
    EXPECT_EQ(cols.xdata, (Array{0.5, 1.0, 1.5}));
    EXPECT_EQ(cols.ydata, (Array{2.25, 4.0, 6.25}));
    EXPECT_EQ(cols.ywdata, (Array{0.1, 0.1, 0.2}));
}

TEST(FindHeaderRow, HeaderRowsAndRefusals) {
    struct Case {
        const char* name;
        Rows rows;
        // Index of the last row with text, -1 for none, or empty when the table is refused.
        std::optional<std::int64_t> headrow;
        std::string message;
    };
    // In the stray text case the ? in row 2 makes everything down to it header, leaving one data
    // row. Text in the last row leaves no data at all. An empty cell is no text, but a cell with a
    // space is. Fewer than two rows or two columns are refused.
    const Case cases[] = {
        {"no header", {{"1", "2"}, {"3", "4"}}, -1, ""},
        {"names then units", {{"t", "U"}, {"s", "V"}, {"1", "2"}, {"3", "4"}}, 1, ""},
        {"stray text lower down", {{"x", "y"}, {"1", "2"}, {"3", "?"}, {"5", "6"}}, 2, ""},
        {"numbers of every kind", {{"nan", "-inf"}, {"1e-3", " 7 "}, {"1E400", "+.5"}}, -1, ""},
        {"empty cells are no header", {{"", "2"}, {"3", ""}}, -1, ""},
        {"blank cell is text", {{"1", " "}, {"3", "4"}}, 0, ""},
        {"text in the last row", {{"1", "2"}, {"3", "end"}}, std::nullopt, std::string(kNoDataFound)},
        {"single row", {{"1", "2"}}, std::nullopt, std::string(kWrongFileType)},
        {"single column", {{"1"}, {"2"}, {"3"}}, std::nullopt, std::string(kWrongFileType)},
        {"single cell", {{"1"}}, std::nullopt, std::string(kWrongFileType)},
        {"empty table", {}, std::nullopt, std::string(kWrongFileType)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawTable t = RawTable::from_rows(c.rows);
        const HeaderSearch h = find_header_row(t);
        EXPECT_EQ(h.headrow, c.headrow);
        EXPECT_EQ(h.message.value_or(""), c.message);
    }
}

TEST(FindHeaderRow, WritesZeroIntoEmptyCells) {
    // Loading leaves the empty cells as they are; the search fills them, also in the header row,
    // so the last row ,3, becomes 0,3,0 and can be converted.
    RawLoad r = load("x,,y\n1,,2\n,3,\n");
    ASSERT_TRUE(r.table);
    EXPECT_EQ(find_header_row(*r.table).headrow, 0);
    EXPECT_EQ(r.table->to_rows(), (Rows{{"x", "0", "y"}, {"1", "0", "2"}, {"0", "3", "0"}}));
    const ExtractedColumns cols = extract_columns(*r.table, ColumnChoice{0, 1, 2, std::nullopt}, 0);
    EXPECT_EQ(cols.xdata, (Array{1.0, 0.0}));
    EXPECT_EQ(cols.ydata, (Array{0.0, 3.0}));
    EXPECT_EQ(cols.ywdata, (Array{2.0, 0.0}));
}

// Compares exactly, except that NaN matches NaN, which == would refuse. The size check comes first
// because b is indexed by a's length; its ASSERT leaves only this helper, not the calling test.
void expect_same(const Array& a, const Array& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::isnan(a[i])) {
            EXPECT_TRUE(std::isnan(b[i])) << i;
        } else {
            EXPECT_EQ(a[i], b[i]) << i;
        }
    }
}

TEST(ExtractColumns, MappingAndErrorColumns) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The first data row decides whether a sigma column is used: sy starts with NaN and is dropped
    // whole, while sx has NaN only in its last row and is kept with it. x and y columns are kept
    // in either case. 1e400 reads as infinity and 1e-400 as 0.
    const Rows rows = {{"x", "y", "sy", "sx"},
                       {"nan", "1", "nan", "0.1"},
                       {"2", "1e400", "0.5", "0.2"},
                       {"-1", "1e-400", "0.5", "nan"}};
    struct Case {
        const char* name;
        ColumnChoice choice;
        Array x, y, yw, xw;
        bool has_xerr;
    };
    // The same column can change roles: swapping the last two indices makes sx the sigma-y data
    // and drops sy as sigma-x. has_xerr is true only where xw is filled.
    const Case cases[] = {
        {"x and y only", {0, 1, std::nullopt, std::nullopt}, {nan, 2, -1}, {1, inf, 0}, {}, {}, false},
        {"sigma-y with NaN first is dropped whole",
         {0, 1, 2, std::nullopt},
         {nan, 2, -1},
         {1, inf, 0},
         {},
         {},
         false},
        {"sigma-x taken", {0, 1, std::nullopt, 3}, {nan, 2, -1}, {1, inf, 0}, {}, {0.1, 0.2, nan}, true},
        {"sigma-x with NaN first", {1, 0, 3, 2}, {1, inf, 0}, {nan, 2, -1}, {0.1, 0.2, nan}, {}, false},
        {"one column twice",
         {3, 3, 3, 3},
         {0.1, 0.2, nan},
         {0.1, 0.2, nan},
         {0.1, 0.2, nan},
         {0.1, 0.2, nan},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Once with the numbers the header search read, once reading the cells.
        for (bool searched : {true, false}) {
            // A fresh table per pass keeps numbers read by an earlier search out of the pass
            // without one.
            RawTable t = RawTable::from_rows(rows);
            std::int64_t headrow = 0;
            if (searched) {
                headrow = *find_header_row(t).headrow;
                ASSERT_EQ(headrow, 0);
            }
            const ExtractedColumns e = extract_columns(t, c.choice, headrow);
            expect_same(e.xdata, c.x);
            expect_same(e.ydata, c.y);
            expect_same(e.ywdata, c.yw);
            expect_same(e.xwdata, c.xw);
            EXPECT_EQ(e.has_xerr, c.has_xerr);
            // The table is unchanged and can be extracted again.
            EXPECT_EQ(t.to_rows(), rows);
            expect_same(extract_columns(t, c.choice, headrow).xdata, c.x);
        }
    }
}

TEST(ExtractColumns, NoHeaderKeepsEveryRowInFileOrder) {
    RawLoad r = load("3,1\n1,2\nnan,3\n2,4\n");
    ASSERT_TRUE(r.table);
    const HeaderSearch h = find_header_row(*r.table);
    ASSERT_EQ(h.headrow, -1);
    // With -1 the first row is data too. Rows are neither sorted by x nor dropped for a NaN in x.
    const ExtractedColumns e = extract_columns(*r.table, ColumnChoice{0, 1, std::nullopt, std::nullopt}, -1);
    expect_same(e.xdata, {3, 1, std::numeric_limits<double>::quiet_NaN(), 2});
    EXPECT_EQ(e.ydata, (Array{1, 2, 3, 4}));
}

TEST(ExtractColumns, ByColumnMapping) {
    RawLoad r = load("x\ty\tsy\tsx\n1\t2\t0.1\t0.5\n3\t4\t0.2\t0.6\n", "line.pxt");
    ASSERT_TRUE(r.table);
    const HeaderSearch h = find_header_row(*r.table);
    ASSERT_EQ(h.headrow, 0);
    // xerr_col stays unset at first, which means no sigma-x column. x and y are swapped, so the
    // mapping and not the file order must decide.
    ColumnMapping m;
    m.x_col = 1;
    m.y_col = 0;
    m.yerr_col = 3;
    m.total_cols = 4;
    const ExtractedColumns e = extract_columns(*r.table, m, *h.headrow);
    EXPECT_EQ(e.xdata, (Array{2, 4}));
    EXPECT_EQ(e.ydata, (Array{1, 3}));
    EXPECT_EQ(e.ywdata, (Array{0.5, 0.6}));
    EXPECT_TRUE(e.xwdata.empty());
    EXPECT_FALSE(e.has_xerr);
    // A negative index is not a way to say no column, and 4 is one past the last of four columns;
    // both throw.
    m.xerr_col = -1;
    EXPECT_THROW(extract_columns(*r.table, m, *h.headrow), IndexError);
    m.xerr_col = 4;
    EXPECT_THROW(extract_columns(*r.table, m, *h.headrow), IndexError);
}

TEST(ExtractColumns, BadArgumentsThrow) {
    RawTable t = RawTable::from_rows({{"1", "2"}, {"3", "4"}});
    // Index 2 is out of range in a table of two columns, and a sigma index is checked as well. -1
    // is the lowest header row accepted.
    EXPECT_THROW(extract_columns(t, ColumnChoice{0, 2, std::nullopt, std::nullopt}, -1), IndexError);
    EXPECT_THROW(extract_columns(t, ColumnChoice{0, 1, 5, std::nullopt}, -1), IndexError);
    EXPECT_THROW(extract_columns(t, ColumnChoice{0, 1, std::nullopt, std::nullopt}, -2), IndexError);
    // A header row below the true one leaves text to convert, in any column.
    RawTable text = RawTable::from_rows({{"a", "b", "c"}, {"1", "2", "3"}});
    EXPECT_THROW(extract_columns(text, ColumnChoice{1, 2, std::nullopt, std::nullopt}, -1), ValueError);
    // No row after the header: empty columns, the error columns too.
    const ExtractedColumns none = extract_columns(t, ColumnChoice{0, 1, 0, 1}, 1);
    EXPECT_TRUE(none.xdata.empty());
    EXPECT_TRUE(none.ywdata.empty());
    EXPECT_FALSE(none.has_xerr);
    // A header row far beyond the table drops every row.
    const ExtractedColumns beyond = extract_columns(t, ColumnChoice{0, 1, std::nullopt, std::nullopt},
                                                    std::numeric_limits<std::int64_t>::max());
    EXPECT_TRUE(beyond.xdata.empty());
    EXPECT_TRUE(beyond.ydata.empty());
}

TEST(ExtractColumns, SearchedTableAboveItsHeaderRowStillFailsOnText) {
    // Extracting from above the header row found must not turn its text into NaN.
    RawTable t = RawTable::from_rows({{"x", "y"}, {"1", "2"}, {"3", "4"}});
    ASSERT_EQ(find_header_row(t).headrow, 0);
    // Starting at -1 includes row 0, so its x must be converted and fails although the search ran
    // on this table.
    EXPECT_THROW(extract_columns(t, ColumnChoice{0, 1, std::nullopt, std::nullopt}, -1), ValueError);
    // From the header row on (or below it), the search's numbers are used.
    const ExtractedColumns below = extract_columns(t, ColumnChoice{0, 1, std::nullopt, std::nullopt}, 1);
    EXPECT_EQ(below.xdata, (Array{3}));
    EXPECT_EQ(below.ydata, (Array{4}));
}

}  // namespace
}  // namespace pravix::dataimport
