// The cursor read-out: a free crosshair or one that follows the data, the
// fit or the derivative/integral line. The crosshair and its read-out live
// on canvas1's overlay layer, so a pointer motion redraws only that layer.

#include <algorithm>

#include "core/text/number_text.hpp"
#include "mainwindow/graph_roles.hpp"
#include "mainwindow/mainwindow.hpp"
#include "plot/plottables.hpp"

namespace pravix {

namespace {

std::string sci(double v) {
    return num::scientific(v, 3);
}

// Index of the first point at or right of x (the last one past the end),
// for x data in either order.
std::size_t follow_index(const Array& fx, double x) {
    // The array must not be empty: front() and back() need an element, and n - 1 would wrap
    // around.
    const std::size_t n = fx.size();
    std::size_t i = 0;
    // Descending data is searched from its end, where it reads as ascending, and the offset is
    // turned back into an index. For 5, 3, 1 and x = 2 the reversed search stops at 3 with offset
    // 1, and 3 - 1 - 1 = 1 is the index of 3.
    if (fx.front() > fx.back()) {
        const auto it = std::lower_bound(fx.rbegin(), fx.rend(), x);
        i = std::min<std::size_t>(static_cast<std::size_t>(it - fx.rbegin()), n - 1);
        return n - 1 - i;
    }
    const auto it = std::lower_bound(fx.begin(), fx.end(), x);
    // For 1, 3, 5 and x = 9 the search ends at offset 3, which is cut to 2, the last point.
    return std::min<std::size_t>(static_cast<std::size_t>(it - fx.begin()), n - 1);
}

}  // namespace

// Switches the cursor mode: 0 off, 1 free, 2 data, 3 fit, 4 derivative or integral. Another number
// keeps the mode but still renews the overlay. Without redraw the screen is left to the caller, as
// in _leave_graph_modes, which replots once at its end.
void MainWindow::pick_cursor(int ctype, bool redraw, bool rescale) {
    if (ctype >= 0 && ctype <= 4) {
        showcross = ctype;
    }
    // Fresh text drops the reading of the previous mode.
    _sync_cursor_overlay(true);
    if (redraw) {
        replot(rescale);
        _sync_cursor_overlay(false);  // a redraw may have cleared the overlay
        canvas1->draw_overlay();
    }
}

bool MainWindow::_artist_has_trackable_data(const plot::LineRecord* artist) {
    return artist != nullptr && !artist->x().empty() && !artist->y().empty();
}

const plot::LineRecord* MainWindow::_cursor_data_artist() const {
    if (_show_line2_data_in_current_view() && _artist_has_trackable_data(&line2)) {
        return &line2;
    }
    if (_show_line1_in_current_view() && _artist_has_trackable_data(&line1)) {
        return &line1;
    }
    return nullptr;
}

const plot::LineRecord* MainWindow::_cursor_fit_artist() const {
    // The flag is tested as well as the points, because remove_fit clears the flag without
    // emptying the line itself.
    if (_show_line2_in_current_view() && dsets[1].fitted_flag && _artist_has_trackable_data(&fitline2)) {
        return &fitline2;
    }
    if (_show_line1_in_current_view() && dsets[0].fitted_flag && _artist_has_trackable_data(&fitline)) {
        return &fitline;
    }
    return nullptr;
}

const plot::LineRecord* MainWindow::_cursor_calc_artist() const {
    if (intline && _show_line1_in_current_view() && _artist_has_trackable_data(&*intline)) {
        return &*intline;
    }
    return nullptr;
}

// Brings the overlay items in line with the cursor records and the mode. The records hold the
// positions, and the items get them here, so a moved crosshair shows after this call and a
// draw_overlay.
void MainWindow::_sync_cursor_overlay(bool fresh_text) {
    CursorOverlay& o = cursor_overlay;
    // The free cursor uses both pairs when a derivative or integral line is shown, to read both y
    // axes. Modes 2 and 3 use the main pair, mode 4 the twin pair alone.
    const bool twin_with_free = showcross == 1 && intline && _show_line1_in_current_view();
    const bool main_pair = showcross >= 1 && showcross <= 3;
    const bool twin_pair = twin_with_free || showcross == 4;
    const auto place = [this](QPointer<plot::SeriesPlottable>& item, plot::LineRecord& record, int tag,
                              bool shown) {
        // Set before the record is handed over, so that the drawn item carries the tag.
        record.set_tag(tag);
        // The item may be gone, since a redraw can clear the overlay; QPointer then reads null and
        // the item is made again, but not before it has to be seen.
        if (!item) {
            if (!shown) {
                return;
            }
            item = canvas1->add_line(record, plot::Layer::overlay);
        } else {
            item->set_record(record);
        }
        item->setVisible(shown);
    };
    place(o.xcross, xcross, graph_tag::xcross, main_pair);
    place(o.ycross, ycross, graph_tag::ycross, main_pair);
    place(o.twinxcross, twinxcross, graph_tag::twinxcross, twin_pair);
    place(o.twinycross, twinycross, graph_tag::twinycross, twin_pair);

    // With the cursor off the text record is dropped, so the next mode starts with an empty one.
    // The item is hidden and kept for reuse.
    if (showcross == 0) {
        txt.reset();
        if (o.txt) {
            o.txt->setVisible(false);
        }
        return;
    }
    if (!txt || fresh_text) {
        plot::TextRecord r;
        r.x = 0.0;
        // In axes fractions 1.0 is the top edge, so 1.07 puts the read-out just above the plot,
        // starting at the left edge.
        r.y = 1.07;
        r.coords = plot::TextRecord::Coords::axes_fraction;
        r.axes = showcross == 4 ? plot::AxesId::twin : plot::AxesId::main;
        txt = r;
    }
    if (!o.txt) {
        o.txt = canvas1->add_text(*txt, plot::Layer::overlay);
    }
    o.txt->set_text(txt->text);
    o.txt->setVisible(true);
}

// With the cursor off, a motion can drag a limit line. Otherwise it moves the crosshair records,
// syncs the overlay and writes the read-out.
void MainWindow::mouse_move(const plot::CanvasEvent& event) {
    if (!event.in_axes || !event.x) {
        return;
    }
    const double x = *event.x;
    if (showcross == 0) {
        // The mode may have been switched off without this layer knowing.
        if (cursor_overlay.txt && cursor_overlay.txt->visible()) {
            _sync_cursor_overlay(true);
            canvas1->draw_overlay();
        }
        _drag_limit_line(event);
        return;
    }
    std::string text;
    if (showcross == 1) {
        const double y1 = event.y.value_or(0.0);
        xcross.set_horizontal(y1);
        ycross.set_vertical(x);
        // The twin pair needs the same conditions as in _sync_cursor_overlay, and also a y2 from
        // the event; without one the read-out gives a single y.
        if (intline && _show_line1_in_current_view() && event.y2) {
            const double y2 = *event.y2;
            twinxcross.set_horizontal(y2);
            twinycross.set_vertical(x);
            text = "Crosshair: x=" + sci(x) + ", y1=" + sci(y1) + ", y2=" + sci(y2);
        } else {
            text = "Crosshair: x=" + sci(x) + ", y=" + sci(y1);
        }
    } else {
        const plot::LineRecord* line = showcross == 2   ? _cursor_data_artist()
                                       : showcross == 3 ? _cursor_fit_artist()
                                                        : _cursor_calc_artist();
        // Nothing to follow: crosshair and text stay where they were.
        if (line == nullptr) {
            return;
        }
        const Array& fx = line->x();
        const Array& fy = line->y();
        if (fx.empty() || fy.empty()) {
            return;
        }
        // Guards against fewer y than x values: index 7 with five y values becomes 4.
        const std::size_t i = std::min(follow_index(fx, x), fy.size() - 1);
        if (showcross < 4) {
            xcross.set_horizontal(fy[i]);
            ycross.set_vertical(fx[i]);
            text = "Crosshair: x=" + sci(fx[i]) + ", y=" + sci(fy[i]);
        } else {
            twinxcross.set_horizontal(fy[i]);
            twinycross.set_vertical(fx[i]);
            text = "Crosshair: x=" + sci(fx[i]) + ", y2=" + sci(fy[i]);
        }
    }
    // Must come before the two writes below: in a mode other than 0 it makes the text record and
    // its item if they are absent, and both are dereferenced next.
    _sync_cursor_overlay(false);
    txt->text = text;
    cursor_overlay.txt->set_text(text);
    canvas1->draw_overlay();
}

}  // namespace pravix
