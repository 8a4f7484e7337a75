// The main window's side of the graph-style dialog: the lines it offers,
// applying one set of values, and the state at opening that Cancel puts back.

#include <QSlider>

#include "app/crash.hpp"
#include "app/prompter.hpp"
#include "core/log/log.hpp"
#include "core/text/errors.hpp"
#include "dialogs/graphstyle/figure_options_window.hpp"
#include "mainwindow/mainwindow.hpp"
#include "plot/font_size.hpp"

namespace pravix {

// Lists the lines the dialog can edit, each as a key, a shown name and a copy of its style, so
// edits in the dialog do not touch the drawn lines. The keys must match those tested in
// _apply_figure_style_targets, which ignores a key it does not know.
std::vector<FigureStyleTarget> MainWindow::_figure_style_targets() const {
    std::vector<FigureStyleTarget> out;
    const auto add = [&](std::string key, std::string label, const plot::LineRecord& line, bool excluded) {
        project::LineStyleModel style = _line_style_from_artist(&line);
        // A marker colour left to follow the line shows as the line's colour.
        if (style.markerfacecolor.empty()) {
            style.markerfacecolor = style.color;
        }
        if (style.markeredgecolor.empty()) {
            style.markeredgecolor = style.color;
        }
        out.push_back({std::move(key), std::move(label), std::move(style), excluded});
    };
    add("data_line", "Data", line1, false);
    add("fit_line", "Fit", fitline, false);
    const bool has_data2 = dsets[1].x.has_value();
    if (has_data2)
        add("data_line2", "Data 2", line2, false);
    // The second curve is offered without second data when it is a trial function or already has
    // points. It is named "Function" only for a trial with no second data; a trial alongside data
    // shows as "Fit 2".
    const bool function_visible = dsets[1].trial || !fitline2.x().empty();
    if (has_data2 || function_visible)
        add("fit_line2", dsets[1].trial && !has_data2 ? "Function" : "Fit 2", fitline2, false);
    if (intline)
        add("calc_line", deriv ? "Derivative" : "Integral", *intline, false);
    if (exline)
        add("excluded_line", "Excluded Data", *exline, true);
    if (exline2)
        add("excluded_line2", "Excluded Data 2", *exline2, true);
    return out;
}

// Writes styles onto the line records only; the caller must sync plot_state and redraw. Optional
// lines are tested again here, so a style whose line does not exist is skipped.
void MainWindow::_apply_figure_style_targets(const FigureStyles& styles) {
    for (const auto& [key, style] : styles) {
        if (key == "data_line") {
            _apply_line_style(line1, style);
        } else if (key == "fit_line") {
            _apply_line_style(fitline, style);
        } else if (key == "data_line2") {
            _apply_line_style(line2, style);
        } else if (key == "fit_line2") {
            _apply_line_style(fitline2, style);
        } else if (key == "calc_line") {
            if (intline)
                _apply_line_style(*intline, style);
        } else if (key == "excluded_line") {
            if (exline) {
                _apply_line_style(*exline, style);
                // The second argument is the dataset index, 0 for the first and 1 for the second.
                // It runs after the style so that the excluded-point appearance has the last word.
                _apply_excluded_line_appearance(*exline, 0);
            }
        } else if (key == "excluded_line2") {
            if (exline2) {
                _apply_line_style(*exline2, style);
                _apply_excluded_line_appearance(*exline2, 1);
            }
        }
    }
}

// Snapshot for Cancel. It holds both the ranges on screen and the limits the user fixed, since the
// two can differ: the view may be zoomed while plot_state holds other limits or none.
FigureStyleValues MainWindow::_figure_baseline_values() const {
    FigureStyleValues v;
    v.title = canvas1->title();
    v.xlim = canvas1->xlim();
    v.ylim = canvas1->ylim(plot::AxesId::main);
    if (intline)
        v.twin_ylim = canvas1->ylim(plot::AxesId::twin);
    v.marker_scale = marker_scale;
    v.minor_line_weight = minor_line_weight;
    for (const FigureStyleTarget& t : _figure_style_targets()) {
        project::LineStyleModel copy = t.style;
        // The snapshot carries no legend choice, so putting it back hands none to
        // _apply_line_style.
        copy.legend_visible.reset();
        v.styles.emplace_back(t.key, std::move(copy));
    }
    v.persist_axes = plot_state.xlim || plot_state.ylim || plot_state.twin_ylim;
    v.auto_axes = false;
    // Together with push_history false, this selects the restore branch in _apply_figure_values,
    // which comes before the auto_axes and persist_axes branches.
    v.has_stored = true;
    v.stored_xlim = plot_state.xlim;
    v.stored_ylim = plot_state.ylim;
    v.stored_twin_ylim = plot_state.twin_ylim;
    return v;
}

// Applies one set of values in a fixed order: canvas title and ranges, line styles, plot_state,
// then the redraw. The redraw reads everything back from plot_state and the canvas, so a value
// that has not reached one of them by then is lost. Cancel passes push_history false, which also
// leaves the view history and needsave alone.
void MainWindow::_apply_figure_values(const FigureStyleValues& values, bool push_history) {
    // Read before anything changes, for the comparison that decides on a view history entry.
    const auto current_xlim = canvas1->xlim();
    const auto current_ylim = canvas1->ylim(plot::AxesId::main);
    std::optional<std::pair<double, double>> current_twylim;
    if (intline)
        current_twylim = canvas1->ylim(plot::AxesId::twin);
    const double title_pt = plot::font_points(slider->value(), fontratios.empty() ? 1.2 : fontratios[0]);
    // A title that cannot be drawn is logged, and the remaining values still go through.
    try {
        canvas1->set_title(values.title, title_pt);
    } catch (const ValueError& e) {
        log::app().warning("Title '" + values.title + "' not applied: " + e.what());
    }
    // These ranges must be on the canvas before replot(false), which reads the current ranges at
    // its start and puts them back at its end.
    if (!values.auto_axes) {
        if (values.xlim)
            canvas1->set_xlim(values.xlim->first, values.xlim->second);
        if (values.ylim)
            canvas1->set_ylim(values.ylim->first, values.ylim->second);
        if (values.twin_ylim)
            canvas1->set_ylim(values.twin_ylim->first, values.twin_ylim->second, plot::AxesId::twin);
    }
    _apply_figure_style_targets(values.styles);
    marker_scale = values.marker_scale;
    minor_line_weight = values.minor_line_weight;
    _apply_marker_scale_sizes();
    // Repeated after the marker scale has changed, and needed even when the styles hold no
    // excluded line.
    if (exline)
        _apply_excluded_line_appearance(*exline, 0);
    if (exline2)
        _apply_excluded_line_appearance(*exline2, 1);
    // Must come before the replot: apply_plot_state would otherwise put the old title and styles
    // back over the new ones. The sync carries the fixed limits over unchanged, so they are
    // settled separately below.
    sync_plot_state_from_artists();
    if (!push_history && values.has_stored) {
        // Each stored limit comes back on its own, exactly as at opening.
        plot_state.xlim = values.stored_xlim;
        plot_state.ylim = values.stored_ylim;
        plot_state.twin_ylim = values.stored_twin_ylim;
        replot(false);
    } else if (values.auto_axes) {
        // The fixed limits go first, because replot(true) would apply them again over the
        // automatic ranges.
        clear_persistent_axis_limits(false);
        replot(true);
    } else if (values.persist_axes) {
        set_persistent_axis_limits(values.xlim, values.ylim, values.twin_ylim);
        replot(false);
    } else {
        clear_persistent_axis_limits(false);
        replot(false);
    }
    // Automatic axes count as a change without a comparison. Otherwise both x and y ranges must be
    // given, and the secondary range counts only when it exists on both sides.
    bool limits_changed = values.auto_axes;
    if (!values.auto_axes && values.xlim && values.ylim) {
        limits_changed = *values.xlim != current_xlim || *values.ylim != current_ylim ||
                         (values.twin_ylim && current_twylim && *values.twin_ylim != *current_twylim);
    }
    if (push_history && limits_changed) {
        try {
            // The redraw is already done here, so a failure to record the view costs only the
            // history entry.
            toolbar->push_current();
        } catch (const std::exception& e) {
            log::app().warning(std::string("View history not recorded: ") + e.what());
        }
    }
    if (push_history && !projname.empty())
        needsave = true;
}

void MainWindow::open_figure_options() {
    // Taken before the dialog runs, because Apply can change the graph several times while it is
    // open and Cancel must undo them all.
    const FigureStyleValues baseline = _figure_baseline_values();
    FigureOptionsWindow::Args args;
    args.title = canvas1->title();
    args.xlim = canvas1->xlim();
    args.ylim = canvas1->ylim(plot::AxesId::main);
    if (intline) {
        args.twin_ylim = canvas1->ylim(plot::AxesId::twin);
    }
    args.marker_scale = marker_scale;
    args.minor_line_weight = minor_line_weight;
    args.targets = _figure_style_targets();
    args.px = px;
    // The dialog gets a pointer to the live record, not a snapshot like the other arguments.
    args.plot_state = &plot_state;
    FigureOptionsWindow dialog(std::move(args), this);
    // Apply works on the graph while the dialog stays open, each time through the same path as OK.
    connect(&dialog, &FigureOptionsWindow::applyRequested, this, [this](const FigureStyleValues& values) {
        guarded("graph style apply", [&] { _apply_figure_values(values); });
    });
    if (prompter().run(dialog) == QDialog::Accepted) {
        _apply_figure_values(dialog.get_values());
    } else {
        // Cancel, Escape or the title bar: everything as it was at opening.
        _apply_figure_values(baseline, false);
    }
}

}  // namespace pravix
