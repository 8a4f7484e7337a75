// The row store: rows read back as they went in however the store was
// built, its text is the rows each followed by a line feed, and rows made
// from arrays on the pool equal those made on one thread.

#include "project/row_store.hpp"
#include "core/numerics/parallel_chunks.hpp"
#include "core/text/number_text.hpp"
#include "project/archive_writer.hpp"
#include "project/dataset_rows.hpp"
#include "project/project_format.hpp"
#include "project/zip_archive.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace pravix::project {
namespace {

using namespace testing;

// Copies each row into a string of its own, so tests can compare rows without relying on the
// store's own equality.
std::vector<std::string> as_strings(const Rows& rows) {
    return {rows.begin(), rows.end()};
}

// Builds the expected text independently of Rows::text(). The last row and empty rows get their
// line feed too: "" and "a" give "\na\n".
std::string joined(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& row : rows) {
        text += row;
        text += '\n';
    }
    return text;
}

TEST(RowStore, EmptyRowsAreRowsOfTheirOwn) {
    Rows rows;
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(rows.text(), "");
    rows.push_back("");
    rows.push_back("a");
    rows.push_back("");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(as_strings(rows), (std::vector<std::string>{"", "a", ""}));
    EXPECT_EQ(rows.text(), "\na\n\n");
    // The range is half open: rows 1 and 2, "a" and "", give "a\n\n", while 2 to 2 holds no row
    // and gives no text.
    EXPECT_EQ(rows.text(1, 3), "a\n\n");
    EXPECT_EQ(rows.text(2, 2), "");
    EXPECT_NE(Rows{""}, Rows{});
    EXPECT_NE((Rows{"", ""}), Rows{""});
    EXPECT_EQ((Rows{"", ""}).text(), "\n\n");
}

TEST(RowStore, RowsSurviveGrowthPastTheReservedRoom) {
    Rows rows;
    // Room for far less than is pushed below, so the store has to grow many times while keeping
    // the rows already in it.
    rows.reserve(2, 4);
    std::vector<std::string> expected;
    for (int i = 0; i < 3000; ++i) {
        // Lengths run from 0 to 36, so empty rows fall among the others. Row 40 is "ooo": 40 % 37
        // is 3 and 40 % 26 is 14, the letter o.
        expected.push_back(std::string(static_cast<std::size_t>(i % 37), static_cast<char>('a' + i % 26)));
        rows.push_back(expected.back());
    }
    EXPECT_GT(rows.text_capacity(), std::size_t{4});
    EXPECT_EQ(as_strings(rows), expected);
    EXPECT_EQ(rows.text(), joined(expected));

    // A row of the store itself, appended while the store grows.
    Rows self{"first row", "x"};
    for (int i = 0; i < 200; ++i) {
        // The argument is a view of the store's own text, so growth must not lose those bytes
        // before they are copied.
        self.push_back(self[0]);
        self.push_joined({self[1], "\t", self[0]});
    }
    // Two starting rows and two more in each of 200 passes make 402; the last pass wrote rows 400
    // and 401.
    EXPECT_EQ(self.size(), 402u);
    EXPECT_EQ(self.back(), "x\tfirst row");
    EXPECT_EQ(self[400], "first row");
    // Appending a store to itself must stop at the rows it had at the start. Row 402 is then the
    // copy of row 0.
    self.append(self);
    EXPECT_EQ(self.size(), 804u);
    EXPECT_EQ(self[402], "first row");
    EXPECT_EQ(self.back(), "x\tfirst row");

    // Cleared rows keep the room and start again from nothing.
    const std::size_t room = rows.text_capacity();
    rows.clear();
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(rows.text_capacity(), room);
    rows.push_back("again");
    EXPECT_EQ(as_strings(rows), std::vector<std::string>{"again"});
}

TEST(RowStore, StoresBuiltInDifferentWaysCompareByTheirRows) {
    const Rows listed{"1\t2", "", "3\t4\t5"};
    Rows pushed;
    pushed.push_back("1\t2");
    pushed.push_back("");
    pushed.push_back("3\t4\t5");
    Rows lines;
    lines.append_lines("1\t2\n\n3\t4\t5");  // the last row without a line feed
    Rows lines_ended;
    lines_ended.append_lines("1\t2\n\n3\t4\t5\n");
    Rows joined_parts;
    joined_parts.push_joined({"1", "\t", "2"});
    // Joining no parts still adds a row, the empty one; an empty part inside a row, as in the next
    // call, adds nothing to it.
    joined_parts.push_joined({});
    joined_parts.push_joined({"3\t4", "", "\t5"});
    Rows appended{"1\t2"};
    appended.append(Rows{"", "3\t4\t5"});
    Rows reserved;
    reserved.reserve(100, 1000);
    reserved.append_lines("1\t2\n\n");
    reserved.push_back("3\t4\t5");
    Rows copied = reserved;
    const Rows moved = std::move(copied);
    // Each store reached the same three rows by another route, so neither spare room nor the way
    // of building may influence equality or text.
    for (const Rows* r : std::initializer_list<const Rows*>{&pushed, &lines, &lines_ended, &joined_parts,
                                                            &appended, &reserved, &moved}) {
        EXPECT_EQ(*r, listed) << joined(as_strings(*r));
        EXPECT_EQ(r->text(), "1\t2\n\n3\t4\t5\n");
    }
    EXPECT_TRUE(copied.empty());  // moved from

    // The same text cut into other rows is other rows.
    EXPECT_NE((Rows{"a\nb", "c"}), (Rows{"a", "b\nc"}));
    // Both texts are "a\nb\nc\n", so equality has to look at where rows end and not at the text
    // alone.
    EXPECT_EQ((Rows{"a\nb", "c"}).text(), (Rows{"a", "b\nc"}).text());
    EXPECT_NE((Rows{"1\t2", "3"}), (Rows{"1\t2", "4"}));
    EXPECT_NE((Rows{"1\t2"}), (Rows{"1\t2", "3"}));
    Rows none;
    // Empty text holds no line and adds no row, whereas a lone line feed ends one empty line and
    // adds one empty row.
    none.append_lines("");
    EXPECT_EQ(none, Rows{});
    Rows one_empty;
    one_empty.append_lines("\n");
    EXPECT_EQ(one_empty, Rows{""});
}

TEST(RowStore, IterationGivesTheRowsInOrder) {
    Rows rows;
    std::vector<std::string> expected;
    for (int i = 0; i < 1000; ++i) {
        // The first field jumps about (row 1 is "919\t1"), so rows given in sorted order instead
        // of insertion order would fail.
        expected.push_back(std::to_string(i * 7919 % 1000) + "\t" + std::to_string(i));
        rows.push_back(expected.back());
    }
    std::size_t i = 0;
    for (const std::string_view row : rows) {
        ASSERT_LT(i, expected.size());
        EXPECT_EQ(row, expected[i]);
        ++i;
    }
    // The check inside the loop catches iteration that runs too far; this one catches iteration
    // that stops early.
    EXPECT_EQ(i, expected.size());
    EXPECT_EQ(rows.end() - rows.begin(), 1000);
    EXPECT_EQ(*(rows.begin() + 500), expected[500]);
    EXPECT_EQ(*(rows.end() - 1), expected.back());
    EXPECT_EQ(rows.begin()[999], rows.back());
    EXPECT_EQ(rows.front(), expected.front());
}

TEST(RowStore, RowsFromArraysOnThePoolEqualRowsMadeOnOneThread) {
    // Sizes below and above where the pool takes over, every shape.
    for (const std::size_t n : {std::size_t{3}, std::size_t{32767}, std::size_t{32768}, std::size_t{70001}}) {
        Array x(n), y(n), sy(n), sx(n);
        for (std::size_t i = 0; i < n; ++i) {
            x[i] = static_cast<double>(i) * 0.001;
            // Every thousandth y, from index 7 on, is NaN, so the larger sizes mix "nan" with long
            // numbers and rows differ in length. Pieces joined at a wrong offset would therefore
            // show.
            y[i] = i % 1000 == 7 ? std::nan("") : std::sin(static_cast<double>(i)) * 1e17;
            sy[i] = 1.0 / static_cast<double>(i + 3);
            sx[i] = -static_cast<double>(i) * 1e-9;
        }
        const struct {
            OptArray yw, xw;
        } shapes[] = {{std::nullopt, std::nullopt}, {sy, std::nullopt}, {std::nullopt, sx}, {sy, sx}};
        for (const auto& shape : shapes) {
            SCOPED_TRACE(std::to_string(n) + (shape.yw ? " sy" : "") + (shape.xw ? " sx" : ""));
            Rows single;
            Rows pooled;
            Rows excluded_single;
            Rows excluded_pooled;
            {
                // The braces end this one-thread scope before the four-thread scope begins, so the
                // two settings never overlap.
                const numerics::ParallelThreadsScope one(1);
                single = dataset_data_lines(x, y, shape.yw, shape.xw);
                excluded_single = excluded_data_lines(x, y, shape.yw, shape.xw);
            }
            {
                const numerics::ParallelThreadsScope four(4);
                pooled = dataset_data_lines(x, y, shape.yw, shape.xw);
                excluded_pooled = excluded_data_lines(x, y, shape.yw, shape.xw);
            }
            ASSERT_EQ(single.size(), n);
            EXPECT_EQ(pooled, single);
            EXPECT_EQ(excluded_pooled, excluded_single);
            EXPECT_EQ(excluded_pooled.front(), "Excluded");
            // "Excluded" and its line feed take nine bytes; after them the excluded block must
            // match the plain rows byte for byte.
            EXPECT_EQ(excluded_pooled.text().substr(9), pooled.text());
            // The store's text is the per-line file: the rows joined by line feeds.
            EXPECT_EQ(pooled.text(), joined(as_strings(pooled)));
            // The last row is rebuilt field by field as a check that does not depend on either
            // run, since both could be wrong in the same way.
            const std::size_t last = n - 1;
            std::string row = num::repr(x[last]);
            row += '\t';
            row += num::repr(y[last]);
            if (shape.yw) {
                row += '\t';
                row += num::repr(sy[last]);
            } else if (shape.xw) {
                // Without y errors the third field is filled with nan, so that x errors stay in
                // the fourth.
                row += "\tnan";
            }
            if (shape.xw) {
                row += '\t';
                row += num::repr(sx[last]);
            }
            EXPECT_EQ(pooled.back(), row);
        }
    }
}

TEST(RowStore, EntryTextOfMixedRowsInManyPiecesIsTheRowsPadded) {
    TempDir dir;
    ProjectModel p;
    // A reference into the model: the rows pushed here are the ones write_project_file saves.
    Rows& rows = p.primary.data.data_lines;
    for (int i = 0; i < 40000; ++i) {
        const std::string x = std::to_string(i);
        // Seven consecutive rows cover each kind: two fields, empty, five fields, the marker, then
        // three with four fields. Row 9 falls under case 2 and is "9\t2\t0.5\t0.25\t9", whose
        // fifth field the entry drops.
        switch (i % 7) {
            case 0:
                rows.push_back(x + "\t1");
                break;
            case 1:
                rows.push_back("");
                break;
            case 2:
                rows.push_back(x + "\t2\t0.5\t0.25\t9");
                break;
            case 3:
                rows.push_back("Excluded");
                break;
            default:
                rows.push_back(x + "\t2\t0.5\t0.25");
        }
    }
    // The second row already has four fields, one of them empty, and stays as it is; "3\t4" gains
    // two tabs. The marker is not padded.
    p.primary.data.excluded_lines = {"Excluded", "1\t2\t\t0.5", "3\t4"};
    const numerics::ParallelThreadsScope four(4);
    write_project_file(dir / "mixed.pxp", p);
    const std::unique_ptr<ZipReader> zip = ZipReader::open(dir / "mixed.pxp");
    ASSERT_TRUE(zip);
    EXPECT_EQ(zip->read("data/line1.tsv", 16 << 20), detail::dataset_lines_to_tsv(rows));
    EXPECT_EQ(zip->read("data/line1_excluded.tsv", 1 << 20),
              "x\ty\tyerr\txerr\nExcluded\n1\t2\t\t0.5\n3\t4\t\t\n");
}

}  // namespace
}  // namespace pravix::project
