// The redraw: what each view draws, the x range read back from the canvas,
// the stored limits and the kept view.

#include <QPushButton>

#include <cmath>
#include <limits>

#include "graph_fixture.hpp"
#include "plot/plottables.hpp"

namespace pravix {
namespace {

// Checks what a redraw leaves on the canvas and which lines a view counts as shown. The redraw
// tests fill datasets and line records, through the fixture's load and fit or by direct
// assignment, call replot, then read limits, tags or plottables back from the canvas. replot(true)
// works the ranges out again, while replot(false) keeps the current view. The window holds its
// settings between redraws, so later steps in a test build on earlier ones, and the table tests
// rebuild the window or reset the fields that a previous row changed.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Gives n evenly spaced values with both ends included: range(0, 10, 5) is 0, 2.5, 5, 7.5, 10. n
// must be at least 2, because the step divides by n - 1. Multiplying before dividing keeps values
// such as 10 * 3 / 10 exact, which helps the tests that compare without a tolerance.
Array range(double lo, double hi, int n) {
    Array x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] = lo + (hi - lo) * i / (n - 1);
    return x;
}

// With scalefit off the room is 5% of the data width on each side, so 0..10 becomes -0.5..10.5.
// With it on, a margin is a divisor of the width: left 5 and right 10 turn 0..10 into 0 - 10/5 =
// -2 and 10 + 10/10 = 11. Without points the data range counts as 0..1.
TEST_F(GraphWindowTest, XRangeTableReadBackFromTheCanvas) {
    struct Case {
        const char* name;
        // Takes the fixture as a parameter so that w() is looked up when the row runs, after the
        // loop has put a new window in place.
        std::function<void(GraphWindowTest&)> set_up;
        double lo, hi;
    };
    // Fallback row: 0 and -3 are no usable divisors, so the window's 5 and 2 give 0 - 10/5 = -2
    // and 10 + 10/2 = 15. Fixed room in Full Graph is 5% of the joint width, 101 * 0.05 = 5.05.
    // With each line's own room both sides get 1; a tenth of the joint width would have given
    // 10.1. A fitted curve's ends count without added room, so -3..12 is kept as it is. NaN in x
    // is skipped, yet x = 10 still counts although its y is NaN.
    const Case cases[] = {
        {"no points, fixed room",
         [](GraphWindowTest& t) {
             t.w().dsets[0].x.reset();
             t.w().scalefit = false;
         },
         -0.05, 1.05},
        {"no points, default factors", [](GraphWindowTest& t) { t.w().dsets[0].x.reset(); }, -0.1, 1.1},
        {"0..10, fixed room",
         [](GraphWindowTest& t) {
             t.load(0, range(0, 10, 11), Array(11, 1.0));
             t.w().scalefit = false;
         },
         -0.5, 10.5},
        {"0..10, margins 5 and 10",
         [](GraphWindowTest& t) {
             t.load(0, range(0, 10, 11), Array(11, 1.0));
             t.w().dsets[0].left_margin = 5;
         },
         -2, 11},
        {"margin 0 and negative fall back to the window's",
         [](GraphWindowTest& t) {
             t.load(0, range(0, 10, 11), Array(11, 1.0));
             t.w().dsets[0].left_margin = 0;
             t.w().dsets[0].right_margin = -3;
             t.w().lmargin = 5;
             t.w().rmargin = 2;
         },
         -2, 15},
        {"Full Graph, fixed room",
         [](GraphWindowTest& t) {
             t.load(0, range(0, 10, 11), Array(11, 1.0));
             t.load(1, range(100, 101, 3), Array(3, 2.0));
             t.w().view_mode = VIEW_MODE_BOTH;
             t.w().scalefit = false;
         },
         -5.05, 106.05},
        {"Full Graph, each line's own room",
         [](GraphWindowTest& t) {
             t.load(0, range(0, 10, 11), Array(11, 1.0));
             t.load(1, range(100, 101, 3), Array(3, 2.0));
             t.w().view_mode = VIEW_MODE_BOTH;
         },
         -1, 102},
        {"Line 1 view: Line 2 does not widen",
         [](GraphWindowTest& t) {
             t.load(0, range(0, 10, 11), Array(11, 1.0));
             t.load(1, range(100, 101, 3), Array(3, 2.0));
             t.w().scalefit = false;
         },
         -0.5, 10.5},
        {"a curve wider than the data",
         [](GraphWindowTest& t) {
             t.load(0, range(0, 10, 11), Array(11, 1.0));
             t.fit(0, {-3, 12}, {0, 1});
             t.w().scalefit = false;
         },
         -3, 12},
        {"an unfitted curve does not count",
         [](GraphWindowTest& t) {
             t.load(0, range(0, 10, 11), Array(11, 1.0));
             t.fit(0, {-3, 12}, {0, 1});
             t.w().dsets[0].fitted_flag = false;
             t.w().scalefit = false;
         },
         -0.5, 10.5},
        {"NaN in x",
         [](GraphWindowTest& t) {
             t.load(0, {0, kNaN, 10}, {1, 2, kNaN});
             t.w().scalefit = false;
         },
         -0.5, 10.5},
    };
    for (const Case& c : cases) {
        // A new window per row, since margins, view mode and loaded data would otherwise carry
        // over into the next case.
        window_ = std::make_unique<MainWindow>();
        c.set_up(*this);
        w().replot(true);
        const auto [lo, hi] = canvas().xlim();
        EXPECT_NEAR(lo, c.lo, 1e-9) << c.name;
        EXPECT_NEAR(hi, c.hi, 1e-9) << c.name;
        const auto [ylo, yhi] = canvas().ylim();
        // The y range must be finite and ascending in every row, including those without points
        // and the one with NaN in y.
        EXPECT_TRUE(std::isfinite(ylo) && std::isfinite(yhi) && ylo < yhi) << c.name;
    }
}

// Percentage room fails on equal ends: 5% of a zero width is 0. The same holds for a derivative
// that is flat at 0, as 10% of 0 is 0 too. The redraw has to widen these ranges by another rule,
// and the test asks just that the value lies strictly inside, not how wide the range is.
TEST_F(GraphWindowTest, RangesWithEqualEndsAreWidened) {
    load(0, {5.0}, {2.0});
    w().scalefit = false;
    w().replot(true);
    const auto [lo, hi] = canvas().xlim();
    EXPECT_LT(lo, 5.0);
    EXPECT_GT(hi, 5.0);
    // The curve spans 4..6 around the single point at x = 5, so the x range now has a real width
    // and needs no widening. The twin axis gets the flat-at-zero case, while the main y axis still
    // has a single value, 2.
    w().intline = plot::LineRecord(Array{4, 6}, Array{0, 0});  // a flat derivative at 0
    w().deriv = true;
    w().replot(true);
    EXPECT_EQ(canvas().xlim(), std::make_pair(4.0, 6.0));  // the curve's ends exactly
    const auto [tlo, thi] = canvas().ylim(plot::AxesId::twin);
    EXPECT_LT(tlo, 0.0);
    EXPECT_GT(thi, 0.0);
    const auto [ylo, yhi] = canvas().ylim();
    EXPECT_LT(ylo, 2.0);
    EXPECT_GT(yhi, 2.0);
}

// The data spans 0..20, so 5% is 1 and the limits are -1 and 21. scalefit keeps its default here;
// it is not needed for this y rule.
TEST_F(GraphWindowTest, YRangeFollowsTheDataWithFivePerCent) {
    load(0, range(0, 10, 11), range(0, 20, 11));
    w().replot(true);
    const auto [lo, hi] = canvas().ylim();
    EXPECT_NEAR(lo, -1.0, 1e-9);
    EXPECT_NEAR(hi, 21.0, 1e-9);
}

// The same flat record is drawn twice, with just deriv changed between the redraws. As a
// derivative, 5 gets 10% of its value on each side, 4.5..5.5. As an integral it must not get that
// pair, but the range must still enclose 5.
TEST_F(GraphWindowTest, FlatDerivativeGetsTenPerCentAnIntegralStaysAutomatic) {
    load(0, range(0, 10, 11), Array(11, 1.0));
    plot::LineRecord flat(range(0, 10, 5), Array(5, 5.0));
    flat.set_axes(plot::AxesId::twin);
    w().intline = flat;
    w().deriv = true;
    w().replot(true);
    EXPECT_TRUE(canvas().twin_visible());
    // Not const, unlike the bindings in the other tests, because std::tie writes the second
    // reading into the same two variables.
    auto [lo, hi] = canvas().ylim(plot::AxesId::twin);
    EXPECT_NEAR(lo, 4.5, 1e-12);
    EXPECT_NEAR(hi, 5.5, 1e-12);

    w().deriv = false;
    w().replot(true);
    std::tie(lo, hi) = canvas().ylim(plot::AxesId::twin);
    // Rejects the pair as a whole: one end may happen to match the derivative's limits, but not
    // both.
    EXPECT_FALSE(std::abs(lo - 4.5) < 1e-9 && std::abs(hi - 5.5) < 1e-9);
    EXPECT_LT(lo, 5.0);
    EXPECT_GT(hi, 5.0);
}

// The stored limits replace the computed ones, so x is 2..3 and not -1..11. They are compared
// exactly because they reach the canvas without any arithmetic. The steps depend on their order:
// the secondary limit is stored first, stays unused, and takes effect once a derivative line
// exists.
TEST_F(GraphWindowTest, StoredLimitsApplyOnRescalingRedrawsOnly) {
    load(0, range(0, 10, 11), Array(11, 1.0));
    w().set_persistent_axis_limits(project::AxisRange{2, 3}, project::AxisRange{-7, 7},
                                   project::AxisRange{10, 20});
    w().replot(true);
    EXPECT_EQ(canvas().xlim(), std::make_pair(2.0, 3.0));
    EXPECT_EQ(canvas().ylim(), std::make_pair(-7.0, 7.0));
    // No derivative line: the secondary limit waits.
    EXPECT_NE(canvas().ylim(plot::AxesId::twin), std::make_pair(10.0, 20.0));
    w().intline = plot::LineRecord(range(0, 10, 5), Array(5, 5.0));
    w().deriv = true;
    w().replot(true);
    EXPECT_EQ(canvas().ylim(plot::AxesId::twin), std::make_pair(10.0, 20.0));  // over the flat rule

    // A zoom survives a redraw that keeps the view, with the stored limits.
    canvas().set_xlim(4, 5);
    // All three ranges are moved away from their stored values, so a redraw that applied any
    // stored limit would show up in the checks below.
    canvas().set_ylim(0, 0.5);
    canvas().set_ylim(1, 2, plot::AxesId::twin);
    w().replot(false);
    EXPECT_EQ(canvas().xlim(), std::make_pair(4.0, 5.0));
    EXPECT_EQ(canvas().ylim(), std::make_pair(0.0, 0.5));
    EXPECT_EQ(canvas().ylim(plot::AxesId::twin), std::make_pair(1.0, 2.0));
    // Home clears them and rescales.
    w().clear_persistent_axis_limits_from_home();
    EXPECT_FALSE(w().plot_state.xlim || w().plot_state.ylim || w().plot_state.twin_ylim);
    // No replot call comes before this reading, so clearing must redraw by itself. The left end is
    // back to the computed 0 - 10/10 = -1.
    EXPECT_NEAR(canvas().xlim().first, -1.0, 1e-9);
}

// Both changes made while drawing is off would be visible if the redraw ran: the new data lies at
// 50..60, far from the old range, and cursor mode 1 would set txt. An unset txt shows that replot
// returned before it touched the window's own state, not just the canvas.
TEST_F(GraphWindowTest, PlotoffDropsTheRedraw) {
    load(0, range(0, 10, 11), Array(11, 1.0));
    w().replot(true);
    const auto before = canvas().xlim();
    const auto lines = tags();
    w().plotoff = true;
    load(0, range(50, 60, 11), Array(11, 1.0));
    w().showcross = 1;
    w().replot(true);
    EXPECT_EQ(canvas().xlim(), before);
    EXPECT_EQ(tags(), lines);
    EXPECT_FALSE(w().txt.has_value());
}

// PlotOff must put back the value it found, not simply clear the flag. If the nested scope cleared
// it, drawing would resume while the outer scope is still active.
TEST_F(GraphWindowTest, PlotOffScopeRestoresDrawingOnEveryWayOut) {
    ASSERT_FALSE(w().plotoff);
    try {
        MainWindow::PlotOff off(w());
        EXPECT_TRUE(w().plotoff);
        { MainWindow::PlotOff nested(w()); }
        EXPECT_TRUE(w().plotoff);  // the outer scope still holds it
        // Leaves the scope by stack unwinding, so the flag is restored by the destructor and not
        // by code at the end of the block.
        throw std::runtime_error("fails midway");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(w().plotoff);
}

// Fills lines of both datasets once, then changes just the view. The expected vectors also fix the
// drawing order: point lines come first, then fit curves, then the comparison, excluded and sub
// lines.
TEST_F(GraphWindowTest, EachViewDrawsItsLines) {
    load(0, range(0, 10, 11), Array(11, 1.0));
    fit(0, range(0, 10, 50), Array(50, 1.0));
    w().compline = plot::LineRecord(range(0, 10, 5), Array(5, 1.0));
    // The record is empty on purpose. Its presence makes the excluded line drawable, and the
    // redraw fills its arrays from exx and exy.
    w().exline = plot::LineRecord();
    w().dsets[0].exx = Array{11};
    w().dsets[0].exy = Array{3};
    // No axes are set on this record; the redraw is what places it on the twin axes.
    w().intline = plot::LineRecord(range(0, 10, 5), range(0, 1, 5));
    w().sub_lines[1] = plot::LineRecord(range(0, 10, 5), Array(5, 0.5));
    load(1, range(0, 5, 6), Array(6, 2.0));
    fit(1, range(0, 5, 20), Array(20, 2.0));

    using namespace graph_tag;
    w().replot(true);  // Line 1 view
    EXPECT_EQ(tags(), (std::vector<int>{line1, fitline, compline, exline, sub_line_base + 1}));
    EXPECT_EQ(tags(plot::AxesId::twin), std::vector<int>{intline});
    EXPECT_TRUE(canvas().twin_visible());
    // Excluded points follow their line's arrays, hollow.
    EXPECT_EQ(w().exline->x(), Array{11});
    EXPECT_EQ(w().exline->markerfacecolor(), plot::ColourSpec("none"));

    w().view_mode = VIEW_MODE_LINE2;
    w().replot(true);
    EXPECT_EQ(tags(), (std::vector<int>{line2, fitline2}));
    EXPECT_TRUE(tags(plot::AxesId::twin).empty());
    // The window still holds intline in this view. It is left out of the drawing, and the twin
    // axis is hidden with it.
    EXPECT_FALSE(canvas().twin_visible());
    EXPECT_EQ(w().fitline2.linewidth(), w().line1.linewidth());

    w().view_mode = VIEW_MODE_BOTH;
    w().replot(true);
    EXPECT_EQ(tags(),
              (std::vector<int>{line1, line2, fitline, fitline2, compline, exline, sub_line_base + 1}));
}

TEST_F(GraphWindowTest, FunctionLineViewDrawsLine1PointsAndTheCurve) {
    load(0, range(0, 10, 11), Array(11, 1.0));
    w().dsets[1].trial = true;
    fit(1, range(0, 10, 11), range(0, 1, 11));
    w().view_mode = VIEW_MODE_LINE2;
    EXPECT_EQ(w()._visible_dataset_indices(), (std::vector<int>{0, 1}));
    w().replot(true);
    EXPECT_EQ(tags(), (std::vector<int>{graph_tag::line1, graph_tag::fitline2}));
}

TEST_F(GraphWindowTest, ViewPredicateTable) {
    enum class Line2 { points, function, empty };
    struct Case {
        const char* view;
        Line2 line2;
        bool show1, show2, data2;
        std::vector<int> visible;
    };
    const Case cases[] = {
        {"line1", Line2::points, true, false, false, {0}},
        {"line2", Line2::points, false, true, true, {1}},
        {"line2", Line2::function, true, true, false, {0, 1}},
        {"line2", Line2::empty, false, false, false, {}},
        {"both", Line2::points, true, true, true, {0, 1}},
        {"both", Line2::function, true, true, false, {0, 1}},
        {"both", Line2::empty, true, false, false, {0}},
    };
    for (const Case& c : cases) {
        FitData& d = w().dsets[1];
        // Clears x and trial from the previous row; otherwise an empty row would still find points
        // or a function.
        d = FitData{};
        if (c.line2 == Line2::points) {
            d.x = Array{1, 2};
            d.trial = true;  // points of its own: no generated line
        }
        if (c.line2 == Line2::function)
            d.trial = true;
        w().view_mode = c.view;
        EXPECT_EQ(w()._show_line1_in_current_view(), c.show1) << c.view;
        EXPECT_EQ(w()._show_line2_in_current_view(), c.show2) << c.view;
        EXPECT_EQ(w()._show_line2_data_in_current_view(), c.data2) << c.view;
        EXPECT_EQ(w()._visible_dataset_indices(), c.visible) << c.view;
    }
    // Content from a stored fit record alone, or from excluded points alone.
    w().dsets[1] = FitData{};
    w().dsets[1].fit_record.function_name = "a*x+b";
    EXPECT_TRUE(w()._line2_has_content());
    w().dsets[1] = FitData{};
    EXPECT_FALSE(w()._line2_has_content());
    // The record has no points: its existence alone counts as content.
    w().exline2 = plot::LineRecord();
    EXPECT_TRUE(w()._line2_has_content());

    // Matching is on the whole text. A trailing space or a bare "child" makes the label the user's
    // own, while an empty or unset one still counts as default.
    for (const char* yes : {"", "$Fit2$", "Fit2", "$Function$", "Function", "x_child3"})
        EXPECT_TRUE(MainWindow::_is_default_function_line_label(std::string(yes))) << yes;
    EXPECT_TRUE(MainWindow::_is_default_function_line_label(std::nullopt));
    for (const char* no : {"Fit2 ", "Function 1", "$f(x)$", "child"})
        EXPECT_FALSE(MainWindow::_is_default_function_line_label(std::string(no))) << no;
}

// Eleven weighted points and two excluded ones without weights give two bar records, with the
// excluded points' bars second.
TEST_F(GraphWindowTest, ErrorBarsOfExcludedPointsNeedNoWeights) {
    load(0, range(0, 10, 11), Array(11, 1.0));
    w().dsets[0].yweights = Array(11, 0.1);
    w().dsets[0].is_ywted = true;
    w().dsets[0].exx = Array{12, 13};
    w().dsets[0].exy = Array{1, 1};
    std::vector<const plot::ErrorBarPlottable*> bars;
    // Rebuilds the list from what is on the canvas at that moment, so it has to be called after
    // each redraw.
    const auto collect = [&] {
        bars.clear();
        for (int i = 0; i < canvas().plottableCount(); ++i)
            if (auto* b = dynamic_cast<const plot::ErrorBarPlottable*>(canvas().plottable(i)))
                bars.push_back(b);
    };
    w().replot(true);
    collect();
    EXPECT_TRUE(bars.empty());  // the switch is off

    w().dsets[0].errs_bounds[ERRS_ERROR_BARS] = true;
    w().replot(true);
    collect();
    // ASSERT, because the lines below index both entries.
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0]->record().color, plot::ColourSpec("b"));
    EXPECT_EQ(bars[0]->record().yerr->size(), 11u);
    EXPECT_EQ(bars[0]->record().linewidth, 2.0);
    EXPECT_EQ(bars[0]->record().capsize, 4.0);
    EXPECT_EQ(bars[1]->record().color, plot::ColourSpec("black"));  // no excluded line
    EXPECT_EQ(bars[1]->record().x->size(), 2u);
}

// Redraws with unchanged data, whether rescaling or not, must hand out the same shared array.
TEST_F(GraphWindowTest, RedrawSharesTheArraysUntilTheyChange) {
    load(0, range(0, 10, 1000), Array(1000, 1.0));
    w().replot(true);
    const plot::SharedArray first = w().line1.shared_x();
    w().replot(true);
    w().replot(false);
    EXPECT_EQ(w().line1.shared_x(), first);  // no copy per redraw
    (*w().dsets[0].x)[3] = 42.0;
    // The element was written straight into the dataset, with no call that could tell the window,
    // so replot has to find the difference itself.
    w().replot(true);
    EXPECT_NE(w().line1.shared_x(), first);
    EXPECT_EQ(w().line1.x()[3], 42.0);
}

// Mode 1 draws crosshairs on the main axes, and on the twin axes too if there is an intline. Modes
// 2 and 3 stay on the main axes. Mode 4 draws on the twin axes alone. Mode 0 draws none and leaves
// the read-out unset.
TEST_F(GraphWindowTest, CursorModesAddCrosshairsAndTheReadOut) {
    load(0, range(0, 10, 11), Array(11, 1.0));
    struct Case {
        int mode;
        bool intline;
        // Each pair is checked through one of its lines: xcross for the main axes, twinycross for
        // the twin.
        bool main_pair, twin_pair;
    };
    const Case cases[] = {{0, false, false, false}, {1, false, true, false}, {1, true, true, true},
                          {2, true, true, false},   {3, false, true, false}, {4, true, false, true}};
    for (const Case& c : cases) {
        w().showcross = c.mode;
        if (c.intline)
            w().intline = plot::LineRecord(range(0, 10, 5), range(0, 1, 5));
        else
            w().intline.reset();
        // Without this the read-out of the previous row would satisfy the check below even if this
        // redraw made none.
        w().txt.reset();
        w().replot(false);
        EXPECT_EQ(drawn(graph_tag::xcross), c.main_pair) << c.mode;
        EXPECT_EQ(drawn(graph_tag::twinycross, plot::AxesId::twin), c.twin_pair) << c.mode;
        EXPECT_EQ(w().txt.has_value(), c.mode > 0) << c.mode;
        // The first half guards the row for mode 0, where no text item may exist yet.
        EXPECT_EQ(w().cursor_overlay.txt && w().cursor_overlay.txt->visible(), c.mode > 0) << c.mode;
        if (w().txt) {
            EXPECT_EQ(w().txt->y, 1.07);
            EXPECT_EQ(w().txt->axes, c.mode == 4 ? plot::AxesId::twin : plot::AxesId::main);
        }
    }
}

}  // namespace
}  // namespace pravix
