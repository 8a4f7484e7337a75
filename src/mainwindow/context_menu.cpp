/*
 * Turns a snapshot of the window state into a flat list of menu entries without touching the
 * window. context_menu_entries lets cursor_group and then line_group append to one Builder, so the
 * order of the calls is the order of the menu. A cursor in use cuts the list short after the
 * cursor entries. The conditions read nothing but ContextMenuState, so it must be filled in before
 * the call.
 */
#include "mainwindow/context_menu.hpp"

namespace pravix {

namespace {

class Builder {
public:
    void add(GraphAction a, const char* text) { out.push_back({a, QString::fromUtf8(text)}); }
    void separator() { out.push_back({GraphAction::separator, {}}); }
    std::vector<ContextMenuEntry> out;
};

const char* calc_track_text(const ContextMenuState& s) {
    return s.deriv ? "Track Derivative" : "Track Integral";
}

// Track entries need a single-line view and their own flag, so in both mode the group comes down
// to the free and hide entries. With showcross 0 there is nothing to hide; with 1 the free cursor
// is not offered again.
void cursor_group(const ContextMenuState& s, Builder& b) {
    const bool single = !s.both_mode;
    const auto track_data = [&] {
        if (single && s.can_track_data) {
            b.add(GraphAction::track_data, "Track Data");
        }
    };
    const auto track_fit = [&] {
        if (single && s.can_track_fit) {
            b.add(GraphAction::track_fit, "Track Fit");
        }
    };
    const auto track_calc = [&] {
        if (single && s.can_track_calc) {
            b.add(GraphAction::track_calc, calc_track_text(s));
        }
    };
    switch (s.showcross) {
        case 0:
            b.add(GraphAction::free_cursor, "Free Cursor");
            track_data();
            track_fit();
            track_calc();
            return;
        case 1:
            b.add(GraphAction::hide_cursor, "Hide Cursor");
            if (single) {
                b.separator();
            }
            track_data();
            track_fit();
            track_calc();
            return;
        default:
            break;
    }
    b.add(GraphAction::hide_cursor, "Hide Cursor");
    b.separator();
    b.add(GraphAction::free_cursor, "Free Cursor");
    // The choice depends on the mode already on: 2 leaves out Track Data, 3 offers no tracking but
    // Track Data, and other values leave out the derivative or integral.
    if (s.showcross == 2) {
        track_fit();
        track_calc();
    } else if (s.showcross == 3) {
        track_data();
    } else {
        track_data();
        track_fit();
    }
}

// A case-sensitive substring search, so a longer name that contains Gaussian matches too.
bool is_peak_function(const std::string& name) {
    for (const char* family : {"Gaussian", "Lorentzian", "Voigt"}) {
        if (name.find(family) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void line_group(const ContextMenuState& s, Builder& b) {
    if (s.baseline_active_here) {
        b.separator();
        b.add(GraphAction::restore_data, "Restore Data");
    }
    if (s.fitted) {
        b.separator();
        b.add(GraphAction::remove_fit, "Remove Fit Line");
        // baseline_active covers either line, so a baseline on the other line also bars
        // subtraction.
        if (!s.baseline_active && !s.trial && s.has_x && s.has_fitted_parameters) {
            b.add(GraphAction::subtract_fit, "Subtract Fit");
        }
        b.separator();
        if (!s.calc_line_shown && s.current_is_line1) {
            b.separator();
            b.add(GraphAction::cumulative_integral, "Cumulative Integral");
            b.add(GraphAction::derivative, "Derivative");
        }
    }
    // Stands outside the fitted block, so the line can still be removed when the fit is gone.
    if (s.calc_line_shown && s.current_is_line1) {
        b.separator();
        b.add(GraphAction::remove_int, s.deriv ? "Remove Derivative" : "Remove Integral");
    }
    if (!s.trial && !s.baseline_active_here) {
        b.separator();
        b.add(GraphAction::box_delete, "Box Delete");
        b.add(GraphAction::box_exclude, "Box Exclude");
    }
    // Deleted points can come back whenever the line holds some, whatever
    // a later load into the other line did to the window's flags.
    if (!s.baseline_active_here && s.has_deleted) {
        b.add(GraphAction::undelete, "Undelete");
    }
    if (!s.baseline_active_here && s.has_excluded) {
        b.add(GraphAction::remove_exclusions, "Remove Exclusions");
    }
    // A function without peaks (a constant, say) has nothing to pick.
    if (!s.baseline_active_here && s.gauss == 1 && !s.calc_line_shown && s.peak_slots >= 1) {
        b.separator();
        b.add(GraphAction::pick_peaks, s.peakn == 1 ? "Pick Peak" : "Pick Peaks");
    }
    if (s.has_fitlist && !s.sub_lines_shown && s.current_is_line1 && is_peak_function(s.function_name) &&
        s.peakn > 1) {
        b.add(GraphAction::show_sub_peaks, "Show Sub-Peaks");
    }
    // Asks nothing about the function, so sub-peaks stay removable after another function has been
    // chosen.
    if (s.sub_lines_shown && s.current_is_line1) {
        b.add(GraphAction::remove_sub_peaks, "Remove Sub-Peaks");
    }
}

}  // namespace

std::vector<ContextMenuEntry> context_menu_entries(const ContextMenuState& s) {
    Builder b;
    cursor_group(s, b);
    if (s.showcross != 0) {
        return b.out;
    }
    if (!s.both_mode) {
        line_group(s, b);
    }
    // Depends on both_fitted alone, so it is offered outside both mode as well.
    if (s.both_fitted) {
        b.add(GraphAction::find_intersections, "Find Intersections");
    }
    return b.out;
}

// Integer division drops an unfinished peak: 7 values give 2, 6 give 1. Zero is caught first
// because 0 - 1 would wrap round in the unsigned type.
int peak_slots_for(std::size_t start_values) {
    return start_values == 0 ? 0 : static_cast<int>((start_values - 1) / 3);
}

QStringList entry_texts(const std::vector<ContextMenuEntry>& entries) {
    QStringList out;
    for (const ContextMenuEntry& e : entries) {
        if (e.action != GraphAction::separator) {
            out << e.text;
        }
    }
    return out;
}

}  // namespace pravix
