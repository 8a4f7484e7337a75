#pragma once
// The entries of the main graph's context menu, worked out from a snapshot
// of the window state, so the rules can be read and tested without a menu.

#include <QString>
#include <QStringList>

#include <cstddef>
#include <string>
#include <vector>

namespace pravix {

enum class GraphAction {
    separator,
    free_cursor,
    hide_cursor,
    track_data,
    track_fit,
    track_calc,
    restore_data,
    remove_fit,
    subtract_fit,
    cumulative_integral,
    derivative,
    remove_int,
    box_delete,
    box_exclude,
    undelete,
    remove_exclusions,
    pick_peaks,
    show_sub_peaks,
    remove_sub_peaks,
    find_intersections,
};

struct ContextMenuState {
    int showcross = 0;
    bool both_mode = false;
    bool can_track_data = false;
    bool can_track_fit = false;
    bool can_track_calc = false;
    bool baseline_active_here = false;  // on the current line
    bool baseline_active = false;       // on either line
    bool calc_line_shown = false;       // a derivative or integral line
    bool deriv = false;                 // that line is a derivative
    bool current_is_line1 = true;
    // The current line.
    bool fitted = false;
    bool trial = false;
    bool has_x = false;
    bool has_fitted_parameters = false;
    bool has_deleted = false;
    bool has_excluded = false;
    bool has_fitlist = false;
    std::string function_name;
    int gauss = 0;
    int peakn = 1;
    int peak_slots = 0;  // peaks the current start values hold
    bool sub_lines_shown = false;
    bool both_fitted = false;
};

struct ContextMenuEntry {
    GraphAction action = GraphAction::separator;
    QString text;
    friend bool operator==(const ContextMenuEntry&, const ContextMenuEntry&) = default;
};

std::vector<ContextMenuEntry> context_menu_entries(const ContextMenuState& s);

// Peaks a list of start values can take: three values a peak, one constant.
int peak_slots_for(std::size_t start_values);

// The texts of the entries, separators left out.
QStringList entry_texts(const std::vector<ContextMenuEntry>& entries);

}  // namespace pravix
