// The combined legend, the derivative and integral lines and the crossings
// of the two fits.

#include <QAction>
#include <QPushButton>
#include <QSlider>
#include <QTextEdit>

#include "../forms/ui_mainwindow.h"
#include "graph_fixture.hpp"

namespace pravix {
namespace {

// Builds a short two-point line, since the legend tests care about the label and the tag and not
// the data. Without a tag the line has no role, so a stored legend choice cannot apply to it
// through one.
plot::LineRecord labelled(const std::string& label, int tag = graph_tag::none) {
    plot::LineRecord l(Array{0, 1}, Array{0, 1});
    l.set_label(label);
    l.set_tag(tag);
    return l;
}

TEST_F(GraphWindowTest, LegendLeavesOutAutomaticAndHiddenLabels) {
    plot::GraphCanvas preview(80.0);
    // Four of these survive. Blank labels, a leading underscore, "_line" or "_child" anywhere in
    // any case, and "nolegend" at the start drop out, also behind a dollar sign and backslash.
    // "child" has no underscore and stays, and " spaced " keeps its blanks.
    const char* labels[] = {"",      "   ",     "_hidden", "my_LINE",  "x_Child2", "NoLegend here",
                            "$Fit$", "$Data2$", "child",   " spaced ", "a_child",  "$\\_line$"};
    // Filled completely before the lines are handed to the canvas, because a growing vector may
    // move its elements and invalidate references to them.
    std::vector<plot::LineRecord> lines;
    for (const char* l : labels)
        lines.push_back(labelled(l));
    for (auto& l : lines)
        preview.add_line(l);
    // Lines of another figure carry no role: only the label test applies.
    w().plot_state.fit_line.legend_visible = false;
    w().make_combined_legend(&preview);
    EXPECT_EQ(preview.legend_labels(), (std::vector<std::string>{"$Fit$", "$Data2$", "child", " spaced "}));

    // Nothing qualifies: the legend the axes had stays.
    plot::GraphCanvas other(80.0);
    // The one line here fails the label test, while a legend "Old" is set up by hand beforehand,
    // so a legend rebuilt as empty would be noticed.
    plot::LineRecord rejected = labelled("_nolegend_");
    other.add_line(rejected);
    other.make_legend({&rejected}, {"Old"}, 9);
    w().make_combined_legend(&other);
    EXPECT_EQ(other.legend_labels(), std::vector<std::string>{"Old"});
}

TEST_F(GraphWindowTest, LegendHonoursEachRolesChoiceAndListsTheTwinLast) {
    w().dsets[0].x = Array{0, 1, 2};
    w().dsets[0].y = Array{0, 1, 2};
    w().line1.set_marker(std::string("o"));
    w().fitline.set_data(Array{0, 2}, Array{0, 2});
    w().dsets[0].fitted_flag = true;
    w().compline = labelled("$Unweighted\\ Fit$");
    w().pbandl = labelled("95% Prediction Bound");
    w().pbandu = plot::LineRecord(Array{0, 1}, Array{1, 2});  // unlabelled: automatic name
    // Drawn on the secondary axis, which is why its entry comes after those of the main axis
    // although its label is as ordinary as theirs.
    w().intline = labelled("$Derivative$");
    w().legendck->setChecked(true);

    w().replot(false);
    EXPECT_EQ(canvas().legend_labels(), (std::vector<std::string>{"$Data$", "$Fit$", "$Unweighted\\ Fit$",
                                                                  "95% Prediction Bound", "$Derivative$"}));
    // False takes an entry out, true leaves it in, and a line with no choice, such as the
    // prediction band, stays by its label.
    w().plot_state.unweighted_line.legend_visible = false;
    w().plot_state.data_line.legend_visible = true;
    w().plot_state.calc_line.legend_visible = false;
    w().replot(false);
    EXPECT_EQ(canvas().legend_labels(),
              (std::vector<std::string>{"$Data$", "$Fit$", "95% Prediction Bound"}));

    // The checkbox outranks the choices per line: the data line is still set to visible, yet no
    // legend is drawn.
    w().legendck->setChecked(false);
    w().replot(false);
    EXPECT_FALSE(canvas().has_legend());
}

TEST_F(GraphWindowTest, LegendFontStepsWithTheSlider) {
    w().legendck->setChecked(true);
    w().line1.set_marker(std::string("o"));
    // Slider value and expected font size. The pairs agree with three quarters of the value cut to
    // a whole number: 11 gives 8.25 and so 8, 30 gives 22.5 and so 22.
    const std::pair<int, double> steps[] = {{12, 9}, {11, 8}, {8, 6}, {30, 22}};
    for (const auto& [value, points] : steps) {
        w().slider->setValue(value);
        w().replot(false);
        // Stops here when there is no legend, as its font size would then mean nothing.
        ASSERT_TRUE(canvas().has_legend()) << value;
        EXPECT_NEAR(canvas().legend_points(), points, 1e-9) << value;
    }
}

TEST_F(GraphWindowTest, LinePositionOfAMarkerLine) {
    plot::LineRecord v;
    v.set_vertical(2.5);
    EXPECT_EQ(MainWindow::_line_x_position(v), 2.5);
    // A record without data has no position, and the result is empty instead of a made-up zero.
    EXPECT_EQ(MainWindow::_line_x_position(plot::LineRecord()), std::nullopt);
}

// Supplies a fitted first line and a pair of markers at -1 and 5, well outside the samples, so
// that the whole curve is used unless a test moves the markers.
class DerivedLineTest : public GraphWindowTest {
protected:
    // Line 1 fitted with y = f(x) at x = 0, 1, 3; markers outside the curve.
    void fitted(Array y) {
        // The steps are 1 and 2 wide on purpose of the checks: a calculation that ignored the
        // spacing would give other numbers.
        fit(0, {0, 1, 3}, std::move(y));
        w().lowline.set_vertical(-1);
        w().highline.set_vertical(5);
    }
};

TEST_F(DerivedLineTest, DerivativeOfTwoXPlusOne) {
    fitted({1, 3, 7});
    w().plot_int(true, true);
    ASSERT_TRUE(w().intline.has_value());
    // Slopes sit at the midpoints of neighbouring samples, so three points give two values: (3 -
    // 1) / 1 = 2 at 0.5 and (7 - 3) / 2 = 2 at 2.
    EXPECT_EQ(w().intline->x(), (Array{0.5, 2.0}));
    EXPECT_EQ(w().intline->y(), (Array{2.0, 2.0}));
    EXPECT_TRUE(w().deriv);
    EXPECT_EQ(w().derivAxisLabel, "$Derivative$");
    EXPECT_EQ(w().dlabel, "$Derivative$");
    EXPECT_EQ(w().intline->color(), plot::ColourSpec("g"));
    EXPECT_EQ(w().intline->linewidth(), 2.0);  // the redraw's overlay width
    EXPECT_TRUE(w().ui->actionSave_Derivative_Data->isVisible());
    EXPECT_FALSE(w().ui->actionSave_Integral_Data->isVisible());
    // Drawn on the secondary axis, with its label and the flat range.
    EXPECT_TRUE(drawn(graph_tag::intline, plot::AxesId::twin));
    EXPECT_TRUE(canvas().twin_visible());
    EXPECT_EQ(canvas().twin_ylabel(), "$Derivative$");
    // The curve is constant at 2, which would leave an axis of no height; the lower limit lies 0.2
    // below it.
    EXPECT_NEAR(canvas().ylim(plot::AxesId::twin).first, 1.8, 1e-12);
}

TEST_F(DerivedLineTest, IntegralOfOneAndItsLabels) {
    fitted({1, 1, 1});
    w().plot_int(false);
    ASSERT_TRUE(w().intline.has_value());
    EXPECT_EQ(w().intline->x(), (Array{0, 1, 3}));
    // The running area starts at 0 and keeps the samples' own x: 0, then 1 x 1 = 1, then 1 + 2 x 1
    // = 3. Unlike the derivative it has as many points as the curve.
    EXPECT_EQ(w().intline->y(), (Array{0, 1, 3}));
    EXPECT_EQ(w().derivAxisLabel, "$Cumulative\\ Integral$");
    EXPECT_EQ(w().dlabel, "$Cumulative\\ Integral$");
    EXPECT_TRUE(w().ui->actionSave_Integral_Data->isVisible());

    // A derivative after it takes the axis label, keeps the legend label.
    w().plot_int(true, true);
    EXPECT_EQ(w().derivAxisLabel, "$Derivative$");
    EXPECT_EQ(w().dlabel, "$Cumulative\\ Integral$");

    // Only an empty axis label gets the default.
    w().derivAxisLabel.clear();
    // A legend label already in place has to survive and also reach the new line, while the
    // emptied axis label is filled in.
    w().dlabel = "$I$";
    w().plot_int(false);
    EXPECT_EQ(w().derivAxisLabel, "$Cumulative\\ Integral$");
    EXPECT_EQ(w().dlabel, "$I$");
    EXPECT_EQ(w().intline->label(), "$I$");
}

TEST_F(DerivedLineTest, IntegralBetweenTheMarkersOnly) {
    // With a height of 1 the integral equals the distance from the first sample used, which makes
    // the chosen range easy to read off.
    fit(0, {0, 1, 2, 3, 4}, {1, 1, 1, 1, 1});
    w().lowline.set_vertical(3);
    w().highline.set_vertical(1);  // reversed
    w().plot_int(false);
    // The markers work in either order and samples lying on them count. The sum starts afresh at x
    // = 1, so the area before it is not included.
    EXPECT_EQ(w().intline->x(), (Array{1, 2, 3}));
    EXPECT_EQ(w().intline->y(), (Array{0, 1, 2}));

    // Markers closer than a sample: nothing new drawn, the old line stays.
    w().lowline.set_vertical(1.2);
    // No sample of 0, 1, 2, 3, 4 lies between 1.2 and 1.4, so there is nothing to integrate.
    w().highline.set_vertical(1.4);
    w().plot_int(false, true);
    EXPECT_EQ(w().intline->x(), (Array{1, 2, 3}));
    EXPECT_EQ(w().derivAxisLabel, "");  // cleared before the early end
}

TEST_F(DerivedLineTest, NothingWithoutAFit) {
    // Set beforehand so that a call that ends early but still switches the flag would be caught.
    w().deriv = false;
    w().plot_int(true, true);
    EXPECT_FALSE(w().intline.has_value());
    EXPECT_FALSE(w().deriv);
    EXPECT_EQ(w().derivAxisLabel, "");
    EXPECT_FALSE(w().ui->actionSave_Derivative_Data->isVisible());
}

TEST_F(GraphWindowTest, IntersectionsOfTwoFitsListedInTheMessagePane) {
    // The curves y = x and y = 1 - x meet at 0.5, which is also one of the samples, so the
    // crossing falls exactly on a point.
    const Array x{0, 0.25, 0.5, 0.75, 1};
    fit(0, x, x);
    fit(1, x, {1, 0.75, 0.5, 0.25, 0});
    w().ui->textEdit_2->setPlainText(QStringLiteral("old"));
    w().intersections();
    // The old text is replaced, not added to. Numbers have five decimals and are padded to ten
    // characters, hence the three blanks.
    EXPECT_EQ(w().ui->textEdit_2->toPlainText(),
              QStringLiteral("Intersections At:\nX=   0.50000\t Y=   0.50000"));

    // No common range: the pane keeps what it showed.
    fit(1, {2, 3}, {0, 1});
    // The fits now cover 0 to 1 and 2 to 3. Without overlap there is no result to write, and the
    // earlier message must not be wiped.
    w().intersections();
    EXPECT_EQ(w().ui->textEdit_2->toPlainText(),
              QStringLiteral("Intersections At:\nX=   0.50000\t Y=   0.50000"));
}

}  // namespace
}  // namespace pravix
