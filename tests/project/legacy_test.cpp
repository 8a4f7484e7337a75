/*
 * Takes legacy project text from raw lines up to a complete ProjectModel. Lines are split, divided
 * into a primary and an optional secondary section, parsed into metadata and rows, and then turned
 * into a model whose fit limits are adjusted to the numeric rows. Some tests load the
 * two_sections.pxp fixture and compare it with a model built by hand; others push small synthetic
 * sections through the same stages, so that one field at a time can be damaged. Fit limits are
 * half-open row ranges, the upper one being one past the last row used.
 */
#include "project/archive_writer.hpp"
#include "project/fit_limits.hpp"
#include "project/legacy_layout.hpp"
#include "project/legacy_loader.hpp"
#include "project/project_format.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pravix::project {
namespace {

using namespace testing;
constexpr double kInf = std::numeric_limits<double>::infinity();

// All eight parameters are strings, so swapped arguments still compile: the order is label,
// colour, line style, line width, marker, marker size, face and edge.
LineStyleModel style(std::string label, std::string color, std::string ls, std::string lw, std::string marker,
                     std::string ms, std::string face, std::string edge) {
    LineStyleModel s;
    s.label = std::move(label);
    s.color = std::move(color);
    s.linestyle = std::move(ls);
    s.linewidth = std::move(lw);
    s.marker = std::move(marker);
    s.markersize = std::move(ms);
    s.markerfacecolor = std::move(face);
    s.markeredgecolor = std::move(edge);
    return s;
}

// Spells out by hand what two_sections.pxp must load as. Fields not assigned here keep the model's
// defaults, so a change to a default or to the fixture has to be matched here.
ProjectModel expected_two_sections() {
    ProjectModel p;
    ProjectMetadata& m = p.metadata;
    // The flags below follow from this header: "deriv" gives calc 1, "xerr" enables x errors, and
    // fitted stays 1 because "nofit" is absent. The trailing 1 and 0.5 are the mode and filter
    // that generate the x errors in the rows further down.
    m.header = "PXT Project File xerr deriv,1,0.5";
    m.fitted = 1;
    m.calc = 1;
    m.twoline = true;
    m.trial = true;
    m.line2_mode = "generated";
    m.xerr_enabled = true;
    m.deriv_axis_label = "L1";
    m.unwtd_label = "L2";
    m.exline_label = "L3";
    m.dlabel = "L4";
    m.exline_label2 = "Excl 2";

    DisplayModel& d = p.display;
    d.title = "My\nTitle";
    d.xlabel = "x";
    d.ylabel = "y";
    d.data_line = style("Data", "blue", "None", "1.5", "o", "6", "blue", "black");
    d.fit_line = style("Fit", "red", "-", "2.0", "None", "6", "red", "red");
    d.data_line2 = style("Data 2", "green", "--", "1.0", "s", "4", "green", "green");
    d.fit_line2 = style("Fit 2", "black", ":", "1.0", "None", "4", "black", "black");
    // The same label texts are expected twice, once in the metadata above and once on the display
    // lines, so both places must be filled from one source.
    d.unweighted_line.label = "L2";
    d.excluded_line.label = "L3";
    d.excluded_line2.label = "Excl 2";

    DatasetModel& a = p.primary;
    a.fit.function_name = "My model";
    a.fit.custom_function = "a*x^3+b/x";
    a.fit.letters = {"a", "b"};
    a.fit.fitted_parameters = std::vector<Value>{Value(1.5), Value(2.5)};
    // Whole-number limits are row indexes. 2 and 6 select rows 2 to 5, four rows for two
    // coefficients, so the adjustment to the data leaves them as they are.
    a.fit.low_limit = Number{std::int64_t{2}};
    a.fit.high_limit = Number{std::int64_t{6}};
    a.fit.coefficients = std::vector<Value>{Value(1), Value(1)};
    a.fit.absolute_sigma = true;
    a.fit.fit_type = 1;
    a.fit.x_weighted = true;
    a.fit.lower_bounds = {-kInf, 0.0};
    a.fit.upper_bounds = {kInf, 5.0};
    // Odd passes have no y error and get "nan" as a filler, even ones carry 0.1: i = 1 gives 10,
    // 20, nan, 0.5 and i = 2 gives 20, 40, 0.1, 0.5. The last field is the x error of mode 1.
    for (int i = 1; i <= 10; ++i) {
        const std::string x = std::to_string(10 * i);
        const std::string y = std::to_string(20 * i);
        a.data.data_lines.push_back(x + "\t" + y + (i % 2 ? "\tnan" : "\t0.1") + "\t0.5");
    }
    // The second row shows 0.3 rather than 0.5, since a row that already has four fields is not
    // given a generated x error.
    a.data.excluded_lines = {"5\t7\tnan\t0.5", "6\t8\t0.2\t0.3"};
    a.show_fit_errors = true;
    a.show_vlines = true;
    a.fitted_flag = true;

    DatasetModel b;
    b.fit.function_name = "n=2 Polynomial";
    b.fit.letters = {"a", "b", "c"};
    b.fit.low_limit = Number{std::int64_t{0}};
    b.fit.high_limit = Number{std::int64_t{3}};
    b.fit.coefficients = std::vector<Value>{Value(1), Value(2), Value(3)};
    b.fit.fit_type = 0;
    b.fit.x_weighted = true;
    b.fit.lower_bounds = {-kInf, -kInf, -kInf};
    b.fit.upper_bounds = {kInf, kInf, kInf};
    b.data.data_lines = {"1\t1\tnan\t0.5", "2\t4\tnan\t0.5", "3\t9\tnan\t0.5"};
    b.show_error_bars = true;
    b.second_dataset = true;
    b.trial_function = true;
    b.fitted_flag = true;
    p.secondary = b;
    return p;
}

// The parts are compared before the whole sections, so a failure points at the metadata, the fit
// or the rows instead of just reporting two unequal models.
TEST(LegacyLoading, TwoSectionFixtureGivesTheWholeModel) {
    const ProjectModel expected = expected_two_sections();
    EXPECT_EQ(detect_project_format(fixture("two_sections.pxp")), LEGACY_PROJECT_FORMAT);
    const ProjectModel got = load_project_model(fixture("two_sections.pxp"));
    EXPECT_TRUE(got.metadata == expected.metadata);
    EXPECT_TRUE(got.display == expected.display);
    EXPECT_TRUE(got.primary.fit == expected.primary.fit);
    EXPECT_EQ(got.primary.data.data_lines, expected.primary.data.data_lines);
    EXPECT_EQ(got.primary.data.excluded_lines, expected.primary.data.excluded_lines);
    EXPECT_TRUE(got.primary == expected.primary);
    // Has to be an ASSERT: the next line dereferences the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(got.secondary.has_value());
    EXPECT_TRUE(got.secondary->fit == expected.secondary->fit);
    EXPECT_TRUE(got.secondary == expected.secondary);
}

TEST(LegacyLoading, LineEndsOfAnyKindGiveTheSameRows) {
    // Rows of files with line feeds only are taken from the text in runs;
    // any other line end takes them one by one: the model is the same.
    const std::string crlf = read_file(fixture("two_sections.pxp"));
    const ProjectModel expected = load_project_model(fixture("two_sections.pxp"));
    const auto replaced = [](std::string text, const std::string& by) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // compare() clamps the length at the end of the text, so the last character needs no
            // separate check. The extra increment steps over the line feed of the pair, which
            // would otherwise be copied after the replacement.
            if (text.compare(i, 2, "\r\n") == 0) {
                out += by;
                ++i;
            } else {
                out += text[i];
            }
        }
        return out;
    };
    const std::string lf = replaced(crlf, "\n");
    std::string mixed = lf;
    // Searching from size() - 2 passes over the line feed that ends the file and finds the one in
    // front of the last row.
    mixed.replace(mixed.rfind('\n', mixed.size() - 2), 1, "\r");  // one CR among the rows of Line 2
    // The position in the last case is looked up in lf but used on a fresh copy; the two texts are
    // identical, so it fits. The line feed goes in directly before the "Excluded" marker and
    // becomes an empty row at the end of the primary data.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"lf", lf},
        {"lf, no final line end", lf.substr(0, lf.size() - 1)},
        {"cr", replaced(crlf, "\r")},
        {"mixed", mixed},
        {"lf, an empty row", replaced(crlf, "\n").insert(lf.find("Excluded"), "\n")},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "lines.pxp", c.text);
        const ProjectModel got = load_project_model(dir / "lines.pxp");
        EXPECT_EQ(got.primary.data.excluded_lines, expected.primary.data.excluded_lines);
        EXPECT_TRUE(got.secondary == expected.secondary);
        // An empty row is kept as "" and not dropped, so the primary section differs from the
        // fixture here by exactly that row and cannot be compared as a whole.
        if (std::string_view(c.name) == "lf, an empty row") {
            Rows rows = expected.primary.data.data_lines;
            rows.push_back("");
            EXPECT_EQ(got.primary.data.data_lines, rows);
        } else {
            EXPECT_TRUE(got.primary == expected.primary);
        }
    }
}

// Goes through load, save and load again. The second load must recognise what write_project_file
// produced and give back both sections unchanged.
TEST(LegacyLoading, SavedAsNativeReadsBackTheSameModel) {
    TempDir dir;
    ProjectModel model = load_project_model(fixture("two_sections.pxp"));
    write_project_file(dir / "converted.pxp", model, LEGACY_PROJECT_FORMAT);
    ProjectModel back = load_project_model(dir / "converted.pxp");
    model.metadata.header.clear();  // the manifest has no place for it
    EXPECT_TRUE(back.metadata == model.metadata);
    EXPECT_TRUE(back.display == model.display);
    EXPECT_TRUE(back.primary == model.primary);
    EXPECT_TRUE(back.secondary == model.secondary);
}

// Declared ahead of its definition because the next test already calls it.
std::vector<std::string> section_lines(std::size_t metadata, const std::string& line0);

// An absent fit type or list of start values is legal in the model but does not survive saving as
// absent: after the round trip the fit type is 0 and the coefficients are present but empty.
TEST(LegacyLoading, AbsentFitTypeAndStartValuesStillSaveAReadableFile) {
    std::vector<std::string> lines = section_lines(33, "PXT Project File");
    lines[6] = "None";  // no start values
    lines[8] = "None";  // no fit type
    ProjectModel model = legacy_project_model_from(parse_project_lines(lines));
    EXPECT_FALSE(model.primary.fit.fit_type.has_value());
    EXPECT_FALSE(model.primary.fit.coefficients.has_value());
    TempDir dir;
    write_project_file(dir / "p.pxp", model, LEGACY_PROJECT_FORMAT);
    const ProjectModel back = load_project_model(dir / "p.pxp");
    EXPECT_EQ(back.primary.fit.fit_type, 0);
    EXPECT_TRUE(back.primary.fit.coefficients.has_value() && back.primary.fit.coefficients->empty());
}

std::vector<std::string> section_lines(std::size_t metadata, const std::string& line0) {
    std::vector<std::string> lines{line0,     "n=2 Polynomial", "['a', 'b', 'c']", "None", "0",
                                   "3",       "(1, 1, 1)",      "False",           "0",    "[-1e+300]",
                                   "[1e+300]"};
    // The last three lines are flags and must read "False", the others are blank. With 33 lines,
    // indexes 11 to 29 are empty and 30 to 32 are "False".
    while (lines.size() < metadata) {
        lines.push_back(lines.size() + 3 >= metadata ? "False" : "");
    }
    return lines;
}

// "deriv" wins over "integ" when both occur, and "xerr" is matched in lower case only. Mode and
// filter count only together: if either is missing or malformed, as in "2.5,1" or "2,abc", both
// stay 0 while xerr itself remains enabled. Without "xerr" the numbers are ignored.
TEST(LegacyLayout, HeaderFlags) {
    const struct {
        const char* header;
        std::int64_t fitted, calc;
        bool xerr;
        std::int64_t mode;
        double filter;
    } cases[] = {
        {"PXT Project File", 1, 0, false, 0, 0.0},
        {"PXT Project File deriv integ", 1, 1, false, 0, 0.0},
        {"PXT Project File integ", 1, 2, false, 0, 0.0},
        {"PXT Project File nofit deriv", 0, 1, false, 0, 0.0},
        {"PXT Project File XERR,1,0.5", 1, 0, false, 0, 0.0},
        {"PXT xerr, 2,0.05 ", 1, 0, true, 2, 0.05},
        {"PXT xerr,2", 1, 0, true, 0, 0.0},
        {"PXT xerr,2.5,1", 1, 0, true, 0, 0.0},
        {"PXT xerr,2,abc", 1, 0, true, 0, 0.0},
        {"PXT,2,0.5 nofit", 0, 0, false, 0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        // A lone header line is enough at this stage; the check for complete metadata comes later,
        // in legacy_project_model_from.
        const ParsedProject p = parse_project_lines({c.header});
        EXPECT_EQ(p.fitted, c.fitted);
        EXPECT_EQ(p.calc, c.calc);
        EXPECT_EQ(p.xerr_enabled, c.xerr);
        EXPECT_EQ(p.xerr_mode, c.mode);
        EXPECT_EQ(p.xerr_filter, c.filter);
    }
    // No lines at all is not an error either. The result equals that of a header without flags,
    // including fitted = 1.
    const ParsedProject empty = parse_project_lines({});
    EXPECT_EQ(empty.header, "");
    EXPECT_EQ(empty.fitted, 1);
    EXPECT_FALSE(empty.twoline || empty.trial || empty.secondary);
    EXPECT_TRUE(empty.primary.metadata_lines.empty() && empty.primary.data_lines.empty());
}

// CR LF counts as one line end and a lone CR as another, two line feeds in a row leave an empty
// line between them, and a final line end adds no line.
TEST(LegacyLayout, LinesAndTheirCap) {
    EXPECT_EQ(split_legacy_lines("a\r\nb\rc\n\nd"), (std::vector<std::string>{"a", "b", "c", "", "d"}));
    EXPECT_EQ(split_legacy_lines("a\n"), std::vector<std::string>{"a"});
    EXPECT_TRUE(split_legacy_lines("").empty());
    // The cap is inclusive: three line ends make three lines and pass with a cap of 3, a fourth
    // throws.
    EXPECT_EQ(split_legacy_lines("\n\n\n", 3).size(), 3u);
    EXPECT_PROJECT_ERROR(split_legacy_lines("\n\n\n\n", 3), value, "Project file has too many lines");
}

TEST(LegacyLayout, SectionsAndExcludedRows) {
    // With the marker in the very first line the whole text belongs to the second section, header
    // included, and the primary one stays empty.
    const SplitProjectLines in_header = split_project_lines({"PXT >Second Data Set<", "a", "b"});
    EXPECT_TRUE(in_header.primary_lines.empty());
    EXPECT_EQ(in_header.secondary_lines.size(), 3u);

    const SplitProjectLines func = split_project_lines({"PXT", "x", ">Second Data Set< >Function<", "y"});
    EXPECT_TRUE(func.twoline && func.trial);
    EXPECT_EQ(func.secondary_lines.front(), ">Second Data Set< >Function<");

    std::vector<std::string> lines(40, "row");
    lines[5] = "Excluded";
    lines[36] = "Excluded";
    lines[38] = "Excluded";
    const ProjectDatasetSection s = parse_dataset_section(lines, false);
    EXPECT_EQ(s.metadata_lines.size(), 33u);
    EXPECT_EQ(s.data_lines.size(), 3u);
    EXPECT_EQ(s.excluded_lines.size(), 3u);
    EXPECT_EQ(s.excluded_lines[1], "Excluded");
    EXPECT_TRUE(parse_dataset_section(std::vector<std::string>(33, "r"), false).data_lines.empty());
    std::vector<std::string> padded(34, "r");
    // The marker must match exactly; a leading space makes it a data row.
    padded[33] = " Excluded";
    EXPECT_EQ(parse_dataset_section(padded, false).data_lines, Rows{" Excluded"});
}

// A primary section needs 33 metadata lines and a second one 30. One line fewer is refused, and
// the minimum without data rows is accepted.
TEST(LegacyLoading, IncompleteSectionsAndLineErrors) {
    std::vector<std::string> lines = section_lines(32, "PXT Project File");
    EXPECT_PROJECT_ERROR(legacy_project_model_from(parse_project_lines(lines)), value,
                         "Project section metadata is incomplete");
    lines = section_lines(33, "PXT Project File");
    EXPECT_NO_THROW(legacy_project_model_from(parse_project_lines(lines)));
    std::vector<std::string> second = section_lines(29, ">Second Data Set<");
    std::vector<std::string> both = lines;
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_PROJECT_ERROR(legacy_project_model_from(parse_project_lines(both)), value,
                         "Project section metadata is incomplete");
    // Brings the second section from 29 to 30 lines. Its marker lacks ">Function<", hence
    // trial_function is false and the mode is "external" where the fixture has "generated".
    both.push_back("False");
    const ProjectModel ok = legacy_project_model_from(parse_project_lines(both));
    EXPECT_TRUE(ok.secondary && !ok.secondary->trial_function);
    EXPECT_EQ(ok.metadata.line2_mode, "external");

    // Each entry damages one line of an otherwise valid section. The kind shows which stage
    // refuses it: "[1, 2" cannot be parsed, "[nan]" parses but is no literal, "^[]^[]" has no
    // first element to take as a name, and "None" for the letters passes as an absent sequence but
    // cannot be used as one.
    const struct {
        std::size_t line;
        const char* text;
        ProjectErrorKind kind;
        const char* message;
    } bad[] = {
        {7, "1", ProjectErrorKind::value, "Expected bool"},
        {4, "'a'", ProjectErrorKind::value, "Expected index"},
        {8, "1.0", ProjectErrorKind::value, "Expected fit type"},
        {2, "5", ProjectErrorKind::value, "Expected sequence"},
        {2, "None", ProjectErrorKind::type, ""},
        {9, "", ProjectErrorKind::type, ""},
        {9, "['x']", ProjectErrorKind::value, ""},
        {1, "^[]^[]", ProjectErrorKind::index, ""},
        {1, "^[]^", ProjectErrorKind::type, ""},
        {3, "[1, 2", ProjectErrorKind::syntax, ""},
        {3, "[nan]", ProjectErrorKind::value, ""},
        {31, "", ProjectErrorKind::value, "Expected bool"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> l = section_lines(33, "PXT Project File");
        l[c.line] = c.text;
        const ProjectError e =
            catch_project_error([&] { legacy_project_model_from(parse_project_lines(l)); });
        EXPECT_EQ(e.kind(), c.kind) << e.what();
        // An empty message in the table means that only the kind of the error is fixed.
        if (*c.message != '\0') {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // No coefficients is fine until there are numeric rows.
    std::vector<std::string> no_coeffs = section_lines(33, "PXT Project File");
    no_coeffs[6] = "None";
    EXPECT_NO_THROW(legacy_project_model_from(parse_project_lines(no_coeffs)));
    // One numeric row is enough to make the missing coefficients a type error.
    no_coeffs.push_back("1\t2");
    EXPECT_PROJECT_ERROR(legacy_project_model_from(parse_project_lines(no_coeffs)), type, "");
}

// A packed line gives name and formula separately. Plain text that is not a built-in name serves
// as both, while a built-in name gets an empty formula and loses any placeholder packed beside it.
// Elements that are not strings are turned into text, so None and 2 become "None" and "2".
TEST(LegacyLoading, FunctionLinesAndPackedLabels) {
    const struct {
        const char* line;
        const char* name;
        const char* custom;
    } cases[] = {
        {"^[]^['My model', 'a*x^3+b/x']", "My model", "a*x^3+b/x"},
        {"^[]^['n=2 Polynomial']", "n=2 Polynomial", ""},
        {"a*x^3+b/x", "a*x^3+b/x", "a*x^3+b/x"},
        {"Gaussian", "Gaussian", ""},
        {"^[]^[None, 2]", "None", "2"},
        // Only a catalogue key or a generated name is built-in: beside any
        // other name the formula, the placeholder too, is kept.
        {"^[]^['Not a Gaussian', 'a*exp(-x/b)']", "Not a Gaussian", "a*exp(-x/b)"},
        {"^[]^['Polynomial-free decay', 'a*exp(-x/b)']", "Polynomial-free decay", "a*exp(-x/b)"},
        {"^[]^['My quadratic', 'a*x^2+b*x+c']", "My quadratic", "a*x^2+b*x+c"},
        {"^[]^['n=3 Gaussian', 'a*x^2+b*x+c']", "n=3 Gaussian", ""},
        {"^[]^['a*exp(-b*x)+c', 'a*x^2+b*x+c']", "a*exp(-b*x)+c", ""},
        {"My model", "My model", "My model"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> l = section_lines(33, "PXT");
        l[1] = c.line;
        const ProjectFitMetadata f = parse_fit_metadata(l);
        EXPECT_EQ(f.function_name, c.name) << c.line;
        EXPECT_EQ(f.custom_function, c.custom) << c.line;
        // The step from metadata to fit model must not bring back or drop a formula that the
        // parser has already decided on.
        EXPECT_EQ(detail::fit_model_from_metadata(f).custom_function, c.custom) << c.line;
    }
    std::vector<std::string> d(19, "");
    // A packed entry holds two texts: the first replaces the entry, the second moves to a label
    // field chosen by position, here deriv_axis_label for entry 4.
    d[4] = "^[]^['Fit', 'L1']";
    const ProjectLabelData two = parse_projdata_labels(d, false);
    EXPECT_EQ(two.projdata[4], "Fit");
    EXPECT_EQ(two.deriv_axis_label, "L1");
    EXPECT_EQ(two.unwtd_label, "");
    std::vector<std::string> d2(16, "");
    // Packed twice: the only element of the outer list is itself a packed list. Both layers are
    // removed before "Inner" and "E2" are handed out.
    d2[1] = "^[]^[\"^[]^['Inner', 'E2']\"]";
    // The prefix counts only where it can introduce a list; in the middle of a text it is left
    // alone.
    d2[2] = "keep ^[]^ here";
    const ProjectLabelData second = parse_projdata_labels(d2, true);
    EXPECT_EQ(second.projdata[1], "Inner");
    EXPECT_EQ(second.exline_label2, "E2");
    EXPECT_EQ(second.projdata[2], "keep ^[]^ here");
}

// Mode 1 uses the size of the filter as a constant error, so -0.5 gives 0.5. Rows with two fields
// get "nan" as y error first, to keep the x error in the fourth field; rows with three get only
// the x error. Longer, blank, non-numeric and single-field rows pass through unchanged.
TEST(LegacyLoading, GeneratedXErrors) {
    using detail::legacy_lines_with_generated_xerrors;
    const Rows rows{"1\t2", "1\t2\t0.1", "1\t2\t3\t4", "  ", "abc\t1", "7", "1\t2\t3\t4\t5"};
    EXPECT_EQ(legacy_lines_with_generated_xerrors(rows, 1, -0.5),
              (Rows{"1\t2\tnan\t0.5", "1\t2\t0.1\t0.5", "1\t2\t3\t4", "  ", "abc\t1", "7", "1\t2\t3\t4\t5"}));
    // Mode 2 scales with the size of x, not y: |-3| * 0.5 = 1.5, and below 2 * 1e-5 is written as
    // 2e-05.
    EXPECT_EQ(legacy_lines_with_generated_xerrors({"-3\t4"}, 2, 0.5), Rows{"-3\t4\tnan\t1.5"});
    EXPECT_EQ(legacy_lines_with_generated_xerrors({"2\t7\t0.3"}, 2, 1e-5), Rows{"2\t7\t0.3\t2e-05"});
    // Modes other than 1 and 2 return the rows untouched.
    EXPECT_EQ(legacy_lines_with_generated_xerrors(rows, 3, 0.5), rows);
    EXPECT_EQ(legacy_lines_with_generated_xerrors(rows, 0, 0.5), rows);
}

// ---------------------------------------------------------------- fit-range limits

Rows tens(bool descending = false) {
    // Ascending rows have x = 10, 20, ..., 100, so row k holds 10 * (k + 1); descending ones have
    // x = 9, 8, ..., 0.
    Rows rows;
    for (int i = 1; i <= 10; ++i) {
        const int x = descending ? 10 - i : 10 * i;
        rows.push_back(std::to_string(x) + "\t1");
    }
    return rows;
}

// Runs the adjustment on a fit with the given number of coefficients, which decides how many rows
// a range must hold. Both limits are dereferenced at the end, so it suits only inputs with numeric
// rows, for which both limits come back set.
std::pair<Number, Number> normalised(std::optional<Number> low, std::optional<Number> high, const Rows& rows,
                                     std::size_t params = 3) {
    FitModel f;
    f.coefficients = std::vector<Value>(params, Value(1));
    f.letters = std::vector<std::string>(params, "a");
    f.low_limit = low;
    f.high_limit = high;
    detail::normalise_fit_limits_for_data(f, rows);
    return {*f.low_limit, *f.high_limit};
}

Number I(std::int64_t v) {
    return Number{v};
}
Number D(double v) {
    return Number{v};
}

TEST(FitLimits, AgainstTenRows) {
    const auto rows = tens();
    const struct {
        std::optional<Number> low, high;
        std::int64_t want_low, want_high;
        std::size_t params;
    } cases[] = {
        {std::nullopt, I(5), 0, 10, 3}, {I(2), std::nullopt, 0, 10, 3}, {I(2), I(8), 2, 8, 3},
        {I(2), I(4), 0, 10, 3},         {I(-5), I(50), 0, 10, 3},       {D(25.5), D(65.5), 2, 6, 3},
        {D(65.5), D(25.5), 2, 6, 3},    {D(25.5), D(1000.5), 2, 10, 3}, {D(1000.5), D(2000.5), 0, 10, 3},
        {I(2), D(65.5), 0, 6, 3},       {D(30.0), D(70.0), 0, 10, 3},   {I(2), I(4), 2, 4, 12},
        {I(2), I(3), 2, 3, 0},          {D(1e300), D(2e300), 0, 10, 3},
    };
    for (const auto& c : cases) {
        const auto [low, high] = normalised(c.low, c.high, rows, c.params);
        EXPECT_EQ(low, I(c.want_low));
        EXPECT_EQ(high, I(c.want_high));
    }
}

TEST(FitLimits, DescendingXValuesGiveTheRangeMeant) {
    // x = 9, 8, ..., 0: the values 2.5..6.5 are rows 3..6 (x = 6, 5, 4, 3).
    const auto rows = tens(true);
    // The upper limit 7 is one past row 6. Neither the coefficient count nor the order in which
    // the limits are given changes the result.
    EXPECT_EQ(normalised(D(2.5), D(6.5), rows, 0), std::make_pair(I(3), I(7)));
    EXPECT_EQ(normalised(D(2.5), D(6.5), rows, 3), std::make_pair(I(3), I(7)));
    EXPECT_EQ(normalised(D(6.5), D(2.5), rows, 3), std::make_pair(I(3), I(7)));
}

// Without numeric rows there is nothing to adjust to, so a fractional limit stays fractional, an
// absent one stays absent, and missing coefficients do no harm.
TEST(FitLimits, NoNumericRowsLeaveTheLimits) {
    FitModel f;
    f.coefficients.reset();
    f.low_limit = D(2.5);
    detail::normalise_fit_limits_for_data(f, {"x\ty", "Excluded"});
    EXPECT_EQ(f.low_limit, D(2.5));
    EXPECT_FALSE(f.high_limit.has_value());
}

TEST(FitLimits, ScansAndNumericRows) {
    using detail::index_from_x_value;
    const std::vector<double> up{1, 2, 3};
    EXPECT_EQ(index_from_x_value(up, 2, "left"), 1);
    EXPECT_EQ(index_from_x_value(up, 2, "right"), 2);
    EXPECT_EQ(index_from_x_value(up, 0, "left"), 0);
    EXPECT_EQ(index_from_x_value(up, 0, "right"), 0);
    // Past the end the two sides differ: "left" stops at the last row, 2, so that it still names a
    // row, while "right" may return 3, the exclusive end.
    EXPECT_EQ(index_from_x_value(up, 5, "left"), 2);
    EXPECT_EQ(index_from_x_value(up, 5, "right"), 3);
    const std::vector<double> down{3, 2, 1};
    // On falling values "left" lands behind "right", 2 against 1, so the two scans do not form a
    // usable range as they stand.
    EXPECT_EQ(index_from_x_value(down, 2, "left"), 2);
    EXPECT_EQ(index_from_x_value(down, 2, "right"), 1);
    EXPECT_EQ(index_from_x_value({}, 2, "left"), 0);

    // A row counts when its first two fields are numbers. Spaces around them are allowed and "nan"
    // is a number, but "7" has no second field and "8\t\t9" an empty one.
    const std::vector<double> xs =
        detail::numeric_data_x_values({" 1 \t 2 ", "3\t4\t5", "nan\t1", "7", "8\t\t9", "Excluded", "a\tb"});
    ASSERT_EQ(xs.size(), 3u);
    EXPECT_EQ(xs[1], 3.0);
    // NaN compares unequal to itself, so an equality check would fail here.
    EXPECT_TRUE(std::isnan(xs[2]));
    // A finite double without a fraction is taken as a row index; infinity and 2.5 are x values.
    EXPECT_TRUE(detail::legacy_limit_is_index(D(3.0)));
    EXPECT_FALSE(detail::legacy_limit_is_index(D(kInf)));
    EXPECT_FALSE(detail::legacy_limit_is_index(D(2.5)));
}

// Detection still names the legacy format when a later line holds bytes that are not valid UTF-8;
// loading is what fails, with a value error. A missing file is reported as an io error instead.
TEST(LegacyLoading, UnreadableFiles) {
    TempDir dir;
    write_file(dir / "bad.pxp", "PXT Project File\n\xff\xfe\n");
    EXPECT_EQ(detect_project_format(dir / "bad.pxp"), LEGACY_PROJECT_FORMAT);
    EXPECT_PROJECT_ERROR(load_project_model(dir / "bad.pxp"), value, "");
    EXPECT_PROJECT_ERROR(load_legacy_project_model(dir / "missing.pxp"), io, "");
}

}  // namespace
}  // namespace pravix::project
