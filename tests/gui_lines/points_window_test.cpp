// Deleting, excluding and restoring points, and the baseline subtraction,
// on the real window: boxes drawn with the mouse, Ctrl+click picks.

#include <QCheckBox>
#include <QTest>

#include "../support/canvas_mouse.hpp"
#include "mainwindow/graph_roles.hpp"
#include "plot/graph_canvas.hpp"
#include "window_fixture.hpp"

namespace pravix {
namespace {

// Drives the window through real mouse positions. Its helpers turn data coordinates into canvas
// pixels, so a test has to fix the axis limits with frame() or draw_line1() before it drags or
// picks.
class PointsWindowTest : public LinesWindowTest {
protected:
    void SetUp() override {
        LinesWindowTest::SetUp();
        w().resize(1200, 900);
        w().show();
        // Lets Qt deliver the pending show and resize events, so that the canvas has its size
        // before data coordinates are turned into pixels.
        QApplication::processEvents();
    }
    // Shows the data range [-1, 5] on both axes.
    void frame() {
        w().canvas1->set_xlim(-1, 5);
        w().canvas1->set_ylim(-1, 5);
        w().canvas1->draw();
    }
    // The result holds only for the present limits and canvas size; ask again after either has
    // changed.
    QPoint at(double x, double y) { return canvas_pixel(w().canvas1, x, y); }
    void drag(QPointF from, QPointF to) { drag_on_canvas(w().canvas1, from, to); }
    // A pick as the canvas makes it for a click at data (x, y).
    std::optional<plot::PickEvent> pick(double x, double y) {
        const QPoint p = at(x, y);
        // Returns in the first pass, so only the first pick at the pixel is used; the loop serves
        // to yield nullopt when nothing lies there. The mouse data is set by hand, with Ctrl held,
        // because ex_one_point reads the click from the event.
        for (plot::PickEvent& e : w().canvas1->pick_at(p)) {
            e.mouse = w().canvas1->event_at(p);
            e.mouse.modifiers = Qt::ControlModifier;
            return e;
        }
        return std::nullopt;
    }
    void draw_line1() {
        w().canvas1->clear_axes();
        w().canvas1->add_line(w().line1);
        frame();
    }
};

TEST_F(PointsWindowTest, BoxAroundThreeOfFiveIsRefusedAndStaysArmed) {
    give_points(0, 5);
    frame();
    // The argument chooses the set: false arms a box that deletes, as here, and true one that
    // excludes.
    w().trigger_box(false);
    EXPECT_TRUE(w().rs->active());
    EXPECT_FALSE(w().ui->limck->isChecked());
    // The box holds x = 1, 2 and 3, which would leave two active points. The refusal gives a
    // message, changes no data and keeps the box armed for another try.
    drag({0.5, 0.5}, {3.5, 3.5});
    ASSERT_EQ(prompts_->boxes.size(), 1u);
    EXPECT_EQ(prompts_->boxes[0].text, QStringLiteral("Not enough active data points"));
    EXPECT_EQ(prompts_->boxes[0].title, QStringLiteral("Pravix"));
    EXPECT_EQ(prompts_->boxes[0].icon, static_cast<int>(QMessageBox::Critical));
    EXPECT_EQ(w().dsets[0].x->size(), 5u);
    EXPECT_TRUE(w().rs->active());

    // Dragged the other way round, around two points: they go.
    drag({1.5, 1.5}, {-0.5, -0.5});
    // Taking 0 and 1 leaves three points, which is enough. The box also works when dragged from
    // upper right to lower left, so its corners are put in order before the points are looked up.
    EXPECT_EQ(*w().dsets[0].x, (Array{2, 3, 4}));
    EXPECT_EQ(*w().dsets[0].delx, (Array{0, 1}));
    EXPECT_FALSE(w().rs->active());
    EXPECT_EQ(prompts_->boxes.size(), 1u);
}

TEST_F(PointsWindowTest, BoxWithoutPointsKeepsTheGestureForTheNextBox) {
    give_points(0, 5);
    frame();
    w().trigger_box(true);
    // No point has an x between 0.2 and 0.8, so the box is empty and the gesture is not used up.
    drag({0.2, 3.0}, {0.8, 4.0});
    EXPECT_EQ(w().dsets[0].x->size(), 5u);
    EXPECT_TRUE(w().rs->active());
    drag({3.5, 3.5}, {4.5, 4.5});
    EXPECT_EQ(*w().dsets[0].x, (Array{0, 1, 2, 3}));
    // The point lands in exx and not in delx, since the box was armed with true.
    EXPECT_EQ(*w().dsets[0].exx, Array{4});
    ASSERT_TRUE(w().exline.has_value());
    EXPECT_EQ(w().exline->x(), Array{4});
    EXPECT_EQ(w().exline->label(), w().exlineLabel);
    // Line 1 is drawn without markers: the excluded points get ".".
    EXPECT_EQ(w().exline->marker(), plot::MarkerSpec(std::string(".")));
}

TEST_F(PointsWindowTest, EscapeThenDragDoesNothing) {
    give_points(0, 6);
    frame();
    w().trigger_box(false);
    QTest::keyClick(w().canvas1, Qt::Key_Escape);
    EXPECT_FALSE(w().rs->active());
    // This box would take two of six points and leave four, which is allowed, so only the
    // disarming by Escape can keep the data unchanged.
    drag({-0.5, -0.5}, {1.5, 1.5});
    EXPECT_EQ(w().dsets[0].x->size(), 6u);
    EXPECT_FALSE(w().dsets[0].delx.has_value());
}

TEST_F(PointsWindowTest, SwitchingLinesDisarmsTheBox) {
    give_points(0, 6);
    give_points(1, 6);
    frame();
    w().trigger_box(false);
    // Goes through the selector widget as a user would, so the disarming has to follow from its
    // change signal.
    w().ui->lineSelector->setCurrentIndex(1);
    EXPECT_EQ(w().c_line, 1);
    // Both lines have points inside this box, so a box still armed would show up as a loss on one
    // of them.
    drag({-0.5, -0.5}, {1.5, 1.5});
    EXPECT_EQ(w().dsets[1].x->size(), 6u);
    EXPECT_EQ(w().dsets[0].x->size(), 6u);
}

TEST_F(PointsWindowTest, NoBoxOnALineWithoutPoints) {
    // An absent x array, not an empty one, is what a line without data looks like here.
    w().dsets[0].x.reset();
    w().dsets[0].y.reset();
    w().trigger_box(false);
    EXPECT_FALSE(w().rs->active());
}

TEST_F(PointsWindowTest, CtrlClickExcludesOnePointOfTheCurrentLine) {
    struct Case {
        const char* what;
        int points;
        bool full_graph;
        bool excluded;
        std::size_t boxes;
    };
    // Of four points three remain, which is allowed; of three only two would remain, so a message
    // appears. In the full graph view the click is refused without a message, although there are
    // enough points.
    const Case cases[] = {
        {"four points", 4, false, true, 0},
        {"three points", 3, false, false, 1},
        {"full graph", 4, true, false, 0},
    };
    for (const Case& c : cases) {
        // The window lives on through the loop, so prompts, excluded arrays and the excluded line
        // from the previous case must be cleared before the next.
        prompts_->boxes.clear();
        give_points(0, c.points);
        w().dsets[0].exx.reset();
        w().dsets[0].exy.reset();
        w().exline.reset();
        w().view_mode = c.full_graph ? std::string(VIEW_MODE_BOTH) : std::string(VIEW_MODE_LINE1);
        draw_line1();
        const auto e = pick(2, 2);
        ASSERT_TRUE(e) << c.what;
        EXPECT_EQ(w().ex_one_point(*e), c.excluded) << c.what;
        EXPECT_EQ(w().dsets[0].x->size(), static_cast<std::size_t>(c.points - (c.excluded ? 1 : 0)))
            << c.what;
        EXPECT_EQ(w().dsets[0].exx.has_value(), c.excluded) << c.what;
        EXPECT_EQ(prompts_->boxes.size(), c.boxes) << c.what;
    }
}

TEST_F(PointsWindowTest, CtrlClickOnDenseDataTakesOnlyTheNearestPoint) {
    Array x, y;
    for (int i = 0; i < 200; ++i) {
        // The 200 points span about 0.02 on an axis six units wide. In a window 1200 pixels wide
        // one pixel covers at least 0.005, or fifty spacings, so a single pick returns many
        // indices.
        x.push_back(2.0 + i * 1e-4);
        y.push_back(2.0);
    }
    w().dsets[0].x = x;
    w().dsets[0].y = y;
    w().line1.set_data(x, y);
    draw_line1();
    const auto e = pick(2.0150, 2.0);
    ASSERT_TRUE(e);
    ASSERT_GT(e->indices.size(), 10u);  // the pick radius holds many points
    EXPECT_TRUE(w().ex_one_point(*e));
    EXPECT_EQ(w().dsets[0].x->size(), 199u);
    ASSERT_EQ(w().dsets[0].exx->size(), 1u);
    // The point under the click, to within the spacing of the points.
    ASSERT_TRUE(e->mouse.x);
    // Compared with the position stored in the event, not with 2.0150, because rounding to a whole
    // pixel moves the click by more than the spacing.
    EXPECT_NEAR(w().dsets[0].exx->front(), *e->mouse.x, 1e-4);
}

TEST_F(PointsWindowTest, CtrlClickOnTheOtherLinesPointsDoesNothing) {
    give_points(0, 6);
    give_points(1, 6);
    w().swap_lines(false, 1);  // redraws Line 2's points
    draw_line1();              // Line 1's points under the pointer
    const auto e = pick(2, 2);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->tag, graph_tag::line1);
    EXPECT_FALSE(w().ex_one_point(*e));
    EXPECT_FALSE(w().dsets[0].exx || w().dsets[1].exx);
}

TEST_F(PointsWindowTest, UndeleteAfterAFileReadStillRestores) {
    give_points(0, 8);
    frame();
    w().trigger_box(false);
    drag({1.5, 1.5}, {3.5, 3.5});
    ASSERT_EQ(*w().dsets[0].delx, (Array{2, 3}));
    w().modified = false;  // as a file read may leave it
    // Restoring has to go by the deleted arrays the line holds and not by the modified flag, which
    // was just cleared. Points 2 and 3 return to their places in x order.
    w().recombine_data(false);
    EXPECT_EQ(*w().dsets[0].x, (Array{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_FALSE(w().dsets[0].delx.has_value());
    EXPECT_FALSE(w().plotoff);
}

TEST_F(PointsWindowTest, ModifiedClearsOnlyWhenNoLineHoldsDeletedPoints) {
    give_points(0, 8);
    give_points(1, 8);
    const std::vector<std::size_t> two{0, 1};
    points::move_to_set(w().dsets[0], two, points::PointSet::deleted);
    points::move_to_set(w().dsets[1], two, points::PointSet::deleted);
    w().modified = true;
    w().recombine_data(false);
    EXPECT_TRUE(w().modified);
    w().swap_lines(false, 1);
    w().recombine_data(false);
    EXPECT_FALSE(w().modified);
    EXPECT_EQ(w().dsets[1].x->size(), 8u);
}

TEST_F(PointsWindowTest, RemoveExclusionsOnLineTwoLeavesLineOneAlone) {
    give_points(0, 6);
    give_points(1, 6);
    w().intline = plot::LineRecord(Array{0, 1}, Array{0, 1});
    w().swap_lines(false, 1);
    // Must come before remove_active: expoint copies the points out by their active positions.
    // After the removal x is {0, 2, 3, 5}, where position 1 is another point and position 4 does
    // not exist.
    w().expoint({1, 4});
    points::remove_active(w().dsets[1], std::vector<std::size_t>{1, 4});
    ASSERT_TRUE(w().exline2.has_value());
    EXPECT_EQ(w().exline2->label(), w().exlineLabel2);
    w().recombine_data(true);
    EXPECT_EQ(*w().dsets[1].x, (Array{0, 1, 2, 3, 4, 5}));
    EXPECT_FALSE(w().exline2.has_value());
    EXPECT_TRUE(w().intline.has_value());
    EXPECT_EQ(w().dsets[0].x->size(), 6u);
}

// ---- baseline subtraction -----------------------------------------------

class BaselineTest : public LinesWindowTest {
protected:
    // Line 1: y = 2x + 1 at x = 0..9, fitted with a spline whose drawn
    // curve is 2x (from -1 to 11).
    void spline_fitted_line() {
        give_points(0, 10, 2.0);
        for (double& v : *w().dsets[0].y) {
            v += 1.0;
        }
        FitData& d = w().dsets[0];
        d.fitted_flag = true;
        d.fit_record.function_name = "Cubic";
        // No parameters are stored, so there is no formula to evaluate and the subtraction has to
        // use the drawn curve.
        d.fit_record.fitted_parameters = Array{};
        // Given in descending x, so the interpolation has to order the pairs first. The curve
        // reaches past both ends of the data, so no point gets a held end value.
        w().fitline.set_data(Array{11, -1}, Array{22, -2});
    }
};

TEST_F(BaselineTest, SplineFitIsSubtractedByInterpolationAndRestored) {
    spline_fitted_line();
    const Array before = *w().dsets[0].y;
    w().baseline_subtract();
    // Each point keeps 2x + 1 - 2x = 1, in the data and in the drawn line alike.
    EXPECT_EQ(*w().dsets[0].y, Array(10, 1.0));
    EXPECT_EQ(w().line1.y(), Array(10, 1.0));
    ASSERT_TRUE(w().baseline_ydata);
    EXPECT_EQ(*w().baseline_ydata, before);
    EXPECT_EQ(w().baseline_line_index, std::optional<int>(0));
    EXPECT_FALSE(w().dsets[0].fitted_flag);
    EXPECT_FALSE(w().nofit);

    // A second subtraction is turned down while the first is in force; otherwise the saved y would
    // be replaced by data already reduced.
    w().baseline_subtract();
    EXPECT_TRUE(messages().contains(QStringLiteral("Restore data before subtracting another fit")));

    w().remove_subtract(true);
    EXPECT_EQ(*w().dsets[0].y, before);
    EXPECT_FALSE(w().baseline_ydata || w().baseline_snapshot || w().baseline_line_index);
}

TEST_F(BaselineTest, ModelsAreEvaluatedAtEveryPoint) {
    struct Case {
        const char* name;
        const char* custom;
        Array params;
        double slope;  // the model is slope * x + 1 at the line's points
    };
    // Polynomial coefficients run from the highest power: {0, 2, 1} is 0x² + 2x + 1, which leaves
    // 0 everywhere. The Gaussian row amounts to a constant 1, so 2x remains, for example 6 at x =
    // 3.
    const Case cases[] = {
        {"n=2 Polynomial", "", {0.0, 2.0, 1.0}, 2.0},
        {"k*x+1", "k*x+1", {2.0}, 2.0},
        {"n=1 Gaussian", "", {0.0, 1.0, 0.0, 1.0}, 0.0},
    };
    for (const Case& c : cases) {
        spline_fitted_line();  // y = 2x + 1; the drawn curve would give 1
        // Without a drawn curve there is nothing to fall back on, so the result can come only from
        // the evaluated model.
        w().fitline.set_data(Array{}, Array{});
        FitData& d = w().dsets[0];
        d.fit_record.function_name = c.name;
        d.fit_record.custom_function = c.custom;
        d.fit_record.fitted_parameters = c.params;
        w().baseline_subtract();
        ASSERT_TRUE(w().baseline_ydata) << c.name << " " << messages().toStdString();
        for (std::size_t i = 0; i < 10; ++i) {
            EXPECT_NEAR((*d.y)[i], (2.0 - c.slope) * static_cast<double>(i), 1e-12) << c.name << " at " << i;
        }
        // Ends the subtraction before the next case, which would otherwise be refused as a second
        // one.
        w().remove_subtract(true);
    }
}

TEST_F(BaselineTest, UnusableModelsFallBackToTheDrawnCurve) {
    struct Case {
        const char* name;
        const char* custom;
        Array params;
    };
    const Case cases[] = {
        {"k/x", "k/x", {1.0}},                      // infinite at x = 0
        {"n=2 Polynomial", "", {5.0}},              // three parameters stored as one
        {"__import__(k)", "__import__(k)", {1.0}},  // refused by the allow-list
    };
    for (const Case& c : cases) {
        spline_fitted_line();
        FitData& d = w().dsets[0];
        d.fit_record.function_name = c.name;
        d.fit_record.custom_function = c.custom;
        d.fit_record.fitted_parameters = c.params;
        w().baseline_subtract();
        // Ones show that the curve 2x was used for the whole line. For k/x a single infinite value
        // at x = 0 rejects the model at the other nine points too.
        EXPECT_EQ(*d.y, Array(10, 1.0)) << c.name;
        w().remove_subtract(true);
    }
}

TEST_F(BaselineTest, ParameterCountNotFittingTheModelFallsBackToTheCurve) {
    spline_fitted_line();
    w().dsets[0].fit_record.function_name = "n=2 Polynomial";  // three parameters
    // The count is checked against the model before use: one value cannot fill three coefficients,
    // so the curve is subtracted instead.
    w().dsets[0].fit_record.fitted_parameters = Array{5.0};
    w().baseline_subtract();
    EXPECT_EQ(*w().dsets[0].y, Array(10, 1.0));
}

TEST_F(BaselineTest, FailureAfterMergingRollsEverythingBack) {
    spline_fitted_line();
    w().fitline.set_data(Array{}, Array{});  // no curve: nothing to subtract
    FitData& d = w().dsets[0];
    w().expoint({3, 7});
    points::remove_active(d, std::vector<std::size_t>{3, 7});
    // Taken after the exclusion, so a full rollback must bring back the separated points 3 and 7
    // and not just the y values.
    const points::ArraySnapshot before = points::snapshot(d);
    const FitRecord record = d.fit_record;
    // Chosen to differ from the 0 and 10 that the hook writes, so finding 2 and 6 at the end
    // proves they were put back.
    w().lowlim_n = 2;
    w().highlim_n = 6;
    // The merge's refit replaces the record and the fit line.
    int refits = 0;
    // Takes the place of the refit that follows a merge and overwrites what a real one would:
    // record, curves, report and limits. Each value differs from the one before, so anything left
    // unrestored shows.
    w().open_file_hook = [&](int reopen, const QString&) {
        EXPECT_EQ(reopen, OPEN_FROM_DATA_REMOVAL);
        ++refits;
        FitData& line = w().dsets[0];
        line.fit_record = FitRecord{};
        line.fit_record.function_name = "refit";
        // A single point is too few to interpolate, so the new curve does not let the subtraction
        // succeed.
        w().fitline.set_data(Array{0}, Array{0});
        w().residline.set_data(Array{0}, Array{5});
        w().ui->textEdit->setPlainText(QStringLiteral("refit report"));
        w().lowlim_n = 0;
        w().highlim_n = 10;
    };
    w().ui->textEdit->setPlainText(QStringLiteral("first report"));
    w().exlineLabel = "$Left\\ out$";
    w().exline->set_label(w().exlineLabel);
    w().sync_plot_state_from_artists();  // as every restyling handler does
    w().baseline_subtract();
    // The merge refits once; undoing it must put the old state back directly, without running
    // another refit.
    EXPECT_EQ(refits, 1);
    EXPECT_EQ(points::snapshot(w().dsets[0]), before);
    EXPECT_EQ(w().dsets[0].fit_record, record);
    EXPECT_TRUE(w().fitline.x().empty());
    EXPECT_EQ(w().lowlim_n, 2);
    EXPECT_EQ(w().highlim_n, 6);
    EXPECT_EQ(w().ui->xminBox->text(), QStringLiteral("2.0000e+00"));
    // With 3 and 7 set aside the active x is {0, 1, 2, 4, 5, 6, 8, 9}. The high limit is
    // exclusive, so 6 refers to position 5, where x is 6; the low limit 2 refers to x = 2.
    EXPECT_EQ(w().ui->xmaxBox->text(), QStringLiteral("6.0000e+00"));
    EXPECT_EQ(w().ui->textEdit->toPlainText(), QStringLiteral("first report"));
    EXPECT_NE(w().residline.y(), Array{5});
    ASSERT_TRUE(w().exline.has_value());
    EXPECT_EQ(w().exline->x(), (Array{3, 7}));
    // The merge drops the excluded line, so the rollback has to build it anew with the label the
    // user gave it, not a default one.
    EXPECT_EQ(w().exline->label(), "$Left\\ out$");
    EXPECT_FALSE(w().plotoff);
    EXPECT_FALSE(w().baseline_ydata.has_value());
    EXPECT_TRUE(messages().contains(
        QStringLiteral("Subtract fit failed - Could not evaluate the current fit for subtraction")));
}

TEST_F(BaselineTest, RestoreDataNeverWritesOverNewPoints) {
    spline_fitted_line();
    w().baseline_subtract();
    ASSERT_TRUE(w().baseline_ydata);
    // A file read puts new points into Line 1.
    w().dsets[0].x = Array{10, 20, 30};
    w().dsets[0].y = Array{7, 8, 9};
    // The saved y belongs to ten earlier points and the line now has three. The new values stay as
    // they are, and the saved ones are discarded.
    w().remove_subtract(true);
    EXPECT_EQ(*w().dsets[0].y, (Array{7, 8, 9}));
    EXPECT_FALSE(w().baseline_ydata.has_value());
}

TEST_F(BaselineTest, ClearingLineTwoForgetsItsSubtraction) {
    give_points(0, 10);
    give_points(1, 10, 2.0);
    w().swap_lines(false, 1);
    FitData& d = w().dsets[1];
    d.fit_record.function_name = "Cubic";
    d.fit_record.fitted_parameters = Array{};
    w().fitline2.set_data(Array{0, 9}, Array{0, 18});
    w().baseline_subtract();
    ASSERT_EQ(w().baseline_line_index, std::optional<int>(1));
    w().clear_line2(true);
    EXPECT_FALSE(w().baseline_ydata || w().baseline_line_index || w().baseline_snapshot);
    w().remove_subtract(true);
    EXPECT_FALSE(w().dsets[1].x.has_value());
}

TEST_F(BaselineTest, VoigtRatioIsReadFromTheName) {
    // The ratio to fall back on. It applies when the name has no parentheses, when their content
    // is not a number, and when the function is not a Voigt, even with a number given.
    w().lgratio = 0.5;
    EXPECT_EQ(w()._voigt_ratio_from_function_name("n=1 Voigt (0.7)"), 0.7);
    EXPECT_EQ(w()._voigt_ratio_from_function_name("n=2 Voigt"), 0.5);
    EXPECT_EQ(w()._voigt_ratio_from_function_name("n=2 Voigt (x)"), 0.5);
    EXPECT_EQ(w()._voigt_ratio_from_function_name("n=2 Gaussian (0.2)"), 0.5);
}

}  // namespace
}  // namespace pravix
