#include "mainwindow/context_menu.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "../gui_app/qt_printers.hpp"

namespace pravix {
namespace {

// Goes through both steps, state to entries and entries to texts, so the cases compare only what
// the user would read.
QStringList texts(const ContextMenuState& s) {
    return entry_texts(context_menu_entries(s));
}

QStringList list(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* i : items) {
        out << QString::fromUtf8(i);
    }
    return out;
}

// A fitted Line 1 in its own view, everything trackable, cursor off.
ContextMenuState fitted_line1() {
    ContextMenuState s;
    s.can_track_data = s.can_track_fit = true;
    s.fitted = true;
    s.has_x = true;
    s.has_fitted_parameters = true;
    s.has_fitlist = true;
    s.function_name = "a*x^2+b*x+c";
    // With no slots there is nothing to pick, which keeps the peak entry out of cases that do not
    // ask for it.
    s.peak_slots = 0;
    return s;
}

TEST(ContextMenu, EntriesByWindowState) {
    struct Case {
        const char* name;
        std::function<void(ContextMenuState&)> set;
        QStringList want;
    };
    const Case cases[] = {
        {"full graph, one line fitted",
         [](ContextMenuState& s) {
             s = ContextMenuState{};
             s.both_mode = true;
             s.can_track_data = s.can_track_fit = true;
             s.fitted = true;
         },
         list({"Free Cursor"})},
        {"full graph, both lines fitted",
         [](ContextMenuState& s) {
             s = ContextMenuState{};
             s.both_mode = true;
             s.fitted = true;
             s.both_fitted = true;
         },
         list({"Free Cursor", "Find Intersections"})},
        {"fitted line 1, cursor off", [](ContextMenuState&) {},
         list({"Free Cursor", "Track Data", "Track Fit", "Remove Fit Line", "Subtract Fit",
               "Cumulative Integral", "Derivative", "Box Delete", "Box Exclude"})},
        {"both lines fitted: intersections last", [](ContextMenuState& s) { s.both_fitted = true; },
         list({"Free Cursor", "Track Data", "Track Fit", "Remove Fit Line", "Subtract Fit",
               "Cumulative Integral", "Derivative", "Box Delete", "Box Exclude", "Find Intersections"})},
        {"tracking the fit with all three trackable",
         [](ContextMenuState& s) {
             // An active cursor puts Hide Cursor first and drops the line operations. The mode in
             // use is not offered again, and while the fit is tracked Track Integral is left out
             // too, although can_track_calc is set.
             s.showcross = 3;
             s.can_track_calc = true;
             s.calc_line_shown = true;
             s.both_fitted = true;
         },
         list({"Hide Cursor", "Free Cursor", "Track Data"})},
        {"tracking data",
         [](ContextMenuState& s) {
             s.showcross = 2;
             s.can_track_calc = true;
             // The deriv flag only changes the wording: the same calculated line is called Track
             // Derivative here and Track Integral without it.
             s.deriv = true;
         },
         list({"Hide Cursor", "Free Cursor", "Track Fit", "Track Derivative"})},
        {"tracking the integral",
         [](ContextMenuState& s) {
             s.showcross = 4;
             s.can_track_calc = true;
         },
         list({"Hide Cursor", "Free Cursor", "Track Data", "Track Fit"})},
        {"free crosshair in a line view",
         [](ContextMenuState& s) {
             // In free mode it is Free Cursor that drops out, and all three tracking entries
             // remain.
             s.showcross = 1;
             s.can_track_calc = true;
         },
         list({"Hide Cursor", "Track Data", "Track Fit", "Track Integral"})},
        {"free crosshair in full graph",
         [](ContextMenuState& s) {
             s.showcross = 1;
             // The tracking flags are still true from the starting state, yet the full graph
             // offers no tracking. Find Intersections also waits until the cursor is hidden.
             s.both_mode = true;
             s.both_fitted = true;
         },
         list({"Hide Cursor"})},
        {"derivative shown on line 1",
         [](ContextMenuState& s) {
             // One removal entry takes the place of both Cumulative Integral and Derivative, so a
             // second calculated line cannot be started over the first.
             s.calc_line_shown = true;
             s.deriv = true;
             s.can_track_calc = true;
         },
         list({"Free Cursor", "Track Data", "Track Fit", "Track Derivative", "Remove Fit Line",
               "Subtract Fit", "Remove Derivative", "Box Delete", "Box Exclude"})},
        {"line 2 current and fitted",
         [](ContextMenuState& s) {
             s.current_is_line1 = false;
             s.calc_line_shown = true;
             s.sub_lines_shown = true;
             s.function_name = "n=3 Gaussian";
             s.peakn = 3;
         },
         list({"Free Cursor", "Track Data", "Track Fit", "Remove Fit Line", "Subtract Fit", "Box Delete",
               "Box Exclude"})},
        {"baseline subtracted on the current line",
         [](ContextMenuState& s) {
             // Restore Data appears and Subtract Fit goes. The box entries, Undelete and Remove
             // Exclusions are held back even though points are marked as excluded and deleted.
             s.baseline_active = s.baseline_active_here = true;
             s.has_excluded = s.has_deleted = true;
             s.gauss = 1;
             s.peak_slots = 3;
         },
         list({"Free Cursor", "Track Data", "Track Fit", "Restore Data", "Remove Fit Line",
               "Cumulative Integral", "Derivative"})},
        {"baseline subtracted on the other line",
         [](ContextMenuState& s) {
             // Without baseline_active_here the points of this line can still be edited, so boxes,
             // Undelete and Remove Exclusions return. Subtract Fit stays away, because a
             // subtraction is already active.
             s.baseline_active = true;
             s.has_excluded = s.has_deleted = true;
         },
         list({"Free Cursor", "Track Data", "Track Fit", "Remove Fit Line", "Cumulative Integral",
               "Derivative", "Box Delete", "Box Exclude", "Undelete", "Remove Exclusions"})},
        {"function mode: no subtraction, no boxes", [](ContextMenuState& s) { s.trial = true; },
         list({"Free Cursor", "Track Data", "Track Fit", "Remove Fit Line", "Cumulative Integral",
               "Derivative"})},
        {"deleted points: undelete whatever the window's flags",
         [](ContextMenuState& s) {
             s.fitted = false;
             s.has_deleted = true;
             s.can_track_fit = false;
         },
         list({"Free Cursor", "Track Data", "Box Delete", "Box Exclude", "Undelete"})},
        {"ready to pick three peaks",
         [](ContextMenuState& s) {
             s.fitted = false;
             s.can_track_fit = false;
             // Picking is offered at gauss 1 with at least one slot. The case with gauss 2 below
             // has slots as well but gets no entry.
             s.gauss = 1;
             s.peakn = 3;
             s.peak_slots = 3;
         },
         list({"Free Cursor", "Track Data", "Box Delete", "Box Exclude", "Pick Peaks"})},
        {"one peak: the singular entry",
         [](ContextMenuState& s) {
             s.fitted = false;
             s.can_track_fit = false;
             s.gauss = 1;
             s.peakn = 1;
             s.peak_slots = 1;
         },
         list({"Free Cursor", "Track Data", "Box Delete", "Box Exclude", "Pick Peak"})},
        {"a constant has no peaks to pick",
         [](ContextMenuState& s) {
             s.fitted = false;
             s.can_track_fit = false;
             s.gauss = 1;
             // Zero slots alone remove the entry, since gauss is still 1.
             s.peak_slots = 0;
         },
         list({"Free Cursor", "Track Data", "Box Delete", "Box Exclude"})},
        {"picking under way: no pick entry",
         [](ContextMenuState& s) {
             s.fitted = false;
             s.can_track_fit = false;
             s.gauss = 2;
             s.peak_slots = 3;
         },
         list({"Free Cursor", "Track Data", "Box Delete", "Box Exclude"})},
        {"fitted multi-peak: sub-peaks offered",
         [](ContextMenuState& s) {
             s.function_name = "n=2 Voigt (0.5)";
             // Two or more peaks are needed: the n=1 case below has the same flags and gets no
             // sub-peak entry.
             s.peakn = 2;
         },
         list({"Free Cursor", "Track Data", "Track Fit", "Remove Fit Line", "Subtract Fit",
               "Cumulative Integral", "Derivative", "Box Delete", "Box Exclude", "Show Sub-Peaks"})},
        {"one gaussian: no sub-peaks",
         [](ContextMenuState& s) {
             s.function_name = "n=1 Gaussian";
             s.peakn = 1;
         },
         list({"Free Cursor", "Track Data", "Track Fit", "Remove Fit Line", "Subtract Fit",
               "Cumulative Integral", "Derivative", "Box Delete", "Box Exclude"})},
        {"sub-peaks shown: removal instead",
         [](ContextMenuState& s) {
             s.function_name = "n=2 Lorentzian";
             s.peakn = 2;
             // Show and Remove share the last place in the list, so only one of them appears.
             s.sub_lines_shown = true;
         },
         list({"Free Cursor", "Track Data", "Track Fit", "Remove Fit Line", "Subtract Fit",
               "Cumulative Integral", "Derivative", "Box Delete", "Box Exclude", "Remove Sub-Peaks"})},
    };
    for (const Case& c : cases) {
        // A fresh state for each case keeps the flags of one from leaking into the next.
        ContextMenuState s = fitted_line1();
        c.set(s);
        EXPECT_EQ(texts(s), c.want) << c.name;
    }
}

TEST(ContextMenu, NeverEmptyAndNoLineEntriesWhileACursorIsOn) {
    for (int mode = 0; mode <= 4; ++mode) {
        for (bool both : {false, true}) {
            ContextMenuState s = fitted_line1();
            s.showcross = mode;
            s.both_mode = both;
            // Both lines count as fitted, so with the cursor off the intersections entry would be
            // due. Its absence in modes 1 to 4 comes from the cursor.
            s.both_fitted = true;
            s.gauss = 1;
            s.peak_slots = 2;
            const QStringList t = texts(s);
            // This has to stop the test, because front() on an empty list is undefined.
            ASSERT_FALSE(t.isEmpty());
            EXPECT_TRUE(t.front() == QStringLiteral("Free Cursor") ||
                        t.front() == QStringLiteral("Hide Cursor"));
            if (mode != 0) {
                for (const char* never :
                     {"Remove Fit Line", "Box Delete", "Pick Peaks", "Find Intersections"}) {
                    EXPECT_FALSE(t.contains(QString::fromUtf8(never))) << mode << never;
                }
            }
        }
    }
}

// The count follows (n - 1) / 3 rounded down: one value for the constant, then three for each
// peak. Ten values give 9 / 3 = 3 peaks, and three values give 2 / 3 = 0, as a partial peak does
// not count.
TEST(ContextMenu, PeakSlotsFromStartValues) {
    EXPECT_EQ(peak_slots_for(0), 0);
    EXPECT_EQ(peak_slots_for(1), 0);  // a constant
    EXPECT_EQ(peak_slots_for(3), 0);
    EXPECT_EQ(peak_slots_for(4), 1);
    EXPECT_EQ(peak_slots_for(10), 3);
    EXPECT_EQ(peak_slots_for(31), 10);
}

}  // namespace
}  // namespace pravix
