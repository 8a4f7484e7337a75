// The redraw of the main graph: empty both axes, apply the plot state, put
// back the lines the view calls for, legend, crosshair, error bars and
// component lines, then settle the ranges and draw both figures.

#include <QCoreApplication>
#include <QPushButton>
#include <QSlider>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "core/log/log.hpp"
#include "core/numerics/parallel_chunks.hpp"
#include "core/text/errors.hpp"
#include "mainwindow/graph_roles.hpp"
#include "mainwindow/mainwindow.hpp"
#include "plot/font_size.hpp"

namespace pravix {

namespace {

// Whether two arrays of one size hold the same bits, compared in pieces
// on the pool.
bool same_bits(const Array& a, const Array& b) {
    // A piece is 131072 doubles, or 1 MiB. The count rounds up, so 300000 values make 3 pieces,
    // the last holding 37856, and an empty array makes none and compares equal. Both arrays must
    // have the same size, which sync_shared checks first.
    constexpr std::size_t kPiece = std::size_t{1} << 17;
    const std::size_t pieces = (a.size() + kPiece - 1) / kPiece;
    std::atomic<bool> same{true};
    numerics::parallel_chunks(pieces, [&](std::size_t k) {
        const std::size_t from = k * kPiece, n = std::min(a.size(), from + kPiece) - from;
        // The flag lets pieces that start after a difference was found skip their compare. It
        // guards no other data, so relaxed order is enough.
        if (same.load(std::memory_order_relaxed) &&
            std::memcmp(a.data() + from, b.data() + from, n * sizeof(double)) != 0)
            same.store(false, std::memory_order_relaxed);
    });
    return same.load();
}

// The drawing copy of an array, remade only when the array's contents
// changed (bitwise, so NaN compares equal to itself).
void sync_shared(plot::SharedArray& held, const OptArray& a) {
    if (!a) {
        held.reset();
        return;
    }
    // Keeping the same shared array matters beyond the saved copy: share_into compares handles, so
    // an unchanged array also spares the line a set_data.
    if (held && held->size() == a->size() && same_bits(*held, *a))
        return;
    held = plot::share(*a);
}

void sync_arrays(MainWindow::GraphArrays& c, const FitData& d) {
    sync_shared(c.x, d.x);
    sync_shared(c.y, d.y);
    sync_shared(c.xweights, d.xweights);
    sync_shared(c.yweights, d.yweights);
    sync_shared(c.exx, d.exx);
    sync_shared(c.exy, d.exy);
    sync_shared(c.exxweights, d.exxweights);
    sync_shared(c.exyweights, d.exyweights);
}

// Points the line at shared arrays (no copy); nothing when it holds them.
void share_into(plot::LineRecord& line, const plot::SharedArray& x, const plot::SharedArray& y) {
    // A line needs both arrays. If either is missing the line is emptied, unless it already is.
    if (!x || !y) {
        if (!line.x().empty() || !line.y().empty())
            line.set_data(plot::SharedArray(), plot::SharedArray());
        return;
    }
    if (line.shared_x() != x || line.shared_y() != y)
        line.set_data(x, y);
}

}  // namespace

// Works out the x range from the data, excluded points and curves of the current view. It reads
// dsets and the line records, not the canvas, so it can run before the axes are cleared.
plot::XLimits MainWindow::_replot_limits() {
    std::vector<int> shown = _visible_dataset_indices();
    // With no dataset visible, the first still supplies the range.
    if (shown.empty())
        shown.push_back(0);
    plot::LimitInputs in;
    in.scalefit = scalefit;
    // Margins fall back in two steps: a dataset margin that cannot be used takes the window's, and
    // a window margin that cannot be used takes 10.
    in.lmargin = _safe_extension_factor(QVariant(lmargin), 10.0);
    in.rmargin = _safe_extension_factor(QVariant(rmargin), 10.0);
    for (int n : shown) {
        const FitData& d = dsets[static_cast<std::size_t>(n)];
        plot::LimitLine l;
        // The inputs hold pointers into dsets and the line records, so those must not change
        // before replot_x_limits returns.
        l.x = d.x ? &*d.x : nullptr;
        l.exx = d.exx ? &*d.exx : nullptr;
        l.left_margin = _safe_extension_factor(QVariant(d.left_margin), in.lmargin);
        l.right_margin = _safe_extension_factor(QVariant(d.right_margin), in.rmargin);
        in.lines.push_back(l);
    }
    const bool show1 = _show_line1_in_current_view();
    // A curve widens the range only under the conditions that also get it drawn; a hidden fit must
    // not stretch the axis.
    if (show1 && dsets[0].fitted_flag)
        in.curves.push_back(&fitline.x());
    if (_show_line2_in_current_view() && dsets[1].fitted_flag)
        in.curves.push_back(&fitline2.x());
    if (intline && show1)
        in.curves.push_back(&intline->x());
    return plot::replot_x_limits(in);
}

// Brings one data line up to date with its dataset without a redraw. Index 0 means line1, and any
// other index goes to line2.
void MainWindow::_share_line_points(int dataset_index) {
    const auto n = static_cast<std::size_t>(dataset_index);
    sync_arrays(graph_arrays[n], dsets[n]);
    share_into(n == 0 ? line1 : line2, graph_arrays[n].x, graph_arrays[n].y);
}

// Starts the redraw from empty axes. The secondary axis is hidden and its range flag dropped,
// because only a derivative or integral line added later brings them back.
void MainWindow::_prepare_plot_axes() {
    canvas1->clear_axes(true);
    twin_range_fixed = false;
    canvas1->set_twin_visible(false);
    canvas1->set_twin_on_top(false);
    // Styles go on before the lines are added to the canvas.
    apply_plot_state();
    for (std::size_t n = 0; n < 2; ++n)
        sync_arrays(graph_arrays[n], dsets[n]);
    share_into(line1, graph_arrays[0].x, graph_arrays[0].y);
    share_into(line2, graph_arrays[1].x, graph_arrays[1].y);
    // Tags must be set before the legend is made, since _line_in_legend finds each line's choice
    // by them.
    line1.set_tag(graph_tag::line1);
    line2.set_tag(graph_tag::line2);
    if (_show_line1_in_current_view())
        canvas1->add_line(line1);
    if (_show_line2_data_in_current_view())
        canvas1->add_line(line2);
    const double ratio = fontratios.size() > 1 ? fontratios[1] : 0.8;
    canvas1->set_tick_font_size(plot::font_points(slider->value(), ratio));
}

void MainWindow::_add_primary_and_overlay_lines(double lwidth2) {
    const bool show1 = _show_line1_in_current_view();
    const bool show2 = _show_line2_in_current_view();
    const auto limits = [this](plot::LineRecord& low, plot::LineRecord& high, const char* colour,
                               const std::string& label, int low_tag, int high_tag) {
        for (plot::LineRecord* l : {&low, &high}) {
            l->set_color(colour);
            l->set_linestyle(":");
        }
        // Only the upper line of the pair gets the label here, so the pair needs just one legend
        // entry.
        high.set_label(label);
        low.set_tag(low_tag);
        high.set_tag(high_tag);
        canvas1->add_line(low);
        canvas1->add_line(high);
    };
    if (_show_limit_lines_for_dataset(0))
        limits(lowline, highline, "b", dsets[0].vlabel, graph_tag::lowline, graph_tag::highline);
    if (_show_limit_lines_for_dataset(1))
        limits(lowline2, highline2, "k", dsets[1].vlabel, graph_tag::lowline2, graph_tag::highline2);
    fitline.set_tag(graph_tag::fitline);
    fitline2.set_tag(graph_tag::fitline2);
    if (show1 && dsets[0].fitted_flag) {
        // Both fit curves take the width of line1, replacing any width that apply_plot_state has
        // just given them.
        fitline.set_linewidth(line1.linewidth());
        canvas1->add_line(fitline);
    }
    if (show2) {
        fitline2.set_linewidth(line1.linewidth());
        if (dsets[1].fitted_flag)
            canvas1->add_line(fitline2);
    }
    // Excluded points follow the drawn data of their line.
    if (exline && graph_arrays[0].exx && graph_arrays[0].exy)
        share_into(*exline, graph_arrays[0].exx, graph_arrays[0].exy);
    if (exline2 && graph_arrays[1].exx && graph_arrays[1].exy)
        share_into(*exline2, graph_arrays[1].exx, graph_arrays[1].exy);
    if (show1) {
        // These overlays belong to the first dataset and are added in this order. Pointers to the
        // optionals let the loop skip absent lines and recognise exline by address for its extra
        // step.
        const std::pair<std::optional<plot::LineRecord>*, int> overlays[] = {
            {&compline, graph_tag::compline}, {&pbandl, graph_tag::pbandl}, {&pbandu, graph_tag::pbandu},
            {&fbandl, graph_tag::fbandl},     {&fbandu, graph_tag::fbandu}, {&exline, graph_tag::exline}};
        for (const auto& [line, tag] : overlays) {
            if (!*line)
                continue;
            (*line)->set_linewidth(lwidth2);
            (*line)->set_tag(tag);
            if (line == &exline)
                _apply_excluded_line_appearance(*exline, 0);
            canvas1->add_line(**line);
        }
    }
    if (show2 && exline2) {
        exline2->set_linewidth(lwidth2);
        exline2->set_tag(graph_tag::exline2);
        _apply_excluded_line_appearance(*exline2, 1);
        canvas1->add_line(*exline2);
    }
    if (intline && show1) {
        intline->set_axes(plot::AxesId::twin);
        intline->set_tag(graph_tag::intline);
        intline->set_linewidth(lwidth2);
        canvas1->add_line(*intline);
        canvas1->set_twin_visible(true);
        canvas1->set_twin_on_top(true);
        // A label that cannot be drawn must not stop the redraw; each such text is logged once.
        try {
            canvas1->set_twin_ylabel(derivAxisLabel, slider->value());
        } catch (const ValueError& e) {
            if (graph_style_errors.insert("twin label\x1f" + derivAxisLabel).second)
                log::app().warning("Secondary axis label '" + derivAxisLabel + "' not applied: " + e.what());
        }
        // When plot::flat_derivative_range returns a range, it is used, and the flag stops
        // _finalize_replot from autoscaling over it. The flag has no effect in a redraw that keeps
        // the old ranges.
        if (const auto flat = plot::flat_derivative_range(intline->y(), deriv)) {
            canvas1->set_ylim(flat->first, flat->second, plot::AxesId::twin);
            twin_range_fixed = true;
        }
    }
}

void MainWindow::_draw_errorbars_and_sub_lines(double lwidth2) {
    // Caps are twice the overlay width: a width of 1.5 gives a cap size of 3 and a cap thickness
    // of 1.5.
    const double capsize = 2.0 * lwidth2;
    for (int n : _visible_dataset_indices()) {
        const FitData& d = dsets[static_cast<std::size_t>(n)];
        const GraphArrays& a = graph_arrays[static_cast<std::size_t>(n)];
        // Each dataset has its own switch, which covers its excluded points too.
        if (!d.errs_bounds[ERRS_ERROR_BARS])
            continue;
        const plot::LineRecord& source = n == 1 ? line2 : line1;
        const auto bars = [&](const plot::SharedArray& x, const plot::SharedArray& y,
                              const plot::SharedArray& xe, const plot::SharedArray& ye,
                              const plot::ColourSpec& colour) {
            if (!x || !y)
                return;
            plot::ErrorBarRecord r;
            r.x = x;
            r.y = y;
            r.xerr = xe;
            r.yerr = ye;
            r.color = colour;
            r.linewidth = lwidth2;
            r.capsize = capsize;
            r.capthick = lwidth2;
            canvas1->add_errorbars(r);
        };
        // Bars match the marker edge, or the line colour when no edge colour is set. An absent
        // weight array is passed as an empty handle.
        if (d.is_ywted || d.is_xwted)
            bars(a.x, a.y, a.xweights, a.yweights,
                 source.markeredgecolor().empty() ? source.color() : source.markeredgecolor());
        if (d.exx) {
            const std::optional<plot::LineRecord>& ex = n == 1 ? exline2 : exline;
            // Excluded bars follow the excluded line's colour, or black when there is no such line
            // or it has no colour.
            const plot::ColourSpec colour =
                ex && !ex->color().empty() ? ex->color() : plot::ColourSpec("black");
            bars(a.exx, a.exy, a.exxweights, a.exyweights, colour);
        }
    }
    if (!sub_lines.empty() && _show_line1_in_current_view()) {
        for (auto& [key, line] : sub_lines) {
            line.set_linewidth(lwidth2);
            // The key is added to a base so that each component line has its own tag. Being added
            // after the legend is built, these lines are not among its candidates.
            line.set_tag(graph_tag::sub_line_base + key);
            canvas1->add_line(line);
        }
    }
}

// Must run after the computed x range is set, so that limits fixed by the user win. Each limit is
// applied on its own, and the secondary one needs a line on that axis.
void MainWindow::_apply_persistent_axis_limits() {
    if (plot_state.xlim)
        canvas1->set_xlim(plot_state.xlim->first, plot_state.xlim->second);
    if (plot_state.ylim)
        canvas1->set_ylim(plot_state.ylim->first, plot_state.ylim->second);
    if (plot_state.twin_ylim && intline) {
        canvas1->set_ylim(plot_state.twin_ylim->first, plot_state.twin_ylim->second, plot::AxesId::twin);
        twin_range_fixed = true;
    }
}

void MainWindow::_finalize_replot(bool autoscale, std::pair<double, double> xlims,
                                  std::pair<double, double> ylims, std::pair<double, double> twylims) {
    // An autoscaling redraw leaves x as replot set it and fits only the y ranges that nothing has
    // fixed. Otherwise the ranges read before the clear go back on all axes, overriding the
    // computed x range and any flat derivative range.
    if (autoscale) {
        if (!plot_state.ylim)
            canvas1->autoscale_y(plot::AxesId::main, plot::kAutoMargin);
        if (intline && !twin_range_fixed)
            canvas1->autoscale_y(plot::AxesId::twin, plot::kAutoMargin);
    } else {
        canvas1->set_xlim(xlims.first, xlims.second);
        canvas1->set_ylim(ylims.first, ylims.second);
        canvas1->set_ylim(twylims.first, twylims.second, plot::AxesId::twin);
    }
    // A ticker is attached only when the axis holds a different one.
    const auto attach = [](plot::GraphCanvas* c, QCPAxis* axis, const QSharedPointer<plot::ScalarTicker>& t) {
        if (axis->ticker().data() != t.data())
            c->set_ticker(axis, t);
    };
    attach(canvas1, canvas1->axis_x(), xformatter);
    attach(canvas1, canvas1->axis_y(), yformatter);
    attach(canvas2, canvas2->axis_y(), y2formatter);
    attach(canvas1, canvas1->axis_y(plot::AxesId::twin), tformatter);
    canvas1->set_offset_text_position(canvas1->axis_y(plot::AxesId::twin), QPointF(1.0, 0.5));
    canvas1->draw();
    // Lets the first figure's paint show before the second is drawn. User input is held back so
    // that a click or key cannot start another action in mid-redraw. Under a quiet hold no events
    // run, as painting is held until it ends.
    if (quiet_paint_holds == 0)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    canvas2->draw();
    if (quiet_paint_holds == 0)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    toolbar->update();
    // A pointer that stood still now points at other values.
    if (autoscale)
        toolbar->clear_coordinates();
}

// The order of steps here matters: ranges are read before the clear, lines go on before the
// legend, and the fixed limits follow the computed x range. With autoscale false the view stays
// where it was while its contents are redrawn.
void MainWindow::replot(bool autoscale) {
    if (plotoff)
        return;
    // The index is held inside lwidth2, which must not be empty: linesize 1 with a minor weight of
    // -3 gives -2 and so uses entry 0.
    const int at = std::clamp(linesize + minor_line_weight, 0, static_cast<int>(lwidth2.size()) - 1);
    const double overlay = lwidth2[static_cast<std::size_t>(at)];
    // Read before _prepare_plot_axes empties the axes; _finalize_replot needs them to keep the
    // view.
    const std::pair<double, double> xlims = canvas1->xlim();
    const std::pair<double, double> ylims = canvas1->ylim(plot::AxesId::main);
    const std::pair<double, double> twylims = canvas1->ylim(plot::AxesId::twin);
    const plot::XLimits lim = _replot_limits();
    _prepare_plot_axes();
    _add_primary_and_overlay_lines(overlay);
    // The secondary axis contributes legend entries only when its line is drawn in this view.
    if (legendck->isChecked())
        make_combined_legend(canvas1, intline.has_value() && _show_line1_in_current_view());
    canvas1->set_xlim(lim.lower(), lim.upper());
    _draw_errorbars_and_sub_lines(overlay);
    // The crosshair and read-out, fresh, on the overlay layer the clear emptied.
    _sync_cursor_overlay(true);
    // Skipped when the view is kept, because _finalize_replot would overwrite these limits with
    // the old ranges.
    if (autoscale)
        _apply_persistent_axis_limits();
    _finalize_replot(autoscale, xlims, ylims, twylims);
}

}  // namespace pravix
