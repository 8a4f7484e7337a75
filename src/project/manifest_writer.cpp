/*
 * Turns a project model into TOML text, appended key by key to one growing string.
 * build_project_toml drives the Lines buffer, and every value passes through the toml_scalar
 * overload chosen by its C++ type, so that type decides how a value is spelled. Call order is the
 * file's structure: a key belongs to the last table header written before it. Optional model
 * fields are either left out or written as a default, matching what the reader does with a missing
 * key.
 */
#include "project/manifest_writer.hpp"

#include "core/text/number_text.hpp"
#include "project/json_string.hpp"
#include "project/text_util.hpp"

#include <cmath>

namespace pravix::project::detail {

std::string toml_scalar(bool v) {
    return v ? "true" : "false";
}

std::string toml_scalar(std::int64_t v) {
    return num::repr(v);
}

std::string toml_scalar(double v) {
    return num::repr(v);  // nan, inf, -inf and the shortest form
}

// Text goes through the JSON quoter, whose escapes serve as a TOML basic string. Callers wrap
// literals in std::string_view because a bare const char* would convert to bool first and come out
// as true.
std::string toml_scalar(std::string_view v) {
    return json::quote(v);
}

// Keeps the stored alternative, so an integer limit of 0 is written as an integer and not as a
// real.
std::string toml_scalar(const Number& v) {
    return std::holds_alternative<std::int64_t>(v) ? toml_scalar(std::get<std::int64_t>(v))
                                                   : toml_scalar(std::get<double>(v));
}

namespace {

// Joins items with a comma and a space: two integers 1 and 2 give [1, 2], an empty sequence gives
// []. For Value items it calls back into toml_scalar(const Value&), so nested lists recurse to any
// depth.
template <typename Seq>
std::string list_text(const Seq& items) {
    std::string out = "[";
    bool first = true;
    for (const auto& item : items) {
        if (!first) {
            out += ", ";
        }
        first = false;
        out += toml_scalar(item);
    }
    out += ']';
    return out;
}

}  // namespace

std::string toml_scalar(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::boolean:
            return toml_scalar(v.as_bool());
        case Value::Kind::integer:
            return toml_scalar(v.as_int());
        case Value::Kind::real:
            return toml_scalar(v.as_double());
        case Value::Kind::text:
            return toml_scalar(std::string_view(v.as_text()));
        // TOML has no null, so none is written as an empty string and comes back as text.
        case Value::Kind::none:
            return "\"\"";
        // Both kinds become a TOML array; the difference between list and tuple is not kept in the
        // file.
        case Value::Kind::list:
        case Value::Kind::tuple:
            return list_text(v.items());
        // Kinds without a TOML form are stored as their quoted repr text, so they also read back
        // as text.
        default:
            return json::quote(v.repr());
    }
}

std::string toml_scalar(const std::vector<Value>& v) {
    return list_text(v);
}

std::string toml_scalar(const std::vector<double>& v) {
    return list_text(v);
}

std::string toml_scalar(const std::vector<std::string>& v) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += json::quote(v[i]);
    }
    out += ']';
    return out;
}

// Codes other than 1 and 2, negative ones included, map to "none".
std::string_view calc_mode_to_string(std::int64_t calc) noexcept {
    if (calc == 1) {
        return "derivative";
    }
    if (calc == 2) {
        return "integral";
    }
    return "none";
}

// Compares without regard to ASCII case or outer white space, so " External " gives "external".
// The result views one of the constants and not the local lowered string, which dies on return.
std::string_view normalize_line2_mode(std::string_view value) {
    const std::string mode = text::ascii_lower(text::strip(value.empty() ? LINE2_MODE_NONE : value));
    for (const std::string_view valid :
         {LINE2_MODE_NONE, LINE2_MODE_DERIVED, LINE2_MODE_EXTERNAL, LINE2_MODE_GENERATED}) {
        if (mode == valid) {
            return valid;
        }
    }
    return LINE2_MODE_NONE;
}

namespace {

// Collects the manifest text. It does not check structure: the caller must write a header before
// its keys, and all plain keys of a table before the header of a subtable.
class Lines {
public:
    template <typename T>
    void assign(std::string_view key, const T& value) {
        text_ += key;
        text_ += " = ";
        text_ += toml_scalar(value);
        text_ += '\n';
    }
    void line(std::string_view s) {
        text_ += s;
        text_ += '\n';
    }
    void blank() { text_ += '\n'; }

    // All trailing white space removed, then one line feed.
    std::string finish() {
        while (!text_.empty() && num::is_space(text_.back())) {
            text_.pop_back();
        }
        text_ += '\n';
        return std::move(text_);
    }

private:
    std::string text_;
};

void line_style(Lines& out, std::string_view name, const LineStyleModel& s) {
    out.line("[display." + std::string(name) + "]");
    out.assign("label", std::string_view(s.label));
    // Left out when unset, so that "not chosen" stays distinct from a stored false.
    if (s.legend_visible) {
        out.assign("legend_visible", *s.legend_visible);
    }
    out.assign("color", std::string_view(s.color));
    out.assign("linestyle", std::string_view(s.linestyle));
    // Widths and sizes are held as text in the model and are therefore written quoted, not as
    // numbers.
    out.assign("linewidth", std::string_view(s.linewidth));
    out.assign("marker", std::string_view(s.marker));
    out.assign("markersize", std::string_view(s.markersize));
    out.assign("fillstyle", std::string_view(s.fillstyle));
    out.assign("markerfacecolor", std::string_view(s.markerfacecolor));
    out.assign("markeredgecolor", std::string_view(s.markeredgecolor));
    out.blank();
}

std::vector<double> range_list(const AxisRange& r) {
    return {r.first, r.second};
}

// Writes one array element and its fit subtable. The id also forms the entry names, so id 2 points
// to data/line2.tsv; the archive must hold the rows under exactly these names, because the reader
// follows the stored path.
void dataset(Lines& out, const DatasetModel& d, int id) {
    const std::string n = num::repr(std::int64_t{id});
    out.line("[[datasets]]");
    out.assign("id", std::int64_t{id});
    out.assign("data_file", std::string_view("data/line" + n + ".tsv"));
    // The key appears only when there are excluded rows; the reader takes a missing key as no
    // rows, but a named entry that is missing as an error.
    if (!d.data.excluded_lines.empty()) {
        out.assign("excluded_file", std::string_view("data/line" + n + "_excluded.tsv"));
    }
    out.assign("show_fit_errors", d.show_fit_errors);
    out.assign("show_error_bars", d.show_error_bars);
    out.assign("show_prediction_bands", d.show_prediction_bands);
    out.assign("show_functional_bands", d.show_functional_bands);
    out.assign("show_vlines", d.show_vlines);
    out.assign("fitted", d.fitted_flag);
    out.assign("trial_function", d.trial_function);
    out.blank();

    const FitModel& f = d.fit;
    // In TOML this header attaches to the latest [[datasets]] element, so it must follow that
    // element's own keys and come before the next element.
    out.line("[datasets.fit]");
    out.assign("function_name", std::string_view(f.function_name));
    out.assign("custom_function", std::string_view(f.custom_function));
    out.assign("letters", f.letters);
    if (f.fitted_parameters) {
        out.assign("fitted_parameters", *f.fitted_parameters);
    }
    // Absent coefficients are written as [], whereas absent fitted parameters above have no key at
    // all.
    out.assign("coefficients", f.coefficients.value_or(std::vector<Value>{}));
    out.assign("low_limit", f.low_limit.value_or(Number{std::int64_t{0}}));
    out.assign("high_limit", f.high_limit.value_or(Number{std::int64_t{0}}));
    out.assign("absolute_sigma", f.absolute_sigma);
    // An absent fit type is stored as 0, so the file reads back.
    out.assign("fit_type", f.fit_type.value_or(0));
    out.assign("x_weighted", f.x_weighted);
    out.assign("y_weighted", f.y_weighted);
    out.assign("lower_bounds", f.lower_bounds);
    out.assign("upper_bounds", f.upper_bounds);
    out.assign("left_margin", f.left_margin);
    out.assign("right_margin", f.right_margin);
    out.assign("scalefit", f.scalefit);
    out.blank();
}

}  // namespace

std::string build_project_toml(const ProjectModel& project, std::string_view source_format) {
    const ProjectMetadata& m = project.metadata;
    const DisplayModel& d = project.display;
    // Worked out from the calculation code, the presence of a second line and the trial flag;
    // metadata.line2_mode is not consulted here.
    const std::string_view mode = infer_line2_mode(m.calc, project.secondary.has_value(), m.trial);

    Lines out;
    // Must stay ahead of the first header, or it would become a key of that table instead of a
    // top-level one.
    out.assign("format_version", NATIVE_FORMAT_VERSION);
    out.blank();
    out.line("[project]");
    out.assign("source_format", source_format);
    out.blank();
    out.line("[view]");
    out.assign("calc_mode", calc_mode_to_string(m.calc));
    out.assign("scalefit", m.scalefit);
    if (m.marker_scale) {
        out.assign("marker_scale", *m.marker_scale);
    }
    if (m.minor_line_weight) {
        out.assign("minor_line_weight", *m.minor_line_weight);
    }
    out.assign("xerr_enabled", m.xerr_enabled);
    out.assign("twoline", project.secondary.has_value());
    out.assign("trial", m.trial);
    out.assign("line2_mode", mode);
    out.blank();
    out.line("[labels]");
    out.assign("deriv_axis_label", std::string_view(m.deriv_axis_label));
    out.assign("unweighted_label", std::string_view(m.unwtd_label));
    out.assign("excluded_label_1", std::string_view(m.exline_label));
    out.assign("excluded_label_2", std::string_view(m.exline_label2));
    out.assign("compare_label", std::string_view(m.dlabel));
    out.blank();
    // The plain display keys come before the [display.*] style tables, since a key after such a
    // header would belong to the style.
    out.line("[display]");
    out.assign("title", std::string_view(d.title));
    out.assign("xlabel", std::string_view(d.xlabel));
    out.assign("ylabel", std::string_view(d.ylabel));
    if (d.legend_visible) {
        out.assign("legend_visible", *d.legend_visible);
    }
    if (d.xlim) {
        out.assign("xlim", range_list(*d.xlim));
    }
    if (d.ylim) {
        out.assign("ylim", range_list(*d.ylim));
    }
    if (d.twin_ylim) {
        out.assign("twin_ylim", range_list(*d.twin_ylim));
    }
    out.blank();
    line_style(out, "data_line", d.data_line);
    line_style(out, "fit_line", d.fit_line);
    line_style(out, "data_line2", d.data_line2);
    line_style(out, "fit_line2", d.fit_line2);
    line_style(out, "calc_line", d.calc_line);
    line_style(out, "unweighted_line", d.unweighted_line);
    line_style(out, "excluded_line", d.excluded_line);
    line_style(out, "excluded_line2", d.excluded_line2);
    // The reader tells the lines apart by position, so the primary line has to be the first
    // element.
    dataset(out, project.primary, 1);
    if (project.secondary) {
        dataset(out, *project.secondary, 2);
    }
    return out.finish();
}

}  // namespace pravix::project::detail
