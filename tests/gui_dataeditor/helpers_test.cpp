// The data editor's widget-free helpers: the clipboard block, the column
// names, formulas bound to columns, the data text file, the series length
// and column statistics.

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/formula/normalize.hpp"
#include "core/formula/sheet_eval.hpp"
#include "dialogs/dataeditor/bound_formula.hpp"
#include "dialogs/dataeditor/clipboard_block.hpp"
#include "dialogs/dataeditor/data_text_file.hpp"
#include "dialogs/dataeditor/series_fill.hpp"
#include "dialogs/dataeditor/sheet_aliases.hpp"

namespace pravix::dataeditor {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The position in the list is the column number: 0 and 1 for the data, 2 for sigma-y, 3 for
// sigma-x and 4 for the optional work column.
HeaderTexts editor_headers(bool work = false) {
    HeaderTexts h{QStringLiteral("X_Data"), QStringLiteral("Y_Data"), QStringLiteral("\u03c3Y"),
                  QStringLiteral("\u03c3X")};
    if (work) {
        h.emplace_back(QStringLiteral("Work"));
    }
    return h;
}

// Flattens the table to "name:column" in its own order, so that comparing lists checks the order
// of the names as well as their targets.
QStringList names_of(const AliasTable& t) {
    QStringList out;
    for (const auto& [name, col] : t.entries()) {
        out << name + QStringLiteral(":") + QString::number(col);
    }
    return out;
}

// ---- clipboard block ----------------------------------------------------------

TEST(ClipboardBlock, CopiedCellsWithEmptyFieldsBetween) {
    // (0,0) holds 1.5 and (2,1) holds 2.5; the rest of the rectangle is empty.
    const Records grid{
        {QStringLiteral("1.5"), QString()}, {QString(), QString()}, {QString(), QStringLiteral("2.5")}};
    EXPECT_EQ(write_block(grid), QStringLiteral("1.5\t\r\n\t\r\n\t2.5\r\n"));
}

TEST(ClipboardBlock, WrittenFields) {
    struct Case {
        const char* name;
        Records grid;
        QString want;
    };
    // A field is quoted when it holds a tab, a quote or a line break; a comma needs none because
    // the block is separated by tabs. The lone empty field of a one-column record is written as
    // "", since a bare line break would read back as a record without fields. In wider records the
    // tab already marks the empty fields.
    const std::vector<Case> cases{
        {"single cell", {{QStringLiteral("1.5")}}, QStringLiteral("1.5\r\n")},
        {"one empty cell of a column",
         {{QStringLiteral("1")}, {QString()}, {QStringLiteral("3")}},
         QStringLiteral("1\r\n\"\"\r\n3\r\n")},
        {"tab inside", {{QStringLiteral("a\tb"), QStringLiteral("c")}}, QStringLiteral("\"a\tb\"\tc\r\n")},
        {"quote doubled", {{QStringLiteral("say \"hi\"")}}, QStringLiteral("\"say \"\"hi\"\"\"\r\n")},
        {"line break", {{QStringLiteral("a\nb")}}, QStringLiteral("\"a\nb\"\r\n")},
        {"comma stays bare", {{QStringLiteral("1,5")}}, QStringLiteral("1,5\r\n")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(write_block(c.grid), c.want) << c.name;
    }
}

TEST(ClipboardBlock, ReadBack) {
    struct Case {
        const char* name;
        QString text;
        Records want;
    };
    // An empty line gives a record with no fields, which differs from a record with one empty
    // field. A line break inside quotes belongs to the field and does not end the record. A single
    // carriage return is accepted at the very end of the text. The last case feeds the writer's
    // output back in, so both sides have to agree on quoting and on empty fields.
    const std::vector<Case> cases{
        {"two tab records",
         QStringLiteral("1\t2\n3\t4\n"),
         {{QStringLiteral("1"), QStringLiteral("2")}, {QStringLiteral("3"), QStringLiteral("4")}}},
        {"comma and CR LF",
         QStringLiteral("1,2\r\n3,4\r\n"),
         {{QStringLiteral("1"), QStringLiteral("2")}, {QStringLiteral("3"), QStringLiteral("4")}}},
        {"one column",
         QStringLiteral("1\n2\n3"),
         {{QStringLiteral("1")}, {QStringLiteral("2")}, {QStringLiteral("3")}}},
        {"empty line",
         QStringLiteral("1\t2\n\n3\t4\n"),
         {{QStringLiteral("1"), QStringLiteral("2")}, {}, {QStringLiteral("3"), QStringLiteral("4")}}},
        {"quoted line break",
         QStringLiteral("\"a\nb\"\tc\n"),
         {{QStringLiteral("a\nb"), QStringLiteral("c")}}},
        {"empty field", QStringLiteral("1\t\t3\n"), {{QStringLiteral("1"), QString(), QStringLiteral("3")}}},
        {"CR ends the text", QStringLiteral("1\t2\r"), {{QStringLiteral("1"), QStringLiteral("2")}}},
        {"copy block round trip",
         write_block({{QStringLiteral("1.5"), QString()}, {QString(), QStringLiteral("x\"y")}}),
         {{QStringLiteral("1.5"), QString()}, {QString(), QStringLiteral("x\"y")}}},
    };
    for (const Case& c : cases) {
        // The dialect is taken from the text itself, as a paste would do, so each case checks the
        // detection and the reading together.
        const ReadBlock got = read_block(c.text, paste_dialect(c.text));
        EXPECT_EQ(got.status, ReadBlock::Status::ok) << c.name;
        EXPECT_EQ(got.records, c.want) << c.name;
    }
}

TEST(ClipboardBlock, DialectFromTheFirstLine) {
    EXPECT_EQ(paste_dialect(QStringLiteral("1,2\n3,4\n")).delimiter, ',');
    EXPECT_EQ(paste_dialect(QStringLiteral("1\t2\n3\t4\n")).delimiter, '\t');
    // No delimiter at all: the tab dialect.
    const dataimport::Dialect single = paste_dialect(QStringLiteral("1\n2\n"));
    EXPECT_EQ(single.delimiter, '\t');
    EXPECT_EQ(single.quotechar, '"');
    EXPECT_FALSE(single.skipinitialspace);
}

TEST(ClipboardBlock, UnreadableAndTooLarge) {
    dataimport::Dialect tab;
    tab.delimiter = '\t';
    // With more text after it, a lone carriage return makes the block unreadable, and no partial
    // records are handed out.
    EXPECT_EQ(read_block(QStringLiteral("1\r2\n"), tab).status, ReadBlock::Status::unreadable);
    EXPECT_TRUE(read_block(QStringLiteral("1\r2\n"), tab).records.empty());
    QString many;
    many.reserve(static_cast<qsizetype>(kMaxPasteRecords + 1) * 2);
    // The condition includes the limit itself, so the loop writes one record too many.
    for (std::size_t i = 0; i <= kMaxPasteRecords; ++i) {
        many += QStringLiteral("1\n");
    }
    EXPECT_EQ(read_block(many, tab).status, ReadBlock::Status::too_large);
    // One record is two characters, the digit and the line break, so this removes exactly one.
    many.chop(2);  // exactly the limit
    const ReadBlock at_limit = read_block(many, tab);
    EXPECT_EQ(at_limit.status, ReadBlock::Status::ok);
    EXPECT_EQ(at_limit.records.size(), kMaxPasteRecords);
    // A QString character takes two bytes, so half the byte limit plus one character is just too
    // much. The text is a single record, which leaves the size as the only reason to refuse it.
    const QString huge(static_cast<qsizetype>(kMaxPasteBytes / 2 + 1), QLatin1Char('1'));
    EXPECT_EQ(read_block(huge, tab).status, ReadBlock::Status::too_large);
}

// ---- column names ---------------------------------------------------------------

TEST(SheetAliases, TheNineteenNamesOfTheEditorColumns) {
    // The order is part of the check: first each header followed by its lower-case form, then the
    // fixed names column by column. A name that is already there is not added twice.
    const QStringList want{
        QStringLiteral("X_Data:0"),  QStringLiteral("x_data:0"),  QStringLiteral("Y_Data:1"),
        QStringLiteral("y_data:1"),  QStringLiteral("\u03c3Y:2"), QStringLiteral("\u03c3y:2"),
        QStringLiteral("\u03c3X:3"), QStringLiteral("\u03c3x:3"), QStringLiteral("x:0"),
        QStringLiteral("xdata:0"),   QStringLiteral("y:1"),       QStringLiteral("ydata:1"),
        QStringLiteral("Y-Data:1"),  QStringLiteral("sy:2"),      QStringLiteral("sigma_y:2"),
        QStringLiteral("yerr:2"),    QStringLiteral("sx:3"),      QStringLiteral("sigma_x:3"),
        QStringLiteral("xerr:3")};
    EXPECT_EQ(names_of(build_aliases(editor_headers())), want);

    // With the work column: "Work" and "work" after the sigma-x names, the
    // other work names last.
    QStringList with_work = want;
    // The four headers take two places each, so the work header and its lower-case form follow at
    // 8 and 9.
    with_work.insert(8, QStringLiteral("Work:4"));
    with_work.insert(9, QStringLiteral("work:4"));
    with_work << QStringLiteral("w:4") << QStringLiteral("work_column:4") << QStringLiteral("workcolumn:4");
    EXPECT_EQ(names_of(build_aliases(editor_headers(true))), with_work);

    const auto env = environment_columns(build_aliases(editor_headers()), editor_headers());
    // Formulas see one name more than the table lists, because the lower-case form of "Y-Data" is
    // added here.
    EXPECT_EQ(env.size(), 20u);  // the 19 names and "y-data"
    EXPECT_EQ(env.at("y-data"), 1);
    EXPECT_EQ(env.count("w"), 0u);
    // Upper case is not folded: "x" is a name but "X" is not, so a formula using it has to fail.
    EXPECT_EQ(env.count("X"), 0u);
}

TEST(SheetAliases, HeaderForms) {
    // The headers cover the awkward forms: spaces around the name, punctuation inside it, two
    // names that differ only in case, and a column without a header.
    const HeaderTexts headers{QStringLiteral(" x "), QStringLiteral("Temp (K)"), QStringLiteral("A"),
                              QStringLiteral("a"), std::nullopt};
    const AliasTable t = build_aliases(headers);
    EXPECT_EQ(t.find(QStringLiteral("x")), 0);
    EXPECT_EQ(t.find(QStringLiteral("Temp (K)")), 1);
    EXPECT_EQ(t.find(QStringLiteral("temp (k)")), 1);
    // The compact form is lower case with the space and brackets removed: "Temp (K)" becomes
    // "tempk".
    EXPECT_EQ(t.find(QStringLiteral("tempk")), 1);
    EXPECT_EQ(t.find(QStringLiteral("A")), 2);
    // "A" also has the lower-case form "a", but the column really called "a" keeps that name.
    EXPECT_EQ(t.find(QStringLiteral("a")), 3);
    EXPECT_EQ(t.find(QStringLiteral("y")), 1);  // the fixed name still fills column 1
    EXPECT_EQ(t.find(QStringLiteral("w")), 4);  // a column without a header keeps its fixed names
    const HeaderTexts greek{QStringLiteral("\u03a3")};
    // Lower-casing covers Greek too: a capital sigma is found under the small one.
    EXPECT_EQ(build_aliases(greek).find(QStringLiteral("\u03c3")), 0);
    const auto map = headers_map({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")});
    // For a repeated header the last column wins, so "a" points to 2 and not to 0.
    EXPECT_EQ(map.at(QStringLiteral("a")), 2);
    EXPECT_EQ(map.at(QStringLiteral("b")), 1);
}

// ---- formulas bound to columns ----------------------------------------------------

TEST(BoundFormula, SameResultsAndErrorsAsTheCellEvaluator) {
    const HeaderTexts headers = editor_headers();
    const auto names = environment_columns(build_aliases(headers), headers);
    // One sheet row: x = 3, y = 0.5, sigma-y missing and sigma-x = -2. The missing value shows how
    // NaN passes through a formula.
    const std::vector<double> row{3.0, 0.5, kNaN, -2.0};
    std::map<std::string, double> env;
    // The cell evaluator looks values up by name, so every alias gets the value of its column; its
    // results are the reference for the bound form.
    for (const auto& [name, col] : names) {
        env[name] = row[static_cast<std::size_t>(col)];
    }
    // The list mixes valid formulas with domain errors, unknown names, broken syntax, an empty
    // text and an overflow, since the failures have to match as well.
    const std::vector<std::string> formulas{
        "2*x+1", "=2*x+1", "x/0",  "y**2",      "x^2",     "sqrt(-1)", "\u03c3y+1", "X_Data*y_data",
        "w+1",   "sin(",   "",     "abs(sx)",   "10//y",   "x % 2",    "rand()*0",  "__import__",
        "X",     "ln(x)",  "pi()", "exp(1000)", "2.5e3-x", "sy",       "[x]*2",     "2×x"};
    for (const std::string& f : formulas) {
        const std::string norm = formula::normalize_for_eval(f);
        std::string want_error;
        double want = 0.0;
        try {
            want = formula::sheet_eval(std::string_view(norm), env);
        } catch (const std::exception& e) {
            want_error = e.what();
        }
        // Built outside the try block: binding a broken formula such as "sin(" must not throw, and
        // the error may only come from eval.
        const BoundFormula bound(norm, names);
        // The bound formula names the columns it uses, and eval expects their values in exactly
        // that order.
        std::vector<double> values;
        for (const int col : bound.columns()) {
            values.push_back(row[static_cast<std::size_t>(col)]);
        }
        std::string got_error;
        double got = 0.0;
        try {
            got = bound.eval(values);
        } catch (const std::exception& e) {
            got_error = e.what();
        }
        // The messages are compared, not just the fact of failing, so the user reads the same
        // error from either evaluator. An empty text means success.
        EXPECT_EQ(got_error, want_error) << f;
        if (want_error.empty()) {
            // NaN never equals itself, so two NaN results need their own test; sigma-y + 1 is such
            // a case.
            EXPECT_TRUE(got == want || (std::isnan(got) && std::isnan(want)))
                << f << ": " << got << " vs " << want;
        }
    }
}

// ---- the data text file -------------------------------------------------------------

TEST(DataTextFile, ExactBytesPerLayout) {
    struct Case {
        const char* name;
        // Holds x, y, sigma-y with its flag and sigma-x with its flag; the flags decide which
        // columns are written.
        TableData data;
        char delimiter;
        std::string want;
        std::int64_t total_cols;
    };
    // Two plain columns have no header line; with a sigma column the first line states the count.
    // Sigma-x is always the fourth column, so without sigma-y the third is filled with nan to hold
    // the place. A sigma-y column of zeros is written as nan as well. Numbers carry 11 decimals,
    // negative zero keeps its sign, and the exponent has at least two digits and grows to three
    // for 1e100.
    const std::vector<Case> cases{
        {"x and y",
         {{1, 2, 3}, {2, 4, 6}, {}, false, {}, false},
         '\t',
         "1.00000000000e+00\t2.00000000000e+00\n2.00000000000e+00\t4.00000000000e+00\n"
         "3.00000000000e+00\t6.00000000000e+00\n",
         2},
        {"sigma-y",
         {{1, 2, 3}, {2, 4, 6}, {0.1, 0.25, 12.5}, true, {}, false},
         '\t',
         "# Pravix 3 Columns\n1.00000000000e+00\t2.00000000000e+00\t1.00000000000e-01\n"
         "2.00000000000e+00\t4.00000000000e+00\t2.50000000000e-01\n"
         "3.00000000000e+00\t6.00000000000e+00\t1.25000000000e+01\n",
         3},
        {"sigma-y all zero",
         {{1, 2, 3}, {2, 4, 6}, {0, 0, 0}, true, {}, false},
         '\t',
         "# Pravix 3 Columns\n1.00000000000e+00\t2.00000000000e+00\tnan\n"
         "2.00000000000e+00\t4.00000000000e+00\tnan\n3.00000000000e+00\t6.00000000000e+00\tnan\n",
         3},
        {"sigma-x only",
         {{1, 2, 3}, {2, 4, 6}, {}, false, {0.5, 0.5, 0.5}, true},
         '\t',
         "# Pravix 4 Columns\n1.00000000000e+00\t2.00000000000e+00\tnan\t5.00000000000e-01\n"
         "2.00000000000e+00\t4.00000000000e+00\tnan\t5.00000000000e-01\n"
         "3.00000000000e+00\t6.00000000000e+00\tnan\t5.00000000000e-01\n",
         4},
        {"comma, signs and exponents",
         {{-0.0, -0.00034, 1e100}, {12.5, kNaN, 0}, {}, false, {}, false},
         ',',
         "-0.00000000000e+00,1.25000000000e+01\n-3.40000000000e-04,nan\n1.00000000000e+100,0.00000000000e+"
         "00\n",
         2},
    };
    for (const Case& c : cases) {
        const DataText text = data_text(c.data, c.delimiter);
        EXPECT_EQ(text.bytes, c.want) << c.name;
        // The returned mapping has to describe the same layout as the bytes, so that the file can
        // be read back without choosing columns by hand.
        EXPECT_EQ(text.mapping.total_cols, c.total_cols) << c.name;
        EXPECT_EQ(text.mapping.x_col, 0) << c.name;
        EXPECT_EQ(text.mapping.y_col, 1) << c.name;
        EXPECT_EQ(text.mapping.yerr_col.has_value(), c.total_cols >= 3) << c.name;
        EXPECT_EQ(text.mapping.xerr_col.has_value(), c.total_cols == 4) << c.name;
        EXPECT_FALSE(text.mapping.uses_manual_selection()) << c.name;
    }
}

TEST(DataTextFile, NamesAndDelimiters) {
    struct Case {
        const char* given;
        const char* name;
        char delimiter;
    };
    // Endings are matched by exact case: "data.CSV" gets ".txt" added and is then separated by
    // tabs. A dot in a folder name is no ending. A file called just ".csv" keeps its name but
    // counts as having no ending, so it uses tabs.
    const std::vector<Case> cases{
        {"/d/data", "/d/data.txt", '\t'},     {"/d/data.txt", "/d/data.txt", '\t'},
        {"/d/data.csv", "/d/data.csv", ','},  {"/d/data.CSV", "/d/data.CSV.txt", '\t'},
        {"/d/data.pxt", "/d/data.pxt", '\t'}, {"/d/data.TXT", "/d/data.TXT.txt", '\t'},
        {"/d/.csv", "/d/.csv", '\t'},         {"/d.csv/data", "/d.csv/data.txt", '\t'},
    };
    for (const Case& c : cases) {
        const QString name = with_data_extension(QString::fromLatin1(c.given));
        EXPECT_EQ(name, QString::fromLatin1(c.name)) << c.given;
        // The delimiter is derived from the completed name, not from the one given.
        EXPECT_EQ(data_delimiter(name), c.delimiter) << c.given;
    }
}

// ---- series and column statistics -----------------------------------------------------

TEST(SeriesFill, Lengths) {
    struct Case {
        double start, end, step;
        std::optional<std::int64_t> n;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The count is the number of whole steps plus one: 10 to 1 by -3 has three steps and four
    // values. 0 to 1 by 0.1 must give 11 although 0.1 is not exact in binary. A step away from the
    // end gives 0, an empty but valid series. A zero step, a non-finite argument or a quotient
    // that overflows, like 1e300 / 1e-300, gives no count at all.
    const std::vector<Case> cases{
        {0, 1, 0.1, 11},  {10, 1, -3, 4},  {0, 5, 2, 3},           {1, 2, 0.3, 4},  {5, 5, 1, 1},
        {0, 5, -1, 0},    {-5, 0, 1, 6},   {0, 1, 0, {}},          {0, inf, 1, {}}, {kNaN, 1, 1, {}},
        {0, 1, kNaN, {}}, {0, 1, inf, {}}, {0, 1e300, 1e-300, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(series_length(c.start, c.end, c.step), c.n) << c.start << " " << c.end << " " << c.step;
    }
    // The index counts from 0, so index 3 is the fourth value, 0 + 3 * 0.1.
    EXPECT_DOUBLE_EQ(series_value(0, 0.1, 3), 0.30000000000000004);
}

TEST(ColumnStats, SpanGapsAndSign) {
    // NaN marks an empty cell. The span runs from the first number in row 2 to the last in row 5,
    // and only the hole between them, row 4, is a gap; the empty cells outside the span are not.
    const ColumnStats s = column_stats(std::vector<double>{kNaN, kNaN, 1, 2, kNaN, 3, kNaN});
    EXPECT_EQ(s.top, 2);
    EXPECT_EQ(s.bottom, 5);
    EXPECT_EQ(s.gap_rows, (std::vector<int>{4}));
    EXPECT_FALSE(s.negative);
    // Zero sets the flag too, although no value here is below zero.
    EXPECT_TRUE(column_stats(std::vector<double>{1, 0, 2}).negative);
    const ColumnStats none = column_stats(std::vector<double>{kNaN, kNaN});
    EXPECT_EQ(none.top, 0);
    // A bottom of -1 below a top of 0 makes the span empty, so a loop from top to bottom does
    // nothing.
    EXPECT_EQ(none.bottom, -1);
    EXPECT_TRUE(none.gap_rows.empty());
    EXPECT_FALSE(none.negative);
}

}  // namespace
}  // namespace pravix::dataeditor
