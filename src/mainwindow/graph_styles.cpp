// Line styles: a drawn line to its style record and back, marker sizes from
// the size presets, and the hollow look of excluded points.

#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>

#include <cmath>

#include "core/log/log.hpp"
#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"
#include "mainwindow/graph_style_record.hpp"
#include "mainwindow/mainwindow.hpp"
#include "plot/style_text.hpp"

namespace pravix {

bool MainWindow::is_number(const std::string& s) {
    return plot::is_number(s);
}

plot::ColourSpec MainWindow::colour_conv(const plot::ColourSpec& col) {
    return plot::colour_conv(col);
}

double MainWindow::_style_float(const std::string& value, double fallback) {
    return plot::style_float(value, fallback);
}

std::string MainWindow::_style_value(const std::string& value, const std::string& fallback) {
    return plot::style_value(value, fallback);
}

project::LineStyleModel MainWindow::_line_style_from_artist(const plot::LineRecord* line,
                                                            std::optional<bool> legend_visible) {
    return graph::line_style_from_artist(line, legend_visible);
}

project::LineStyleModel MainWindow::_line_style_from_values(
    const std::string& label, const plot::ColourSpec& color, const std::string& linestyle, double linewidth,
    const plot::MarkerSpec& marker, double markersize, const plot::ColourSpec& markerfacecolor,
    const plot::ColourSpec& markeredgecolor, const std::string& fillstyle,
    std::optional<bool> legend_visible) {
    return graph::line_style_from_values(label, color, linestyle, linewidth, marker, markersize,
                                         markerfacecolor, markeredgecolor, fillstyle, legend_visible);
}

plot::MarkerSpec MainWindow::marker_conv(const plot::MarkerSpec& mark) const {
    return plot::marker_conv(mark);
}

// Puts a stored style back on a line. Each value is offered together with the line's own current
// value as fallback, so a record made from no line at all can be applied as well. Colours and
// markers pass through colour_conv and marker_conv before they reach the line.
void MainWindow::_apply_line_style(plot::LineRecord& line, const project::LineStyleModel& style) {
    // Each value on its own: one the line rejects keeps the line's current
    // value and is logged once, the others still apply.
    const auto step = [&](const char* field, const std::string& value, const auto& set) {
        // Catches ValueError and nothing else: another exception leaves the function with the
        // earlier values applied and the later ones not.
        try {
            set();
        } catch (const ValueError& e) {
            // The control character between the two parts keeps field and value apart in the key.
            // The same bad value in another field warns again, but on another line it stays quiet,
            // since the key does not name the line.
            const std::string key = std::string(field) + '\x1f' + value;
            if (graph_style_errors.insert(key).second)
                log::app().warning("Stored " + std::string(field) + " '" + value +
                                   "' not applied: " + e.what());
        }
    };
    line.set_label(_style_value(style.label, line.label()));
    step("color", style.color, [&] {
        line.set_color(colour_conv(plot::ColourSpec(_style_value(style.color, line.color().text()))));
    });
    step("linestyle", style.linestyle,
         [&] { line.set_linestyle(_style_value(style.linestyle, line.linestyle())); });
    line.set_linewidth(_style_float(style.linewidth, line.linewidth()));
    step("marker", style.marker,
         [&] { line.set_marker(marker_conv(_style_value(style.marker, plot::marker_text(line.marker())))); });
    line.set_markersize(_style_float(style.markersize, line.markersize()));
    step("fillstyle", style.fillstyle,
         [&] { line.set_fillstyle(_style_value(style.fillstyle, line.fillstyle())); });
    step("markerfacecolor", style.markerfacecolor, [&] {
        line.set_markerfacecolor(colour_conv(
            plot::ColourSpec(_style_value(style.markerfacecolor, line.markerfacecolor().text()))));
    });
    step("markeredgecolor", style.markeredgecolor, [&] {
        line.set_markeredgecolor(colour_conv(
            plot::ColourSpec(_style_value(style.markeredgecolor, line.markeredgecolor().text()))));
    });
}

// Takes the preset size for the current linesize, less 2.0 for markers that are not dotted, times
// marker_scale. With a preset of 6 and a scale of 1.5, "o" gives (6 - 2) * 1.5 = 6 and "." gives 6
// * 1.5 = 9. With dotted_override the 2.0 stays on for every marker.
double MainWindow::_scaled_marker_size(const plot::MarkerSpec& marker, bool dotted_override) const {
    // A linesize outside the table uses its nearest end, so -1 reads entry 0. The table must hold
    // at least one entry.
    const std::size_t at =
        static_cast<std::size_t>(std::clamp(linesize, 0, static_cast<int>(msize.size()) - 1));
    double base = msize[at];
    // A marker held as an integer code has no text, so the pointer is null and the marker counts
    // as not dotted.
    const std::string* text = std::get_if<std::string>(&marker);
    const bool dotted =
        text != nullptr && (*text == "." || *text == "None" || *text == "none" || text->empty());
    if (!dotted_override && !dotted)
        base -= 2.0;
    const double size = base * marker_scale;
    // The floor keeps the size positive when the preset is small: a preset of 1.5 with "o" and
    // scale 1 gives -0.5, which becomes 0.5. NaN ends at 0.5 too.
    return std::isnan(size) ? 0.5 : std::max(0.5, size);
}

// The flag reaches the two data lines alone, which then take the full preset whatever their
// marker. Fit lines go by their own marker, and the residual line has its own size, free of preset
// and scale. Excluded points copy the size of their data line, so they need their look applied
// again after this.
void MainWindow::_apply_marker_scale_sizes(bool first) {
    line1.set_markersize(_scaled_marker_size(line1.marker(), first));
    line2.set_markersize(_scaled_marker_size(line2.marker(), first));
    fitline.set_markersize(_scaled_marker_size(fitline.marker()));
    fitline2.set_markersize(_scaled_marker_size(fitline2.marker()));
    residline.set_markersize(resid_marker_size);
}

// Sets the size slider from a stored plot: the first readable line width is matched to the nearest
// entry of lwidth1. If lwidth1 began 0.5, 1.0, 1.5, a stored 1.2 would differ by 0.7, 0.2 and 0.3,
// so linesize becomes 1 and the slider shows 2.
void MainWindow::_sync_linesize_from_plot_state(const project::DisplayModel* display) {
    if (display == nullptr)
        return;
    std::optional<double> candidate;
    for (const project::LineStyleModel* s :
         {&display->data_line, &display->fit_line, &display->data_line2, &display->fit_line2}) {
        if (s->linewidth.empty())
            continue;
        if (auto v = plot::direct_float(s->linewidth)) {
            candidate = *v;
            break;
        }
    }
    // With no readable width, linesize and the widgets keep their values.
    if (!candidate)
        return;
    std::size_t best = 0;
    // A NaN width makes no valid distance, so it falls to entry 0.
    if (!std::isnan(*candidate)) {
        double best_diff = std::abs(lwidth1[0] - *candidate);
        for (std::size_t i = 1; i < lwidth1.size(); ++i) {
            const double d = std::abs(lwidth1[i] - *candidate);
            // The strict comparison leaves a tie with the earlier entry: 1.25 between 1.0 and 1.5
            // picks 1.0.
            if (d < best_diff) {
                best_diff = d;
                best = i;
            }
        }
    }
    linesize = static_cast<int>(best);
    if (slider2 != nullptr) {
        // Blocked so that moving the slider here does not run its handlers as if the user had
        // moved it. The slider counts from 1, linesize from 0.
        const QSignalBlocker block(slider2);
        slider2->setValue(linesize + 1);
    }
    // Written by hand because the blocked slider sends no signal that could update the text.
    if (slideval2 != nullptr)
        slideval2->setText(QString::fromStdString(num::repr(std::int64_t{linesize + 1})));
}

plot::LineRecord& MainWindow::_excluded_source_line(int dataset_index) {
    return dataset_index != 0 ? line2 : line1;
}

// Falls back to "." when the data line has no marker, because excluded points have no connecting
// line either and would otherwise not be seen.
plot::MarkerSpec MainWindow::_excluded_marker_for_dataset(int dataset_index) {
    const plot::MarkerSpec& m = _excluded_source_line(dataset_index).marker();
    const std::string text = plot::marker_text(m);
    if (text.empty() || text == "None" || text == "none")
        return std::string(".");
    return m;  // integer codes stay codes
}

// Makes excluded points look like hollow copies of their data points: width, marker and size come
// from the data line, while the colour stays the line's own, or black if it has none.
void MainWindow::_apply_excluded_line_appearance(plot::LineRecord& line, int dataset_index) {
    const plot::LineRecord& source = _excluded_source_line(dataset_index);
    // Held as a copy, since it is needed again for the marker edge after set_color has changed the
    // line.
    const plot::ColourSpec colour = line.color().empty() ? plot::ColourSpec("black") : line.color();
    line.set_color(colour);
    line.set_linestyle("");
    line.set_linewidth(source.linewidth());
    line.set_marker(_excluded_marker_for_dataset(dataset_index));
    line.set_markersize(source.markersize());
    // With no face and no fill the edge is what remains visible, so its colour is set explicitly
    // below.
    line.set_markerfacecolor("none");
    line.set_markeredgecolor(colour);
    line.set_fillstyle("none");
}

}  // namespace pravix
