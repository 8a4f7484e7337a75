/*
 * Feeds literal arrays to the numeric helpers behind a plot and checks slopes, running integrals,
 * marker spans, curve crossings, number text and the x range shown after a replot. Results are
 * compared exactly where the arithmetic gives representable doubles, and within a tolerance
 * elsewhere. The limit tests hand over pointers to arrays, so those arrays are locals that outlive
 * the call. The range shown there is xmin - leftxtra to xmax + rightxtra. The tests share
 * constants but no changing state, so they can run in any order.
 */
#include "plot/curve_math.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace pravix::plot {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// N samples give N - 1 slopes, placed at the middle of their intervals: from (1, 3) to (3, 7) the
// slope is 4 / 2 = 2 at x = 2. A single sample or none therefore gives empty arrays rather than an
// error.
TEST(NumDeriv, DerivativeOfALineAtItsMidpoints) {
    const auto [xp, yp] = num_deriv({0, 1, 3}, {1, 3, 7});  // y = 2x + 1
    EXPECT_EQ(xp, (Array{0.5, 2.0}));
    EXPECT_EQ(yp, (Array{2.0, 2.0}));
    EXPECT_TRUE(num_deriv({1}, {1}).first.empty());
    EXPECT_TRUE(num_deriv({}, {}).second.empty());
    // Equal neighbours pass their undefined quotient on.
    EXPECT_TRUE(std::isinf(num_deriv({1, 1}, {0, 1}).second[0]));
}

// The result is as long as the input and begins with 0, so it can be drawn over the same x. For y
// = x sampled at 0 and 2 the area is 2 * (0 + 2) / 2 = 2.
TEST(CumulativeTrapezoid, IntegralOfOneStartsAtZero) {
    EXPECT_EQ(cumulative_trapezoid({0, 1, 3}, {1, 1, 1}), (Array{0, 1, 3}));
    EXPECT_EQ(cumulative_trapezoid({0, 2}, {0, 2}), (Array{0, 2}));
}

// Spans are half-open index pairs, first and one past last. As x[i] equals i here, the expected
// indices can be read straight off the marker positions.
TEST(IntegralSpan, CoversTheSamplesBetweenTheMarkers) {
    Array x(100);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<double>(i);
    using Span = std::pair<std::size_t, std::size_t>;
    EXPECT_EQ(integral_span(x, -5.0, 200.0), Span(0, 100));
    // Both markers lie left of the data, yet the span keeps one sample, the first. The case at 300
    // and 400 below mirrors this with the last sample, so a caller gets a non-empty span either
    // way.
    EXPECT_EQ(integral_span(x, -9.0, -5.0), Span(0, 1));
    EXPECT_EQ(integral_span(x, 200.0, -5.0), Span(0, 100));
    EXPECT_EQ(integral_span(x, 20.0, 10.0), integral_span(x, 10.0, 20.0));
    EXPECT_EQ(integral_span(x, 10.0, 20.0), Span(10, 21));  // both marker samples included
    // No sample lies between 10.5 and 10.6; the span then holds the first sample above the lower
    // marker, 11.
    EXPECT_EQ(integral_span(x, 10.5, 10.6), Span(11, 12));
    // One missing marker selects the whole array, even though the other is set.
    EXPECT_EQ(integral_span(x, std::nullopt, 20.0), Span(0, 100));
    EXPECT_EQ(integral_span(x, 300.0, 400.0), Span(99, 100));
    EXPECT_EQ(integral_span({1.0}, 0.0, 2.0), Span(0, 1));
}

// Leaves the tolerances at their defaults; the test of close crossings calls curve_crossings
// directly to set them.
std::vector<Crossing> cross(const Array& x1, const Array& y1, const Array& x2, const Array& y2) {
    return curve_crossings(x1, y1, x2, y2);
}

TEST(CurveCrossings, FindsEachCrossingOnce) {
    const Array x{0, 0.25, 0.5, 0.75, 1};
    Array down(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        down[i] = 1 - x[i];
    auto c = cross(x, x, x, down);  // crossing on a grid value, found from both sides
    ASSERT_EQ(c.size(), 1u);
    EXPECT_DOUBLE_EQ(c[0].x, 0.5);
    EXPECT_DOUBLE_EQ(c[0].y, 0.5);

    // The curves are y = x and y = 1 - x on different grids, and neither has a sample at 0.5. The
    // crossing must come from interpolation, hence the small tolerance.
    c = cross({0, 0.4, 1}, {0, 0.4, 1}, {0, 0.6, 1}, {1, 0.4, 0});
    ASSERT_EQ(c.size(), 1u);
    EXPECT_NEAR(c[0].x, 0.5, 1e-15);
    EXPECT_NEAR(c[0].y, 0.5, 1e-15);

    // Descending samples, a duplicate x and undefined samples change nothing.
    c = cross({1, 0.75, 0.5, 0.5, 0.25, 0, kNaN}, {1, 0.75, 0.5, 9, 0.25, 0, 3}, x, down);
    // The second sample at x = 0.5, with y = 9, must not count. If it did, the difference would
    // run from -0.5 at 0.25 to 8.5 at 0.5 and put the crossing near 0.264.
    ASSERT_EQ(c.size(), 1u);
    EXPECT_DOUBLE_EQ(c[0].x, 0.5);

    // Two crossings of a sine against zero.
    Array sx, sy;
    for (int i = 0; i <= 100; ++i) {
        sx.push_back(i * 0.1);
        sy.push_back(std::sin(i * 0.1 - 0.05));
    }
    c = cross(sx, sy, {0, 10}, {0, 0});
    // The samples end at 10, so 3pi + 0.05 = 9.47 is inside and the next zero, 12.62, is not.
    ASSERT_EQ(c.size(), 4u);  // 0.05, pi + 0.05, 2pi + 0.05, 3pi + 0.05
    EXPECT_NEAR(c[1].x, M_PI + 0.05, 2e-3);
}

TEST(CurveCrossings, NothingWhereTheCurvesDoNotCross) {
    const Array x{0, 1, 2};
    struct Case {
        const char* name;
        Array x1, y1, x2, y2;
    };
    // Curves that share a single x have no interval to cross in, even when their y values agree
    // there, as both are 1 at x = 1. Identical curves have a zero difference throughout, which is
    // not a change of sign. Dropping NaN and inf from x can leave too few samples to form an
    // interval.
    const Case cases[] = {
        {"apart", {0, 1}, {0, 1}, {2, 3}, {1, 0}},
        {"touching at one x", {0, 1}, {0, 1}, {1, 2}, {1, 0}},
        {"parallel", x, {0, 1, 2}, x, {1, 2, 3}},
        {"identical", x, {0, 1, 2}, x, {0, 1, 2}},
        {"one finite sample", {0, kNaN, kInf}, {0, 1, 2}, x, {2, 1, 0}},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(cross(c.x1, c.y1, c.x2, c.y2).empty()) << c.name;
}

TEST(CurveCrossings, CrossingsCloserThanTheToleranceAreOne) {
    // A difference that changes sign twice within 1e-13.
    const Array x{0, 1e-13, 2e-13, 1};
    // Against a zero curve the first y array is the difference itself: it changes sign at 0.5e-13
    // and at 1.5e-13. The gap of 1e-13 is below 1e-12, so the first crossing stands for both; it
    // is above 1e-15, so the later call lists two.
    auto c = curve_crossings(x, {-1, 1, -1, -1}, x, {0, 0, 0, 0}, 1e-12, 1e-12);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_NEAR(c[0].x, 0.5e-13, 1e-20);
    // With a tighter tolerance both are listed.
    c = curve_crossings(x, {-1, 1, -1, -1}, x, {0, 0, 0, 0}, 1e-15, 1e-15);
    EXPECT_EQ(c.size(), 2u);
}

// Zero and sizes from 0.001 up to 1000 use fixed notation with five decimals, padded to ten
// characters. The choice is made before rounding: 999.9999999 stays fixed and prints as
// 1000.00000. Smaller values take six decimals in scientific notation, larger ones five. Negative
// zero loses its sign.
TEST(SmartFormat, ChoosesNotationBySize) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0.0, "   0.00000"},        {-0.0, "   0.00000"},
        {3.14159265, "   3.14159"}, {-2.5, "  -2.50000"},
        {0.001, "   0.00100"},      {999.9999999, "1000.00000"},
        {1234.5, "1.23450e+03"},    {-1000, "-1.00000e+03"},
        {0.000123, "1.230000e-04"}, {0.0009999999, "9.999999e-04"},
        {1e-300, "1.000000e-300"},  {kNaN, "       nan"},
        {kInf, "       inf"},       {-kInf, "      -inf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(smart_format(c.value), c.text) << c.text;
    // The second argument sets the decimals; the width of ten stays.
    EXPECT_EQ(smart_format(2.5, 2), "      2.50");
}

// The range is the constant value plus and minus a tenth of its size, lower bound first: -5 gives
// -5.5 to -4.5. Zero gives a range of no width, which is still a value, unlike the empty result
// for varying or undefined samples.
TEST(FlatDerivative, TenPerCentOfAFlatDerivative) {
    using Range = std::optional<std::pair<double, double>>;
    EXPECT_EQ(flat_derivative_range({5, 5, 5}, true), Range({4.5, 5.5}));
    EXPECT_EQ(flat_derivative_range({-5, -5}, true), Range({-5.5, -4.5}));
    EXPECT_EQ(flat_derivative_range({0, 0}, true), Range({0.0, 0.0}));
    EXPECT_EQ(flat_derivative_range({5, 5, 5}, false), Range());  // an integral never
    EXPECT_EQ(flat_derivative_range({1, 2}, true), Range());
    EXPECT_EQ(flat_derivative_range({5, kNaN}, true), Range());
}

TEST(ReplotXLimits, RoomFromTheFactorsAndTheCurves) {
    const Array ten{0, 5, 10};
    const Array far{100, 101};
    const Array curve{-3, 12};
    const Array nan_x{0, kNaN, 10, kInf};
    const Array empty;
    struct Case {
        const char* name;
        LimitInputs in;
        // Edges of the range shown, with the room already included.
        double lo, hi;
    };
    const auto one = [](const Array* x, double l = 10, double r = 10) { return LimitLine{x, nullptr, l, r}; };
    // Fixed room is 5% of the whole span: 0..101 gives 5.05 on both sides. With factors, a line
    // asks for its own span divided by the factor, so 0..10 with 5 and 10 gets 2 on the left and 1
    // on the right, and the largest request wins: 101 + 10 / 10 = 102. Factors of zero or below
    // give way to the window's. A curve can widen the range but gets no room of its own. Without
    // points the range is 0..1.
    const Case cases[] = {
        {"no points, fixed room", {{one(nullptr)}, {}, false}, -0.05, 1.05},
        {"no points, default factors", {{one(nullptr)}, {}, true}, -0.1, 1.1},
        {"0..10, fixed room", {{one(&ten)}, {}, false}, -0.5, 10.5},
        {"0..10, factors 5 and 10", {{one(&ten, 5, 10)}, {}, true}, -2, 11},
        {"bad factor falls back", {{one(&ten, 0, -1)}, {}, true, 5, 2}, -2, 15},
        {"two lines, fixed room", {{one(&ten), one(&far)}, {}, false}, -5.05, 106.05},
        {"two lines, own spans", {{one(&ten), one(&far)}, {}, true}, -1, 102},
        {"curve wider than the data", {{one(&ten)}, {&curve}, false}, -3, 12},
        {"curve inside the room", {{one(&ten)}, {&ten}, false}, -0.5, 10.5},
        {"NaN and inf in x", {{one(&nan_x)}, {}, false}, -0.5, 10.5},
        {"empty array counts as absent", {{one(&empty)}, {&empty}, false}, -0.05, 1.05},
    };
    for (const Case& c : cases) {
        LimitInputs in = c.in;
        const XLimits r = replot_x_limits(in);
        EXPECT_NEAR(r.xmin - r.leftxtra, c.lo, 1e-12) << c.name;
        EXPECT_NEAR(r.xmax + r.rightxtra, c.hi, 1e-12) << c.name;
    }
    LimitLine excluded{nullptr, &far, 10, 10};
    const XLimits ex = replot_x_limits({{one(&ten), excluded}, {}, false});
    EXPECT_EQ(ex.xmax, 101.0);  // excluded points count like active ones
}

// Data across the doubles once gave room of inf (its span overflowed), and
// the window took the old x range, off every point. The room is finite, the
// range shown stays within the doubles and holds the points, and 1 and 2
// beside such a span stay in it.
TEST(ReplotXLimits, DataAcrossTheDoublesHasFiniteRoomAndStaysInView) {
    const double max = std::numeric_limits<double>::max();
    const Array across{-1.5e308, 1, 0, 2, 1.7e308};
    const Array small{1, 2};
    const Array top{1e308, 1.7e308};
    const Array bottom{-max, 0, 1, 2};
    const Array curve{-1.5e308, 1, 2, 1.5e308};
    struct Case {
        const char* name;
        LimitInputs in;
    };
    const auto one = [](const Array* x, double l = 10, double r = 10) { return LimitLine{x, nullptr, l, r}; };
    // The span of -1.5e308..1.7e308 is 3.2e308, past the largest double, about 1.8e308, so a plain
    // subtraction gives inf. The cases bring that span in through active points, excluded points
    // and a curve, with both kinds of room.
    const Case cases[] = {
        {"fixed room", {{one(&across)}, {}, false}},
        {"each line's factors", {{one(&across)}, {}, true}},
        {"the window's factors", {{one(&across, 0, 0)}, {}, true, 5, 2}},
        {"beside small data", {{one(&small), one(&across)}, {}, true}},
        {"excluded points", {{LimitLine{&small, &across, 10, 10}}, {}, false}},
        {"down to the bottom", {{one(&bottom)}, {}, false}},
        {"a curve farther than the doubles reach", {{one(&top)}, {&curve}, false}},
    };
    for (const Case& c : cases) {
        const XLimits r = replot_x_limits(c.in);
        EXPECT_TRUE(std::isfinite(r.leftxtra) && std::isfinite(r.rightxtra)) << c.name;
        EXPECT_GE(r.leftxtra, 0.0) << c.name;
        EXPECT_GE(r.rightxtra, 0.0) << c.name;
        // The edges are read through lower() and upper() because doing the sum here could
        // overflow: for data starting at -max, taking off 5% of the span gives -inf.
        const double lo = r.lower(), hi = r.upper();
        EXPECT_TRUE(std::isfinite(lo) && std::isfinite(hi)) << c.name;
        for (const LimitLine& l : c.in.lines) {
            for (const Array* a : {l.x, l.exx}) {
                for (std::size_t i = 0; a != nullptr && i < a->size(); ++i) {
                    EXPECT_LE(lo, (*a)[i]) << c.name << " " << i;
                    EXPECT_GE(hi, (*a)[i]) << c.name << " " << i;
                }
            }
        }
        // Strict comparison: 1 and 2 must lie inside the range, not on its edge.
        EXPECT_TRUE(lo < 1.0 && 2.0 < hi) << c.name << ": " << lo << " " << hi;
    }
}

// Arrays longer than one piece of the parallel scan: extremes on either
// side of a piece edge, at the ends, and among NaN and inf still count.
TEST(ReplotXLimits, ExtremesAnywhereInALongArrayCount) {
    constexpr std::size_t kPiece = std::size_t{1} << 16;
    const std::size_t n = 3 * kPiece + 7;
    // The first and last index, both sides of the first piece edge, and a place in the third
    // piece. Trying each ordered pair puts the minimum and maximum in the same piece and in
    // different ones, in either order.
    const std::size_t spots[] = {0, kPiece - 1, kPiece, 2 * kPiece + 1, n - 1};
    for (const std::size_t low : spots) {
        for (const std::size_t high : spots) {
            if (low == high)
                continue;
            Array x(n, 5.0);
            // Indices 17, 65539 and 131072 are none of the spots, so the extremes written next do
            // not overwrite these undefined samples.
            x[17] = kNaN;
            x[kPiece + 3] = kInf;
            x[2 * kPiece] = -kInf;
            x[low] = -2.0;
            x[high] = 8.0;
            const XLimits r = replot_x_limits({{LimitLine{&x, nullptr, 10, 10}}, {}, false});
            EXPECT_EQ(r.xmin, -2.0) << low << " " << high;
            EXPECT_EQ(r.xmax, 8.0) << low << " " << high;
            EXPECT_DOUBLE_EQ(r.leftxtra, 0.5);
        }
    }
}

}  // namespace
}  // namespace pravix::plot
