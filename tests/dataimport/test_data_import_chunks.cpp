// Large files are read in pieces on the pool: the tables, header rows,
// numbers and messages must be those of one reading from the top.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/numerics/parallel_chunks.hpp"
#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"
#include "project/dataimport/data_import.hpp"
#include "project/dataimport/table_scan.hpp"
#include "temp_dir.hpp"
#include "text_helpers.hpp"

namespace pravix::dataimport {
namespace {

using namespace std::string_literals;
using Rows = std::vector<std::vector<std::string>>;

// The pool with several threads for the whole test, as on a real machine.
class Pieces : public ::testing::Test {
protected:
    void SetUp() override {
        threads_ = numerics::parallel_threads();
        numerics::set_parallel_threads(4);
    }
    void TearDown() override { numerics::set_parallel_threads(threads_); }

private:
    int threads_ = 1;
};

struct Scan {
    std::string message;  // empty on success
    Rows rows;
    std::optional<std::int64_t> headrow;
    std::string header_message;
    // The first and the last column below the header row, extracted twice:
    // from the first reading's numbers where kept, then from the cells.
    std::vector<Array> numbers;
};

// The text read with pieces of `chunk_bytes` (0: as the reader chooses).
Scan scan(const std::string& bytes, std::size_t chunk_bytes) {
    const std::optional<DecodedText> text = decode_text(bytes);
    if (!text) {
        return {std::string(kWrongFileType), {}, {}, {}, {}};
    }
    bool open_int = false;
    auto result = scan_table(*text, detect_file_delimiter(text->text(), open_int), ScanOptions{chunk_bytes});
    if (auto* message = std::get_if<std::string>(&result)) {
        return {*message, {}, {}, {}, {}};
    }
    RawTable& table = std::get<RawTable>(result);
    Scan out;
    out.rows = table.to_rows();
    const HeaderSearch h = find_header_row(table);
    out.headrow = h.headrow;
    out.header_message = h.message.value_or("");
    if (h.headrow) {
        for (int twice = 0; twice < 2; ++twice) {
            const ExtractedColumns e = extract_columns(
                table, ColumnChoice{0, table.cols() - 1, std::nullopt, std::nullopt}, *h.headrow);
            out.numbers.push_back(e.xdata);
            out.numbers.push_back(e.ydata);
        }
    }
    return out;
}

// Every piece size from one byte up puts a piece boundary at every place:
// between CR and LF, inside cells, comments and blank lines.
TEST_F(Pieces, EveryPieceSizeReadsLikeOneReading) {
    struct Case {
        const char* name;
        std::string text;
        std::string message;  // expected, or empty
        std::int64_t headrow = -1;
    };
    const std::string long_line(kMaxLineBytes + 1, '7');
    // Enough rows for the delimiter detection to settle on the comma.
    const std::string twelve = repeat("1,2\n", 12);
    const Case cases[] = {
        {"crlf with a header", "x,y\r\n1,2\r\n3,4\r\n5,6\r\n", "", 0},
        {"cr only", "1;2\r3;4\r\r5;6\r", "", -1},
        {"lf cr lf", "1,2\n\r\n3,4\n\r5,6", "", -1},
        {"text row in a later piece", "a,b\n1,2\n3,4\n5,6\nu,v\n7,8\n9,10\n", "", 4},
        {"comments and blank lines",
         "#c\n1,2\n\n3,4#n\n \t \n" + repeat("5,6\n", 8) + "#d\n" + repeat("7,8\r\n", 9) + "\n", "", -1},
        {"empty cells", "1,,2\n3,4,5\n,,\n6,7,\n", "", -1},
        {"runs of white space",
         "a\xC2\xA0"
         "b\n1 \t2\n\xC2\xA0"
         "3\xE3\x80\x80"
         "4\n",
         "", 0},
        {"two spaces", "1  2\n3  4\n5  6\n", "", -1},
        {"ragged row after crlf lines", repeat("1,2\r\n", 12) + "7\r\n",
         unequal(" at line 13: 1 cell where line 1 has 2")},
        {"ragged row later on", twelve + "7\n8,9\n", unequal(" at line 13: 1 cell where line 1 has 2")},
        {"lowest ragged line wins", "# c\n" + twelve + "3\n4,5\n6,7,8\n",
         unequal(" at line 14: 1 cell where line 2 has 2")},
        {"a later piece consistent with itself", twelve + "5,6,7\n8,9,10\n",
         unequal(" at line 13: 3 cells where line 1 has 2")},
        {"ragged row before a long line", twelve + "3\n" + long_line + "\n",
         unequal(" at line 13: 1 cell where line 1 has 2")},
        {"long line before a ragged row", twelve + long_line + "\n3\n", std::string(kWrongFileType)},
        {"nothing but comments", "# a\n\n#b\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Scan whole = scan(c.text, c.text.size() + 1);
        EXPECT_EQ(whole.message, c.message);
        if (c.message.empty() && !whole.rows.empty()) {
            EXPECT_EQ(whole.headrow, c.headrow);
            ASSERT_EQ(whole.numbers.size(), 4u);
            EXPECT_EQ(whole.numbers[0], whole.numbers[2]);
            EXPECT_EQ(whole.numbers[1], whole.numbers[3]);
        }
        // Pieces of every small size on short texts; fewer on the long ones.
        const std::vector<std::size_t> sizes =
            c.text.size() > 4096 ? std::vector<std::size_t>{1024, std::size_t{1} << 19}
                                 : std::vector<std::size_t>{1, 2, 3, 5, 7, 13, 64, c.text.size()};
        for (const std::size_t bytes : sizes) {
            SCOPED_TRACE(bytes);
            const Scan pieces = scan(c.text, bytes);
            EXPECT_EQ(pieces.message, whole.message);
            EXPECT_EQ(pieces.rows, whole.rows);
            EXPECT_EQ(pieces.headrow, whole.headrow);
            EXPECT_EQ(pieces.header_message, whole.header_message);
            EXPECT_EQ(pieces.numbers, whole.numbers);
        }
    }
}

// The fixtures read as the reader before pieces read them.
TEST_F(Pieces, FixturesGiveTheNumbersTheyHold) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::filesystem::path data = std::filesystem::path(PRAVIX_TEST_DATA_DIR) / "dataimport";
    struct Case {
        const char* file;
        std::int64_t headrow;
        ColumnChoice choice;
        Array x, y, yw, xw;
    };
    const Case cases[] = {
        {"editor_4col.txt", -1, {0, 1, 2, 3}, {1, 2, 3}, {2, 4, 6}, {0.1, 0.1, nan}, {0.05, 0.05, 0.05}},
        {"export_semicolon.csv",
         1,
         {0, 1, 2, std::nullopt},
         {0.5, 1.0, 1.5},
         {2.25, 4.0, 6.25},
         {0.1, 0.1, 0.2},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::ifstream in(data / c.file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (std::size_t chunk : {std::size_t{1}, std::size_t{9}, bytes.size() + 1}) {
            const std::optional<DecodedText> text = decode_text(bytes);
            ASSERT_TRUE(text);
            bool open_int = false;
            auto result =
                scan_table(*text, detect_file_delimiter(text->text(), open_int), ScanOptions{chunk});
            ASSERT_TRUE(std::holds_alternative<RawTable>(result));
            RawTable& table = std::get<RawTable>(result);
            const HeaderSearch h = find_header_row(table);
            ASSERT_EQ(h.headrow, c.headrow);
            const ExtractedColumns e = extract_columns(table, c.choice, *h.headrow);
            EXPECT_EQ(e.xdata, c.x);
            EXPECT_EQ(e.ydata, c.y);
            ASSERT_EQ(e.ywdata.size(), c.yw.size());
            for (std::size_t i = 0; i < c.yw.size(); ++i) {
                EXPECT_TRUE(e.ywdata[i] == c.yw[i] || (std::isnan(e.ywdata[i]) && std::isnan(c.yw[i]))) << i;
            }
            EXPECT_EQ(e.xwdata, c.xw);
        }
    }
}

double from_chars(std::string_view s) {
    double v = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    EXPECT_TRUE(res.ec == std::errc() && res.ptr == s.data() + s.size()) << s;
    return v;
}

// A plain reference: comma-separated lines after one header line, each cell
// read by std::from_chars.
std::vector<Array> reference_columns(const std::string& text, std::size_t cols) {
    std::vector<Array> out(cols);
    std::size_t pos = text.find('\n') + 1;
    while (pos < text.size()) {
        const std::size_t eol = text.find('\n', pos);
        std::size_t start = pos;
        for (std::size_t c = 0; c < cols; ++c) {
            const std::size_t end = c + 1 < cols ? text.find(',', start) : eol;
            out[c].push_back(from_chars(std::string_view(text).substr(start, end - start)));
            start = end + 1;
        }
        pos = eol + 1;
    }
    return out;
}

void expect_columns(const std::string& text, std::size_t cols) {
    const std::vector<Array> expected = reference_columns(text, cols);
    RawLoad load = load_raw_data_table_from_bytes(text, "data.csv", false);
    ASSERT_FALSE(load.message) << *load.message;
    const HeaderSearch h = find_header_row(*load.table);
    ASSERT_EQ(h.headrow, 0);
    for (std::size_t first = 0; first < cols; first += 4) {
        const auto col = [&](std::size_t k) { return std::min(first + k, cols - 1); };
        const ExtractedColumns e =
            extract_columns(*load.table, ColumnChoice{col(0), col(1), col(2), col(3)}, 0);
        const Array* got[] = {&e.xdata, &e.ydata, &e.ywdata, &e.xwdata};
        for (std::size_t k = 0; k < 4; ++k) {
            ASSERT_EQ(*got[k], expected[col(k)]) << "column " << col(k);
        }
    }
}

// Survey-like rows of small integers and short decimals, many pieces.
TEST_F(Pieces, ShortNumbersEqualAPlainReading) {
    std::mt19937_64 rng(5);
    const char* decimals[] = {"0",    "1",        "4.61512", "1.0986", "13.73189",
                              "0.25", "6.907755", "-2.5",    "1e3",    "7."};
    std::string text = "a,b,c,d,e,f,g,h,i,j\n";
    for (int r = 0; r < 200'000; ++r) {
        for (int c = 0; c < 10; ++c) {
            text += c % 3 == 0 ? num::repr(static_cast<std::int64_t>(rng() % 20)) : decimals[rng() % 10];
            text += c < 9 ? ',' : '\n';
        }
    }
    ASSERT_GT(text.size(), std::size_t{4} << 20);  // read in pieces
    expect_columns(text, 10);
}

// 17 significant digits, correctly rounded as std::from_chars reads them.
TEST_F(Pieces, SeventeenDigitCellsAreExactlyRounded) {
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::string text = "t,u,v\n";
    for (int r = 0; r < 100'000; ++r) {
        text += num::fixed(u(rng), 17) + ',' + num::scientific(u(rng) * 1e-30, 16) + ',' +
                num::general(std::ldexp(u(rng), static_cast<int>(rng() % 2000) - 1000), 17) + '\n';
    }
    ASSERT_GT(text.size(), std::size_t{4} << 20);
    expect_columns(text, 3);
}

// Above the header row the rows are read one by one: the first text in file
// order is the one named, wherever the pieces were cut.
TEST_F(Pieces, FirstBadCellInFileOrderIsNamed) {
    const std::string rows = repeat("1,2\n", 50'000);
    const std::string text = "x,y\n" + rows + "3,bad\n" + rows + "worse,4\n" + rows;
    RawLoad load = load_raw_data_table_from_bytes(text, "a.csv", false);
    ASSERT_FALSE(load.message);
    const HeaderSearch h = find_header_row(*load.table);
    ASSERT_EQ(h.headrow, 100'002);
    const auto message = [&](std::int64_t headrow) -> std::string {
        try {
            extract_columns(*load.table, ColumnChoice{0, 1, std::nullopt, std::nullopt}, headrow);
        } catch (const ValueError& e) {
            return e.what();
        }
        return "";
    };
    EXPECT_EQ(message(-1), "could not convert string to float: 'x'");
    EXPECT_EQ(message(0), "could not convert string to float: 'bad'");
    EXPECT_EQ(message(50'001), "could not convert string to float: 'worse'");
    EXPECT_EQ(message(*h.headrow), "");
}

// Without the header search an empty cell still fails; after it, it reads 0.
TEST_F(Pieces, EmptyCellsFailUntilTheHeaderSearchFillsThem) {
    const std::string text = repeat("1,2\n", 100'000) + "3,\n" + repeat("4,5\n", 100'000);
    RawLoad load = load_raw_data_table_from_bytes(text, "a.csv", false);
    ASSERT_FALSE(load.message);
    EXPECT_THROW(extract_columns(*load.table, ColumnChoice{0, 1, std::nullopt, std::nullopt}, -1),
                 ValueError);
    ASSERT_EQ(find_header_row(*load.table).headrow, -1);
    const ExtractedColumns e =
        extract_columns(*load.table, ColumnChoice{0, 1, std::nullopt, std::nullopt}, -1);
    ASSERT_EQ(e.ydata.size(), 200'001u);
    EXPECT_EQ(e.ydata[100'000], 0.0);
    EXPECT_EQ(e.ydata[100'001], 5.0);
}

// The text check in pieces: sequences across piece boundaries are whole, a
// bad byte or a NUL in a late piece is found.
TEST_F(Pieces, TextCheckInPieces) {
    std::string text =
        "\xCE\xBC"
        "m,V\n";
    while (text.size() < (std::size_t{9} << 20)) {
        text +=
            "1,\xE2\x80\xAF"
            "2\xF0\x9F\x98\x80\n";
    }
    EXPECT_TRUE(decode_text(text));
    for (const std::string& bad : {"\x80"s, "\xE2\x80"s, "\0"s, "\xC0\xAF"s}) {
        std::string broken = text;
        broken.insert(broken.size() - 100, bad);
        EXPECT_FALSE(decode_text(broken));
    }
}

// A first line past the limit is refused from its first MiB; one at the
// limit is a line like any other.
TEST_F(Pieces, OverlongFirstLineIsRefusedEarly) {
    TempDir dir;
    const std::string long_line(kMaxLineBytes + 1, '7');
    const std::string at_limit(kMaxLineBytes, '7');
    for (const std::string& text :
         {long_line, long_line + "\n1,2\n", "\xEF\xBB\xBF" + long_line, "#" + long_line}) {
        EXPECT_EQ(load_raw_data_table(dir.write("long.csv", text), false).message.value_or(""),
                  kWrongFileType);
        EXPECT_EQ(load_raw_data_table_from_bytes(text, "long.csv", false).message.value_or(""),
                  kWrongFileType);
    }
    for (const std::string& end : {"\n"s, "\r\n"s, "\r"s}) {
        const std::string text = at_limit + end + "1 2\n";
        const std::string message = unequal(" at line 2: 2 cells where line 1 has 1");
        EXPECT_EQ(load_raw_data_table(dir.write("limit.csv", text), false).message.value_or(""), message);
        EXPECT_EQ(load_raw_data_table_from_bytes(text, "limit.csv", false).message.value_or(""), message);
    }
}

}  // namespace
}  // namespace pravix::dataimport
