/*
 * Covers what happens to a project between the application's loose values and the ProjectModel, in
 * both directions. Write arguments are built into a model, with defaults filled in and stored
 * names and formulas tidied by shared rules; a model is turned into a load payload that splits
 * display texts and labels between the two lines. The old display list of 35 texts runs through
 * both ways, so its positions are fixed here. Several tests change one object step by step and
 * build again, so the order of their statements matters.
 */
#include "project/load_payload.hpp"
#include "project/project_model.hpp"
#include "project/stored_rules.hpp"
#include "project/write_builder.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace pravix::project {
namespace {

using namespace detail;

TEST(ProjectModel, DefaultsAndLine2Modes) {
    const ProjectModel p;
    EXPECT_FALSE(p.secondary.has_value());
    EXPECT_EQ(p.metadata.line2_mode, "none");
    EXPECT_TRUE(p.metadata.scalefit);
    EXPECT_EQ(p.metadata.fitted, 0);
    EXPECT_TRUE(p.primary.fit.y_weighted);
    EXPECT_EQ(p.primary.fit.left_margin, 10.0);
    EXPECT_EQ(p.primary.fit.right_margin, 10.0);
    EXPECT_TRUE(p.primary.fit.scalefit);

    // The second argument decides first: with it set, the third picks "generated" over "external".
    // Without it, calc mode 1 or 2 gives "derived" and other numbers give "none", whatever the
    // third says.
    EXPECT_EQ(infer_line2_mode(1, false, true), "derived");
    EXPECT_EQ(infer_line2_mode(2, true, false), "external");
    EXPECT_EQ(infer_line2_mode(0, false, false), "none");
    EXPECT_EQ(infer_line2_mode(3, false, true), "none");
    EXPECT_EQ(infer_line2_mode(2, true, true), "generated");

    DisplayModel a;
    a.data_line.color = "red";
    // Changing one model's style must not show up in a freshly made one, so the default styles
    // cannot be shared objects.
    EXPECT_EQ(DisplayModel{}.data_line.color, "");

    EXPECT_FALSE(dataset_model_has_content(nullptr));
    EXPECT_FALSE(dataset_model_has_content(DatasetModel{}));
    DatasetModel excluded;
    excluded.data.excluded_lines = {"1\t2"};
    EXPECT_TRUE(dataset_model_has_content(excluded));
    DatasetModel trial;
    trial.trial_function = true;
    EXPECT_TRUE(dataset_model_has_content(trial));
    // A function name and an error bar switch do not count as content, so a second dataset with
    // nothing else is treated as empty.
    DatasetModel fit_only;
    fit_only.fit.function_name = "Gaussian";
    fit_only.show_error_bars = true;
    EXPECT_FALSE(dataset_model_has_content(fit_only));
}

// Each entry carries its own index as text, so a wrong position shows up as a wrong number.
// Entries 0 to 18 serve the title, axes and first line, and 19 to 34 the second line.
TEST(DisplayList, PositionsAndPadding) {
    std::vector<std::string> list(40);
    for (std::size_t i = 0; i < list.size(); ++i) {
        list[i] = "v" + std::to_string(i);
    }
    const DisplayModel d = legacy_projdata_to_display(list, "U", "E1", "E2");
    EXPECT_EQ(d.title, "v0");
    EXPECT_EQ(d.fit_line.label, "v4");
    EXPECT_EQ(d.data_line.label, "v3");
    EXPECT_EQ(d.data_line.color, "v5");
    EXPECT_EQ(d.data_line.markeredgecolor, "v11");
    EXPECT_EQ(d.fit_line.color, "v12");
    EXPECT_EQ(d.data_line2.label, "v19");
    EXPECT_EQ(d.fit_line2.label, "v20");
    EXPECT_EQ(d.fit_line2.markeredgecolor, "v34");
    EXPECT_EQ(d.unweighted_line.label, "U");
    EXPECT_EQ(d.excluded_line2.label, "E2");
    // Entries from 35 on are ignored: the 40-entry list and its first 35 entries give the same
    // model.
    EXPECT_TRUE(d == legacy_projdata_to_display({list.begin(), list.begin() + 35}, "U", "E1", "E2"));
    const std::vector<std::string> back = display_to_legacy_projdata(d);
    EXPECT_EQ(back, std::vector<std::string>(list.begin(), list.begin() + 35));

    // A list that is too short reads as if padded with empty texts. The label passed in is then
    // the one difference from a default model, and clearing it makes the two equal.
    DisplayModel empty = legacy_projdata_to_display({}, "U");
    EXPECT_EQ(empty.unweighted_line.label, "U");
    empty.unweighted_line.label.clear();
    EXPECT_TRUE(empty == DisplayModel{});
    EXPECT_EQ(display_to_legacy_projdata(DisplayModel{}), std::vector<std::string>(35));

    // Nineteen entries end exactly at the first line's last field, so the second line's styles
    // stay at their defaults.
    const DisplayModel line1 = legacy_projdata_to_display({list.begin(), list.begin() + 19});
    EXPECT_EQ(line1.fit_line.markeredgecolor, "v18");
    EXPECT_TRUE(line1.data_line2 == LineStyleModel{});

    // The list has no position for fill style, legend switches, axis ranges or the calc line. They
    // are lost on the way through it, and the result equals the model from before they were set.
    DisplayModel rich = d;
    rich.data_line.fillstyle = "full";
    rich.data_line.legend_visible = false;
    rich.xlim = AxisRange{0, 1};
    rich.calc_line.color = "k";
    const DisplayModel lossy = legacy_projdata_to_display(display_to_legacy_projdata(rich), "U", "E1", "E2");
    EXPECT_TRUE(lossy == d);
}

TEST(StoredRules, BuiltinNames) {
    // Blanks at either end are ignored. The numbered families take one or more digits after "n=",
    // and the Voigt name may carry any non-empty text in brackets, "(x)" as well as "(0.3)".
    for (const char* yes : {"a", "  a ", "Constant", "a*x+b", "Quintic", "Select Function \xe1\x90\x81",
                            "Power Resonance", "n=3 Voigt", "n=7 Polynomial", " Gaussian ", "n=2 Voigt (0.3)",
                            "n=10 Lorentzian", "n=11 Gaussian", "Resonance", "n=3 Voigt (x)"}) {
        EXPECT_TRUE(is_builtin_function_name(yes)) << yes;
    }
    // A family word alone makes no built-in name.
    for (const char* no :
         {"", "   ", "gaussian", "a*x^2+b*x+c", "my fit", "Not a Gaussian", "Polynomial-free decay",
          "n=x Gaussian", "n=3 Gaussians", "n=-1 Voigt", "n=2 Voigt ()", "n=2 Voigt (0.3) peaks", "Voigt*x",
          "My Resonance", "n=3  Gaussian"}) {
        // The whole name has to match, including case and single spaces: "gaussian", "n=3
        // Gaussians" and the doubled blank fail, as do a sign before the count and empty brackets.
        EXPECT_FALSE(is_builtin_function_name(no)) << no;
    }
}

TEST(StoredRules, CustomFormulaToStore) {
    // A blank or built-in formula is stored as empty. The placeholder "a*x^2+b*x+c" is dropped
    // beside a built-in function, but the same formula written with spaces is not taken for it.
    // Anything else is kept with its outer blanks removed.
    const struct {
        const char* custom;
        const char* function;
        const char* stored;
    } cases[] = {
        {"   ", "my", ""},
        {"a*x+b", "a*x+b", ""},
        {"a", "", ""},
        {"a*x^2+b*x+c", "n=2 Polynomial", ""},
        {"a*x^2+b*x+c", "", "a*x^2+b*x+c"},
        {"a*x^2+b*x+c", "a*x^2+b*x+c", "a*x^2+b*x+c"},
        {"  a*x^3 ", "Gaussian", "a*x^3"},
        {"  a*x^3 ", "my", "a*x^3"},
        {"a*x^2 + b*x + c", "Gaussian", "a*x^2 + b*x + c"},
        // The placeholder gives way only to a built-in function.
        {"a*x^2+b*x+c", "My quadratic", "a*x^2+b*x+c"},
        {"a*x^2+b*x+c", "Not a Gaussian", "a*x^2+b*x+c"},
        {"a*x^2+b*x+c", "n=3 Gaussian", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(custom_function_or_empty(c.custom, c.function), c.stored)
            << c.custom << " / " << c.function;
    }
}

TEST(StoredRules, ANameThatOnlyLabelsABuiltInFormulaGivesWayToIt) {
    struct Case {
        const char* function;
        const char* custom;
        const char* kept;
    };
    // The name is replaced only when it is neither empty nor built in and the formula is itself
    // built in. "My model" beside "a*x+b" becomes "a*x+b", while "n=2 Polynomial" stays.
    const Case cases[] = {
        {"My model", "a*x+b", "a*x+b"},        {"My model", " Constant ", "Constant"},
        {"My model", "a*x^3+b/x", "My model"}, {"n=2 Polynomial", "a*x+b", "n=2 Polynomial"},
        {"a*x+b", "a*x+b", "a*x+b"},           {"", "a*x+b", ""},
        {"My model", "", "My model"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(function_name_or_formula(c.function, c.custom), c.kept) << c.function << " / " << c.custom;
    }
}

TEST(StoredRules, SafeMargins) {
    // Accepts anything that converts to a number above zero: padded text is trimmed, true counts
    // as 1 and infinity passes.
    EXPECT_EQ(safe_margin(Value(5)), 5.0);
    EXPECT_EQ(safe_margin(Value(" 2.5 ")), 2.5);
    EXPECT_EQ(safe_margin(Value(true)), 1.0);
    EXPECT_EQ(safe_margin(Value("inf")), std::numeric_limits<double>::infinity());
    // Zero, negatives, false (which counts as 0), NaN, unreadable text, no value and a list all
    // end in the default of 10 instead of an error.
    for (const Value& bad :
         {Value(0), Value(-3), Value(false), Value("nan"), Value("x"), Value(), Value::list({})}) {
        EXPECT_EQ(safe_margin(bad), 10.0) << bad.repr();
    }
    // The second argument replaces the default of 10.
    EXPECT_EQ(safe_margin(Value(0), 3.0), 3.0);
}

// A complete fit result. The list is read by position: function name, letters, fitted values, low
// limit, high limit, coefficients, absolute sigma, fit type. The tests below cut it short or spoil
// single positions.
ProjectWriteDataset fitted_line() {
    ProjectWriteDataset d;
    d.fitted_flag = true;
    d.fitlist = {Value("Gaussian"),
                 Value::list({Value("a"), Value("b")}),
                 Value::list({Value(1.5), Value(2.0)}),
                 Value(5),
                 Value(40),
                 Value::tuple({Value(1), Value(2)}),
                 Value(true),
                 Value(2)};
    d.bounds = ParamBounds{{-1.0, -2.0}, {1.0, 2.0}};
    d.x = Array{1, 2};
    d.y = Array{3, 4};
    return d;
}

TEST(WriteBuilder, FittedAndUnfittedLines) {
    ProjectWriteArgs args;
    // These limits differ from the 5 and 40 in the fit list, so the checks can tell which source
    // was used: a fitted line takes its own, an unfitted one takes these.
    args.lowlim_n = 3;
    args.highlim_n = 9;
    args.datasets = {fitted_line()};
    const ProjectModel m = build_project_model_for_write(args);
    const FitModel& f = m.primary.fit;
    EXPECT_EQ(f.function_name, "Gaussian");
    EXPECT_EQ(f.letters, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(f.low_limit, Number{std::int64_t{5}});
    EXPECT_EQ(f.high_limit, Number{std::int64_t{40}});
    EXPECT_TRUE(f.absolute_sigma);
    EXPECT_EQ(f.fit_type, 2);
    EXPECT_EQ(f.lower_bounds, (std::vector<double>{-1.0, -2.0}));
    // Each point becomes one row of tab-separated float texts, so the integers 1 and 3 are stored
    // as "1.0\t3.0".
    EXPECT_EQ(m.primary.data.data_lines, (Rows{"1.0\t3.0", "2.0\t4.0"}));

    // The fit list is filled in but fitted_flag is not set, so its values are passed over and the
    // quadratic defaults are used: letters a to c with 1 for each parameter.
    ProjectWriteDataset unfitted;
    unfitted.fitlist = fitted_line().fitlist;
    unfitted.custom_function = "a*x^2+b*x+c";
    unfitted.left_margin = 0.0;
    unfitted.right_margin = -1.0;
    args.datasets = {unfitted};
    const FitModel u = build_project_model_for_write(args).primary.fit;
    EXPECT_EQ(u.function_name, "n=2 Polynomial");
    // The placeholder formula is dropped here because the default function, "n=2 Polynomial", is a
    // built-in one.
    EXPECT_EQ(u.custom_function, "");
    EXPECT_EQ(u.letters, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(*u.fitted_parameters == (std::vector<Value>{Value(1), Value(1), Value(1)}));
    EXPECT_TRUE(*u.coefficients == (std::vector<Value>{Value(1), Value(1), Value(1)}));
    EXPECT_EQ(u.low_limit, Number{std::int64_t{3}});
    EXPECT_EQ(u.high_limit, Number{std::int64_t{9}});
    // Unbounded parameters get large finite limits, one for each of the three letters, and not
    // infinities.
    EXPECT_EQ(u.lower_bounds, (std::vector<double>{-1e300, -1e300, -1e300}));
    EXPECT_EQ(u.upper_bounds, (std::vector<double>{1e300, 1e300, 1e300}));
    EXPECT_EQ(u.left_margin, 10.0);
    EXPECT_EQ(u.right_margin, 10.0);

    // Marked as fitted but with an empty list: the quadratic defaults do not step in, and the
    // fields stay blank or unset.
    ProjectWriteDataset empty_list;
    empty_list.fitted_flag = true;
    args.datasets = {empty_list};
    const FitModel e = build_project_model_for_write(args).primary.fit;
    EXPECT_EQ(e.function_name, "");
    EXPECT_TRUE(e.letters.empty());
    EXPECT_FALSE(e.fitted_parameters || e.low_limit || e.high_limit);
    // The coefficients are present but empty, unlike the fitted parameters and the limits, which
    // are absent altogether.
    EXPECT_TRUE(e.coefficients->empty());
    EXPECT_EQ(e.fit_type, 0);

    ProjectWriteDataset five = fitted_line();
    // Keeps positions 0 to 4, up to the high limit. The missing tail reads as no coefficients,
    // absolute sigma off and fit type 0.
    five.fitlist.resize(5);
    args.datasets = {five};
    const FitModel f5 = build_project_model_for_write(args).primary.fit;
    EXPECT_TRUE(f5.coefficients->empty());
    EXPECT_FALSE(f5.absolute_sigma);
    EXPECT_EQ(f5.fit_type, 0);

    ProjectWriteDataset bad = fitted_line();
    // Position 1 has to be a list of letters; a plain number there is an error of kind type, while
    // text that is no number at position 7 is one of kind value.
    bad.fitlist[1] = Value(5);
    args.datasets = {bad};
    EXPECT_PROJECT_ERROR(build_project_model_for_write(args), type, "");
    bad = fitted_line();
    bad.fitlist[7] = Value("x");
    args.datasets = {bad};
    EXPECT_PROJECT_ERROR(build_project_model_for_write(args), value, "");
}

TEST(WriteBuilder, DefaultBlockReadsAsItsValues) {
    // The block holds the same eight positions as a fit list, but as text in Python notation: a
    // list with single-quoted letters, a tuple in round brackets and "False" with a capital. The
    // two arguments become the limits at positions 3 and 4.
    const DefaultFitBlock block = default_fit_block(2, 7);
    EXPECT_EQ(block.lines[0], "n=2 Polynomial");
    EXPECT_EQ(block.lines[1], "['a', 'b', 'c']");
    EXPECT_EQ(block.lines[3], "2");
    EXPECT_EQ(block.lines[4], "7");
    EXPECT_EQ(block.lines[5], "(1, 1, 1)");
    EXPECT_EQ(block.lines[6], "False");
    EXPECT_EQ(block.lines[7], "0");
}

TEST(WriteBuilder, WindowStateAndSecondLine) {
    ProjectWriteArgs args;
    // Without a calc line the deriv switch has no effect and calc stays 0. Once there is one,
    // deriv gives 1 and its absence 2.
    args.has_calc_line = false;
    args.deriv = true;
    args.fitted = true;
    args.unwtd_label = "U";
    args.exline_label = "E1";
    args.exline_label2 = "E2";
    args.datasets = {ProjectWriteDataset{}, ProjectWriteDataset{}};
    // Being marked as the second dataset is not content, so the model still gets no secondary.
    args.datasets[1].second_dataset = true;
    ProjectModel m = build_project_model_for_write(args);
    EXPECT_EQ(m.metadata.calc, 0);
    EXPECT_EQ(m.metadata.fitted, 1);
    EXPECT_FALSE(m.secondary.has_value());
    EXPECT_FALSE(m.metadata.twoline || m.metadata.trial);
    EXPECT_EQ(m.display.unweighted_line.label, "U");
    EXPECT_EQ(m.display.excluded_line2.label, "E2");

    args.has_calc_line = true;
    EXPECT_EQ(build_project_model_for_write(args).metadata.calc, 1);
    args.deriv = false;
    EXPECT_EQ(build_project_model_for_write(args).metadata.calc, 2);

    // The trial flag alone makes the dataset count, and it also sets the mode to "generated".
    args.datasets[1].trial_function = true;
    m = build_project_model_for_write(args);
    ASSERT_TRUE(m.secondary.has_value());
    EXPECT_TRUE(m.metadata.trial && m.metadata.twoline);
    EXPECT_EQ(m.metadata.line2_mode, "generated");
    args.datasets[1].trial_function = false;
    // With the flag off again, excluded points alone keep the second dataset. Their rows start
    // with an "Excluded" header line.
    args.datasets[1].exx = Array{1.0};
    args.datasets[1].exy = Array{2.0};
    m = build_project_model_for_write(args);
    ASSERT_TRUE(m.secondary.has_value());
    EXPECT_FALSE(m.metadata.trial);
    EXPECT_EQ(m.secondary->data.excluded_lines, (Rows{"Excluded", "1.0\t2.0"}));

    DisplayModel given;
    given.title = "T";
    given.unweighted_line.label = "old";
    // The labels from the arguments win over the ones in the given display, but they are applied
    // to a copy: the title survives and the caller's "old" label is unchanged.
    args.display = given;
    m = build_project_model_for_write(args);
    EXPECT_EQ(m.display.title, "T");
    EXPECT_EQ(m.display.unweighted_line.label, "U");
    EXPECT_EQ(args.display->unweighted_line.label, "old");

    args.datasets.clear();
    m = build_project_model_for_write(args);
    EXPECT_TRUE(m.primary == DatasetModel{});
    EXPECT_FALSE(m.secondary.has_value());

    // With no display given, the texts come from a dataset's projdata. The first dataset has none,
    // so the second one's list is used.
    args.display.reset();
    ProjectWriteDataset with_projdata;
    with_projdata.projdata = std::vector<std::string>(35, "p");
    args.datasets = {ProjectWriteDataset{}, with_projdata};
    EXPECT_EQ(build_project_model_for_write(args).display.title, "p");
}

// The full list of 35 texts is split into 19 for the primary and 16 for the secondary line. The
// labels are divided too: E2 goes to the secondary and is blank in the primary, while the
// unweighted label is blank in the secondary.
TEST(LoadPayload, LinesLabelsAndModes) {
    ProjectModel p;
    p.metadata.deriv_axis_label = "D";
    p.metadata.unwtd_label = "U";
    p.metadata.exline_label = "E1";
    p.metadata.dlabel = "L";
    p.metadata.exline_label2 = "E2";
    p.display.title = "T";
    p.display.data_line2.label = "second";
    p.primary.fit.left_margin = 0.0;
    p.primary.fit.right_margin = -5.0;
    p.primary.fit.low_limit.reset();
    ProjectLoadPayload a = project_model_to_payload(p);
    EXPECT_EQ(a.storage_format, "legacy");
    EXPECT_FALSE(a.secondary.has_value());
    EXPECT_EQ(a.projdata.size(), 35u);
    EXPECT_EQ(a.primary.labels.projdata.size(), 19u);
    EXPECT_EQ(a.primary.labels.projdata[0], "T");
    EXPECT_EQ(a.primary.labels.deriv_axis_label, "D");
    EXPECT_EQ(a.primary.labels.exline_label2, "");
    EXPECT_EQ(a.primary.fit.left_margin, 10.0);
    EXPECT_EQ(a.primary.fit.right_margin, 10.0);
    // Margins are corrected in the payload only; the model passed in keeps its 0.0.
    EXPECT_EQ(p.primary.fit.left_margin, 0.0);
    // An unset limit is passed on as unset and is not replaced by 0.
    EXPECT_FALSE(a.primary.fit.low_limit.has_value());

    p.secondary = DatasetModel{};
    p.secondary->second_dataset = true;
    // The stored mode outranks the presence of a second dataset: "derived" and "none" leave both
    // flags off even though one is there. The mode is trimmed and lowercased first, and the
    // unknown word "trial" counts as "none".
    const struct {
        const char* mode;
        bool twoline, trial;
    } modes[] = {{" Generated ", true, true},
                 {"external", true, false},
                 {"derived", false, false},
                 {"none", false, false},
                 {"trial", false, false}};
    for (const auto& c : modes) {
        p.metadata.line2_mode = c.mode;
        const ProjectLoadPayload b = project_model_to_payload(p, "native");
        EXPECT_EQ(b.twoline, c.twoline) << c.mode;
        EXPECT_EQ(b.trial, c.trial) << c.mode;
        ASSERT_TRUE(b.secondary.has_value());
        EXPECT_EQ(b.secondary->labels.projdata.size(), 16u);
        EXPECT_EQ(b.secondary->labels.projdata[0], "second");
        EXPECT_EQ(b.secondary->labels.exline_label2, "E2");
        EXPECT_EQ(b.secondary->labels.unwtd_label, "");
    }
    // An empty mode means not stated, unlike "none", so it is worked out from the second dataset
    // and the trial flag: "generated" with trial set, "external" without.
    p.metadata.line2_mode = "";
    p.metadata.trial = true;
    EXPECT_TRUE(project_model_to_payload(p).trial);
    p.metadata.trial = false;
    EXPECT_TRUE(project_model_to_payload(p).twoline);
    // With no second dataset, calc mode 1 leads to "derived", and the stored twoline flag does not
    // override that. A stated "external" does turn twoline on, even with no secondary.
    p.secondary.reset();
    p.metadata.calc = 1;
    p.metadata.twoline = true;
    EXPECT_FALSE(project_model_to_payload(p).twoline);
    p.metadata.line2_mode = "external";
    EXPECT_TRUE(project_model_to_payload(p).twoline);
}

TEST(LoadPayload, FromFilesOfBothFormats) {
    const ProjectLoadPayload legacy = load_project_payload(testing::fixture("two_sections.pxp"));
    EXPECT_EQ(legacy.storage_format, "legacy");
    EXPECT_TRUE(legacy.twoline && legacy.trial);
    // Position 4 of the display list is the fit line's label.
    EXPECT_EQ(legacy.primary.labels.projdata[4], "Fit");
    // A missing file is reported as an unrecognized format and not as a file error of its own.
    EXPECT_PROJECT_ERROR(load_project_payload(testing::fixture("missing.pxp")), value,
                         "Unrecognized project format");
}

}  // namespace
}  // namespace pravix::project
