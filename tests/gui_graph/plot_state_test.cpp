// Line styles, the plot-state record in both directions, its older list,
// bad stored values and the persistent limits.

#include <QLineEdit>
#include <QSlider>

#include "core/text/errors.hpp"
#include "graph_fixture.hpp"

namespace pravix {
namespace {

// A look different from every default.
void style_all(MainWindow& w) {
    // Given as numbers, so the round trip has to turn a colour into text and back without changing
    // it.
    w.line1.set_color(plot::ColourSpec(std::vector<Number>{0.1, 0.2, 0.3, 1.0}));
    // A marker given by number is a different value from the text "4", although both are stored
    // with the same characters.
    w.line1.set_marker(4);
    w.line1.set_linewidth(2.2);
    w.line1.set_markersize(11.0);
    w.line1.set_markeredgecolor("k");
    w.fitline.set_color("g");
    w.fitline.set_linestyle("--");
    w.fitline.set_label("$My\\ Fit$");
    w.line2.set_marker(std::string("s"));
    w.line2.set_fillstyle("left");
    // Eight hex digits: the last two carry the opacity, which has to survive as well.
    w.fitline2.set_color("#00ff0080");
    w.fitline2.set_linestyle(":");
    w.canvas1->set_title("$T_1$", 12);
    w.canvas1->set_xlabel("Time (s)", 10);
    w.canvas1->set_ylabel("$\\alpha$", 10);
}

TEST_F(GraphWindowTest, PlotStateRoundTripThroughTheListAndTheRecord) {
    style_all(w());
    // The styles were set on the lines and the canvas; this copies them into the record that is
    // read next.
    w().sync_plot_state_from_artists();
    const project::DisplayModel collected = w().plot_state;
    const std::vector<std::string> projdata = w().serialise_plot_state();
    // Must hold before the fixed positions below are read, since a shorter list would be indexed
    // past its end.
    ASSERT_EQ(projdata.size(), 35u);
    EXPECT_EQ(projdata[0], "$T_1$");
    EXPECT_EQ(projdata[5], "(0.1, 0.2, 0.3, 1.0)");
    EXPECT_EQ(projdata[8], "4");
    EXPECT_EQ(w().get_projdata(), projdata);

    // The list into a fresh window: drawn alike, read back alike.
    window_ = std::make_unique<MainWindow>();
    // The list goes into the record, the redraw puts the record onto the lines, and the sync reads
    // the lines back. Without that last step the comparison could pass on the record alone,
    // whatever was drawn.
    w().set_projdata(projdata);
    w().replot(true);
    w().sync_plot_state_from_artists();
    EXPECT_EQ(w().serialise_plot_state(), projdata);
    EXPECT_EQ(w().line1.color(), plot::ColourSpec(std::vector<Number>{0.1, 0.2, 0.3, 1.0}));
    EXPECT_EQ(w().line1.marker(), plot::MarkerSpec(4));
    EXPECT_EQ(w().canvas1->ylabel(), "$\\alpha$");

    // The whole record, limits and legend choices included.
    window_ = std::make_unique<MainWindow>();
    project::DisplayModel stored = collected;
    // The y limit is left empty, so a missing limit has to come through the redraw as missing,
    // next to two that are stored.
    stored.xlim = project::AxisRange{1, 2};
    stored.twin_ylim = project::AxisRange{-1, 1};
    stored.fit_line.legend_visible = false;
    w().plot_state = stored;
    w().replot(true);
    w().sync_plot_state_from_artists();
    EXPECT_EQ(w().plot_state, stored);
}

TEST_F(GraphWindowTest, DefaultRecordChangesNoStyleAndLabelsTheComingLines) {
    style_all(w());
    // Taken as a value before the empty record is applied, so it can be compared with the line
    // afterwards.
    const project::LineStyleModel before = MainWindow::_line_style_from_artist(&w().line1);
    w().exline = plot::LineRecord();
    w().exline->set_label("old");
    w().compline = plot::LineRecord();
    // In a default record the style texts are empty, which means "keep what the line has". The
    // title and axis labels are different: there an empty text is applied and clears the canvas,
    // as the last checks show.
    w().plot_state = project::DisplayModel{};
    w().apply_plot_state();
    EXPECT_EQ(MainWindow::_line_style_from_artist(&w().line1), before);
    EXPECT_EQ(w().fitline.label(), "$My\\ Fit$");
    // These labels come from the window's own label attributes and replace whatever the line
    // carried.
    EXPECT_EQ(w().exline->label(), "$Excluded\\ Data$");
    EXPECT_EQ(w().compline->label(), "$Unweighted\\ Fit$");
    EXPECT_EQ(w().canvas1->title(), "");
    EXPECT_EQ(w().canvas1->xlabel(), "");
}

TEST_F(GraphWindowTest, CollectionFallsBackForAbsentLines) {
    // Values that stand out from the defaults, because lines that do not exist borrow them from
    // the data line and the checks below look for them.
    w().line1.set_linewidth(3.5);
    w().line1.set_markersize(8.0);
    w().line1.set_marker(std::string("o"));
    w().line2.set_marker(std::string("^"));
    // A legend choice belongs to the record and not to a line, so collecting must keep it even
    // though there is no calculated line.
    w().plot_state.calc_line.legend_visible = false;
    w().plot_state.xlim = project::AxisRange{0, 1};
    canvas().set_xlim(5, 6);  // a zoom stores nothing
    w().sync_plot_state_from_artists();
    const project::DisplayModel& d = w().plot_state;
    // An otherwise empty style plus the choice: nothing else may be invented for the absent line.
    project::LineStyleModel calc;
    calc.legend_visible = false;
    EXPECT_EQ(d.calc_line, calc);
    EXPECT_EQ(d.xlim, (project::AxisRange{0, 1}));
    const project::LineStyleModel& u = d.unweighted_line;
    EXPECT_EQ(u.label, "$Unweighted\\ Fit$");
    EXPECT_EQ(u.color, "black");
    EXPECT_EQ(u.linestyle, "--");
    EXPECT_EQ(u.marker, "None");
    // Borrowed from the first data line. Sizes are stored as text with a decimal part, so 8
    // becomes "8.0".
    EXPECT_EQ(u.linewidth, "3.5");
    EXPECT_EQ(u.markersize, "8.0");
    EXPECT_EQ(u.markerfacecolor, "none");
    EXPECT_EQ(u.markeredgecolor, "black");
    EXPECT_EQ(d.excluded_line.marker, "o");
    // The second excluded line takes its marker from the second data line, not from the first.
    EXPECT_EQ(d.excluded_line2.marker, "^");
    EXPECT_EQ(d.excluded_line2.linestyle, "");
    EXPECT_EQ(d.excluded_line2.label, "$Excluded\\ Data2$");
}

TEST_F(GraphWindowTest, AutomaticLabelsDoNotReachTheLabelAttributes) {
    w().exline = plot::LineRecord();
    w().exline->set_label("_child4");
    w().compline = plot::LineRecord();
    w().compline->set_label("Plain fit");
    w().sync_plot_state_from_artists();
    // The record keeps the label as found, but the attribute that names coming lines does not take
    // it; otherwise the legend would leave those lines out.
    EXPECT_EQ(w().plot_state.excluded_line.label, "_child4");
    EXPECT_EQ(w().exlineLabel, "$Excluded\\ Data$");
    EXPECT_EQ(w().unwtdLabel, "Plain fit");
}

TEST_F(GraphWindowTest, BadStoredValuesKeepTheLineAndTheRestIsDrawn) {
    // A known look to fall back on; the checks in the cases expect these very values when the
    // stored one is refused.
    w().line1.set_marker(std::string("o"));
    w().line1.set_color("b");
    w().fitline.set_color("r");
    w().canvas1->set_title("Kept", 12);
    // One bad value per case: set plants it in an otherwise usable record, and check says what the
    // window has to show afterwards.
    struct Bad {
        const char* what;
        std::function<void(project::DisplayModel&)> set;
        std::function<void(MainWindow&)> check;
    };
    const Bad cases[] = {
        {"marker 2.5", [](project::DisplayModel& d) { d.data_line.marker = "2.5"; },
         [](MainWindow& m) { EXPECT_EQ(m.line1.marker(), plot::MarkerSpec(std::string("o"))); }},
        {"colour beyond 0..1", [](project::DisplayModel& d) { d.data_line.color = "(2, 0, 0)"; },
         [](MainWindow& m) { EXPECT_EQ(m.line1.color(), plot::ColourSpec("b")); }},
        {"unknown colour name", [](project::DisplayModel& d) { d.fit_line.color = "notacolour"; },
         [](MainWindow& m) { EXPECT_EQ(m.fitline.color(), plot::ColourSpec("r")); }},
        {"unknown line style", [](project::DisplayModel& d) { d.fit_line.linestyle = "~~"; },
         [](MainWindow& m) { EXPECT_EQ(m.fitline.linestyle(), ""); }},
        {"unreadable title", [](project::DisplayModel& d) { d.title = "$\\frac{1$"; },
         [](MainWindow& m) { EXPECT_EQ(m.canvas1->title(), "Kept"); }},
    };
    // The window is shared by the cases, so each one also runs on what the one before left behind.
    // The record is made anew.
    for (const Bad& c : cases) {
        project::DisplayModel d;
        // Needed because an empty title would clear the canvas title. It is set before the bad
        // value, so that the title case can overwrite it.
        d.title = "Kept";
        c.set(d);
        d.data_line.linewidth = "3.25";  // a good value beside the bad one
        // Hexadecimal text is read as a number: 0x0a is 10.
        d.fit_line.markersize = "0x0a";
        w().plot_state = d;
        // Both kinds of redraw have to get through with the bad value still in the record.
        EXPECT_NO_THROW(w().replot(true)) << c.what;
        EXPECT_NO_THROW(w().replot(false)) << c.what;
        c.check(w());
        EXPECT_EQ(w().line1.linewidth(), 3.25) << c.what;
        EXPECT_EQ(w().fitline.markersize(), 10.0) << c.what;
    }
    // A marker that no line takes is dropped from an older list.
    std::vector<std::string> list(35);
    // Position 8 holds the first data line's marker and position 15 that of its fit, so a bad and
    // a good one are read side by side.
    list[8] = "2.5";
    list[15] = "s";
    w().set_projdata(list);
    EXPECT_EQ(w().plot_state.data_line.marker, "");
    EXPECT_EQ(w().plot_state.fit_line.marker, "s");
}

TEST_F(GraphWindowTest, AppliedStyleWidthsAndHexValues) {
    project::LineStyleModel s;
    // Unreadable and empty text are treated alike: the line keeps its width and size.
    s.linewidth = "abc";
    s.markersize = "";
    w().line1.set_linewidth(1.7);
    w().line1.set_markersize(5.0);
    w()._apply_line_style(w().line1, s);
    EXPECT_EQ(w().line1.linewidth(), 1.7);
    EXPECT_EQ(w().line1.markersize(), 5.0);
    s.linewidth = "0x3";
    // Digits as text turn into the numbered marker 4.
    s.marker = "4";
    s.color = "(0.5, 0.5)";  // two numbers: handed on as text, which no line takes
    w()._apply_line_style(w().line1, s);
    EXPECT_EQ(w().line1.linewidth(), 3.0);
    EXPECT_EQ(w().line1.marker(), plot::MarkerSpec(4));
    // Nothing in this test has set a colour that took, so this is the one the line started with.
    EXPECT_EQ(w().line1.color(), plot::ColourSpec("b"));
    // Stored colours no line takes: each leaves the line's colour.
    for (const char* bad :
         {"(99999999999999999999, 0, 0)", "(0, -1e300, 0)", "(1, 0, 0, 9223372036854775808)"}) {
        // The numbers lie far outside 0 to 1, and some do not fit an integer type: the last is one
        // more than a signed 64-bit integer can hold. They have to be refused without an error.
        s.color = bad;
        s.markerfacecolor = bad;
        // Red differs from the line's blue, so a face colour replaced by the line colour would
        // show.
        w().line1.set_markerfacecolor(plot::ColourSpec("r"));
        w()._apply_line_style(w().line1, s);
        EXPECT_EQ(w().line1.color(), plot::ColourSpec("b")) << bad;
        EXPECT_EQ(w().line1.markerfacecolor(), plot::ColourSpec("r")) << bad;
    }
}

TEST_F(GraphWindowTest, MarkerSizesFromThePresetAndTheScale) {
    // The point marker has a larger preset than the circle: 9 against 7.
    w().line1.set_marker(std::string("."));
    w().line2.set_marker(std::string("o"));
    w().fitline.set_marker(std::string("o"));
    w()._apply_marker_scale_sizes(false);
    EXPECT_EQ(w().line1.markersize(), 9.0);
    EXPECT_EQ(w().line2.markersize(), 7.0);
    EXPECT_EQ(w().fitline.markersize(), 7.0);
    // The override lifts the data line's circle to the size of the point marker; the point marker
    // stays at 9.
    w()._apply_marker_scale_sizes(true);
    EXPECT_EQ(w().line1.markersize(), 9.0);
    EXPECT_EQ(w().line2.markersize(), 9.0);
    EXPECT_EQ(w().fitline.markersize(), 7.0);  // fit markers never get the override
    w().marker_scale = 3.0;
    w()._apply_marker_scale_sizes(false);
    // Still 7 with a scale of 3, so the residual line does not follow the scale.
    EXPECT_EQ(w().residline.markersize(), 7.0);
    w().marker_scale = 0.01;
    // 7 x 0.01 would be 0.07; sizes stop at a lower bound of 0.5, also for a line without a
    // marker.
    EXPECT_EQ(w()._scaled_marker_size(std::string("o")), 0.5);
    EXPECT_EQ(w()._scaled_marker_size(std::string("None")), 0.5);
}

TEST_F(GraphWindowTest, LineSizePresetFromAStoredWidth) {
    struct Case {
        const char* data_width;
        const char* fit_width;
        int linesize;
    };
    // The data width goes first, so 9.9 decides and the 1 beside it is ignored. Empty or
    // unreadable text passes the choice to the fit width, as with "x" and 1.5. "nan" does not pass
    // it on and ends at preset 0.
    const Case cases[] = {{"", "2.3", 4}, {"0", "", 0}, {"9.9", "1", 13}, {"x", "1.5", 1}, {"nan", "", 0}};
    for (const Case& c : cases) {
        project::DisplayModel d;
        d.data_line.linewidth = c.data_width;
        d.fit_line.linewidth = c.fit_width;
        w()._sync_linesize_from_plot_state(&d);
        EXPECT_EQ(w().linesize, c.linesize) << c.data_width << " " << c.fit_width;
        // The preset counts from 0 and the slider from 1, so slider and text field show one more.
        EXPECT_EQ(w().slider2->value(), c.linesize + 1);
        EXPECT_EQ(w().slideval2->text().toInt(), c.linesize + 1);
    }
    w().linesize = 6;
    // Signals are held back so that moving the slider by hand does not run its handler and change
    // the preset just set.
    w().slider2->blockSignals(true);
    w().slider2->setValue(7);
    w().slider2->blockSignals(false);
    project::DisplayModel none;
    // The fit width is empty as well, so neither text gives a width; the preset stays, just as it
    // does without a record.
    none.data_line.linewidth = "abc";
    w()._sync_linesize_from_plot_state(&none);
    w()._sync_linesize_from_plot_state(nullptr);
    EXPECT_EQ(w().linesize, 6);
    EXPECT_EQ(w().slider2->value(), 7);
}

TEST_F(GraphWindowTest, ExcludedPointsAreHollowMarkersOfTheDataLine) {
    // A data line without a marker would make its excluded points invisible, so they get the point
    // marker instead.
    w().line2.set_marker(std::string("None"));
    w().line2.set_linewidth(2.6);
    w().line2.set_markersize(9.0);
    plot::LineRecord ex;
    ex.set_color("k");
    // The last argument is the index of the data line, counted from 0, so 1 takes width and size
    // from the second line. The colour stays the excluded line's own.
    w()._apply_excluded_line_appearance(ex, 1);
    EXPECT_EQ(ex.color(), plot::ColourSpec("k"));
    EXPECT_EQ(ex.marker(), plot::MarkerSpec(std::string(".")));
    EXPECT_EQ(ex.linewidth(), 2.6);
    EXPECT_EQ(ex.markersize(), 9.0);
    // Hollow: no face, and an edge in the line's own colour, here black.
    EXPECT_EQ(ex.markerfacecolor(), plot::ColourSpec("none"));
    EXPECT_EQ(ex.markeredgecolor(), plot::ColourSpec("k"));
    EXPECT_EQ(ex.fillstyle(), "none");
    EXPECT_EQ(ex.resolved_linestyle(), plot::LineStyle::none);
    w().line1.set_marker(3);
    plot::LineRecord red;
    red.set_color("r");
    w()._apply_excluded_line_appearance(red, 0);
    // A numbered marker is passed on as a number.
    EXPECT_EQ(red.marker(), plot::MarkerSpec(3));
    EXPECT_EQ(red.markeredgecolor(), plot::ColourSpec("r"));
}

TEST_F(GraphWindowTest, ClearingLimitsMarksAnOpenProjectOnly) {
    struct Case {
        bool stored, mark_dirty, project_open, needsave;
    };
    // The flag goes up when a limit was stored, marking is asked for and a project is open; the
    // other rows take away one of the three in turn.
    const Case cases[] = {{true, true, true, true},
                          {false, true, true, false},
                          {true, false, true, false},
                          {true, true, false, false}};
    for (const Case& c : cases) {
        // Reset for each row, as the first one sets it. The limits need no reset, because clearing
        // leaves none for the next row.
        w().needsave = false;
        w().projname = c.project_open ? "p.pxp" : "";
        if (c.stored)
            w().set_persistent_axis_limits(std::nullopt, std::nullopt, project::AxisRange{0, 1});
        w().clear_persistent_axis_limits(c.mark_dirty);
        EXPECT_EQ(w().needsave, c.needsave);
        EXPECT_FALSE(w().plot_state.xlim || w().plot_state.ylim || w().plot_state.twin_ylim);
    }
    // Two limits drop a stored secondary one.
    w().set_persistent_axis_limits(project::AxisRange{0, 1}, project::AxisRange{0, 1},
                                   project::AxisRange{2, 3});
    // Leaving out the third limit clears it; a caller that wants to keep the secondary one has to
    // pass it again.
    w().set_persistent_axis_limits(project::AxisRange{0, 1}, project::AxisRange{0, 1});
    EXPECT_FALSE(w().plot_state.twin_ylim.has_value());
}

TEST_F(GraphWindowTest, AxisLimitTupleFromTexts) {
    using Texts = std::optional<std::vector<std::string>>;
    EXPECT_EQ(MainWindow::_axis_limit_tuple(Texts({"1", "2.5"})), (project::AxisRange{1.0, 2.5}));
    // Texts after the second are ignored.
    EXPECT_EQ(MainWindow::_axis_limit_tuple(Texts({"1", "2", "3"})), (project::AxisRange{1.0, 2.0}));
    // No list at all is an ordinary case and means no limits. A list that is there but too short
    // or unreadable throws instead, with a different error for each.
    EXPECT_EQ(MainWindow::_axis_limit_tuple(Texts()), std::nullopt);
    EXPECT_THROW(MainWindow::_axis_limit_tuple(Texts({"1"})), IndexError);
    EXPECT_THROW(MainWindow::_axis_limit_tuple(Texts({"1", "x"})), ValueError);
}

}  // namespace
}  // namespace pravix
