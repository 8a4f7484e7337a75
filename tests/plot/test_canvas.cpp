/*
 * Draws small graphs off screen and checks the pixels, axis limits, segment counts and mouse
 * signals that come out. A test fills a record for a line, error bars or text, hands it to a
 * GraphCanvas, and then reads the drawn image, the canvas's limits or the plottable that now holds
 * the record. Pixel tests find their spots by mapping data coordinates through the axes, so they
 * draw first: drawing is what settles the plot area. The thread count of the numerics code
 * outlives a canvas, so the test that sets it by hand puts the old value back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "core/numerics/parallel_chunks.hpp"
#include "core/text/errors.hpp"
#include "plot/graph_canvas.hpp"
#include "plot/plottables.hpp"

namespace pravix::plot {
namespace {

// A 400x300 canvas at 72 dpi, so a point is a pixel.
struct Fixture {
    GraphCanvas canvas{72.0};
    Fixture() {
        canvas.resize(400, 300);
        canvas.set_xlim(0, 10);
        canvas.set_ylim(0, 10);
    }
    // Draws before taking the picture, which also settles the plot area that at() maps through.
    // The picture has the canvas's own 400x300 size, so a position from at() can be used directly
    // as an image pixel.
    QImage render() {
        canvas.draw();
        return canvas.toPixmap(400, 300).toImage();
    }
    // Maps through the axis rect of the latest layout and rounds to the nearest whole pixel. Call
    // it after render(): before that the rect need not be the one the picture was drawn with.
    QPoint at(double x, double y, AxesId axes = AxesId::main) const {
        return QPoint(static_cast<int>(std::lround(canvas.axis_x()->coordToPixel(x))),
                      static_cast<int>(std::lround(canvas.axis_y(axes)->coordToPixel(y))));
    }
};

// Needs a pixel almost fully covered by red. One half covered on white is about (255, 128, 128)
// and fails on green and blue, so tests using this sample the middle of thick strokes.
bool reddish(QRgb c) {
    return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80;
}
// Background, with a little room for faint antialiasing: a channel value of 241 still counts, 240
// does not.
bool white(QRgb c) {
    return qRed(c) > 240 && qGreen(c) < 256 && qGreen(c) > 240 && qBlue(c) > 240;
}

TEST(CanvasRender, KnownLineLandsOnItsPixels) {
    Fixture f;
    LineRecord line({0, 10}, {5, 5});
    line.set_color("r");
    line.set_linewidth(3);
    f.canvas.add_line(line);
    const QImage img = f.render();
    const QPoint mid = f.at(5, 5);
    EXPECT_TRUE(reddish(img.pixel(mid))) << std::hex << img.pixel(mid);
    // At 72 dpi the 3 point line reaches about 1.5 pixels to either side of its middle, so 6
    // pixels away must be bare background. This catches a line drawn too thick or in the wrong
    // place.
    EXPECT_TRUE(white(img.pixel(mid + QPoint(0, 6))));
    EXPECT_TRUE(white(img.pixel(mid - QPoint(0, 6))));
    // A dashed line leaves gaps along its length.
    Fixture g;
    LineRecord dashed({0, 10}, {5, 5});
    dashed.set_color("r");
    dashed.set_linewidth(3);
    dashed.set_linestyle("--");
    g.canvas.add_line(dashed);
    const QImage dimg = g.render();
    int gaps = 0;
    // Walks along the middle row of the line and counts background pixels. A solid line would give
    // about none, so more than 20 shows that the dashes reach the picture.
    for (int x = g.at(1, 5).x(); x < g.at(9, 5).x(); ++x)
        gaps += white(dimg.pixel(x, g.at(5, 5).y())) ? 1 : 0;
    EXPECT_GT(gaps, 20);
}

TEST(CanvasRender, ACanvasSmallerThanItsMarginsDrawsNothingAndSurvives) {
    // The line has markers and the bars have lengths, so line, marker and bar drawing each meet a
    // plot area without room. No pixel is read here; the draw only has to return without throwing.
    for (const QSize size : {QSize(1, 1), QSize(30, 20), QSize(0, 0)}) {
        GraphCanvas canvas(80.0);
        canvas.resize(size);
        LineRecord line({0, 1, 2}, {1, 2, 3});
        line.set_marker(std::string("o"));
        canvas.add_line(line);
        ErrorBarRecord bars;
        bars.x = share({0, 1, 2});
        bars.y = share({1, 2, 3});
        bars.yerr = share({0.1, 0.1, 0.1});
        canvas.add_errorbars(bars);
        EXPECT_NO_THROW(canvas.draw());
    }
}

TEST(CanvasRender, StraightLinesSpanTheAxes) {
    Fixture f;
    LineRecord v;
    v.set_vertical(2.5);
    v.set_color("b");
    v.set_linewidth(2);
    LineRecord hidden;
    hidden.set_vertical(7.5);
    hidden.set_linestyle("");  // limit lines start invisible
    f.canvas.add_line(v);
    f.canvas.add_line(hidden);
    const QImage img = f.render();
    // Sampled near both ends as well as in the middle, because a line covering part of the height
    // could still pass at y = 5. At the same heights the line without a style must leave the
    // background white.
    for (double y : {0.5, 5.0, 9.5}) {
        const QRgb c = img.pixel(f.at(2.5, y));
        EXPECT_GT(qBlue(c), 200);
        EXPECT_LT(qRed(c), 80);
        EXPECT_TRUE(white(img.pixel(f.at(7.5, y))));
    }
}

TEST(CanvasRender, DecimationKeepsEveryVisibleExtreme) {
    Fixture f;
    const std::size_t n = 200000;
    Array x(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The points run evenly from exactly 0 to exactly 10. At least 500 of them share a pixel
        // column, as the plot is narrower than the 400 pixel canvas.
        x[i] = 10.0 * static_cast<double>(i) / static_cast<double>(n - 1);
        y[i] = 5.0 + std::sin(x[i]);
    }
    // Point 123457 lies at x = 6.17, where its neighbours are near y = 4.9. Drawing just some of
    // the points at a fixed step would most likely lose such a single point; keeping the extremes
    // of a column does not.
    y[123457] = 9.5;  // one narrow spike among 200000 points
    y[54321] = 0.5;
    LineRecord line(x, y);
    line.set_color("r");
    line.set_linewidth(1);
    SeriesPlottable* p = f.canvas.add_line(line);
    const QImage img = f.render();
    const QVector<QPointF> pts = p->screen_line();
    // Allows four points for a pixel column over the full canvas width, 1600 in all, instead of
    // the 200000 given.
    EXPECT_LT(pts.size(), 4 * 400);
    double top = 1e9, bottom = -1e9;
    for (const QPointF& q : pts) {
        // Pixel y grows downwards, so the smallest value is the highest point on the screen and
        // belongs to the data value 9.5.
        top = std::min(top, q.y());
        bottom = std::max(bottom, q.y());
    }
    EXPECT_NEAR(top, f.canvas.axis_y()->coordToPixel(9.5), 1e-6);
    EXPECT_NEAR(bottom, f.canvas.axis_y()->coordToPixel(0.5), 1e-6);
    bool spike_drawn = false;
    // Looks a little below the tip, at 9.3, and one column to either side, since at() rounds and a
    // 1 pixel line may be spread over two columns. The green limit is looser than in reddish() for
    // the same reason.
    for (int dx = -1; dx <= 1; ++dx) {
        const QRgb c = img.pixel(f.at(x[123457], 9.3) + QPoint(dx, 0));
        spike_drawn = spike_drawn || (qRed(c) > 200 && qGreen(c) < 160);
    }
    EXPECT_TRUE(spike_drawn);
}

// A million points: the dense line and the markers are worked out in
// parallel pieces; narrow spikes anywhere, piece edges included, are drawn,
// and the picture is the one a single thread gives.
TEST(CanvasRender, DenseLineAndMarkersOfAMillionPointsAsOneThreadDrawsThem) {
    const std::size_t n = 1000000;
    Array x(n), y(n, 5.0);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = 10.0 * static_cast<double>(i) / static_cast<double>(n - 1);
    // 65535 and 65536 lie on both sides of a multiple of 65536, 131072 is the next multiple, and
    // 999998 is the last point but one. A piece that lost its first or last point would lose one
    // of these spikes.
    const std::size_t up[] = {65535, 65536, 300001, 999998};
    const std::size_t down[] = {131072, 700000};
    for (const std::size_t i : up)
        y[i] = 9.0;
    for (const std::size_t i : down)
        y[i] = 1.0;
    LineRecord line(x, y);
    line.set_color("r");
    line.set_linewidth(1);
    Array mx(n), my(n);
    for (std::size_t i = 0; i < n; ++i) {
        mx[i] = x[i];
        // The markers stay between y = 2.5 and 3.5, clear of the heights 8.7 and 1.3 where the red
        // spikes are looked for. The sine varies quickly from point to point, so neighbouring
        // markers fall on different pixels.
        my[i] = 3.0 + 0.5 * std::sin(static_cast<double>(i) * 0.37);
    }
    LineRecord dots(mx, my);
    dots.set_linestyle("None");
    dots.set_marker(std::string("o"));
    dots.set_markersize(3);
    dots.set_color("b");
    Fixture f;
    f.canvas.add_line(line);
    f.canvas.add_line(dots);
    const QImage img = f.render();
    // True if one of three neighbouring columns shows red at this height, which allows for
    // rounding and for a thin line shared between two columns.
    const auto spike_at = [&](double xv, double yv) {
        for (int dx = -1; dx <= 1; ++dx) {
            const QRgb c = img.pixel(f.at(xv, yv) + QPoint(dx, 0));
            if (qRed(c) > 200 && qGreen(c) < 160)
                return true;
        }
        return false;
    };
    for (const std::size_t i : up)
        EXPECT_TRUE(spike_at(x[i], 8.7)) << i;
    for (const std::size_t i : down)
        EXPECT_TRUE(spike_at(x[i], 1.3)) << i;
    // The counter-check: near x = 5 the line has no spike, so this height must be free of red.
    // Without it a picture filled with red would pass the checks above.
    EXPECT_FALSE(spike_at(5.0, 8.7));
    // The old count is put back before the comparison, so that a failed expectation cannot leave
    // later tests running on one thread.
    const int kept = numerics::parallel_threads();
    numerics::set_parallel_threads(1);
    Fixture single;
    single.canvas.add_line(line);
    single.canvas.add_line(dots);
    const QImage one = single.render();
    numerics::set_parallel_threads(kept);
    // Compares the whole pictures pixel by pixel, so the way the work is split must not change
    // even the antialiasing.
    EXPECT_EQ(img, one);
}

TEST(CanvasRender, NaNBreaksTheLineAndUnsortedXIsDrawnInOrder) {
    Fixture f;
    // The missing value leaves the piece from x = 1 to 2 and a single point at 4. Joining 2 to 4
    // across the gap would paint x = 3, which is checked to be white.
    LineRecord line({1, 2, 3, 4}, {5, 5, std::nan(""), 5});
    line.set_color("r");
    line.set_linewidth(3);
    f.canvas.add_line(line);
    // Three sides of a square, open on the left. A stable sort by x would join (8, 3) to (9, 1)
    // and leave the side at y = 3 out; the check at (8.5, 3) would then find no line.
    LineRecord loop({8, 9, 9, 8}, {1, 1, 3, 3});  // not monotonic in x
    loop.set_color("r");
    loop.set_linewidth(3);
    f.canvas.add_line(loop);
    const QImage img = f.render();
    EXPECT_TRUE(reddish(img.pixel(f.at(1.5, 5))));
    EXPECT_TRUE(white(img.pixel(f.at(3.0, 5))));
    EXPECT_TRUE(reddish(img.pixel(f.at(9, 2))));
    EXPECT_TRUE(reddish(img.pixel(f.at(8.5, 3))));
}

TEST(CanvasRender, MarkersAreStampedWithFaceAndEdge) {
    Fixture f;
    LineRecord pts({2, 8}, {2, 8});
    pts.set_linestyle("None");
    pts.set_marker(std::string("s"));
    pts.set_markersize(12);
    pts.set_color("r");
    f.canvas.add_line(pts);
    LineRecord hollow({5}, {5});
    hollow.set_linestyle("");
    hollow.set_marker(std::string("o"));
    hollow.set_markersize(14);
    hollow.set_markerfacecolor("none");
    hollow.set_markeredgecolor("k");
    f.canvas.add_line(hollow);
    const QImage img = f.render();
    EXPECT_TRUE(reddish(img.pixel(f.at(2, 2))));
    // A 12 point square reaches 6 pixels from its centre at this resolution, so 4 pixels across
    // and down is still inside the filled face.
    EXPECT_TRUE(reddish(img.pixel(f.at(8, 8) + QPoint(4, 4))));
    EXPECT_TRUE(white(img.pixel(f.at(5, 5))));                    // hollow centre
    // The 14 point circle has a radius of 7 pixels, so its black edge passes 7 pixels to the right
    // of the centre.
    EXPECT_LT(qGray(img.pixel(f.at(5, 5) + QPoint(7, 0))), 128);  // its edge
}

TEST(CanvasRender, ErrorBarsOnTheSamePixelsAreMerged) {
    Fixture f;
    const std::size_t n = 5000;
    Array x(n, 5.0), y(n), e(n, 1.0);
    // The 5000 bars have ten different centres, from 5.000 to 5.009. On a plot under 300 pixels
    // high that spread is less than 0.3 of a pixel, so they cover practically the same pixels from
    // y = 4 to 6.
    for (std::size_t i = 0; i < n; ++i)
        y[i] = 5.0 + 0.001 * static_cast<double>(i % 10);
    ErrorBarRecord bars;
    bars.x = share(x);
    bars.y = share(y);
    bars.yerr = share(e);
    bars.color = "r";
    f.canvas.add_errorbars(bars);
    const QImage img = f.render();
    auto* p = dynamic_cast<ErrorBarPlottable*>(f.canvas.plottable(0));
    ASSERT_NE(p, nullptr);
    // The limit leaves room for caps and for rounding among the ten centres, but not for drawing
    // thousands of bars one by one.
    EXPECT_LT(p->drawn_segments(), 40);
    // Checked near both ends of the merged bar, because merging must keep the full length and not
    // just the part around the centre.
    EXPECT_TRUE(reddish(img.pixel(f.at(5, 4.2))));
    EXPECT_TRUE(reddish(img.pixel(f.at(5, 5.8))));
    EXPECT_TRUE(white(img.pixel(f.at(6, 5))));
}

TEST(CanvasRender, ErrorBarMergingDoesNotDependOnThePointOrder) {
    // 50 short bars 0.2 apart in one column, each given three times in a
    // scrambled order: 50 segments; one long bar given last joins them all.
    Fixture f;
    Array x, y, e;
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 50; ++i) {
            x.push_back(5.0);
            // 17 has no common factor with 50, so each round visits all 50 heights once, in jumps:
            // 0, 17, 34, 1, ... in the first round. The round shifts the start by 7, which changes
            // the order but not the set of heights.
            y.push_back(0.2 * ((i * 17 + round * 7) % 50));
            // A bar covers 0.02 of the 0.2 between centres, which leaves a gap of several pixels,
            // so neighbouring bars must not be joined.
            e.push_back(0.01);
        }
    ErrorBarRecord bars;
    bars.x = share(x);
    bars.y = share(y);
    bars.yerr = share(e);
    // Without caps the count is of the bars themselves.
    bars.capsize = 0;
    f.canvas.add_errorbars(bars);
    f.render();
    auto* p = dynamic_cast<ErrorBarPlottable*>(f.canvas.plottable(0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->drawn_segments(), 50);

    x.push_back(5.0);
    y.push_back(5.0);
    // Reaches from -1 to 11, over the whole column. As it comes last, the merging has to join
    // segments that were already apart, not just extend the latest one.
    e.push_back(6.0);
    bars.x = share(x);
    bars.y = share(y);
    bars.yerr = share(e);
    f.canvas.clear_axes();
    f.canvas.add_errorbars(bars);
    f.render();
    // Fetched again, since clear_axes() took the earlier plottable off the canvas and the old
    // pointer must not be used.
    p = dynamic_cast<ErrorBarPlottable*>(f.canvas.plottable(0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->drawn_segments(), 1);
}

TEST(CanvasRender, ErrorBarsMergeAcrossThePiecesOfALongRecord) {
    // The 50 short bars of one column repeated over 200000 points (several
    // pieces worked apart): still 50 segments, on one thread or many; a long
    // bar in the last piece joins those of all pieces.
    for (const int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        // Sets the thread count for one pass of the loop. It is declared before the canvas, so it
        // is still in force when the canvas draws and when it is destroyed.
        const numerics::ParallelThreadsScope scope(threads);
        Fixture f;
        Array x, y, e;
        for (int i = 0; i < 200000; ++i) {
            x.push_back(5.0);
            // The same 50 heights come round 4000 times, so each piece of the record holds all of
            // them. Pieces merged on their own but not with each other would give a multiple of
            // 50.
            y.push_back(0.2 * ((i * 17) % 50));
            e.push_back(0.01);
        }
        ErrorBarRecord bars;
        bars.x = share(x);
        bars.y = share(y);
        bars.yerr = share(e);
        bars.capsize = 0;
        f.canvas.add_errorbars(bars);
        f.render();
        auto* p = dynamic_cast<ErrorBarPlottable*>(f.canvas.plottable(0));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->drawn_segments(), 50);

        // Point number 200000, the very last one, so it falls in the last piece and must still
        // join the segments found in the earlier ones.
        x.push_back(5.0);
        y.push_back(5.0);
        e.push_back(6.0);
        bars.x = share(x);
        bars.y = share(y);
        bars.yerr = share(e);
        f.canvas.clear_axes();
        f.canvas.add_errorbars(bars);
        f.render();
        p = dynamic_cast<ErrorBarPlottable*>(f.canvas.plottable(0));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->drawn_segments(), 1);
    }
}

TEST(CanvasRender, OverlayCrosshairMovesAndSurvivesAClearOfTheAxes) {
    Fixture f;
    LineRecord cross;
    cross.set_horizontal(2.0);
    cross.set_color("r");
    cross.set_linewidth(3);
    SeriesPlottable* p = f.canvas.add_line(cross, Layer::overlay);
    TextItem* readout = f.canvas.add_text(
        {.text = "x=1", .x = 0, .y = 1.07, .coords = TextRecord::Coords::axes_fraction}, Layer::overlay);
    readout->set_text("x=2");
    EXPECT_EQ(readout->record().text, "x=2");
    // The picture is taken before at() is evaluated, so the position comes from the layout just
    // drawn.
    EXPECT_TRUE(reddish(f.render().pixel(f.at(5, 2))));
    cross.set_horizontal(7.0);
    // Hands the changed record to the plottable already on the canvas, so the crosshair moves
    // without being removed and added again.
    p->set_record(cross);
    f.canvas.draw_overlay();
    const QImage img = f.render();
    EXPECT_TRUE(reddish(img.pixel(f.at(5, 7))));
    EXPECT_TRUE(white(img.pixel(f.at(5, 2))));
    f.canvas.clear_axes();
    // One plottable is left, the crosshair in the overlay layer; the readout is not a plottable
    // and does not count. Passing true clears the overlay as well, after which p must not be used.
    EXPECT_EQ(f.canvas.plottableCount(), 1);
    f.canvas.clear_axes(true);
    EXPECT_EQ(f.canvas.plottableCount(), 0);
}

TEST(CanvasAxes, RangesAutoscaleAndEqualEndsWiden) {
    GraphCanvas c(80.0);
    c.set_xlim(3, 3);
    EXPECT_LT(c.xlim().first, 3);
    EXPECT_GT(c.xlim().second, 3);
    c.set_ylim(0, 0);
    // Equal ends at zero have no size to take a share of, so a fixed 0.05 is used on both sides.
    EXPECT_EQ(c.ylim(), std::make_pair(-0.05, 0.05));
    LineRecord line({0, 10}, {2, 4});
    c.add_line(line);
    // The margin is a share of the span: 0.05 of 4 - 2 is 0.1, giving 1.9 to 4.1. With a margin of
    // 0 the limits are the data's own ends, so x can be compared exactly.
    c.autoscale_y(AxesId::main, 0.05);
    EXPECT_NEAR(c.ylim().first, 1.9, 1e-12);
    EXPECT_NEAR(c.ylim().second, 4.1, 1e-12);
    c.autoscale_x(0.0);
    EXPECT_EQ(c.xlim(), std::make_pair(0.0, 10.0));
}

TEST(CanvasAxes, AxesCanBeHiddenForATextPreview) {
    Fixture f;
    f.canvas.add_text({.text = "$\\alpha$", .x = -0.1, .y = 0.5, .fontsize = 20});
    f.canvas.set_axes_visible(false);
    const QImage img = f.render();
    int dark = 0;
    // Taken after the render, when the axes still map coordinates although they are not drawn. A
    // 7x7 block around the corner would catch either of the frame lines meeting there.
    const QPoint corner = f.at(10, 0);  // where the frame's lower right corner was
    for (int dx = -3; dx <= 3; ++dx)
        for (int dy = -3; dy <= 3; ++dy)
            dark += qGray(img.pixel(corner + QPoint(dx, dy))) < 128 ? 1 : 0;
    EXPECT_EQ(dark, 0);
    int ink = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ink += qGray(img.pixel(x, y)) < 128 ? 1 : 0;
    EXPECT_GT(ink, 20);  // the text
}

TEST(CanvasAxes, UnlabelledLinesGetChildNames) {
    GraphCanvas c;
    LineRecord a, b, named;
    named.set_label("$Data$");
    c.add_line(a);
    c.add_line(named);
    c.add_line(b);
    // The number is the line's place among all lines added, named ones included, which is why b
    // gets 2 and not 1. add_line writes the name back into the caller's record.
    EXPECT_EQ(a.label(), "_child0");
    EXPECT_EQ(named.label(), "$Data$");
    EXPECT_EQ(b.label(), "_child2");
    ASSERT_EQ(c.lines().size(), 3u);
    EXPECT_EQ(c.lines()[1]->label(), "$Data$");
    c.clear_axes();
    EXPECT_TRUE(c.lines().empty());
}

TEST(CanvasAxes, LongYLabelIsWrappedAsItsExtentSays) {
    GraphCanvas c(72.0);
    c.resize(300, 200);
    c.set_ylabel("$Y$ signal of the second detector after the long cable run", 12);
    c.set_xlim(0, 1);
    c.set_ylim(0, 1);
    c.draw();
    const QImage img = c.toPixmap(300, 200).toImage();
    // Entry 1 is the length of the y label along the axis. It must stay below the canvas height of
    // 200, which this text at 12 points would exceed on a single line.
    const double extent = c.label_extents()[1];
    EXPECT_LT(extent, 200);
    // The label stands left of the tick labels: rows with ink in the first
    // columns.
    int top = -1, bottom = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < 12; ++x)
            if (qGray(img.pixel(x, y)) < 128) {
                // The first inked row is kept as the top and the bottom moves on with each later
                // one, so the two give the label's drawn height. A top of -1 means that no ink was
                // found.
                if (top < 0)
                    top = y;
                bottom = y;
            }
    ASSERT_GE(top, 0);
    EXPECT_GT(top, 0);  // not cut by the figure's edges
    EXPECT_LT(bottom, img.height() - 1);
    // The drawn height may exceed the announced extent by 2 pixels at most, for rounding and
    // antialiasing.
    EXPECT_LE(bottom - top, extent + 2);
}

TEST(CanvasAxes, OneDrawShowsTheSettledLayout) {
    // A fresh canvas sized once: the first draw lays out and draws with the
    // tick counts that layout gives, so a second draw changes nothing.
    GraphCanvas c(72.0);
    c.resize(400, 300);
    c.set_xlim(0, 2e4);
    c.set_ylim(-3, 7);
    c.draw();
    const QRect first = c.axisRect()->rect();
    const QImage a = c.toPixmap(400, 300).toImage();
    c.draw();
    // The picture is compared as well as the rect: ticks could change while the plot area keeps
    // its size.
    EXPECT_EQ(c.axisRect()->rect(), first);
    EXPECT_EQ(c.toPixmap(400, 300).toImage(), a);
}

TEST(CanvasAxes, LabelsAreValidatedWhenSet) {
    GraphCanvas c;
    c.set_xlabel("$X$", 10);
    // The brace is never closed. The label is checked before it is stored, so the failed call
    // leaves the earlier one in place.
    EXPECT_THROW(c.set_xlabel("$\\frac{a$", 10), ValueError);
    EXPECT_EQ(c.xlabel(), "$X$");
    c.set_title("", 12);
    const auto ext = c.label_extents();
    EXPECT_GT(ext[0], 0);
    // An empty title has no extent, so it claims no room in the layout.
    EXPECT_EQ(ext[2], 0);
}

TEST(CanvasEvents, PressGivesDataCoordinatesAndPicksNearPoints) {
    Fixture f;
    // The second y axis has ten times the range of the first, so the same press reads 3 on one and
    // 30 on the other.
    f.canvas.set_ylim(0, 100, AxesId::twin);
    LineRecord data({1, 2, 3, 4, 5}, {1, 2, 3, 4, 5});
    data.set_linestyle("");
    data.set_marker(std::string("o"));
    data.set_pick_radius(5);
    data.set_tag(7);
    f.canvas.add_line(data);
    f.canvas.show();
    f.render();
    QSignalSpy presses(&f.canvas, &GraphCanvas::pressed);
    QSignalSpy picks(&f.canvas, &GraphCanvas::picked);
    // Clicks about 2.2 pixels from the point (3, 3), within the pick radius of 5. The expected
    // index 2 counts from zero.
    QTest::mouseClick(&f.canvas, Qt::LeftButton, Qt::ControlModifier, f.at(3, 3) + QPoint(2, 1));
    ASSERT_EQ(presses.count(), 1);
    const auto e = presses.at(0).at(0).value<CanvasEvent>();
    EXPECT_TRUE(e.in_axes);
    EXPECT_NEAR(*e.x, 3.0, 0.1);
    EXPECT_NEAR(*e.y, 3.0, 0.1);
    EXPECT_NEAR(*e.y2, 30.0, 1.0);
    EXPECT_EQ(e.button, Qt::LeftButton);
    EXPECT_EQ(e.modifiers, Qt::ControlModifier);
    ASSERT_EQ(picks.count(), 1);
    const auto p = picks.at(0).at(0).value<PickEvent>();
    EXPECT_EQ(p.tag, 7);
    EXPECT_EQ(p.indices, std::vector<std::size_t>{2});
    // Outside the radius: no pick; outside the axes: no data coordinates.
    QTest::mouseClick(&f.canvas, Qt::LeftButton, {}, f.at(3.5, 3) + QPoint(0, 12));
    EXPECT_EQ(picks.count(), 1);
    // Two pixels from the top left corner is in the margin. The event measures y from the bottom
    // edge while the widget measures from the top, hence 300 - 2 below.
    QTest::mouseClick(&f.canvas, Qt::LeftButton, {}, QPoint(2, 2));
    const auto out = presses.last().at(0).value<CanvasEvent>();
    EXPECT_FALSE(out.in_axes);
    EXPECT_FALSE(out.x.has_value());
    EXPECT_NEAR(out.pixel.y(), 300 - 2, 1e-9);  // from the bottom edge
}

TEST(CanvasEvents, RectangleSelectorSortsCornersAndIgnoresSmallOrWrongButton) {
    Fixture f;
    f.canvas.show();
    f.render();
    QSignalSpy done(&f.canvas.selector(), &RectangleSelector::selected);
    auto drag = [&](QPoint a, QPoint b, Qt::MouseButton button) {
        QTest::mousePress(&f.canvas, button, {}, a);
        QTest::mouseMove(&f.canvas, b);
        QTest::mouseRelease(&f.canvas, button, {}, b);
    };
    // Dragged from lower right to upper left, so neither reported corner is where the drag began
    // or ended: low is (2, 2) and high is (8, 8).
    drag(f.at(8, 2), f.at(2, 8), Qt::LeftButton);
    ASSERT_EQ(done.count(), 1);
    const auto low = done.at(0).at(0).value<CanvasEvent>();
    const auto high = done.at(0).at(1).value<CanvasEvent>();
    EXPECT_NEAR(*low.x, 2, 0.1);
    EXPECT_NEAR(*high.x, 8, 0.1);
    EXPECT_NEAR(*low.y, 2, 0.1);
    EXPECT_NEAR(*high.y, 8, 0.1);
    // The 30 pixel height does not make up for the 3 pixel width; one side that is too short is
    // enough to drop the drag.
    drag(f.at(5, 5), f.at(5, 5) + QPoint(3, 30), Qt::LeftButton);  // under 5 px wide
    drag(f.at(2, 2), f.at(8, 8), Qt::RightButton);
    EXPECT_EQ(done.count(), 1);
    f.canvas.selector().set_active(false);
    drag(f.at(2, 2), f.at(8, 8), Qt::LeftButton);
    EXPECT_EQ(done.count(), 1);
}

TEST(CanvasEvents, ZoomModeZoomsToTheRectangleAndBlocksPicks) {
    Fixture f;
    LineRecord data({5}, {5});
    data.set_marker(std::string("o"));
    data.set_pick_radius(5);
    f.canvas.add_line(data);
    f.canvas.show();
    f.render();
    f.canvas.set_nav_mode(NavMode::zoom);
    QSignalSpy changed(&f.canvas, &GraphCanvas::view_changed);
    QSignalSpy picks(&f.canvas, &GraphCanvas::picked);
    // The press lands right on the data point, which would be picked in the normal mode. The drag
    // then runs down and to the right, so the y limits have to be sorted to become 3 to 5.
    QTest::mousePress(&f.canvas, Qt::LeftButton, {}, f.at(5, 5));
    QTest::mouseMove(&f.canvas, f.at(7, 3));
    QTest::mouseRelease(&f.canvas, Qt::LeftButton, {}, f.at(7, 3));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(picks.count(), 0);
    EXPECT_NEAR(f.canvas.xlim().first, 5, 0.1);
    EXPECT_NEAR(f.canvas.xlim().second, 7, 0.1);
    EXPECT_NEAR(f.canvas.ylim().first, 3, 0.1);
    EXPECT_NEAR(f.canvas.ylim().second, 5, 0.1);
}

TEST(CanvasRender, ACollapsedPlotAreaDrawsNothingAndDoesNotFail) {
    // Titles and tick labels take more room than the canvas has.
    GraphCanvas canvas(80.0);
    canvas.resize(30, 20);
    canvas.set_title("$Title$", 30);
    canvas.set_xlabel("$X$", 30);
    canvas.set_ylabel("$Y$", 30);
    // Enough points to bring in the thinning of dense lines, which has to cope with a plot area
    // that has no pixel columns.
    Array x(5000), y(5000);
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = static_cast<double>(i);
        y[i] = std::sin(0.01 * static_cast<double>(i));
    }
    LineRecord dense(x, y);
    dense.set_linestyle("-");
    LineRecord points(Array{1, 2, 3}, Array{1, 2, 3});
    points.set_marker(std::string("o"));
    canvas.add_line(dense);
    canvas.add_line(points);
    ErrorBarRecord bars;
    bars.x = points.shared_x();
    bars.y = points.shared_y();
    bars.yerr = share({0.1, 0.1, 0.1});
    canvas.add_errorbars(bars);
    canvas.set_xlim(0, 5000);
    canvas.set_ylim(-1, 1);
    EXPECT_NO_THROW(canvas.draw());
    EXPECT_NO_THROW(canvas.toPixmap(30, 20));
}

// The data facts of a line longer than one piece of their parallel scan:
// ranges from finite pairs only, and order broken at a piece edge is seen.
TEST(CanvasAxes, RangesAndOrderOfALongLine) {
    constexpr std::size_t kPiece = std::size_t{1} << 16;
    // Two full pieces and a short third one of five points, so both a piece edge and an incomplete
    // piece are scanned.
    const std::size_t n = 2 * kPiece + 5;
    Array x(n), y(n, 1.0);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<double>(i);
    // The extremes sit on the two sides of the first piece edge, so the result is right only if
    // the ranges of both pieces are combined.
    y[kPiece - 1] = -4.0;
    y[kPiece] = 6.0;
    y[n - 1] = std::nan("");  // the last x does not count
    GraphCanvas c(72.0);
    LineRecord sorted_line(x, y);
    SeriesPlottable* p = c.add_line(sorted_line);
    bool found = false;
    const QCPRange keys = p->getKeyRange(found, QCP::sdBoth);
    EXPECT_TRUE(found);
    EXPECT_EQ(keys.lower, 0.0);
    // The last pair has no finite y, so the key range ends one point earlier, at n - 2.
    EXPECT_EQ(keys.upper, static_cast<double>(n - 2));
    const QCPRange values = p->getValueRange(found, QCP::sdBoth, QCPRange());
    EXPECT_EQ(values.lower, -4.0);
    EXPECT_EQ(values.upper, 6.0);
    EXPECT_TRUE(p->sorted());
    // After the swap each piece still rises on its own: the first ends with 65534, 65536 and the
    // second starts with 65535, 65537. Only comparing the values across the edge shows that the
    // order is broken.
    std::swap(x[kPiece - 1], x[kPiece]);
    LineRecord unsorted_line(x, y);
    EXPECT_FALSE(c.add_line(unsorted_line)->sorted());
}

// A draw owed while held is made when the hold ends, once, and not at all
// when a draw came after it.
TEST(CanvasRender, AnOwedDrawIsMadeAtTheEndOfTheHoldUnlessDrawnSince) {
    GraphCanvas c(72.0);
    c.resize(200, 150);
    QSignalSpy drawn(&c, &QCustomPlot::afterReplot);
    c.set_paint_held(true);
    c.draw_owed();
    EXPECT_EQ(drawn.count(), 0);
    c.set_paint_held(false);
    EXPECT_GE(drawn.count(), 1);
    // Counts are compared with earlier counts and not with fixed numbers, as one draw may replot
    // more than once.
    const qsizetype after_hold = drawn.count();
    c.set_paint_held(false);
    EXPECT_EQ(drawn.count(), after_hold);
    c.set_paint_held(true);
    c.draw_owed();
    // Drawing pays the debt, so ending the hold afterwards must not draw a second time.
    c.draw();
    const qsizetype after_draw = drawn.count();
    c.set_paint_held(false);
    EXPECT_EQ(drawn.count(), after_draw);
    c.draw_owed();  // not held: drawn at once
    EXPECT_GT(drawn.count(), after_draw);
}

}  // namespace
}  // namespace pravix::plot

namespace pravix::plot {
namespace {

TEST(CanvasAxes, AutoscaleGivesBothAxesTheAutomaticMargin) {
    GraphCanvas c(80.0);
    LineRecord line({-2, 8}, {5, 5});
    c.add_line(line);
    c.autoscale();
    // The span is 10 and the automatic margin 0.05 of it, so 0.5 is added at each end.
    EXPECT_NEAR(c.xlim().first, -2.5, 1e-12);
    EXPECT_NEAR(c.xlim().second, 8.5, 1e-12);
    // Equal ends are widened before the margin is added.
    const QCPRange flat = automatic_range(5, 5);
    EXPECT_LT(flat.lower, 5.0);
    EXPECT_GT(flat.upper, 5.0);
    EXPECT_EQ(c.ylim(), std::make_pair(flat.lower, flat.upper));
}

// Data out to the ends of the doubles, where the span, the margin or the
// widening of equal ends overflow: the range stays finite and holds the
// data, with the margin where it fits.
TEST(CanvasAxes, TheAutomaticRangeAtTheEndsOfTheDoublesIsFiniteAndHoldsTheData) {
    const double max = std::numeric_limits<double>::max();
    struct Case {
        const char* name;
        double lo, hi;
        double want_lo, want_hi;
    };
    // In the second case the span of 3e308 overflows although both widened ends fit. Equal ends at
    // the top are first widened to 0.95 max below, while the upper end stops at max; 0.05 of that
    // span, 0.0025 max, then gives 0.9475 max.
    const Case cases[] = {
        {"plain data", -2.0, 8.0, -2.5, 8.5},
        {"most of the doubles", -1.5e308, 1.5e308, -1.65e308, 1.65e308},
        {"all of the doubles", -max, max, -max, max},
        {"the lower half", -max, 0.0, -max, 0.05 * max},
        {"the upper half", 0.0, max, -0.05 * max, max},
        {"equal ends at the top", max, max, 0.9475 * max, max},
        {"equal ends at the bottom", -max, -max, -max, -0.9475 * max},
    };
    for (const Case& c : cases) {
        const QCPRange r = automatic_range(c.lo, c.hi);
        EXPECT_TRUE(std::isfinite(r.lower) && std::isfinite(r.upper)) << c.name;
        EXPECT_LE(r.lower, c.lo) << c.name;
        EXPECT_GE(r.upper, c.hi) << c.name;
        EXPECT_LT(r.lower, r.upper) << c.name;
        // The tolerance is relative, since the expected ends differ by more than 300 powers of
        // ten. This works because none of them is zero.
        EXPECT_NEAR(r.lower, c.want_lo, 1e-12 * std::abs(c.want_lo)) << c.name;
        EXPECT_NEAR(r.upper, c.want_hi, 1e-12 * std::abs(c.want_hi)) << c.name;
    }
}

// The axes refuse ends or spans beyond 1e250 and spans under 1e-280 and
// would keep the range they had: the canvas shows the nearest range they
// take, holding every point they can show, and its limits say so.
TEST(CanvasAxes, LimitsTheAxesRefuseGiveTheNearestRangeTheyShow) {
    const double max = std::numeric_limits<double>::max();
    // A range centred on zero can reach just under half of the largest span to each side. Using
    // 0.49 leaves a little slack below that limit.
    const double edge = 0.49 * QCPRange::maxRange;
    struct Case {
        const char* name;
        double lo, hi;
    };
    // The two subnormal cases have ordinary spans, but the quotient of their ends, about 1e330,
    // overflows, and QCPRange refuses such ranges too.
    const Case cases[] = {
        {"plain", -2.0, 8.0},
        {"most of the doubles", -1.65e308, 1.65e308},
        {"all of the doubles", -max, max},
        {"a span beyond the axes within their ends", -0.9e250, 0.9e250},
        {"wholly above the top", 1e300, 1.5e308},
        {"wholly below the bottom", -1.5e308, -1e300},
        {"above the top from below zero", -5.0, 1e300},
        {"a span under the smallest", 1e-300, 3e-300},
        {"a subnormal end under a large one", 1e-320, 1e10},
        {"a subnormal end over a large negative one", -1e10, -1e-320},
    };
    for (const Case& c : cases) {
        const QCPRange r = axis_range(QCPRange(c.lo, c.hi));
        EXPECT_TRUE(QCPRange::validRange(r)) << c.name << ": " << r.lower << " " << r.upper;
        // Limits the axes accept must come back unchanged; among these cases that is the plain
        // one.
        if (QCPRange::validRange(c.lo, c.hi)) {
            EXPECT_EQ(r, QCPRange(c.lo, c.hi)) << c.name;
        }
        // Every point the axes can show stays in view.
        const double lo = std::max(c.lo, -edge);
        const double hi = std::min(c.hi, edge);
        // Fails for data wholly beyond the edge, such as 1e300 to 1.5e308. There no point can be
        // shown, so the range only has to be valid.
        if (lo <= hi) {
            EXPECT_LE(r.lower, lo) << c.name;
            EXPECT_GE(r.upper, hi) << c.name;
        }
        GraphCanvas canvas(80.0);
        canvas.set_xlim(c.lo, c.hi);
        canvas.set_ylim(c.lo, c.hi);
        // The limits read back must be the range in use, not the one asked for.
        EXPECT_EQ(canvas.xlim(), std::make_pair(r.lower, r.upper)) << c.name;
        EXPECT_EQ(canvas.ylim(), std::make_pair(r.lower, r.upper)) << c.name;
    }
    // Data across the doubles, autoscaled, leave the axes centred on it,
    // not at their old range.
    GraphCanvas canvas(80.0);
    LineRecord line({-1.5e308, 1.5e308}, {-1.5e308, 1.5e308});
    canvas.add_line(line);
    canvas.autoscale();
    // Checked against 0.4 of the largest span, so the limits must have moved out near their reach
    // on both sides of zero without being tied to an exact value.
    EXPECT_LE(canvas.xlim().first, -0.4 * QCPRange::maxRange);
    EXPECT_GE(canvas.xlim().second, 0.4 * QCPRange::maxRange);
    EXPECT_EQ(canvas.ylim(), canvas.xlim());
}

// Error bars reaching past the ends of the doubles once took the automatic
// range to the old (-0.001, 0.001), off every other point: their extent
// ends at the doubles' ends, and each point with its bars stays in view as
// far as the axes reach. A bar of inf is left out.
TEST(CanvasAxes, ErrorBarsPastTheDoublesLeaveTheOtherPointsInView) {
    const double edge = 0.49 * QCPRange::maxRange;
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        Array v, err;
        std::optional<std::pair<double, double>> want;
    };
    // In the plain case the bars run from 0.9 to 3.5, and 0.05 of 2.6 is 0.13, giving 0.77 to
    // 3.63. Cases without an expected range are checked only for keeping the points in view.
    const Case cases[] = {
        {"plain bars", {1, 2, 3}, {0.1, 0.1, 0.5}, std::make_pair(0.77, 3.63)},
        {"a bar of inf", {1, 2, 3}, {0.1, inf, 0.1}, std::make_pair(0.79, 3.21)},
        {"a bar past the top", {1, 2, 1.5e308}, {0.1, 0.1, 1e308}, std::nullopt},
        {"a bar as large as its point near the top", {1, 2, 1.7e308}, {0.1, 0.1, 1.7e308}, std::nullopt},
        {"a bar past the bottom", {1, 2, -1.5e308}, {0.1, 0.1, 1e308}, std::nullopt},
        {"bars past both ends", {-1.5e308, 1, 2, 1.5e308}, {1e308, 0.1, 0.1, 1e308}, std::nullopt},
    };
    for (const Case& c : cases) {
        GraphCanvas canvas(80.0);
        // The same values serve as x and y, and the same errors for both directions, so one
        // expected range holds for both axes.
        LineRecord line(c.v, c.v);
        canvas.add_line(line);
        ErrorBarRecord bars;
        bars.x = line.shared_x();
        bars.y = line.shared_y();
        bars.xerr = share(c.err);
        bars.yerr = share(c.err);
        canvas.add_errorbars(bars);
        canvas.autoscale();
        for (const auto& [lo, hi] : {canvas.xlim(), canvas.ylim()}) {
            for (std::size_t i = 0; i < c.v.size(); ++i) {
                // A point whose bar is infinite still has to be in view itself, so it is checked
                // as if it had no bar.
                const double e = std::isfinite(c.err[i]) ? c.err[i] : 0.0;
                // The sum or difference may overflow to infinity; the limit to the edge turns that
                // back into the furthest value the axes can show.
                EXPECT_LE(lo, std::max(c.v[i] - e, -edge)) << c.name << " " << i;
                EXPECT_GE(hi, std::min(c.v[i] + e, edge)) << c.name << " " << i;
            }
            if (c.want) {
                EXPECT_NEAR(lo, c.want->first, 1e-12) << c.name;
                EXPECT_NEAR(hi, c.want->second, 1e-12) << c.name;
            }
        }
    }
}

}  // namespace
}  // namespace pravix::plot
