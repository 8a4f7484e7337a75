// The crosshair and its read-out: which point each mode follows, and that
// pointer motion redraws only the overlay layer.

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "../forms/ui_mainwindow.h"

#include "plot/plottables.hpp"
#include "window_fixture.hpp"

namespace pravix {
namespace {

// The read-out exists twice: as a record in the window's txt and as an item drawn on the overlay.
// The helpers read them separately, so a test can tell when one was updated without the other.
class CursorTest : public WindowTest {
protected:
    std::string readout() const { return window_->txt ? window_->txt->text : std::string("<none>"); }
    // The read-out as drawn on the overlay.
    std::string drawn_readout() const {
        const auto* item = window_->cursor_overlay.txt.data();
        return item != nullptr && item->visible() ? item->record().text : std::string("<hidden>");
    }
    // Line 1's points, where a redraw takes them from, and as drawn.
    void line1_points(const Array& x, const Array& y) {
        w().dsets[0].x = x;
        w().dsets[0].y = y;
        w().line1.set_data(x, y);
    }
    // Whether an overlay item is on show; a redraw may have removed it.
    template <class T>
    static bool shown(const QPointer<T>& item) {
        // A QPointer turns null when its object is deleted, so an item removed by a redraw counts
        // as not shown.
        return item && item->visible();
    }
    int full_redraws = 0;
    // QCustomPlot emits afterReplot for a full replot but not when a single layer is redrawn. Call
    // this once per test, since a second connection would count each redraw twice.
    void count_full_redraws() {
        QObject::connect(w().canvas1, &QCustomPlot::afterReplot, [this] { ++full_redraws; });
    }
};

TEST_F(CursorTest, TrackingDataTakesThePointAtOrRightOfThePointer) {
    struct Case {
        double x;
        const char* text;
    };
    const Case cases[] = {
        {1.01, "Crosshair: x=2.000e+00, y=7.000e+00"},
        {1.0, "Crosshair: x=1.000e+00, y=6.000e+00"},
        {-3.0, "Crosshair: x=0.000e+00, y=5.000e+00"},
        {5.0, "Crosshair: x=2.000e+00, y=7.000e+00"},
    };
    // The same pairs in reverse order must give the same answers, so the lookup may not rely on
    // ascending x.
    for (bool descending : {false, true}) {
        line1_points(descending ? Array{2, 1, 0} : Array{0, 1, 2},
                     descending ? Array{7, 6, 5} : Array{5, 6, 7});
        w().pick_cursor(2, true);
        EXPECT_EQ(readout(), "") << "blank until the pointer moves";
        for (const Case& c : cases) {
            w().mouse_move(at(c.x, 100.0));
            EXPECT_EQ(readout(), c.text) << c.x << (descending ? " descending" : " ascending");
            EXPECT_EQ(drawn_readout(), c.text) << c.x;
        }
        // The crosshair stands on the point followed.
        w().mouse_move(at(1.01));
        ASSERT_TRUE(w().cursor_overlay.ycross);
        // The vertical line ycross holds an x position and the horizontal line xcross a y
        // position. Both take the point (2, 7), not the pointer's place at 1.01.
        EXPECT_EQ(w().cursor_overlay.ycross->record().position(), 2.0);
        EXPECT_EQ(w().cursor_overlay.xcross->record().position(), 7.0);
    }
}

TEST_F(CursorTest, PointerMotionOverTheCanvasMovesTheReadout) {
    line1_points(Array{0, 1, 2}, Array{5, 6, 7});
    w().resize(1200, 900);
    w().show();
    // Real mouse events need a window on screen, unlike the direct mouse_move() calls of the other
    // tests.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w()));
    w().canvas1->set_xlim(-0.5, 2.5);
    w().canvas1->set_ylim(0.0, 10.0);
    // Drawing first settles the axis geometry that coordToPixel() below relies on.
    w().canvas1->draw();
    w().pick_cursor(2, false);
    QCPAxis* xa = w().canvas1->axis_x();
    QCPAxis* ya = w().canvas1->axis_y();
    // The pointer stays at height 5, but the read-outs give 7 and 6: in tracking mode only its x
    // matters.
    const int y = static_cast<int>(ya->coordToPixel(5.0));
    QTest::mouseMove(w().canvas1, QPoint(static_cast<int>(xa->coordToPixel(1.5)), y));
    EXPECT_EQ(readout(), "Crosshair: x=2.000e+00, y=7.000e+00");
    QTest::mouseMove(w().canvas1, QPoint(static_cast<int>(xa->coordToPixel(0.4)), y));
    EXPECT_EQ(readout(), "Crosshair: x=1.000e+00, y=6.000e+00");
}

TEST_F(CursorTest, MotionRedrawsOnlyTheOverlay) {
    line1_points(Array{0, 1, 2}, Array{5, 6, 7});
    w().pick_cursor(2, true);
    count_full_redraws();
    for (double x : {0.2, 0.7, 1.3, 1.9}) {
        w().mouse_move(at(x));
    }
    w().pick_cursor(1, true);
    // Zeroed after the mode is picked, so that a redraw made by picking is not charged to the
    // motion that follows.
    full_redraws = 0;
    w().mouse_move(at(0.25, 3.5));
    EXPECT_EQ(readout(), "Crosshair: x=2.500e-01, y=3.500e+00");
    EXPECT_EQ(full_redraws, 0);
    w().canvas1->draw();
    EXPECT_GT(full_redraws, 0) << "the counter sees a full redraw";
    EXPECT_EQ(w().cursor_overlay.ycross->layer()->name(), QStringLiteral("overlay"));
    EXPECT_EQ(w().cursor_overlay.txt->layer()->name(), QStringLiteral("overlay"));
}

// Counts what is really on the overlay layer. A redraw that left an old crosshair behind while
// adding a new one would show up as a count that is too high.
TEST_F(CursorTest, RedrawsLeaveOneCrosshairAndOneReadout) {
    const auto on_overlay = [this](auto keep) {
        int n = 0;
        // Walking the layer's children also finds items that cursor_overlay no longer points to.
        for (QCPLayerable* l : w().canvas1->layer(QStringLiteral("overlay"))->children())
            n += keep(l) ? 1 : 0;
        return n;
    };
    const auto crosses = [&](plot::AxesId axes) {
        return on_overlay([axes](QCPLayerable* l) {
            const auto* s = dynamic_cast<plot::SeriesPlottable*>(l);
            return s != nullptr && s->visible() && s->record().axes() == axes;
        });
    };
    const auto readouts = [&] {
        return on_overlay([](QCPLayerable* l) {
            const auto* t = dynamic_cast<plot::TextItem*>(l);
            return t != nullptr && t->visible();
        });
    };
    line1_points(Array{0, 1, 2}, Array{5, 6, 7});
    // Gives mode 4 a line to follow and makes the free crosshair draw its second pair on the twin
    // axes.
    w().intline = plot::LineRecord(Array{0, 1, 2}, Array{1, 2, 3});
    struct Case {
        int mode;
        int main_lines, twin_lines;
    };
    // A crosshair is two lines. The free cursor has a pair on each set of axes, data tracking only
    // the main pair and mode 4 only the twin pair.
    const Case cases[] = {{1, 2, 2}, {2, 2, 0}, {4, 0, 2}};
    for (const Case& c : cases) {
        w().pick_cursor(c.mode, true);
        // Both forms of replot run before the motion, so leftovers from either one would be
        // counted.
        w().replot(false);
        w().replot(true);
        w().mouse_move(at(0.9, 1.0));
        EXPECT_EQ(crosses(plot::AxesId::main), c.main_lines) << c.mode;
        EXPECT_EQ(crosses(plot::AxesId::twin), c.twin_lines) << c.mode;
        EXPECT_EQ(readouts(), 1) << c.mode;
        EXPECT_NE(readout(), "") << c.mode;
        EXPECT_EQ(drawn_readout(), readout()) << c.mode;
    }
    w().pick_cursor(0, true);
    w().mouse_move(at(0.9));
    EXPECT_EQ(crosses(plot::AxesId::main) + crosses(plot::AxesId::twin) + readouts(), 0);
}

TEST_F(CursorTest, FullGraphFollowsLineTwoFirst) {
    w().view_mode = VIEW_MODE_BOTH;
    // The lines differ only in y, 1 against 2, so the y of the read-out tells which one was
    // followed.
    line1_points(Array{0, 1}, Array{1, 1});
    w().line2.set_data(Array{0, 1}, Array{2, 2});
    w().dsets[1].x = Array{0, 1};
    w().dsets[1].y = Array{2, 2};
    w().pick_cursor(2, true);
    w().mouse_move(at(0.5));
    EXPECT_EQ(readout(), "Crosshair: x=1.000e+00, y=2.000e+00");

    // With Line 2 empty it follows Line 1.
    w().dsets[1].x.reset();
    w().dsets[1].y.reset();
    w().mouse_move(at(0.5));
    EXPECT_EQ(readout(), "Crosshair: x=1.000e+00, y=1.000e+00");
}

TEST_F(CursorTest, TrackFitFollowsOnlyAFittedLine) {
    // The fit line has points from the start. Only the flag set further down makes the same motion
    // give a read-out.
    w().fitline.set_data(Array{0, 1}, Array{3, 4});
    w().pick_cursor(3, true);
    w().mouse_move(at(0.5));
    EXPECT_EQ(readout(), "") << "Line 1 not fitted: nothing moves";
    w().dsets[0].fitted_flag = true;
    w().mouse_move(at(0.5));
    EXPECT_EQ(readout(), "Crosshair: x=1.000e+00, y=4.000e+00");
}

TEST_F(CursorTest, DerivativeModeAndTheFreeCrosshairsSecondValue) {
    w().pick_cursor(4, true);
    w().mouse_move(at(0.5));
    EXPECT_EQ(readout(), "") << "no derivative line: nothing to follow";

    // The middle value is shown with four significant digits, so 0.000123456 becomes 1.235e-04.
    plot::LineRecord d(Array{0, 1, 2}, Array{-2.5, 0.000123456, 3});
    d.set_axes(plot::AxesId::twin);
    w().intline = d;
    // Mode 4 stays on while there is no line, so the new one is followed at once without picking
    // the mode again.
    w().mouse_move(at(0.5));
    EXPECT_EQ(readout(), "Crosshair: x=1.000e+00, y2=1.235e-04");
    EXPECT_EQ(w().cursor_overlay.twinycross->record().position(), 1.0);

    w().pick_cursor(1, true);
    plot::CanvasEvent e = at(0.5, 1.0);
    // The free crosshair reports the pointer's own value on the second axis. Following the line
    // from x = 0.5 would have given 1.235e-04 instead.
    e.y2 = -2.5;
    w().mouse_move(e);
    EXPECT_EQ(readout(), "Crosshair: x=5.000e-01, y1=1.000e+00, y2=-2.500e+00");
    EXPECT_TRUE(shown(w().cursor_overlay.twinxcross));

    w().intline.reset();
    // With the second line gone, the label goes back from y1 to plain y and the twin line is no
    // longer shown.
    w().pick_cursor(1, true);
    w().mouse_move(e);
    EXPECT_EQ(readout(), "Crosshair: x=5.000e-01, y=1.000e+00");
    EXPECT_FALSE(shown(w().cursor_overlay.twinxcross));
}

TEST_F(CursorTest, OutsideThePlotAreaNothingChangesAndBadModesAreKeptOut) {
    line1_points(Array{0, 1, 2}, Array{5, 6, 7});
    w().pick_cursor(2, true);
    w().mouse_move(at(1.5));
    plot::CanvasEvent outside = at(0.0);
    // The event's x of 0 would otherwise select the point (0, 5), so an unchanged read-out shows
    // that it was ignored.
    outside.in_axes = false;
    w().mouse_move(outside);
    EXPECT_EQ(readout(), "Crosshair: x=2.000e+00, y=7.000e+00");

    // A mode out of range leaves the current one in force and does not switch the cursor off.
    w().pick_cursor(7, true);
    EXPECT_EQ(w().showcross, 2);

    w().pick_cursor(0, true, true);
    EXPECT_EQ(w().showcross, 0);
    // Switching off drops the record itself, whereas picking a tracking mode leaves one with blank
    // text.
    EXPECT_FALSE(w().txt.has_value());
    EXPECT_FALSE(shown(w().cursor_overlay.xcross));
    EXPECT_FALSE(shown(w().cursor_overlay.txt));
}

TEST_F(CursorTest, AModeSwitchedOffElsewhereHidesTheCrosshairAtTheNextMotion) {
    line1_points(Array{0, 1, 2}, Array{5, 6, 7});
    w().pick_cursor(2, true);
    w().mouse_move(at(0.5));
    w().showcross = 0;  // a fit run does this directly
    // pick_cursor() was bypassed, so the motion handler has to notice mode 0 and hide the items
    // itself.
    w().mouse_move(at(0.7));
    EXPECT_FALSE(shown(w().cursor_overlay.xcross));
    EXPECT_FALSE(shown(w().cursor_overlay.txt));
}

TEST_F(CursorTest, TheCrosshairComesBackAfterTheOverlayWasCleared) {
    line1_points(Array{0, 1, 2}, Array{5, 6, 7});
    w().pick_cursor(2, true);
    w().canvas1->clear_axes(true);  // a redraw that empties the overlay too
    // Clearing removed the overlay items while the mode stayed on, so this motion has to create
    // them again.
    w().mouse_move(at(0.5));
    ASSERT_TRUE(w().cursor_overlay.txt);
    EXPECT_EQ(drawn_readout(), "Crosshair: x=1.000e+00, y=6.000e+00");
}

// Two data files, one after the other, with the window on screen.
class NewDataTest : public CursorTest {
protected:
    void SetUp() override {
        // The base set-up must come first, as the lines below use the window.
        CursorTest::SetUp();
        answer(QStringLiteral("Continue"));  // the fit is not saved first
        w().resize(1200, 900);
        w().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w()));
    }
    // Twelve points from x = `first` in steps of `step`, near a straight line.
    void load(const char* name, double first, double step) {
        QByteArray text;
        for (int i = 0; i < 12; ++i) {
            const double x = first + step * i;
            text +=
                QByteArray::number(x, 'g', 10) + ' ' + QByteArray::number(0.01 * x + 0.02 * (i % 2)) + '\n';
        }
        const QString path = dir_.filePath(QString::fromLatin1(name));
        QFile f(path);
        // A failed ASSERT leaves only this helper, and the calling test carries on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        // The answer must be queued before the action is triggered, because the open prompt takes
        // it from there.
        prompts_->file_answers << path;
        ui().actionOpen->trigger();
        ASSERT_EQ(w().dsets[0].x->front(), first);
    }
    QString strip_readout() {
        auto* label = w().toolbar->findChild<QLabel*>(QStringLiteral("coordinates"));
        return label != nullptr ? label->text() : QStringLiteral("<no label>");
    }
    QPoint middle() {
        const QRect r = w().canvas1->axisRect()->rect();
        return r.center();
    }
    // A motion to `p`; one to the same place as the last would be dropped.
    void move_to(QPoint p) {
        QTest::mouseMove(w().canvas1, p + QPoint(7, 5));
        QTest::mouseMove(w().canvas1, p);
    }
};

TEST_F(NewDataTest, LoadingAnotherFileBlanksTheReadoutsUntilThePointerMoves) {
    load("first.txt", 0.0, 1.0);
    ui().fnChoose->setCurrentIndex(1);
    ui().fitButton->click();
    ASSERT_TRUE(w().dsets[0].fitted_flag);
    move_to(middle());
    const QString before = strip_readout();
    EXPECT_TRUE(before.startsWith(QStringLiteral("x="))) << before.toStdString();
    w().pick_cursor(1, true);
    move_to(middle() + QPoint(1, 0));
    EXPECT_NE(drawn_readout().find("Crosshair: x="), std::string::npos) << drawn_readout();

    // The pointer stays where it is while the next file comes in.
    load("second.txt", 390.0, 10.0);
    // Three things must be reset by the load: the toolbar's coordinates, the overlay text and the
    // cursor mode.
    EXPECT_EQ(strip_readout(), QString());
    EXPECT_EQ(drawn_readout(), "<hidden>");
    EXPECT_EQ(w().showcross, 0);

    // The next motion reads the new axes.
    move_to(middle());
    const QString after = strip_readout();
    ASSERT_TRUE(after.startsWith(QStringLiteral("x="))) << after.toStdString();
    // Takes the number between "x=" and the first space: in "x=445 y=2" the space is at 5, so 5 -
    // 2 = 3 characters are read.
    const double x = after.mid(2, after.indexOf(QLatin1Char(' ')) - 2).toDouble();
    // The second file runs from 390 to 390 + 11 * 10 = 500, so its middle must lie between them.
    // The old axes would give a value near 5.
    EXPECT_GT(x, 390.0);
    EXPECT_LT(x, 500.0);
}

TEST_F(NewDataTest, ACrosshairReadoutIsBlankAfterEveryRedraw) {
    load("first.txt", 0.0, 1.0);
    w().pick_cursor(2, true);
    move_to(middle());
    ASSERT_NE(drawn_readout().find("Crosshair: x="), std::string::npos) << drawn_readout();
    w().replot(true);
    EXPECT_EQ(readout(), "");
    // Blank, not "<hidden>": the item stays visible with empty text until the next motion.
    EXPECT_EQ(drawn_readout(), "");
    move_to(middle() + QPoint(2, 0));
    w().replot(false);
    EXPECT_EQ(drawn_readout(), "");
}

TEST_F(NewDataTest, BeforeAFitTheResidualGraphIsEmptyAndUnranged) {
    load("first.txt", 0.0, 1.0);
    ui().fnChoose->setCurrentIndex(1);
    ui().fitButton->click();
    ASSERT_TRUE(w().dsets[0].fitted_flag);
    ASSERT_EQ(w().residline.y().size(), 12u);
    // Shows that something was plotted, so the count of zero after the next load means it was
    // removed.
    EXPECT_GT(w().canvas2->plottableCount(), 0);

    // The residuals of the first file's fit go; the residual graph is not
    // ranged by the main graph until the next fit.
    load("second.txt", 390.0, 10.0);
    EXPECT_GT(w().canvas1->xlim().first, 370.0);
    EXPECT_EQ(w().canvas2->plottableCount(), 0);
    // An empty residual graph falls back to the range 0 to 1 and does not copy the main graph's
    // limits near 390.
    EXPECT_EQ(w().canvas2->xlim(), (std::pair<double, double>(0.0, 1.0)));
    EXPECT_EQ(w().canvas2->ylim(plot::AxesId::main), (std::pair<double, double>(0.0, 1.0)));

    ui().fitButton->click();
    ASSERT_TRUE(w().dsets[0].fitted_flag);
    // The new fit sets the range again. The bounds leave room for a margin around the data from
    // 390 to 500.
    EXPECT_GT(w().canvas2->xlim().first, 380.0);
    EXPECT_LT(w().canvas2->xlim().second, 520.0);
}

}  // namespace
}  // namespace pravix
