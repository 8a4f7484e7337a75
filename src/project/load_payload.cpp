/*
 * Flattens a project model into the payload shape of the older load path. A load runs from path to
 * format name to model, and the conversion then builds one dataset payload per line, each with its
 * fit metadata nested inside. The display strings are produced once for the whole project and cut
 * in two, the front part for the primary line and the rest for the secondary. The model is only
 * read, so the payload can outlive it.
 */
#include "project/load_payload.hpp"

#include "project/manifest_writer.hpp"
#include "project/project_error.hpp"
#include "project/project_format.hpp"
#include "project/stored_rules.hpp"

namespace pravix::project {

namespace detail {

// Copies field by field except for three values: the custom function is filtered together with the
// function name, and both margins pass through safe_margin.
ProjectFitMetadata fit_metadata_from_model(const FitModel& fit) {
    ProjectFitMetadata m;
    m.function_name = fit.function_name;
    m.custom_function = custom_function_or_empty(fit.custom_function, fit.function_name);
    m.letters = fit.letters;
    m.fitted_parameters = fit.fitted_parameters;
    m.low_limit = fit.low_limit;
    m.high_limit = fit.high_limit;
    m.coefficients = fit.coefficients;
    m.absolute_sigma = fit.absolute_sigma;
    m.fit_type = fit.fit_type;
    m.x_weighted = fit.x_weighted;
    m.y_weighted = fit.y_weighted;
    m.lower_bounds = fit.lower_bounds;
    m.upper_bounds = fit.upper_bounds;
    m.left_margin = safe_margin(fit.left_margin);
    m.right_margin = safe_margin(fit.right_margin);
    return m;
}

// The label arguments are taken by value and moved into place, while the dataset's own fields are
// copied because the model stays with the caller.
ProjectDatasetPayload dataset_payload_from_model(const DatasetModel& dataset,
                                                 std::vector<std::string> projdata,
                                                 std::string deriv_axis_label, std::string unwtd_label,
                                                 std::string exline_label, std::string dlabel,
                                                 std::string exline_label2) {
    ProjectDatasetPayload p;
    p.labels.projdata = std::move(projdata);
    p.labels.deriv_axis_label = std::move(deriv_axis_label);
    p.labels.unwtd_label = std::move(unwtd_label);
    p.labels.exline_label = std::move(exline_label);
    p.labels.dlabel = std::move(dlabel);
    p.labels.exline_label2 = std::move(exline_label2);
    p.fit = fit_metadata_from_model(dataset.fit);
    p.show_fit_errors = dataset.show_fit_errors;
    p.show_error_bars = dataset.show_error_bars;
    p.show_prediction_bands = dataset.show_prediction_bands;
    p.show_functional_bands = dataset.show_functional_bands;
    p.show_vlines = dataset.show_vlines;
    p.data_lines = dataset.data.data_lines;
    p.excluded_lines = dataset.data.excluded_lines;
    p.second_dataset = dataset.second_dataset;
    return p;
}

}  // namespace detail

ProjectLoadPayload project_model_to_payload(const ProjectModel& project, std::string_view storage_format) {
    const ProjectMetadata& m = project.metadata;
    // A stored mode wins; only an empty one is inferred from the calculation code, the presence of
    // a secondary line and the trial flag. The result may be a view into the model's string, which
    // outlives this call.
    const std::string_view mode = detail::normalize_line2_mode(
        m.line2_mode.empty() ? infer_line2_mode(m.calc, project.secondary.has_value(), m.trial)
                             : std::string_view(m.line2_mode));
    std::vector<std::string> projdata = display_to_legacy_projdata(project.display);
    // Requires at least LEGACY_PROJDATA_PRIMARY_COUNT strings, otherwise this iterator would lie
    // past the end.
    const auto split = projdata.begin() + static_cast<std::ptrdiff_t>(LEGACY_PROJDATA_PRIMARY_COUNT);

    ProjectLoadPayload p;
    p.fitted = m.fitted;
    p.calc = m.calc;
    // Both flags follow the mode, not the stored trial flag or the secondary dataset: external
    // gives twoline without trial, generated gives both, any other mode gives neither.
    p.twoline = mode == LINE2_MODE_EXTERNAL || mode == LINE2_MODE_GENERATED;
    p.trial = mode == LINE2_MODE_GENERATED;
    p.xerr_enabled = m.xerr_enabled;
    p.display = project.display;
    p.primary =
        detail::dataset_payload_from_model(project.primary, std::vector<std::string>(projdata.begin(), split),
                                           m.deriv_axis_label, m.unwtd_label, m.exline_label, m.dlabel, "");
    if (project.secondary) {
        // Of the labels only exline_label2 belongs to this line; the primary gets the other four
        // and an empty exline_label2.
        p.secondary = detail::dataset_payload_from_model(*project.secondary,
                                                         std::vector<std::string>(split, projdata.end()), "",
                                                         "", "", "", m.exline_label2);
    }
    // Moved only now, because both datasets copy their ranges out of this vector through iterators
    // into it.
    p.projdata = std::move(projdata);
    p.storage_format = std::string(storage_format);
    p.deriv_axis_label = m.deriv_axis_label;
    p.unwtd_label = m.unwtd_label;
    p.exline_label = m.exline_label;
    p.dlabel = m.dlabel;
    p.exline_label2 = m.exline_label2;
    return p;
}

ProjectLoadPayload load_project_payload(const std::filesystem::path& projname, const ArchiveLimits& limits) {
    // The detected name only labels the payload; the loader is given the path and limits, not this
    // result.
    const std::string_view format = detect_project_format(projname);
    const ProjectModel model = load_project_model(projname, limits);
    return project_model_to_payload(model, format);
}

}  // namespace pravix::project
