/*
 * Builds the project model from the parts of an older project file. parse_dataset_payload reads
 * one section's metadata by fixed line positions into a payload, and dataset_model_from_payload
 * turns that payload into a DatasetModel with its fit limits adjusted to the rows.
 * legacy_project_model_from does this for one or two sections and adds the labels and header
 * flags. The layout code also calls parse_dataset_payload on a section that has no rows yet, just
 * to check the metadata, so it must keep working without rows.
 */
#include "project/legacy_loader.hpp"

#include "core/text/number_text.hpp"
#include "project/fit_limits.hpp"
#include "project/literal.hpp"
#include "project/project_error.hpp"
#include "project/stored_rules.hpp"
#include "project/text_util.hpp"

#include <cmath>
#include <limits>

namespace pravix::project {

namespace {

using namespace detail;

std::string element_text(const Value& v) {
    return literal_text(v);
}

// For lines that must hold a sequence: an absent value is an error here, while an empty sequence
// passes.
std::vector<Value> required_sequence(std::string_view line, const std::string& what) {
    const std::optional<Value> seq = parse_sequence(line);
    if (!seq) {
        type_error(what + " holds no value");
    }
    return seq->items();
}

// A bound exactly equal to `unbounded` stands for no bound and becomes infinity of the same sign.
// With 1e300, the list [1e300, 5] gives infinity and 5.0. The opposite sentinel is not recognised
// and stays a finite number.
std::vector<double> bounds_from(const std::vector<Value>& raw, double unbounded) {
    std::vector<double> out;
    out.reserve(raw.size());
    for (const Value& b : raw) {
        if (b.is_real() && b.to_double() == unbounded) {
            out.push_back(unbounded < 0 ? -std::numeric_limits<double>::infinity()
                                        : std::numeric_limits<double>::infinity());
            continue;
        }
        out.push_back(as_project_errors([&] { return b.to_double(); }));
    }
    return out;
}

// Turns a backslash followed by n into a line feed. A backslash before another character, or at
// the end of the text, is kept as it is.
std::string unescape_newlines(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool contains_prefix(const std::string& s) {
    return s.find(ARRAY_PREFIX) != std::string::npos;
}

}  // namespace

// Each field sits at a fixed index from 1 to 10, so the order of the metadata lines is the format.
// Access goes through at(), which throws on a short list rather than reading past it.
ProjectFitMetadata parse_fit_metadata(const std::vector<std::string>& m, bool x_weighted, bool y_weighted) {
    ProjectFitMetadata f;
    const std::string& line1 = m.at(1);
    std::string candidate = line1;
    f.function_name = line1;
    // A plain line serves as both name and formula candidate. A packed line holds the name first
    // and the formula second; with one item the name serves for both.
    if (contains_prefix(line1)) {
        const std::vector<Value> packed = parse_payload_list(line1);
        if (packed.empty()) {
            index_error("The packed function entry is empty");
        }
        f.function_name = element_text(packed[0]);
        candidate = packed.size() >= 2 ? element_text(packed[1]) : f.function_name;
        // The candidate is taken before this line because it may fall back to the name as stored,
        // which is replaced here.
        f.function_name = function_name_or_formula(f.function_name, candidate);
    }
    f.custom_function = custom_function_or_empty(candidate, f.function_name);
    for (const Value& letter : required_sequence(m.at(2), "The letters line")) {
        f.letters.push_back(element_text(letter));
    }
    // An absent value leaves the field unset, which stays distinct from an empty list. The
    // coefficients below follow the same rule.
    if (const std::optional<Value> fitted = parse_sequence(m.at(3))) {
        f.fitted_parameters = fitted->items();
    }
    f.low_limit = parse_index(m.at(4));
    f.high_limit = parse_index(m.at(5));
    if (const std::optional<Value> coefficients = parse_sequence(m.at(6))) {
        f.coefficients = coefficients->items();
    }
    f.absolute_sigma = parse_bool(m.at(7));
    f.fit_type = parse_fit_type(m.at(8));
    const std::vector<Value> lower = required_sequence(m.at(9), "The lower-bounds line");
    const std::vector<Value> upper = required_sequence(m.at(10), "The upper-bounds line");
    // The lower list knows only -1e300 as open, the upper list only 1e300.
    f.lower_bounds = bounds_from(lower, -1e300);
    f.upper_bounds = bounds_from(upper, 1e300);
    f.x_weighted = x_weighted;
    f.y_weighted = y_weighted;
    f.left_margin = 10.0;
    f.right_margin = 10.0;
    return f;
}

// One entry, the fifth of the first section or the second of the second, may be a packed list: its
// first item is the display string itself and the others are labels. For the first section, ["y",
// "dy", "u"] puts "y" back as the entry, "dy" into deriv_axis_label and "u" into unwtd_label.
ProjectLabelData parse_projdata_labels(const std::vector<std::string>& projdata, bool second_dataset) {
    ProjectLabelData labels;
    labels.projdata.reserve(projdata.size());
    for (const std::string& entry : projdata) {
        labels.projdata.push_back(unescape_newlines(entry));
    }
    std::vector<std::string>& entries = labels.projdata;
    const std::size_t at = second_dataset ? 1 : 4;
    if (at < entries.size() && contains_prefix(entries[at])) {
        const std::vector<Value> list = parse_nested_payload_list(entries[at]);
        if (!list.empty()) {
            entries[at] = element_text(list[0]);
        }
        // Items missing from a shorter list leave their labels empty.
        const auto set = [&](std::size_t i, std::string& field) {
            if (i < list.size()) {
                field = element_text(list[i]);
            }
        };
        if (second_dataset) {
            set(1, labels.exline_label2);
        } else {
            set(1, labels.deriv_axis_label);
            set(2, labels.unwtd_label);
            set(3, labels.exline_label);
            set(4, labels.dlabel);
        }
    }
    return labels;
}

ProjectDatasetPayload parse_dataset_payload(const ProjectDatasetSection& section, bool x_weighted,
                                            std::int64_t xerr_mode, double xerr_filter) {
    const bool second = section.second_dataset;
    const std::vector<std::string>& m = section.metadata_lines;
    // This test has to stay ahead of the reads below, since neither the iterator arithmetic nor
    // m[k] checks its range.
    if (m.size() < (second ? SECOND_DATASET_DATA_START : FIRST_DATASET_DATA_START)) {
        value_error("Project section metadata is incomplete");
    }
    const std::size_t stop = second ? SECOND_DATASET_PROJDATA_STOP : FIRST_DATASET_PROJDATA_STOP;
    // The display strings start right after the upper bounds at index 10 and end before `stop`.
    const std::vector<std::string> display(m.begin() + 11, m.begin() + static_cast<std::ptrdiff_t>(stop));
    // Index of the first of three flags in a row: 30 to 32 in the first section, 27 to 29 in the
    // second.
    const std::size_t k = second ? 27 : 30;

    ProjectDatasetPayload p;
    p.labels = parse_projdata_labels(display, second);
    p.fit = parse_fit_metadata(m, x_weighted);
    p.show_fit_errors = parse_bool(m[k]);
    p.show_error_bars = parse_bool(m[k + 1]);
    // Neither band flag is read from the metadata, so both start switched off.
    p.show_prediction_bands = false;
    p.show_functional_bands = false;
    p.show_vlines = parse_bool(m[k + 2]);
    p.data_lines = legacy_lines_with_generated_xerrors(section.data_lines, xerr_mode, xerr_filter);
    p.excluded_lines = legacy_lines_with_generated_xerrors(section.excluded_lines, xerr_mode, xerr_filter);
    p.second_dataset = second;
    return p;
}

namespace detail {

Rows legacy_lines_with_generated_xerrors(const Rows& lines, std::int64_t xerr_mode, double xerr_filter) {
    // Other modes pass the rows through. Mode 3 is among them, although legacy_project_model_from
    // does count it as x weighted.
    if (xerr_mode != 1 && xerr_mode != 2) {
        return lines;
    }
    Rows out;
    out.reserve(lines.size(), lines.text().size());
    for (const std::string_view row : lines) {
        // A row that gets no x error is still copied as it stands, so rows keep their number and
        // order.
        if (text::is_blank(row)) {
            out.push_back(row);
            continue;
        }
        const std::size_t fields = static_cast<std::size_t>(std::count(row.begin(), row.end(), '\t')) + 1;
        // Only rows of x, y and perhaps σY get an x error: a row of one
        // field would otherwise turn its x error into a y value.
        if (fields != 2 && fields != 3) {
            out.push_back(row);
            continue;
        }
        const std::optional<double> x = num::parse_double(row.substr(0, row.find('\t')));
        if (!x) {
            out.push_back(row);
            continue;
        }
        // In mode 2 with filter 0.05, the row "10\t3" has the x error |10 * 0.05| = 0.5; mode 1
        // would give 0.05 for every row. As the row has no σY, "nan" fills the third field so that
        // the x error lands in the fourth.
        const double xerr = xerr_mode == 1 ? std::fabs(xerr_filter) : std::fabs(*x * xerr_filter);
        out.push_joined(
            {row, fields == 2 ? std::string_view("\tnan") : std::string_view(), "\t", num::repr(xerr)});
    }
    return out;
}

// The formula and the margins go through their rules again because the metadata need not come from
// parse_fit_metadata; the load payload fills this record too.
FitModel fit_model_from_metadata(const ProjectFitMetadata& m) {
    FitModel f;
    f.function_name = m.function_name;
    f.custom_function = custom_function_or_empty(m.custom_function, m.function_name);
    f.letters = m.letters;
    f.fitted_parameters = m.fitted_parameters;
    f.low_limit = m.low_limit;
    f.high_limit = m.high_limit;
    f.coefficients = m.coefficients;
    f.absolute_sigma = m.absolute_sigma;
    f.fit_type = m.fit_type;
    f.x_weighted = m.x_weighted;
    f.y_weighted = m.y_weighted;
    f.lower_bounds = m.lower_bounds;
    f.upper_bounds = m.upper_bounds;
    f.left_margin = safe_margin(m.left_margin);
    f.right_margin = safe_margin(m.right_margin);
    f.scalefit = true;
    return f;
}

DatasetModel dataset_model_from_payload(const ProjectDatasetPayload& payload, bool fitted_flag,
                                        bool trial_function) {
    DatasetModel d;
    d.fit = fit_model_from_metadata(payload.fit);
    // Runs after the limits have been copied into the fit, and looks at the data rows only, not at
    // the excluded ones.
    normalise_fit_limits_for_data(d.fit, payload.data_lines);
    d.data.data_lines = payload.data_lines;
    d.data.excluded_lines = payload.excluded_lines;
    d.show_fit_errors = payload.show_fit_errors;
    d.show_error_bars = payload.show_error_bars;
    d.show_prediction_bands = payload.show_prediction_bands;
    d.show_functional_bands = payload.show_functional_bands;
    d.show_vlines = payload.show_vlines;
    d.second_dataset = payload.second_dataset;
    d.trial_function = trial_function;
    d.fitted_flag = fitted_flag;
    return d;
}

}  // namespace detail

ProjectModel legacy_project_model_from(const ParsedProject& parsed) {
    // Weighting by x needs the header flag and a mode from 1 to 3; a flag whose settings could not
    // be read leaves mode 0 and so no weighting.
    const bool x_weighted = parsed.xerr_enabled && parsed.xerr_mode >= 1 && parsed.xerr_mode <= 3;
    const ProjectDatasetPayload primary =
        parse_dataset_payload(parsed.primary, x_weighted, parsed.xerr_mode, parsed.xerr_filter);
    std::optional<ProjectDatasetPayload> secondary;
    if (parsed.secondary) {
        secondary =
            parse_dataset_payload(*parsed.secondary, x_weighted, parsed.xerr_mode, parsed.xerr_filter);
    }

    std::vector<std::string> projdata = primary.labels.projdata;
    std::string exline_label2;
    if (secondary) {
        // The second section's strings follow the first's in one list, so their positions depend
        // on how many the first section has.
        projdata.insert(projdata.end(), secondary->labels.projdata.begin(), secondary->labels.projdata.end());
        exline_label2 = secondary->labels.exline_label2;
    }

    ProjectModel model;
    ProjectMetadata& m = model.metadata;
    m.header = parsed.header;
    m.fitted = parsed.fitted;
    m.calc = parsed.calc;
    m.twoline = parsed.twoline;
    m.trial = parsed.trial;
    m.xerr_enabled = parsed.xerr_enabled;
    m.line2_mode = std::string(infer_line2_mode(parsed.calc, secondary.has_value(), parsed.trial));
    m.scalefit = true;
    m.deriv_axis_label = primary.labels.deriv_axis_label;
    m.unwtd_label = primary.labels.unwtd_label;
    m.exline_label = primary.labels.exline_label;
    m.dlabel = primary.labels.dlabel;
    m.exline_label2 = exline_label2;

    // The labels have to be in the metadata by now, since the display is built from them as well.
    model.display = legacy_projdata_to_display(projdata, m.unwtd_label, m.exline_label, m.exline_label2);
    // Both sections share the fitted flag, but only the second can be a trial function.
    model.primary = dataset_model_from_payload(primary, parsed.fitted != 0, false);
    if (secondary) {
        model.secondary = dataset_model_from_payload(*secondary, parsed.fitted != 0, parsed.trial);
    }
    return model;
}

ProjectModel load_legacy_project_model(const std::filesystem::path& projname) {
    // Reading and model building both run inside the wrapper, so failures of either step are
    // reported as project errors.
    return as_project_errors([&] { return legacy_project_model_from(parse_project_file(projname)); });
}

}  // namespace pravix::project
