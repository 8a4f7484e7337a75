/*
 * Compares two ways of turning tab-separated rows into number arrays: row_columns, which takes the
 * rows directly, and the data import, which read_as_file runs over the same rows written out as
 * text. Where row_columns gives a result, its arrays have to equal the imported ones exactly. Rows
 * it does not take yield an empty optional. The last test checks both outcomes on 200,000 rows.
 */
#include "project/row_columns.hpp"

#include "project/dataimport/data_import.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pravix::project {
namespace {

// What a read of the per-line file made of `rows` gives.
dataimport::ExtractedColumns read_as_file(const Rows& rows) {
    std::string text;
    for (const std::string_view row : rows) {
        text += row;
        text += '\n';
    }
    dataimport::RawLoad load = dataimport::load_raw_data_table_from_bytes(text, "line.pxt", true);
    EXPECT_TRUE(load.table.has_value());
    const dataimport::HeaderSearch header = dataimport::find_header_row(*load.table);
    // -1 stands for no header row; the same value goes to extract_columns below, so the first row
    // is read as data.
    EXPECT_EQ(header.headrow, std::optional<std::int64_t>(-1));
    const std::size_t ncols = load.table->cols();
    // Columns 0 and 1 are x and y. A third column holds the y errors and a fourth the x errors, so
    // three columns leave the x errors unset.
    const dataimport::ColumnChoice choice{0, 1, ncols > 2 ? std::optional<std::size_t>(2) : std::nullopt,
                                          ncols == 4 ? std::optional<std::size_t>(3) : std::nullopt};
    return dataimport::extract_columns(*load.table, choice, -1);
}

TEST(RowColumns, PlainRowsGiveTheArraysOfAFileRead) {
    struct Case {
        Rows rows;
        std::size_t fields;
    };
    const std::vector<Case> cases = {
        {{"1.0\t0.5", "2.0\t1e-05", "-3\t+4E+2"}, 2},
        {{"1.0\t0.5\t0.1", "2.0\t1e-05\t100.0"}, 3},
        {{"0.0\t-0.0\t0.25\t7", "1e-300\t1234567890123456.0\t3.5\t0.125"}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows.front());
        const std::optional<RowColumns> got = row_columns(c.rows);
        ASSERT_TRUE(got.has_value());
        const dataimport::ExtractedColumns file = read_as_file(c.rows);
        EXPECT_EQ(got->x, file.xdata);
        EXPECT_EQ(got->y, file.ydata);
        EXPECT_EQ(got->yerr, file.ywdata);
        EXPECT_EQ(got->xerr, file.xwdata);
        EXPECT_EQ(got->fields, c.fields);
    }
}

TEST(RowColumns, AnyOtherRowsAreLeftToTheFileRead) {
    const std::vector<Rows> cases = {
        {},
        {"1.0"},                      // one field
        {"1\t2\t3\t4\t5"},            // five fields
        {"1.0\t2.0", "3.0\t4.0\t5"},  // widths differ
        {"1.0\t2.0\t0.1", "3.0\t4.0"},
        {"x\ty", "1\t2"},      // a header
        {"1\t2\tnan\t0.5"},    // no y errors, x errors
        {"1\t2", "1e999\t3"},  // overflows to inf
        {"1\t2", " 3\t4"},     // white space
        {"1\t2", "3,5\t4"},    // another delimiter
        {"1\t2", ""},          // a blank row
        {"1\t2", "1_000\t4"},  // digit groups
        {"1\t2", "3\t"},       // an empty field
    };
    for (const Rows& rows : cases) {
        // An empty set has no back() to name, so that case is traced as "none".
        SCOPED_TRACE(rows.empty() ? std::string("none") : rows.back());
        EXPECT_FALSE(row_columns(rows).has_value());
    }
}

TEST(RowColumns, LargeRowSetsSplitIntoChunksKeepRowOrder) {
    Rows rows;
    for (int i = 0; i < 200'000; ++i) {
        rows.push_back(std::to_string(i) + "\t" + std::to_string(2 * i) + "\t1");
    }
    std::optional<RowColumns> got = row_columns(rows);
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->x.size(), rows.size());
    // x equals the row number, so a misplaced chunk shows up in the sampled rows: row 1994 must
    // hold 1994 and 3988.
    for (std::size_t i = 0; i < rows.size(); i += 997) {
        EXPECT_EQ(got->x[i], static_cast<double>(i));
        EXPECT_EQ(got->y[i], static_cast<double>(2 * i));
    }
    EXPECT_TRUE(got->xerr.empty());
    Rows bad;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // One unreadable y at row 150001 has to refuse the whole set, not just the chunk it falls
        // in.
        bad.push_back(i == 150'001 ? std::string_view("1\tbad\t1") : rows[i]);
    }
    EXPECT_FALSE(row_columns(bad).has_value());
}

}  // namespace
}  // namespace pravix::project
