// The plot-state record: collected from the drawn graph, applied back at
// every redraw, its older flat list, and the axis limits the user fixed.

#include <QPushButton>
#include <QSlider>

#include "core/log/log.hpp"
#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"
#include "mainwindow/mainwindow.hpp"
#include "plot/font_size.hpp"
#include "plot/style_text.hpp"

namespace pravix {

// Builds a fresh record from what is drawn and changes no member. What the drawn lines do not
// hold, namely the legend choices and the fixed axis limits, is carried over from the present
// plot_state.
project::DisplayModel MainWindow::_collect_plot_state() const {
    const project::DisplayModel& prev = plot_state;
    project::DisplayModel d;
    d.title = canvas1->title();
    d.xlabel = canvas1->xlabel();
    d.ylabel = canvas1->ylabel();
    d.legend_visible = legendck != nullptr && legendck->isChecked();
    // The canvas range is not used here: an automatic or zoomed range would otherwise become a
    // limit fixed by the user.
    d.xlim = prev.xlim;
    d.ylim = prev.ylim;
    d.twin_ylim = prev.twin_ylim;
    d.data_line = _line_style_from_artist(&line1, prev.data_line.legend_visible);
    d.fit_line = _line_style_from_artist(&fitline, prev.fit_line.legend_visible);
    d.data_line2 = _line_style_from_artist(&line2, prev.data_line2.legend_visible);
    d.fit_line2 = _line_style_from_artist(&fitline2, prev.fit_line2.legend_visible);
    d.calc_line = _line_style_from_artist(intline ? &*intline : nullptr, prev.calc_line.legend_visible);
    // When the line is not drawn, a default style is recorded with its remembered label: black,
    // dashed, no marker. The excluded lines do the same below but take marker and sizes from their
    // data line.
    d.unweighted_line = compline ? _line_style_from_artist(&*compline, prev.unweighted_line.legend_visible)
                                 : _line_style_from_values(unwtdLabel, "black", "--", line1.linewidth(),
                                                           std::string("None"), line1.markersize(), "none",
                                                           "black", "", prev.unweighted_line.legend_visible);
    d.excluded_line = exline ? _line_style_from_artist(&*exline, prev.excluded_line.legend_visible)
                             : _line_style_from_values(exlineLabel, "black", "", line1.linewidth(),
                                                       line1.marker(), line1.markersize(), "none", "black",
                                                       "", prev.excluded_line.legend_visible);
    d.excluded_line2 = exline2 ? _line_style_from_artist(&*exline2, prev.excluded_line2.legend_visible)
                               : _line_style_from_values(exlineLabel2, "black", "", line2.linewidth(),
                                                         line2.marker(), line2.markersize(), "none", "black",
                                                         "", prev.excluded_line2.legend_visible);
    return d;
}

// Replaces plot_state, then updates the remembered labels from it. Call it after changing lines or
// canvas text directly and before a replot, which applies plot_state over them.
void MainWindow::sync_plot_state_from_artists() {
    plot_state = _collect_plot_state();
    const auto take = [](const std::string& label, std::string& into) {
        // An empty label or one holding "_child", the mark of an automatic name, must not replace
        // a remembered label.
        if (!label.empty() && label.find("_child") == std::string::npos)
            into = label;
    };
    take(plot_state.unweighted_line.label, unwtdLabel);
    take(plot_state.excluded_line.label, exlineLabel);
    take(plot_state.excluded_line2.label, exlineLabel2);
}

std::vector<std::string> MainWindow::serialise_plot_state() const {
    return project::display_to_legacy_projdata(plot_state);
}

// Collects from the drawn graph without storing the result, whereas serialise_plot_state writes
// out the record as last stored.
std::vector<std::string> MainWindow::get_projdata() const {
    return project::display_to_legacy_projdata(_collect_plot_state());
}

void MainWindow::set_projdata(const std::vector<std::string>& projdata) {
    project::DisplayModel d =
        project::legacy_projdata_to_display(projdata, unwtdLabel, exlineLabel, exlineLabel2);
    // Markers are checked before the record is stored, so the next redraw does not meet an unknown
    // one in these four lines.
    for (project::LineStyleModel* s : {&d.data_line, &d.fit_line, &d.data_line2, &d.fit_line2})
        s->marker = sanitize_marker(s->marker);
    plot_state = std::move(d);
}

// Tests the converted form but returns the text as given, or an empty string when it is no marker
// or the conversion throws ValueError.
std::string MainWindow::sanitize_marker(const std::string& marker) const {
    try {
        return plot::is_marker(marker_conv(marker)) ? marker : std::string();
    } catch (const ValueError&) {
        return {};
    }
}

// The reverse of _collect_plot_state, run at each redraw before lines are added. It writes titles
// and styles but not the axis limits, which replot applies later and only when autoscaling.
void MainWindow::apply_plot_state() {
    const project::DisplayModel& d = plot_state;
    // An empty stored label keeps the remembered one. The members are updated first because
    // restyle takes the label from them.
    if (!d.excluded_line.label.empty())
        exlineLabel = d.excluded_line.label;
    if (!d.excluded_line2.label.empty())
        exlineLabel2 = d.excluded_line2.label;
    const auto restyle = [this](std::optional<plot::LineRecord>& line, const project::LineStyleModel& style,
                                const std::string& label) {
        if (!line)
            return;
        line->set_label(label);
        _apply_line_style(*line, style);
        // Set again after the style, so the remembered label stands whatever the style did to it.
        line->set_label(label);
    };
    restyle(exline, d.excluded_line, exlineLabel);
    restyle(exline2, d.excluded_line2, exlineLabel2);
    if (!d.unweighted_line.label.empty())
        unwtdLabel = d.unweighted_line.label;
    restyle(compline, d.unweighted_line, unwtdLabel);

    // Falls back to 10 when there is no slider. The axis labels use this size directly, and the
    // title scales it by the first font ratio, or 1.2 when the list is empty.
    const double base = slider != nullptr ? slider->value() : 10;
    const double title_pt = plot::font_points(base, fontratios.empty() ? 1.2 : fontratios[0]);
    // A text the math-text engine cannot read keeps the drawn one.
    const auto text = [this](const char* what, const std::string& value, const auto& set) {
        try {
            set();
        } catch (const ValueError& e) {
            // The key joins the kind of text and its value, so one bad text is logged once rather
            // than at each redraw, while a different text or the same one in another place is
            // logged anew. The separator keeps the two parts apart.
            const std::string key = std::string(what) + '\x1f' + value;
            if (graph_style_errors.insert(key).second)
                log::app().warning("Stored " + std::string(what) + " '" + value +
                                   "' not applied: " + e.what());
        }
    };
    text("title", d.title, [&] { canvas1->set_title(d.title, title_pt); });
    text("x label", d.xlabel, [&] { canvas1->set_xlabel(d.xlabel, base); });
    text("y label", d.ylabel, [&] { canvas1->set_ylabel(d.ylabel, base); });

    _apply_line_style(line1, d.data_line);
    _apply_line_style(fitline, d.fit_line);
    _apply_line_style(line2, d.data_line2);
    _apply_line_style(fitline2, d.fit_line2);
    if (intline)
        _apply_line_style(*intline, d.calc_line);
}

// ---- persistent axis limits ------------------------------------------------

std::optional<project::AxisRange> MainWindow::_axis_limit_tuple(std::optional<project::AxisRange> values) {
    return values;
}

std::optional<project::AxisRange> MainWindow::_axis_limit_tuple(
    const std::optional<std::vector<std::string>>& values) {
    // No value means no fixed limit and is passed on. A list needs two numbers, so {"1", "5"}
    // becomes the range 1 to 5; entries after the second are ignored, a shorter list throws
    // IndexError and unreadable text throws ValueError.
    if (!values)
        return std::nullopt;
    if (values->size() < 2)
        throw IndexError("tuple index out of range");
    const auto convert = [](const std::string& t) {
        const auto v = num::parse_double(t);
        if (!v)
            throw ValueError("could not convert string to float: '" + t + "'");
        return *v;
    };
    return project::AxisRange{convert((*values)[0]), convert((*values)[1])};
}

// Replaces all three limits at once, so an argument left empty clears that limit. Nothing is
// redrawn here; the caller does that.
void MainWindow::set_persistent_axis_limits(std::optional<project::AxisRange> xlim,
                                            std::optional<project::AxisRange> ylim,
                                            std::optional<project::AxisRange> twin_ylim) {
    plot_state.xlim = _axis_limit_tuple(xlim);
    plot_state.ylim = _axis_limit_tuple(ylim);
    plot_state.twin_ylim = _axis_limit_tuple(twin_ylim);
}

void MainWindow::clear_persistent_axis_limits(bool mark_dirty) {
    // Read before the resets. Clearing limits that were not set leaves the project unmarked, as
    // does having no project name.
    const bool had = plot_state.xlim || plot_state.ylim || plot_state.twin_ylim;
    plot_state.xlim.reset();
    plot_state.ylim.reset();
    plot_state.twin_ylim.reset();
    if (mark_dirty && had && !projname.empty())
        needsave = true;
}

void MainWindow::clear_persistent_axis_limits_from_home() {
    clear_persistent_axis_limits(true);
    // With the limits gone, this redraw settles on automatic ranges.
    replot(true);
}

}  // namespace pravix
