/*
 * Turns the per-line write records and the window's settings into one project model. Each record
 * becomes a line through fit_model_from_write_dataset and the row builders; the fit comes from the
 * record's fit list, read by position, or from default_fit_block when the line is not fitted. The
 * first line becomes the primary, the second the secondary if it has content. The metadata is
 * filled last because part of it depends on whether a secondary line was kept.
 */
#include "project/write_builder.hpp"

#include "core/text/number_text.hpp"
#include "project/dataset_rows.hpp"
#include "project/literal.hpp"
#include "project/project_error.hpp"
#include "project/stored_rules.hpp"

namespace pravix::project {

namespace {

// Text is taken as it is, without quotes; other kinds get their literal form, and none becomes
// empty text.
std::string item_text(const Value& v) {
    if (v.is_none()) {
        return {};
    }
    return v.is_text() ? v.as_text() : detail::literal_text(v);
}

std::vector<std::string> letters_from(const Value& v) {
    std::vector<std::string> out;
    if (v.is_none()) {
        return out;
    }
    for (const Value& item : detail::iterate_items(v, "Fit letters are not a sequence")) {
        out.push_back(item_text(item));
    }
    return out;
}

// A sequence item kept as it is; a lone scalar becomes a one-item list.
std::vector<Value> values_from(const Value& v) {
    if (v.is_sequence() || v.is_set()) {
        return v.items();
    }
    return {v};
}

// Integers and reals keep their kind inside the Number, a flag becomes the integer 1 or 0, and
// none means that no limit is set. Text, lists and the remaining kinds end in the type error.
std::optional<Number> limit_from(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::none:
            return std::nullopt;
        case Value::Kind::boolean:
            return Number{std::int64_t{v.as_bool() ? 1 : 0}};
        case Value::Kind::integer:
            return Number{v.as_int()};
        case Value::Kind::real:
            return Number{v.as_double()};
        default:
            type_error("Fit-range limit is not a number");
    }
}

}  // namespace

// The eight texts stand in the order of the fit list: name, letters, parameters, low limit, high
// limit, coefficients, absolute-sigma flag, fit type. Readers pick them by index, so the order
// must not change, and the bounds need one item for each letter.
DefaultFitBlock default_fit_block(std::int64_t lowlim_n, std::int64_t highlim_n) {
    DefaultFitBlock block;
    block.lines = {"n=2 Polynomial",     "['a', 'b', 'c']", "[1, 1, 1]", num::repr(lowlim_n),
                   num::repr(highlim_n), "(1, 1, 1)",       "False",     "0"};
    block.lower_bounds = {-1e300, -1e300, -1e300};
    block.upper_bounds = {1e300, 1e300, 1e300};
    return block;
}

namespace detail {

FitModel fit_model_from_write_dataset(const ProjectWriteDataset& dataset, std::int64_t lowlim_n,
                                      std::int64_t highlim_n) {
    FitModel fit;
    if (dataset.fitted_flag) {
        std::vector<Value> list = dataset.fitlist;
        // An empty or short list is padded so that the fixed indexes below stay in range; items
        // past the eighth are ignored.
        if (list.size() < 8) {
            list.resize(8);
        }
        fit.function_name = item_text(list[0]);
        // The name must be set before this call, because the placeholder formula is dropped or
        // kept depending on it.
        fit.custom_function = custom_function_or_empty(dataset.custom_function, fit.function_name);
        fit.letters = letters_from(list[1]);
        // Passing none to values_from would give a one-item list holding none, so it is tested
        // first, here and for the coefficients.
        if (!list[2].is_none()) {
            fit.fitted_parameters = values_from(list[2]);
        }
        fit.low_limit = limit_from(list[3]);
        fit.high_limit = limit_from(list[4]);
        fit.coefficients = list[5].is_none() ? std::vector<Value>{} : values_from(list[5]);
        fit.absolute_sigma = list[6].truthy();
        // The conversion runs inside as_project_errors so that a fit type that is no integer
        // surfaces as a project error.
        fit.fit_type = list[7].is_none() ? 0 : as_project_errors([&] { return list[7].to_int(); });
        if (dataset.bounds) {
            fit.lower_bounds = dataset.bounds->lower;
            fit.upper_bounds = dataset.bounds->upper;
        }
    } else {
        const DefaultFitBlock block = default_fit_block(lowlim_n, highlim_n);
        fit.function_name = block.lines[0];
        fit.custom_function = custom_function_or_empty(dataset.custom_function, fit.function_name);
        // Letters, parameters and coefficients are parsed from the block's texts. The limits, the
        // flag and the fit type are set directly, since their typed values are at hand.
        fit.letters = letters_from(literal(block.lines[1]));
        fit.fitted_parameters = literal(block.lines[2]).items();
        fit.low_limit = Number{lowlim_n};
        fit.high_limit = Number{highlim_n};
        fit.coefficients = literal(block.lines[5]).items();
        fit.absolute_sigma = false;
        fit.fit_type = 0;
        fit.lower_bounds = block.lower_bounds;
        fit.upper_bounds = block.upper_bounds;
    }
    // These settings belong to the line and not to its fit list, so they apply to fitted and
    // unfitted lines alike. A margin that is zero, negative or NaN becomes 10.
    fit.x_weighted = dataset.x_weighted;
    fit.y_weighted = dataset.y_weighted;
    fit.left_margin = safe_margin(dataset.left_margin);
    fit.right_margin = safe_margin(dataset.right_margin);
    fit.scalefit = dataset.scalefit;
    return fit;
}

}  // namespace detail

ProjectModel build_project_model_for_write(const ProjectWriteArgs& args) {
    // 0 without a calculated line, 1 for a derivative, 2 for any other; `deriv` alone has no
    // effect.
    const std::int64_t calc = args.has_calc_line ? (args.deriv ? 1 : 2) : 0;

    // The first line with non-empty projdata supplies it for the whole project. It is used only
    // when no display model is given.
    std::vector<std::string> projdata;
    for (const ProjectWriteDataset& d : args.datasets) {
        if (!d.projdata.empty()) {
            projdata = d.projdata;
            break;
        }
    }

    ProjectModel model;
    if (!args.display) {
        model.display =
            legacy_projdata_to_display(projdata, args.unwtd_label, args.exline_label, args.exline_label2);
    } else {
        // The given display is copied, then its three labels are overwritten, so the labels in
        // `args` win over those it carried.
        model.display = *args.display;
        model.display.unweighted_line.label = args.unwtd_label;
        model.display.excluded_line.label = args.exline_label;
        model.display.excluded_line2.label = args.exline_label2;
    }

    std::vector<DatasetModel> lines;
    lines.reserve(args.datasets.size());
    for (const ProjectWriteDataset& d : args.datasets) {
        DatasetModel line;
        line.fit = detail::fit_model_from_write_dataset(d, args.lowlim_n, args.highlim_n);
        line.data.data_lines = dataset_data_lines(d.x, d.y, d.yweights, d.xweights);
        line.data.excluded_lines = excluded_data_lines(d.exx, d.exy, d.exyweights, d.exxweights);
        line.show_fit_errors = d.show_fit_errors;
        line.show_error_bars = d.show_error_bars;
        line.show_prediction_bands = d.show_prediction_bands;
        line.show_functional_bands = d.show_functional_bands;
        line.show_vlines = d.show_vlines;
        line.second_dataset = d.second_dataset;
        line.trial_function = d.trial_function;
        line.fitted_flag = d.fitted_flag;
        lines.push_back(std::move(line));
    }
    // With no records the primary line keeps its default state.
    if (!lines.empty()) {
        model.primary = std::move(lines[0]);
    }
    // A second record without content leaves the secondary unset, and the project then counts as
    // having one line.
    if (lines.size() >= 2 && dataset_model_has_content(&lines[1])) {
        model.secondary = std::move(lines[1]);
    }

    // The two-line fields follow model.secondary and not the number of records, so it must be
    // settled first. m.trial in turn is set before line2_mode, which is inferred from it.
    ProjectMetadata& m = model.metadata;
    m.fitted = args.fitted ? 1 : 0;
    m.calc = calc;
    m.twoline = model.secondary.has_value();
    m.trial = model.secondary.has_value() && model.secondary->trial_function;
    m.line2_mode = std::string(infer_line2_mode(calc, model.secondary.has_value(), m.trial));
    m.scalefit = args.scalefit;
    m.marker_scale = args.marker_scale;
    m.minor_line_weight = args.minor_line_weight;
    m.xerr_enabled = args.xerr_enabled;
    m.deriv_axis_label = args.deriv_axis_label;
    m.unwtd_label = args.unwtd_label;
    m.exline_label = args.exline_label;
    m.dlabel = args.dlabel;
    m.exline_label2 = args.exline_label2;
    return model;
}

}  // namespace pravix::project
