/*
 * Loads small project archives from disk and checks the model that comes out, so the archive, the
 * manifest parser and the conversion to typed fields are tested together. Each test writes a
 * manifest as text, packs it with any data entries and loads the result; failing cases keep the
 * error and check its kind or text. Most wrong or missing values fall back to a default, while
 * limits, bounds and letters that cannot be converted stop the load. The last test calls the
 * converters directly, without an archive.
 */
#include "project/native_reader.hpp"
#include "core/log/log.hpp"
#include "project/manifest_parser.hpp"
#include "project/manifest_reader.hpp"
#include "project/project_format.hpp"
#include "test_util.hpp"
#include "zip_fixture.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace pravix::project {
namespace {

using namespace testing;

// GoogleTest makes a new fixture object for each test, so tests do not share a directory. Loads
// within one test use the same path, one after the other, so a model has to be complete once
// load() returns.
class NativeReader : public ::testing::Test {
protected:
    // Loads a project made of `manifest` and the given data entries.
    ProjectModel load(const std::string& manifest, Entries entries = {}) {
        // The entries come in by value, so adding the manifest does not change the caller's list.
        entries.insert(entries.begin(), {"project.toml", manifest});
        make_zip(dir_ / "p.pxp", entries);
        return load_native_project_model(dir_ / "p.pxp");
    }
    // Returns the error and discards the model; used where a manifest has to be refused.
    ProjectError fails(const std::string& manifest, Entries entries = {}) {
        return catch_project_error([&] { load(manifest, entries); });
    }
    TempDir dir_;
};

TEST_F(NativeReader, VersionsAndLegendSwitches) {
    std::vector<std::string> warnings;
    const log::Sink old =
        log::set_sink([&](log::Level level, std::string_view logger, std::string_view message) {
            // Other loggers and levels are ignored, so unrelated messages do not upset the count.
            if (level == log::Level::warning && logger == "pravix.projectio") {
                warnings.emplace_back(message);
            }
        });
    const std::string styles =
        "[display]\nlegend_visible = false\n[display.data_line]\nlabel = \"D\"\nlegend_visible = false\n";
    // With no format_version the manifest is read as the oldest format, where a legend switch on a
    // single line is ignored but the one for the whole display counts.
    ProjectModel v1 = load(styles);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(v1.display.legend_visible, false);
    EXPECT_FALSE(v1.display.data_line.legend_visible.has_value());

    // The version goes in front because a key written after a section header would belong to that
    // section.
    ProjectModel v4 = load("format_version = 4\n" + styles);
    EXPECT_EQ(v4.display.data_line.legend_visible, false);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Project '" + (dir_ / "p.pxp").string() +
                               "' uses native format version 4 but this build supports up to 3; loading "
                               "best-effort and ignoring any newer fields.");
    // The version may also be quoted text. Version 2 already honours the switch on single lines.
    EXPECT_EQ(load("format_version = \"2\"\n" + styles).display.data_line.legend_visible, false);
    // The sink refers to the local vector, so it has to be replaced before the vector goes out of
    // scope.
    log::set_sink(old);
}

TEST_F(NativeReader, DatasetsDecideTheLines) {
    const ProjectModel none = load("format_version = 3\n");
    EXPECT_TRUE(none.primary == DatasetModel{});
    EXPECT_FALSE(none.secondary.has_value());
    EXPECT_EQ(none.metadata.fitted, 0);

    // The first table becomes the primary by its position, even though its id is 2; the id only
    // sets second_dataset. The fitted state in the metadata is a flag and stays 1 however many
    // datasets are fitted.
    const ProjectModel three = load(
        "[[datasets]]\nid = 2\nfitted = true\n[[datasets]]\nfitted = true\n[[datasets]]\n"
        "fitted = true\n");
    EXPECT_TRUE(three.primary.second_dataset);
    EXPECT_EQ(three.metadata.fitted, 1);
    EXPECT_TRUE(three.secondary.has_value());

    // An id is not content, so this second table is dropped. Excluded rows alone are enough to
    // keep one, as the next case shows.
    EXPECT_FALSE(load("[[datasets]]\n[[datasets]]\nid = 2\n").secondary.has_value());
    const ProjectModel excluded =
        load("[[datasets]]\n[[datasets]]\nexcluded_file = \"ex.tsv\"\n", {{"ex.tsv", "1\t2\n"}});
    ASSERT_TRUE(excluded.secondary.has_value());
    EXPECT_EQ(excluded.secondary->data.excluded_lines, Rows{"1\t2"});
}

TEST_F(NativeReader, Line2Modes) {
    // The fitted flag gives the second table content, so it survives as the secondary.
    const std::string second = "[[datasets]]\n[[datasets]]\nfitted = true\n";
    const struct {
        std::string manifest;
        const char* mode;
        bool twoline, trial, has_secondary;
    } cases[] = {
        {"[view]\ncalc_mode = \"derivative\"\n", "derived", false, false, false},
        {"[view]\ncalc_mode = \"derivative\"\n" + second, "external", true, false, true},
        {"[view]\ncalc_mode = \"derivative\"\ntrial = true\n" + second, "generated", true, true, true},
        {"[view]\nline2_mode = \"derived\"\n" + second, "external", true, false, true},
        {"[view]\nline2_mode = \"derived\"\ntrial = true\n" + second, "generated", true, true, true},
        {"[view]\nline2_mode = \"derived\"\n", "derived", false, false, false},
        {"[view]\nline2_mode = \"external\"\n[[datasets]]\n[[datasets]]\n", "external", true, false, false},
        {"[view]\ntwoline = true\n[project]\nsource_format = \"legacy\"\n", "none", false, false, false},
    };
    // A second dataset with content turns "derived" into "external", or into "generated" when
    // trial is set. A stated "external" holds even if the second table is empty and dropped,
    // whereas a bare twoline = true has no effect by itself.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifest);
        const ProjectModel m = load(c.manifest);
        EXPECT_EQ(m.metadata.line2_mode, c.mode);
        EXPECT_EQ(m.metadata.twoline, c.twoline);
        EXPECT_EQ(m.metadata.trial, c.trial);
        EXPECT_EQ(m.secondary.has_value(), c.has_secondary);
    }
}

TEST_F(NativeReader, FitValueConversions) {
    const ProjectModel m = load(
        "[view]\nscalefit = false\n[[datasets]]\n[datasets.fit]\nletters = \"abc\"\nfitted_parameters = "
        "[1.5, 2]\n"
        "low_limit = 2.9\nlower_bounds = [\"1e3\", 2]\nx_weighted = \"false\"\nleft_margin = \"12\"\n"
        "right_margin = -1\ncustom_function = \"a*x+b\"\n");
    const FitModel& f = m.primary.fit;
    // A text in place of a list is split into its characters, so "abc" gives three letters.
    EXPECT_EQ(f.letters, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(*f.fitted_parameters == (std::vector<Value>{Value(1.5), Value(2)}));
    // Fractions are cut off, so 2.9 becomes 2; a limit that is not in the manifest becomes 0.
    EXPECT_EQ(f.low_limit, Number{std::int64_t{2}});
    EXPECT_EQ(f.high_limit, Number{std::int64_t{0}});
    EXPECT_EQ(f.lower_bounds, (std::vector<double>{1000.0, 2.0}));
    // The value is the text "false", and any non-empty text counts as true. Only an unquoted false
    // would turn it off.
    EXPECT_TRUE(f.x_weighted);
    EXPECT_TRUE(f.y_weighted);
    EXPECT_EQ(f.left_margin, 12.0);
    EXPECT_EQ(f.right_margin, 10.0);
    EXPECT_EQ(f.custom_function, "");
    // The dataset does not state scalefit, so it takes the value from [view].
    EXPECT_FALSE(f.scalefit);
    EXPECT_FALSE(m.metadata.scalefit);

    // An empty list of fitted parameters reads as no fit result at all.
    EXPECT_FALSE(
        load("[[datasets]]\n[datasets.fit]\nfitted_parameters = []\n").primary.fit.fitted_parameters);
    EXPECT_TRUE(load("[[datasets]]\n").primary.fit.scalefit);

    // The kind tells what went wrong: type for a value of the wrong sort, such as a list as a
    // limit, value for text or NaN that gives no number, and overflow for numbers with no 64-bit
    // integer, such as inf or 1e300. "3.0" in quotes is refused since integer text may not have a
    // fraction.
    const struct {
        const char* line;
        ProjectErrorKind kind;
    } bad[] = {
        {"letters = 5", ProjectErrorKind::type},
        {"low_limit = \"x\"", ProjectErrorKind::value},
        {"low_limit = inf", ProjectErrorKind::overflow},
        {"low_limit = nan", ProjectErrorKind::value},
        {"fit_type = \"3.0\"", ProjectErrorKind::value},
        {"lower_bounds = [[1]]", ProjectErrorKind::type},
        {"upper_bounds = [\"x\"]", ProjectErrorKind::value},
        {"high_limit = [1]", ProjectErrorKind::type},
        {"low_limit = 1e300", ProjectErrorKind::overflow},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(fails(std::string("[[datasets]]\n[datasets.fit]\n") + c.line + "\n").kind(), c.kind);
    }
}

TEST_F(NativeReader, AFormulaBesideANameThatIsNoBuiltInIsKept) {
    // A custom formula stays beside a name that is not built in, while the placeholder is dropped
    // beside one that is. For "My model" with "a*x+b" the formula takes the place of the name and
    // is then cleared, being built in, so it is not stored twice.
    const struct {
        const char* name;
        const char* custom;
        const char* kept_name;
        const char* kept_custom;
    } cases[] = {
        {"Not a Gaussian", "a*exp(-x/b)", "Not a Gaussian", "a*exp(-x/b)"},
        {"Polynomial-free decay", "a*exp(-x/b)", "Polynomial-free decay", "a*exp(-x/b)"},
        {"My quadratic", "a*x^2+b*x+c", "My quadratic", "a*x^2+b*x+c"},
        {"n=3 Gaussian", "a*x^2+b*x+c", "n=3 Gaussian", ""},
        {"n=2 Voigt (0.3)", "a*x^2+b*x+c", "n=2 Voigt (0.3)", ""},
        {"a*exp(-b*x)+c", "", "a*exp(-b*x)+c", ""},
        {"My model", "a*x+b", "a*x+b", ""},
        {"My model", "", "My model", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.custom);
        const FitModel f = load(std::string("[[datasets]]\n[datasets.fit]\nfunction_name = \"") + c.name +
                                "\"\ncustom_function = \"" + c.custom + "\"\n")
                               .primary.fit;
        EXPECT_EQ(f.function_name, c.kept_name);
        EXPECT_EQ(f.custom_function, c.kept_custom);
    }
}

TEST_F(NativeReader, DataEntries) {
    EXPECT_STREQ(fails("[[datasets]]\ndata_file = \"data/line1.tsv\"\n").what(),
                 "Native project is missing 'data/line1.tsv'");
    // The byte 0xFF cannot occur in UTF-8, so the entry is refused and no character is replaced.
    EXPECT_STREQ(fails("[[datasets]]\ndata_file = \"d.tsv\"\n", {{"d.tsv", "1\t\xff\n"}}).what(),
                 "Native project entry 'd.tsv' is not valid text");
    // An empty file name means no data, and no archive entry is looked up.
    EXPECT_TRUE(load("[[datasets]]\ndata_file = \"\"\n").primary.data.data_lines.empty());
    const ProjectModel m =
        load("[[datasets]]\ndata_file = \"d.tsv\"\n", {{"d.tsv", "x\ty\tyerr\txerr\r\n1\t2\t\t\r\n"}});
    // The column header row is left out, and the line loses its CR and its empty trailing columns:
    // "1\t2\t\t" becomes "1\t2".
    EXPECT_EQ(m.primary.data.data_lines, Rows{"1\t2"});
}

TEST_F(NativeReader, UnweightedLabelAndStyles) {
    // A style section with nothing in it takes its label from [labels]. In the next manifest the
    // section sets a color, so it counts as given and its missing label stays blank.
    const ProjectModel a = load("[labels]\nunweighted_label = \"Unweighted\"\n[display.unweighted_line]\n");
    EXPECT_EQ(a.display.unweighted_line.label, "Unweighted");
    EXPECT_EQ(a.metadata.unwtd_label, "Unweighted");
    const ProjectModel b =
        load("[labels]\nunweighted_label = \"Unweighted\"\n[display.unweighted_line]\ncolor = \"r\"\n");
    EXPECT_EQ(b.display.unweighted_line.label, "");
    EXPECT_EQ(b.display.unweighted_line.color, "r");
    const ProjectModel c = load(
        "[display.fit_line]\nlinewidth = 2.0\nmarkersize = 6\nmarker = true\n"
        "format_version = 3\n[display]\ntitle = [1, \"a\"]\nxlim = [0, 10]\n"
        "ylim = [1, 2, 3]\ntwin_ylim = 5\n");
    // Style fields are kept as text. A float keeps its ".0", an integer has none, and booleans and
    // lists take their Python form, "True" and "[1, 'a']".
    EXPECT_EQ(c.display.fit_line.linewidth, "2.0");
    EXPECT_EQ(c.display.fit_line.markersize, "6");
    EXPECT_EQ(c.display.fit_line.marker, "True");
    EXPECT_EQ(c.display.title, "[1, 'a']");
    EXPECT_EQ(c.display.xlim, (AxisRange{0.0, 10.0}));
    // A range needs exactly two numbers; three items or a single number leave the axis without
    // limits instead of failing.
    EXPECT_FALSE(c.display.ylim || c.display.twin_ylim);
}

TEST_F(NativeReader, ValuesWhereTablesBelong) {
    // A plain value in place of a section reads as an empty section.
    const ProjectModel m = load("view = 5\ndisplay = \"x\"\n[[datasets]]\nfit = 3\n");
    EXPECT_TRUE(m.metadata.scalefit);
    // An unreadable fit section gives the same result as an empty one: default fields with both
    // limits at integer 0.
    FitModel expected;
    expected.low_limit = Number{std::int64_t{0}};
    expected.high_limit = Number{std::int64_t{0}};
    EXPECT_TRUE(m.primary.fit == expected);
    // A later header cannot turn the plain value into a table, so this fails in the parser before
    // the lenient reading of sections comes into play.
    EXPECT_EQ(fails("[display]\ndata_line = 1\n[display.data_line]\n").kind(), ProjectErrorKind::value);
}

TEST_F(NativeReader, ManifestTextRules) {
    EXPECT_EQ(load("\xEF\xBB\xBF[display]\ntitle = \"t\"\n").display.title, "t");
    // One byte order mark at the start is skipped. A second one stays in the text, and the first
    // line is then no valid header.
    EXPECT_EQ(fails("\xEF\xBB\xBF\xEF\xBB\xBF[display]\n").kind(), ProjectErrorKind::value);
    EXPECT_EQ(fails("title = \"\xff\"\n").kind(), ProjectErrorKind::value);
    // The parser's own message reaches the caller of the loader unchanged.
    EXPECT_STREQ(fails("[[lines]]\n").what(), "Unsupported TOML array section");
}

TEST(ManifestConverters, StylesAxesAndCalcModes) {
    using namespace detail;
    EXPECT_EQ(string_to_calc_mode(" Derivative "), 1);
    EXPECT_EQ(string_to_calc_mode("integral"), 2);
    EXPECT_EQ(string_to_calc_mode(""), 0);
    // Unknown words mean no calculation, the same as an empty text.
    EXPECT_EQ(string_to_calc_mode("area"), 0);

    const TomlTable t = parse_project_toml("legend_visible = \"false\"\ncolor = 1.5\n");
    // Quoted "false" is non-empty text and therefore true, as with the fit switches.
    EXPECT_EQ(line_style_from_table(&t).legend_visible, true);
    // Passing false leaves the switch unread even though the table has one, which is how line
    // styles behave in the oldest format.
    EXPECT_FALSE(line_style_from_table(&t, false).legend_visible.has_value());
    EXPECT_EQ(line_style_from_table(&t).color, "1.5");
    EXPECT_FALSE(line_style_from_table(nullptr).legend_visible.has_value());

    const TomlValue pair = parse_toml_value("[true, \" 2.5 \"]");
    // Each item is converted separately: true counts as 1.0 and the padded text is trimmed to 2.5.
    // One item that cannot be converted, as in the next case, drops the whole range.
    EXPECT_EQ(axis_limit_from_table(&pair), (AxisRange{1.0, 2.5}));
    const TomlValue word = parse_toml_value("[1, \"x\"]");
    EXPECT_FALSE(axis_limit_from_table(&word));
    EXPECT_FALSE(axis_limit_from_table(nullptr));
}

}  // namespace
}  // namespace pravix::project
