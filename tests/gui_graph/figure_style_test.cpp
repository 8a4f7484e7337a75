// The graph-style dialog's driver: the lines offered, applying values, and
// Cancel putting back the state at opening.

#include "graph_fixture.hpp"

namespace pravix {
namespace {

// Reduces the target list to key and label pairs, so that one comparison checks the order, the
// keys and the labels together. The style and the excluded flag are left out here; the tests that
// need them read the targets directly.
std::vector<std::pair<std::string, std::string>> offered(const MainWindow& w) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const FigureStyleTarget& t : w._figure_style_targets())
        out.emplace_back(t.key, t.label);
    return out;
}

using Offer = std::vector<std::pair<std::string, std::string>>;

TEST_F(GraphWindowTest, OfferedLinesFollowWhatIsDrawn) {
    // Nothing has been loaded or fitted yet, so the first data line and its fit are offered even
    // for an empty window.
    EXPECT_EQ(offered(w()), (Offer{{"data_line", "Data"}, {"fit_line", "Fit"}}));

    w().dsets[1].trial = true;  // Function Mode without points of its own
    EXPECT_EQ(offered(w()), (Offer{{"data_line", "Data"}, {"fit_line", "Fit"}, {"fit_line2", "Function"}}));

    // With points present the second data line is offered too, ahead of its curve, and the curve's
    // label changes from "Function" to "Fit 2" although the trial flag is unchanged.
    w().dsets[1].x = Array{1, 2};  // points, Function Mode still on
    EXPECT_EQ(
        offered(w()),
        (Offer{
            {"data_line", "Data"}, {"fit_line", "Fit"}, {"data_line2", "Data 2"}, {"fit_line2", "Fit 2"}}));

    // Back to an empty second data set, so that the entry expected for it below can come from the
    // drawn curve and not from points or the trial flag.
    w().dsets[1] = FitData{};
    w().fitline2.set_data(Array{0, 1}, Array{0, 1});  // a drawn curve alone
    // An empty record is enough: these lines are optional members, and their presence decides
    // whether they are offered.
    w().intline = plot::LineRecord();
    w().deriv = true;
    w().compline = plot::LineRecord();  // never offered
    w().exline = plot::LineRecord();
    w().exline2 = plot::LineRecord();
    // Taken while deriv is still true. The indices used below follow the order checked next: 3 is
    // the calculated line, 4 and 5 are the excluded points.
    const std::vector<FigureStyleTarget> t = w()._figure_style_targets();
    EXPECT_EQ(offered(w()), (Offer{{"data_line", "Data"},
                                   {"fit_line", "Fit"},
                                   {"fit_line2", "Fit 2"},
                                   {"calc_line", "Derivative"},
                                   {"excluded_line", "Excluded Data"},
                                   {"excluded_line2", "Excluded Data 2"}}));
    EXPECT_FALSE(t[3].excluded);
    EXPECT_TRUE(t[4].excluded);
    EXPECT_TRUE(t[5].excluded);
    EXPECT_FALSE(t[0].style.legend_visible.has_value());
    // The line itself stays the same; its label follows the flag at the time of the call, so no
    // line has to be rebuilt for it.
    w().deriv = false;
    EXPECT_EQ(offered(w())[3].second, "Integral");
}

TEST_F(GraphWindowTest, AppliedStylesReachTheLinesAndTheRecord) {
    // The excluded line has to exist before the values are applied, since it is optional and is
    // dereferenced further down.
    w().exline = plot::LineRecord(Array{1}, Array{1});
    w().line1.set_marker(std::string("s"));
    // Starting from the window's present values means that just the fields edited below differ.
    FigureStyleValues v = w()._figure_baseline_values();
    project::LineStyleModel red;
    red.color = "r";
    red.marker = "^";
    project::LineStyleModel green_ex;
    green_ex.color = "g";
    green_ex.linestyle = "-";  // excluded points stay points
    // There is no calculated line in this window and no line called "nonsense". Both entries have
    // to be passed over without keeping the other two from being applied.
    v.styles = {{"data_line", red}, {"excluded_line", green_ex}, {"calc_line", red}, {"nonsense", red}};
    v.marker_scale = 2.0;
    v.persist_axes = false;
    w()._apply_figure_values(v, true);
    EXPECT_EQ(w().line1.color(), plot::ColourSpec("r"));
    EXPECT_EQ(w().line1.marker(), plot::MarkerSpec(std::string("^")));
    EXPECT_EQ(w().line1.markersize(), 14.0);  // (9 - 2) x 2
    // Excluded points are hollow, so their colour shows on the marker edge.
    EXPECT_EQ(w().exline->markeredgecolor(), plot::ColourSpec("g"));
    // The green style names no marker. The triangle comes from the data line, which therefore has
    // to be restyled before the excluded points follow it.
    EXPECT_EQ(w().exline->marker(), plot::MarkerSpec(std::string("^")));
    EXPECT_EQ(w().exline->resolved_linestyle(), plot::LineStyle::none);
    // Besides the drawn line, the record has to hold the new colour, or a later redraw from the
    // record would lose it.
    EXPECT_EQ(w().plot_state.data_line.color, "r");
    EXPECT_EQ(w().marker_scale, 2.0);
}

// The three limits are stored independently, so Cancel has to give back the exact mix of present
// and absent ones, together with the view that was on screen.
TEST_F(GraphWindowTest, CancelRestoresEachStoredLimitOnItsOwn) {
    struct Case {
        const char* name;
        std::optional<project::AxisRange> x, y, twin;
    };
    const Case cases[] = {
        {"none stored", std::nullopt, std::nullopt, std::nullopt},
        {"only the secondary", std::nullopt, std::nullopt, project::AxisRange{-1, 1}},
        {"only x", project::AxisRange{2, 3}, std::nullopt, std::nullopt},
        {"all three", project::AxisRange{2, 3}, project::AxisRange{4, 5}, project::AxisRange{6, 7}},
    };
    for (const Case& c : cases) {
        // A new window for each case keeps limits and view of the case before from leaking in.
        window_ = std::make_unique<MainWindow>();
        w().dsets[0].x = Array{0, 10};
        w().dsets[0].y = Array{0, 1};
        // The calculated line is drawn against the secondary axis, which gives the secondary limit
        // something to act on.
        w().intline = plot::LineRecord(Array{0, 10}, Array{0, 3});
        w().plot_state.xlim = c.x;
        w().plot_state.ylim = c.y;
        w().plot_state.twin_ylim = c.twin;
        w().replot(true);
        // Copies of the ranges, taken after the redraw and before any edit; they are what Cancel
        // is measured against.
        const auto view_x = canvas().xlim();
        const auto view_y = canvas().ylim();
        const FigureStyleValues baseline = w()._figure_baseline_values();
        // One stored limit is enough to set the flag: with just the secondary one stored, the
        // first two terms are empty and it is still true.
        EXPECT_EQ(baseline.persist_axes, c.x || c.y || c.twin) << c.name;

        // Apply new persistent limits, then Cancel.
        FigureStyleValues edited = baseline;
        // With this flag off, the ranges entered below are the ones that count, as the check after
        // the apply shows. The baseline is a separate copy and keeps its own values.
        edited.has_stored = false;
        edited.persist_axes = true;
        edited.xlim = project::AxisRange{-50, 50};
        edited.ylim = project::AxisRange{-9, 9};
        edited.twin_ylim = project::AxisRange{-8, 8};
        w()._apply_figure_values(edited, true);
        EXPECT_EQ(w().plot_state.xlim, (project::AxisRange{-50, 50})) << c.name;
        // The second argument tells the two uses apart: true for applying, false for Cancel.
        w()._apply_figure_values(baseline, false);
        EXPECT_EQ(w().plot_state.xlim, c.x) << c.name;
        EXPECT_EQ(w().plot_state.ylim, c.y) << c.name;
        EXPECT_EQ(w().plot_state.twin_ylim, c.twin) << c.name;
        // The record alone would not prove the restore: with nothing stored it is empty again,
        // while the canvas could still show -50 to 50.
        EXPECT_EQ(canvas().xlim(), view_x) << c.name;
        EXPECT_EQ(canvas().ylim(), view_y) << c.name;
    }
}

TEST_F(GraphWindowTest, ApplyRecordsTheViewOnlyWhenTheLimitsChange) {
    // Drawn first, so that the baseline reads limits that are already settled.
    w().replot(true);
    FigureStyleValues v = w()._figure_baseline_values();
    v.has_stored = false;
    w().projname = "";
    w().needsave = false;
    w()._apply_figure_values(v, true);  // same limits
    // The limits applied equal those on screen, so there is no earlier view worth going back to
    // and the history stays empty.
    EXPECT_EQ(w().toolbar->history_size(), 0u);
    EXPECT_FALSE(w().needsave);  // no project open

    // A change on one axis is enough for a history entry; the other limits keep their baseline
    // values.
    v.xlim = project::AxisRange{-3, 3};
    w().projname = "p.pxp";
    w()._apply_figure_values(v, true);
    EXPECT_EQ(w().toolbar->history_size(), 1u);
    EXPECT_TRUE(w().needsave);
    EXPECT_EQ(canvas().xlim(), std::make_pair(-3.0, 3.0));  // kept: no rescaling redraw

    v.auto_axes = true;
    // Planted so that the automatic setting has a stored limit to remove; the check below finds it
    // gone.
    w().plot_state.xlim = project::AxisRange{1, 2};
    w()._apply_figure_values(v, true);
    EXPECT_EQ(w().toolbar->history_size(), 1u);  // the redraw reset it, then one entry
    EXPECT_FALSE(w().plot_state.xlim.has_value());
    EXPECT_NEAR(canvas().xlim().first, -0.1, 1e-9);  // rescaled to the data

    // Cancel does not mark the project.
    w().needsave = false;
    // The project name is still set, so the flag stays off because of the false argument and not
    // for want of an open project.
    w()._apply_figure_values(w()._figure_baseline_values(), false);
    EXPECT_FALSE(w().needsave);
}

}  // namespace
}  // namespace pravix
