/*
 * Checks the manifest writer and the manifest parser apart from each other, without opening a
 * project file. The writer half fills in a ProjectModel, turns it into text and compares whole
 * lines or runs of neighbouring lines, so that key order counts as well as content. The reader
 * half parses short manifests into nested tables and walks them with small helpers that throw when
 * a key or table is missing. No test feeds the writer's text back to the parser, so a change to
 * the syntax has to be made in both halves.
 */
#include "project/manifest_parser.hpp"
#include "project/manifest_writer.hpp"
#include "project/project_model.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pravix::project {
namespace {

using detail::build_project_toml;
using detail::parse_project_toml;
using detail::parse_toml_value;
using testing::fixture;
using testing::read_file;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Wrapping both sides in LF makes the match cover a whole line, so "low_limit = 0" is not found
// inside "low_limit = 05". The added LF in front lets the first line match too; a last line
// without its LF does not.
bool has_line(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// The lines of `text` from the one equal to `from`, `count` of them.
std::string lines_from(const std::string& text, const std::string& from, int count) {
    // The search text is one character longer at the front, so the index of the LF before the
    // match there equals the index of the line's first character in `text`.
    std::size_t at = ("\n" + text).find("\n" + from + "\n");
    if (at == std::string::npos) {
        // A marker instead of an empty string makes the failed comparison show which line was not
        // found.
        return "<missing " + from + ">";
    }
    std::string out;
    std::size_t pos = at;
    for (int i = 0; i < count && pos < text.size(); ++i) {
        const std::size_t end = text.find('\n', pos);
        // The length reaches one past the LF, so each copied line keeps its line end.
        out += text.substr(pos, end - pos + 1);
        pos = end + 1;
    }
    return out;
}

TEST(ManifestWriter, DefaultProjectGivesTheGoldenManifest) {
    const std::string golden = read_file(fixture("default_manifest.toml"));
    // An empty golden text would make the comparison below say nothing about the fixture's
    // content.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(build_project_toml(ProjectModel{}, NATIVE_PROJECT_FORMAT), golden);
}

TEST(ManifestWriter, OptionalViewAndDisplayKeysStandInPlace) {
    ProjectModel p;
    p.metadata.marker_scale = 1.0;
    p.metadata.minor_line_weight = 0;
    p.display.legend_visible = false;
    p.display.xlim = AxisRange{0.0, 5.5};
    p.display.data_line.legend_visible = false;
    const std::string text = build_project_toml(p, "legacy");
    EXPECT_TRUE(has_line(text, "source_format = \"legacy\""));
    // The run goes on to xerr_enabled, which shows that the two optional keys sit between scalefit
    // and that key and are not appended at the end of the section.
    EXPECT_EQ(lines_from(text, "scalefit = true", 4),
              "scalefit = true\nmarker_scale = 1.0\nminor_line_weight = 0\nxerr_enabled = false\n");
    EXPECT_EQ(lines_from(text, "ylabel = \"\"", 3),
              "ylabel = \"\"\nlegend_visible = false\nxlim = [0.0, 5.5]\n");
    EXPECT_EQ(lines_from(text, "[display.data_line]", 4),
              "[display.data_line]\nlabel = \"\"\nlegend_visible = false\ncolor = \"\"\n");
    // This style left its legend switch unset, so color follows label directly and no default is
    // written for the switch.
    EXPECT_EQ(lines_from(text, "[display.fit_line]", 3), "[display.fit_line]\nlabel = \"\"\ncolor = \"\"\n");
}

TEST(ManifestWriter, DatasetsAndFitValues) {
    ProjectModel p;
    p.primary.data.excluded_lines = {"Excluded", "1.0\t2.0"};
    p.primary.fit.letters = {"a", "b", "c"};
    // The second element is an empty Value. It is written as "" to hold its place in the array, so
    // later parameters do not move up by one.
    p.primary.fit.fitted_parameters = std::vector<Value>{Value(1.5), Value()};
    p.primary.fit.lower_bounds = {-kInf, 0.0};
    p.primary.fit.coefficients = std::vector<Value>{Value(true), Value(false)};
    p.secondary = DatasetModel{};
    p.secondary->second_dataset = true;
    const std::string text = build_project_toml(p, NATIVE_PROJECT_FORMAT);
    EXPECT_EQ(lines_from(text, "data_file = \"data/line1.tsv\"", 2),
              "data_file = \"data/line1.tsv\"\nexcluded_file = \"data/line1_excluded.tsv\"\n");
    EXPECT_TRUE(has_line(text, "letters = [\"a\", \"b\", \"c\"]"));
    EXPECT_TRUE(has_line(text, "fitted_parameters = [1.5, \"\"]"));
    EXPECT_TRUE(has_line(text, "coefficients = [true, false]"));
    EXPECT_TRUE(has_line(text, "lower_bounds = [-inf, 0.0]"));
    EXPECT_TRUE(has_line(text, "twoline = true"));
    // line2_mode was not set on the model, whose default is "none"; having a second dataset is
    // enough for the writer to state "external".
    EXPECT_TRUE(has_line(text, "line2_mode = \"external\""));
    EXPECT_EQ(lines_from(text, "id = 2", 2), "id = 2\ndata_file = \"data/line2.tsv\"\n");
    // No blank line of its own before the second dataset, and one LF at the end.
    EXPECT_NE(text.find("scalefit = true\n\n[[datasets]]\nid = 2"), std::string::npos);
    EXPECT_NE(text.back(), ' ');
    // The last line ends in "e", so a second LF at the end would give "\n\n" here and fail.
    EXPECT_EQ(text.substr(text.size() - 2), "e\n");
}

TEST(ManifestWriter, AbsentValuesAndFloatTexts) {
    ProjectModel p;
    // Resetting the whole list drops the key, unlike an empty Value inside the list, which is
    // written as "".
    p.primary.fit.fitted_parameters.reset();
    const std::string text = build_project_toml(p, NATIVE_PROJECT_FORMAT);
    EXPECT_EQ(text.find("fitted_parameters"), std::string::npos);
    EXPECT_TRUE(has_line(text, "low_limit = 0"));

    // Plain notation runs from 0.0001 up to 1e15, and outside it the exponent has a sign and at
    // least two digits: 1e16 gives "1e+16" and 0.00001 gives "1e-05". Whole numbers keep ".0" so
    // that they read back as doubles and not as integers. Negative zero keeps its sign, NaN loses
    // it.
    const struct {
        double v;
        const char* text;
    } floats[] = {{1e16, "1e+16"},    {1e15, "1000000000000000.0"},
                  {0.0001, "0.0001"}, {0.00001, "1e-05"},
                  {100.0, "100.0"},   {-0.0, "-0.0"},
                  {kNaN, "nan"},      {-kNaN, "nan"},
                  {kInf, "inf"},      {-kInf, "-inf"}};
    for (const auto& c : floats) {
        EXPECT_EQ(detail::toml_scalar(c.v), c.text);
    }
    // Tuples and lists both become arrays, so the difference between them is not kept in the text.
    EXPECT_EQ(detail::toml_scalar(Value::tuple({Value(1), Value::list({Value(2)})})), "[1, [2]]");
    // TOML has no complex type, so the number goes out as a quoted string.
    EXPECT_EQ(detail::toml_scalar(Value(std::complex<double>(1, 2))), "\"(1+2j)\"");
}

TEST(ManifestWriter, TextsAreEscapedToAscii) {
    ProjectModel p;
    p.display.title = "q\"b\\t\t\xc3\xa9\xf0\x9f\x98\x80\x7f/\n";
    const std::string text = build_project_toml(p, NATIVE_PROJECT_FORMAT);
    EXPECT_TRUE(has_line(text, R"(title = "q\"b\\t\t\u00e9\ud83d\ude00\u007f/\n")"));
    for (const char c : text) {
        // LF is the one control character let through, because it ends the manifest's own lines;
        // the LF in the title was escaped.
        EXPECT_TRUE(static_cast<unsigned char>(c) < 0x80 && (c >= 0x20 || c == '\n'));
    }
}

TEST(ManifestWriter, CalcModesAndLine2Modes) {
    EXPECT_EQ(detail::calc_mode_to_string(0), "none");
    EXPECT_EQ(detail::calc_mode_to_string(1), "derivative");
    EXPECT_EQ(detail::calc_mode_to_string(2), "integral");
    // A number outside the known modes falls back to "none" and raises no error.
    EXPECT_EQ(detail::calc_mode_to_string(3), "none");
    EXPECT_EQ(detail::normalize_line2_mode(" Generated "), "generated");
    EXPECT_EQ(detail::normalize_line2_mode(""), "none");
    // An unknown word is treated like an empty one.
    EXPECT_EQ(detail::normalize_line2_mode("trial"), "none");
}

// ---------------------------------------------------------------- reader

const TomlValue& at(const TomlTable& t, const std::string& key) {
    // Returns a reference into the table, so the table must outlive it. The exception names the
    // key, where dereferencing a null pointer would simply crash the test program.
    const TomlValue* v = t.find(key);
    if (v == nullptr) {
        throw std::runtime_error("missing key " + key);
    }
    return *v;
}

const TomlTable& sub(const TomlTable& t, const std::string& key) {
    const TomlTable* s = t.table(key);
    if (s == nullptr) {
        throw std::runtime_error("missing table " + key);
    }
    return *s;
}

const TomlList& datasets(const TomlTable& t) {
    // std::get throws when "datasets" holds something other than a list, which also fails the
    // test.
    return std::get<TomlList>(at(t, "datasets").v);
}

TEST(ManifestReader, TablesArraysAndKeys) {
    // Reopening [display] adds y to the table that already has x. [datasets.fit] and the
    // single-bracket [datasets] both go to the latest [[datasets]] entry, here the one with id 2.
    // A dotted key such as a.b is kept as one literal name, and a value may contain "=" inside
    // quotes.
    const TomlTable top = parse_project_toml(
        "a = 1\n[display]\nx = 1\n[display.data_line]\nlabel = \"L\"\n[display]\ny = 2\n"
        "[[ datasets ]]\nid = 1\n[[datasets]]\nid = 2\n[datasets.fit]\nf = 3\n[datasets]\nback = true\n"
        "a.b = 1\nq = \"x = y\"\n  # comment\n\n");
    EXPECT_EQ(std::get<std::int64_t>(at(top, "a").v), 1);
    const TomlTable& display = sub(top, "display");
    EXPECT_TRUE(display.find("x") && display.find("y"));
    EXPECT_EQ(std::get<std::string>(at(sub(display, "data_line"), "label").v), "L");
    const TomlList& ds = datasets(top);
    ASSERT_EQ(ds.size(), 2u);
    const TomlTable& second = *std::get<TomlTablePtr>(ds[1].v);
    EXPECT_EQ(std::get<std::int64_t>(at(sub(second, "fit"), "f").v), 3);
    EXPECT_TRUE(second.find("back") && second.find("a.b"));
    EXPECT_EQ(std::get<std::string>(at(second, "q").v), "x = y");
    // The first dataset never had a fit section, yet it holds an empty fit table, as sub() would
    // throw if there were none.
    EXPECT_TRUE(sub(*std::get<TomlTablePtr>(ds[0].v), "fit").entries.empty());
}

TEST(ManifestReader, NoSectionsGiveTopLevelKeysAndEmptyDatasets) {
    // CRLF and a lone CR both end a line. The plain value given to datasets gives way to an empty
    // list, so callers can rely on finding a list there.
    const TomlTable top = parse_project_toml("k = 1\r\nj = 2\rdatasets = 5\n");
    EXPECT_TRUE(top.find("k") && top.find("j"));
    EXPECT_TRUE(datasets(top).empty());
}

TEST(ManifestReader, FailingManifests) {
    const struct {
        const char* text;
        ProjectErrorKind kind;
        const char* message;
    } cases[] = {
        {"[[datasets.fit]]\n", ProjectErrorKind::value, "Unsupported TOML array section"},
        {"[[lines]]\n", ProjectErrorKind::value, "Unsupported TOML array section"},
        {"[datasets.fit]\n", ProjectErrorKind::value, "Dataset section declared before dataset table"},
        {"[display] # styles\n", ProjectErrorKind::value, "Invalid TOML line"},
        {"just words\n", ProjectErrorKind::value, "Invalid TOML line"},
        {"count = 3 # three\n", ProjectErrorKind::value, ""},
        {"a = 1\n[a.b]\n", ProjectErrorKind::value, ""},
        {"x = [1, 2\n", ProjectErrorKind::value, ""},
        {"x = 99999999999999999999\n", ProjectErrorKind::overflow, ""},
        {"x = \"open\n", ProjectErrorKind::value, ""},
    };
    // An empty message in the table means that only the error kind is fixed. Comments are accepted
    // on a line of their own but not behind a header or value, and the twenty-digit number is
    // beyond 64 bits, hence overflow.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ProjectError e = testing::catch_project_error([&] { parse_project_toml(c.text); });
        EXPECT_EQ(e.kind(), c.kind);
        if (*c.message != '\0') {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(ManifestReader, DeepNestingIsRefused) {
    // Depth is bounded both for arrays in values and for dotted section paths; a recursive walk
    // over thousands of levels could otherwise use up the stack.
    std::string deep = "x = " + std::string(10000, '[') + std::string(10000, ']');
    EXPECT_PROJECT_ERROR(parse_project_toml(deep), value, "");
    std::string path = "[a";
    for (int i = 0; i < 5000; ++i) {
        path += ".a";
    }
    EXPECT_PROJECT_ERROR(parse_project_toml(path + "]\n"), value, "");
}

TEST(ManifestReader, Values) {
    EXPECT_EQ(std::get<std::int64_t>(parse_toml_value("3").v), 3);
    // Leading zeros do not switch to octal, and underscores between digits are dropped: "007" is 7
    // and "-1_000" is -1000.
    EXPECT_EQ(std::get<std::int64_t>(parse_toml_value("007").v), 7);
    EXPECT_EQ(std::get<std::int64_t>(parse_toml_value("-1_000").v), -1000);
    EXPECT_EQ(std::get<double>(parse_toml_value("3.0").v), 3.0);
    EXPECT_EQ(std::get<double>(parse_toml_value("1e5").v), 1e5);
    EXPECT_EQ(std::get<double>(parse_toml_value("-2.5E-3").v), -2.5e-3);
    // NaN never equals itself, so an equality check could not pass.
    EXPECT_TRUE(std::isnan(std::get<double>(parse_toml_value("nan").v)));
    EXPECT_EQ(std::get<double>(parse_toml_value("-inf").v), -kInf);
    EXPECT_EQ(std::get<bool>(parse_toml_value("true").v), true);
    // The raw string hands the escapes to the parser unprocessed; the surrogate pair has to be
    // joined into one character of four UTF-8 bytes.
    EXPECT_EQ(std::get<std::string>(parse_toml_value(R"("a\tb\u00e9\ud83d\ude00")").v),
              "a\tb\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_TRUE(std::get<TomlList>(parse_toml_value("[]").v).empty());
    EXPECT_TRUE(std::get<TomlList>(parse_toml_value("[ ]").v).empty());
    // The comma and bracket inside quotes must not split the item or close the list, so four items
    // are expected.
    const TomlList mixed = std::get<TomlList>(parse_toml_value(R"([1, "a, ]b", true, [2.5, nan]])").v);
    ASSERT_EQ(mixed.size(), 4u);
    EXPECT_EQ(std::get<std::string>(mixed[1].v), "a, ]b");
    EXPECT_EQ(std::get<TomlList>(mixed[3].v).size(), 2u);
    // Empty pieces are dropped, so a doubled or trailing comma adds no item: "1,,2," leaves "1"
    // and "2".
    EXPECT_EQ(detail::split_toml_list_items("1,,2,").size(), 2u);
    // Keywords must match in case, a plus sign before inf is refused, a string may hold neither a
    // raw control character nor an unknown escape, and an exponent needs digits before it.
    for (const char* bad : {"NaN", "True", "Infinity", "+inf", "none", "abc", "1.5.5", "\"a\" x", "\"\x01\"",
                            "\"\\x\"", "e5"}) {
        SCOPED_TRACE(bad);
        EXPECT_PROJECT_ERROR(parse_toml_value(bad), value, "");
    }
}

}  // namespace
}  // namespace pravix::project
