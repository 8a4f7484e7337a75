/*
 * Checks tick labels with their common power-of-ten factor, the placing, dragging and drawing of
 * the legend, and the default axis limits. ScalarTicker is driven directly with ticks and ranges;
 * the other tests go through a GraphCanvas. Those that measure geometry set size, limits and lines
 * first and call draw() before they read legend_rect() or offset_text_rect(), because a draw may
 * move the layout. Where a rectangle alone proves too little, the canvas is rendered to an image
 * and its pixels are counted.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "core/text/errors.hpp"
#include "plot/graph_canvas.hpp"
#include "plot/scalar_ticker.hpp"

namespace pravix::plot {
namespace {

struct TickCase {
    const char* name;
    QVector<double> ticks;
    QCPRange range;
    // The power of ten taken out of the labels, 0 for none: with 4, the tick 5000 is labelled
    // "0.5".
    int oom;
    std::vector<std::string> labels;
};

TEST(ScalarTicker, PowerLimitsOfTheMainGraph) {
    // UTF-8 for U+2212, the typographic minus; a label with an ASCII hyphen would compare unequal.
    const std::string minus = "\xe2\x88\x92";
    const TickCase cases[] = {
        {"9999 stays plain", {0, 2500, 5000, 7500}, {0, 9999}, 0, {"0", "2500", "5000", "7500"}},
        {"10000 gets a factor", {0, 5000, 10000}, {0, 10000}, 4, {"0.0", "0.5", "1.0"}},
        {"0.01 stays plain", {0, 0.005, 0.01}, {0, 0.01}, 0, {"0.000", "0.005", "0.010"}},
        {"0.001 gets a factor", {0, 0.0005, 0.001}, {0, 0.001}, -3, {"0.0", "0.5", "1.0"}},
        {"negative ticks use a minus sign", {-2, -1, 0, 1}, {-2, 1}, 0, {minus + "2", minus + "1", "0", "1"}},
        {"decimals follow the step", {1.5, 2.0, 2.5}, {1.5, 2.5}, 0, {"1.5", "2.0", "2.5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A factor appears once the exponent of the range reaches either limit: 9999 has exponent
        // 3 and stays plain, 10000 has 4 and is scaled. Downwards, 0.01 (-2) stays plain and 0.001
        // (-3) is scaled.
        ScalarTicker t(-3, 4);
        std::vector<std::string> got;
        for (const QString& l : t.labels_for(c.ticks, c.range))
            got.push_back(l.toStdString());
        EXPECT_EQ(got, c.labels);
        EXPECT_EQ(t.order_of_magnitude(), c.oom);
        EXPECT_EQ(t.offset_text().empty(), c.oom == 0);
    }
    ScalarTicker hist;
    hist.set_power_limits(-3, 3);
    // Called for its effect on the ticker: order_of_magnitude() and offset_text() describe the
    // last labels_for() call.
    hist.labels_for({0, 500, 1000}, {0, 1000});
    EXPECT_EQ(hist.order_of_magnitude(), 3);  // the histogram switches at 1000
    EXPECT_EQ(hist.offset_text(), "$\\times\\mathdefault{10^{3}}$");
}

TEST(ScalarTicker, IntegerTicksForCounts) {
    ScalarTicker t(-3, 3);
    t.setTickCount(8);
    QVector<double> ticks;
    QVector<QString> labels;
    t.generate(QCPRange(0, 3.4), QLocale::c(), QLatin1Char('g'), 6, ticks, nullptr, &labels);
    // Eight ticks over 3.4 ask for a step near 0.4, so fractions must show up here. Without this
    // check the integer test below could pass with the flag having no effect.
    EXPECT_TRUE(std::any_of(ticks.begin(), ticks.end(), [](double v) { return v != std::round(v); }));
    t.set_integer_ticks(true);
    t.generate(QCPRange(0, 3.4), QLocale::c(), QLatin1Char('g'), 6, ticks, nullptr, &labels);
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(ticks.isEmpty());
    for (double v : ticks)
        EXPECT_EQ(v, std::round(v));
}

TEST(ScalarTicker, EqualEndsAreWidened) {
    EXPECT_EQ(nonsingular(0, 0).lower, -0.05);
    EXPECT_EQ(nonsingular(0, 0).upper, 0.05);
    // Equal ends move apart by 5 % of their value, here 5 * 0.05 = 0.25 each way. Zero has no size
    // to scale by and gets a fixed 0.05.
    EXPECT_DOUBLE_EQ(nonsingular(5, 5).lower, 4.75);
    EXPECT_DOUBLE_EQ(nonsingular(5, 5).upper, 5.25);
    // Reversed ends come back in ascending order.
    EXPECT_DOUBLE_EQ(nonsingular(2, 1).lower, 1);
    const QCPRange bad = nonsingular(std::nan(""), 1);
    // Comparisons with NaN are false, so this also shows that neither end is still NaN.
    EXPECT_LT(bad.lower, bad.upper);
}

TEST(Legend, BestPlacementAvoidsTheData) {
    GraphCanvas c(72.0);
    c.resize(400, 300);
    c.set_xlim(0, 10);
    c.set_ylim(0, 10);
    // Points crowd the upper right: the legend goes to the upper left.
    Array x, y;
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 20; ++j) {
            // The grid runs from 5 to 5 + 0.25 * 19 = 9.75 on both axes, which fills the upper
            // right quarter.
            x.push_back(5 + 0.25 * i);
            y.push_back(5 + 0.25 * j);
        }
    LineRecord pts(x, y);
    pts.set_linestyle("");
    pts.set_marker(std::string("o"));
    pts.set_label("$Data$");
    c.add_line(pts);
    c.make_legend(c.lines(), {"$Data$"}, 10);
    c.draw();
    ASSERT_TRUE(c.has_legend());
    const QRectF r = c.legend_rect();
    const QRect ax = c.axisRect()->rect();
    EXPECT_LT(r.center().x(), ax.center().x());
    // Pixel rows count downwards, so a smaller y is the upper half.
    EXPECT_LT(r.center().y(), ax.center().y());
    // No lines: no legend.
    c.make_legend({}, {}, 10);
    EXPECT_FALSE(c.has_legend());
}

TEST(Legend, DragsWithTheMouseAndNeverPicks) {
    GraphCanvas c(72.0);
    c.resize(400, 300);
    c.set_xlim(0, 10);
    c.set_ylim(0, 10);
    LineRecord pts({9.5}, {9.5});
    pts.set_marker(std::string("o"));
    pts.set_pick_radius(5);
    pts.set_label("$Data$");
    c.add_line(pts);
    c.make_legend(c.lines(), {"$Data$"}, 10);
    c.show();
    c.draw();
    const QRectF before = c.legend_rect();
    QSignalSpy picks(&c, &GraphCanvas::picked);
    const QPoint grab = before.center().toPoint();
    // Press, move and release together make one drag, by 100 pixels left and 80 down. The spy is
    // already listening, so a pick during the drag would show in the count below.
    QTest::mousePress(&c, Qt::LeftButton, {}, grab);
    QTest::mouseMove(&c, grab + QPoint(-100, 80));
    QTest::mouseRelease(&c, Qt::LeftButton, {}, grab + QPoint(-100, 80));
    c.draw();
    // The drag starts from a centre rounded to whole pixels, hence the tolerance of 2.
    EXPECT_NEAR(c.legend_rect().left(), before.left() - 100, 2);
    EXPECT_NEAR(c.legend_rect().top(), before.top() + 80, 2);
    // A pickable point under the dragged legend: pressing the legend picks nothing.
    const QPointF centre = c.legend_rect().center();
    // The legend's centre is converted from pixels back to data coordinates, which puts the new
    // point right beneath it.
    LineRecord under({c.axis_x()->pixelToCoord(centre.x())}, {c.axis_y()->pixelToCoord(centre.y())});
    under.set_marker(std::string("o"));
    under.set_pick_radius(5);
    c.add_line(under);
    c.draw();
    QTest::mouseClick(&c, Qt::LeftButton, {}, centre.toPoint());
    EXPECT_EQ(picks.count(), 0);
    c.make_legend({}, {}, 10);
    c.draw();
    QTest::mouseClick(&c, Qt::LeftButton, {}, centre.toPoint());
    // The same click picks the point once the legend is gone. So the zero above came from the
    // legend taking the press, not from a point out of reach.
    EXPECT_EQ(picks.count(), 1);
}

TEST(Legend, IconAndLabelAreDrawn) {
    GraphCanvas c(72.0);
    c.resize(300, 200);
    LineRecord fit({0, 1}, {0, 1});
    fit.set_color("r");
    fit.set_linewidth(3);
    fit.set_label("$Fit$");
    c.add_line(fit);
    c.set_xlim(0, 1);
    c.set_ylim(0, 1);
    c.make_legend(c.lines(), {"$Fit$"}, 12);
    c.draw();
    // Rendered at the size of the canvas, so that legend_rect() can be used as pixel coordinates
    // in the image.
    const QImage img = c.toPixmap(300, 200).toImage();
    const QRect r = c.legend_rect().toRect();
    int red = 0, dark = 0;
    for (int yy = r.top(); yy <= r.bottom(); ++yy)
        for (int xx = r.left(); xx <= r.right(); ++xx) {
            const QRgb p = img.pixel(xx, yy);
            if (qRed(p) > 200 && qGreen(p) < 60)
                ++red;
            // qGray weighs red by 11/32, so pure red gives 87 and the icon's line is not counted
            // as label ink.
            if (qGray(p) < 80)
                ++dark;
        }
    EXPECT_GT(red, 20);   // the icon's line
    EXPECT_GT(dark, 10);  // the label's ink
}

// Dark pixels of an image inside a rectangle.
int ink_in(const QImage& img, const QRectF& r) {
    int n = 0;
    // The rectangle is widened to whole pixels and then clipped to the image, since pixel() must
    // not be asked for a point outside. An empty overlap counts 0.
    const QRect box = r.toAlignedRect() & img.rect();
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            n += qGray(img.pixel(x, y)) < 128 ? 1 : 0;
    return n;
}

TEST(OffsetText, TwinFactorMovesToTheGivenAxesFraction) {
    GraphCanvas c(72.0);
    c.resize(400, 300);
    c.set_twin_visible(true);
    c.set_xlim(0, 10);
    c.set_ylim(0, 1);
    // A range up to 2e5 needs a factor, while the main y axis with 0..1 has none.
    c.set_ylim(0, 2e5, AxesId::twin);
    c.draw();
    c.draw();  // the first layout settles the tick counts
    QCPAxis* twin = c.axis_y(AxesId::twin);
    QRectF ax(c.axisRect()->rect());
    const QRectF plain = c.offset_text_rect(twin);
    ASSERT_FALSE(plain.isEmpty());
    EXPECT_LE(plain.right(), ax.right() + 1);               // default: ends at the right edge
    EXPECT_LE(plain.bottom(), ax.top());                    // above the axes
    EXPECT_TRUE(c.offset_text_rect(c.axis_y()).isEmpty());  // 0..1 has no factor

    c.set_offset_text_position(twin, QPointF(1.04, 0.5));
    c.draw();
    // Read again, because the draw may have changed the axes rectangle.
    ax = QRectF(c.axisRect()->rect());
    const QRectF moved = c.offset_text_rect(twin);
    // The x fraction sets the left edge of the text: 1.04 lies 4 % of the axes width beyond the
    // right side.
    EXPECT_NEAR(moved.left(), ax.left() + 1.04 * ax.width(), 1.0);
    EXPECT_DOUBLE_EQ(moved.bottom(), plain.bottom());  // y still follows the axis
    const QImage img = c.toPixmap(400, 300).toImage();
    EXPECT_GT(ink_in(img, moved), 5);
    EXPECT_EQ(c.offset_text_position(twin), QPointF(1.04, 0.5));

    c.set_offset_text_position(twin, std::nullopt);
    c.draw();
    // With std::nullopt the default position returns, down to the same rectangle.
    EXPECT_EQ(c.offset_text_rect(twin), plain);
    // A hidden twin shows no factor; an axis without one is refused.
    c.set_twin_visible(false);
    // Holds without another draw() after hiding the twin.
    EXPECT_TRUE(c.offset_text_rect(twin).isEmpty());
    EXPECT_THROW(c.set_offset_text_position(c.xAxis2, QPointF(1, 0)), ValueError);
    EXPECT_THROW(c.set_offset_text_position(twin, QPointF(std::nan(""), 0)), ValueError);
}

TEST(OffsetText, XFactorFollowsItsPosition) {
    GraphCanvas c(72.0);
    c.resize(400, 300);
    c.set_xlim(0, 5e-4);
    c.draw();
    c.draw();
    QRectF ax(c.axisRect()->rect());
    const QRectF plain = c.offset_text_rect(c.axis_x());
    ASSERT_FALSE(plain.isEmpty());
    EXPECT_NEAR(plain.right(), ax.right(), 1.0);
    EXPECT_GE(plain.top(), ax.bottom());  // below the axes
    c.set_offset_text_position(c.axis_x(), QPointF(0.5, 0));
    c.draw();
    ax = QRectF(c.axisRect()->rect());
    // On the x axis the fraction places the right end of the text, so 0.5 ends it at the centre.
    // The twin's factor starts at its fraction instead.
    EXPECT_NEAR(c.offset_text_rect(c.axis_x()).right(), ax.center().x(), 1.0);
}

TEST(OffsetText, FollowsAFormatterOfTheCaller) {
    GraphCanvas c(72.0);
    c.resize(400, 300);
    c.set_xlim(0, 2000);
    c.draw();
    EXPECT_TRUE(c.offset_text_rect(c.axis_x()).isEmpty());  // (-3, 4): 2000 stays plain
    // 2000 has exponent 3, which reaches the upper limit of this ticker but not the 4 of the
    // default one.
    auto hist = QSharedPointer<ScalarTicker>::create(-3, 3);
    c.set_ticker(c.axis_x(), hist);
    c.draw();
    // Addresses are compared: the canvas works with the caller's own object, so its state can be
    // read through hist afterwards.
    EXPECT_EQ(&c.xticker(), hist.data());
    EXPECT_EQ(hist->order_of_magnitude(), 3);
    EXPECT_FALSE(c.offset_text_rect(c.axis_x()).isEmpty());
    auto twin = QSharedPointer<ScalarTicker>::create(-3, 4);
    c.set_twin_visible(true);
    c.set_ylim(0, 5e5, AxesId::twin);
    c.set_ticker(c.axis_y(AxesId::twin), twin);
    c.draw();
    EXPECT_EQ(&c.ticker(AxesId::twin), twin.data());
    EXPECT_EQ(twin->order_of_magnitude(), 5);
    c.set_ticker(c.axis_x(), nullptr);  // a default formatter again
    c.draw();
    // hist still keeps the old ticker alive, so a new one cannot have landed at the same address.
    EXPECT_NE(&c.xticker(), hist.data());
    EXPECT_TRUE(c.offset_text_rect(c.axis_x()).isEmpty());
    EXPECT_THROW(c.set_ticker(c.xAxis2, twin), ValueError);
}

TEST(CanvasLimits, EmptyAxesSpanZeroToOne) {
    GraphCanvas c;
    EXPECT_EQ(c.xlim(), std::make_pair(0.0, 1.0));
    EXPECT_EQ(c.ylim(), std::make_pair(0.0, 1.0));
    EXPECT_EQ(c.ylim(AxesId::twin), std::make_pair(0.0, 1.0));
    c.set_xlim(-4, 9);
    c.set_ylim(2, 3, AxesId::twin);
    // Without any lines there is no data to fit, so the limits fall back to 0..1 on the twin as
    // well.
    c.reset_limits();
    EXPECT_EQ(c.xlim(), std::make_pair(0.0, 1.0));
    EXPECT_EQ(c.ylim(AxesId::twin), std::make_pair(0.0, 1.0));
}

}  // namespace
}  // namespace pravix::plot
