/*
 * Converts the plot state to and from a flat list of strings addressed by position, and answers
 * two small questions about a project's lines. Writing and reading share one fixed layout, so the
 * order of the pushes in one function must match the indexes used in the other. Style values pass
 * through one helper in each direction.
 */
#include "project/project_model.hpp"

#include <algorithm>

namespace pravix::project {

std::string_view infer_line2_mode(std::int64_t calc, bool has_secondary, bool trial) noexcept {
    // Without a second data set the trial flag has no effect; with one, calc has none.
    if (!has_secondary) {
        return (calc == 1 || calc == 2) ? LINE2_MODE_DERIVED : LINE2_MODE_NONE;
    }
    return trial ? LINE2_MODE_GENERATED : LINE2_MODE_EXTERNAL;
}

namespace {

// The seven style values in list order.
void push_styles(std::vector<std::string>& out, const LineStyleModel& s) {
    out.push_back(s.color);
    out.push_back(s.linestyle);
    out.push_back(s.linewidth);
    out.push_back(s.marker);
    out.push_back(s.markersize);
    out.push_back(s.markerfacecolor);
    out.push_back(s.markeredgecolor);
}

// Label position followed by the seven style positions starting at `styles`.
LineStyleModel style_at(const std::vector<std::string>& list, std::size_t label, std::size_t styles) {
    // Gathers the scattered label and styles into the contiguous order style_from_values expects,
    // so that order is decoded in one place.
    std::vector<std::string> values;
    values.reserve(8);
    values.push_back(list[label]);
    for (std::size_t k = 0; k < 7; ++k) {
        values.push_back(list[styles + k]);
    }
    return detail::style_from_values(values, 0);
}

}  // namespace

namespace detail {

// Uses at(), so a list with fewer than eight values from start throws std::out_of_range instead of
// reading past the end.
LineStyleModel style_from_values(const std::vector<std::string>& values, std::size_t start) {
    LineStyleModel s;
    s.label = values.at(start);
    s.color = values.at(start + 1);
    s.linestyle = values.at(start + 2);
    s.linewidth = values.at(start + 3);
    s.marker = values.at(start + 4);
    s.markersize = values.at(start + 5);
    s.markerfacecolor = values.at(start + 6);
    s.markeredgecolor = values.at(start + 7);
    return s;
}

}  // namespace detail

// Positions: 0 to 2 title and axis labels, 3 and 4 the first line's labels, 5 to 11 and 12 to 18
// its styles, 19 and 20 the second line's labels, 21 to 27 and 28 to 34 its styles. Axis ranges,
// legend state and the remaining line styles are not carried.
std::vector<std::string> display_to_legacy_projdata(const DisplayModel& d) {
    std::vector<std::string> out;
    out.reserve(LEGACY_PROJDATA_TOTAL_COUNT);
    out.push_back(d.title);
    out.push_back(d.xlabel);
    out.push_back(d.ylabel);
    out.push_back(d.data_line.label);
    out.push_back(d.fit_line.label);
    push_styles(out, d.data_line);
    push_styles(out, d.fit_line);
    out.push_back(d.data_line2.label);
    out.push_back(d.fit_line2.label);
    push_styles(out, d.data_line2);
    push_styles(out, d.fit_line2);
    return out;
}

DisplayModel legacy_projdata_to_display(const std::vector<std::string>& projdata,
                                        std::string_view unwtd_label, std::string_view exline_label,
                                        std::string_view exline_label2) {
    std::vector<std::string> list(
        projdata.begin(), projdata.begin() + static_cast<std::ptrdiff_t>(
                                                 std::min(projdata.size(), LEGACY_PROJDATA_TOTAL_COUNT)));
    // Padding with empty strings makes every fixed index below valid, even for an empty list.
    list.resize(LEGACY_PROJDATA_TOTAL_COUNT);
    DisplayModel d;
    d.title = list[0];
    d.xlabel = list[1];
    d.ylabel = list[2];
    d.data_line = style_at(list, 3, 5);
    // Label at 4, styles at 12 to 18, right after the seven data line styles at 5 to 11.
    d.fit_line = style_at(list, 4, 12);
    d.data_line2 = style_at(list, 19, 21);
    d.fit_line2 = style_at(list, 20, 28);
    d.unweighted_line.label = std::string(unwtd_label);
    d.excluded_line.label = std::string(exline_label);
    d.excluded_line2.label = std::string(exline_label2);
    return d;
}

bool dataset_model_has_content(const DatasetModel* dataset) noexcept {
    if (dataset == nullptr) {
        return false;
    }
    // A fit definition or display switches alone do not count as content.
    return !dataset->data.data_lines.empty() || !dataset->data.excluded_lines.empty() ||
           dataset->fitted_flag || dataset->trial_function;
}

}  // namespace pravix::project
