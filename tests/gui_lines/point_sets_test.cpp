/*
 * Checks the helpers that work on a line's plain arrays, without a window: choosing points,
 * setting them aside as deleted or excluded, bringing them back, and a few numeric aids for ranges
 * and curves. The tests that change a line build a FitData with line(), let the helpers edit it in
 * place and then read its optional arrays. Indices passed to a move are positions in the active
 * arrays at that moment, so one move changes what the next one's indices mean. Merging appends,
 * and ascending x comes from a separate sort_active call after it.
 */
#include "core/model/point_sets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace pravix::points {
namespace {

// Sigma-y comes before sigma-x in the parameters, so a third argument alone sets yweights. An
// omitted sigma stays nullopt, which the tests distinguish from an empty array.
FitData line(Array x, Array y, OptArray yw = std::nullopt, OptArray xw = std::nullopt) {
    FitData d;
    d.x = std::move(x);
    d.y = std::move(y);
    d.yweights = std::move(yw);
    d.xweights = std::move(xw);
    return d;
}

TEST(BoxHits, BoundsAreInclusiveAndUsedAsGiven) {
    const Array x{0, 1, 2, 3, 4};
    const Array y{0, 10, 20, 30, 40};
    struct Case {
        double x1, x2, y1, y2;
        std::vector<std::size_t> want;
    };
    // In the second row the point (1, 10) passes in x but fails in y, since 10 < 15, which leaves
    // 2 and 3. The last box has no height, yet it still takes (4, 40) because both y bounds
    // include 40.
    const Case cases[] = {
        {1, 3, 10, 30, {1, 2, 3}},  // points on the corners are inside
        {1, 3, 15, 30, {2, 3}},    {0.5, 0.6, -1, 100, {}}, {3, 1, 10, 30, {}},  // reversed x: nothing
        {-10, 10, 40, 40, {4}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(box_hits(x, y, c.x1, c.x2, c.y1, c.y2), c.want) << c.x1 << " " << c.x2 << " " << c.y1;
    }
}

TEST(MoveToSet, TwoDeletionsAppendInOrderAndKeepTheRestInOrder) {
    FitData d = line({0, 1, 2, 3, 4, 5, 6}, {10, 11, 12, 13, 14, 15, 16}, Array{.1, .2, .3, .4, .5, .6, .7});
    const std::vector<std::size_t> first{1, 3};
    move_to_set(d, first, PointSet::deleted);
    const std::vector<std::size_t> second{0, 4};  // positions in the remaining arrays: x 0 and 6
    move_to_set(d, second, PointSet::deleted);
    EXPECT_EQ(*d.x, (Array{2, 4, 5}));
    EXPECT_EQ(*d.y, (Array{12, 14, 15}));
    EXPECT_EQ(*d.yweights, (Array{.3, .5, .6}));
    // The set-aside arrays keep the order of the moves, not of x: 1 and 3 from the first call,
    // then 0 and 6 from the second.
    EXPECT_EQ(*d.delx, (Array{1, 3, 0, 6}));
    EXPECT_EQ(*d.dely, (Array{11, 13, 10, 16}));
    EXPECT_EQ(*d.delyweights, (Array{.2, .4, .1, .7}));
    EXPECT_FALSE(d.delxweights.has_value());  // no sigma-x on the line, none aside
    EXPECT_FALSE(d.exx.has_value());
}

TEST(MoveToSet, LineWithoutSigmaKeepsMovedSigmaNone) {
    FitData d = line({0, 1, 2, 3}, {0, 1, 4, 9});
    const std::vector<std::size_t> one{2};
    move_to_set(d, one, PointSet::excluded);
    // The same index takes a different point this time: without x = 2 the active x is {0, 1, 3},
    // so position 2 is now x = 3.
    move_to_set(d, one, PointSet::deleted);
    EXPECT_FALSE(d.exyweights || d.exxweights || d.delyweights || d.delxweights || d.yweights);
    EXPECT_EQ(*d.exx, Array{2});
    EXPECT_EQ(*d.delx, Array{3});
    EXPECT_EQ(*d.x, (Array{0, 1}));
}

TEST(MergeSet, UndeleteSortsWithSigmaBesideItsPoint) {
    FitData d = line({0, 1, 2, 3, 4}, {0, 10, 20, 30, 40}, Array{1, 2, 3, 4, 5}, Array{6, 7, 8, 9, 10});
    const std::vector<std::size_t> ind{1, 3};
    move_to_set(d, ind, PointSet::deleted);
    const std::vector<std::size_t> ex{0};
    move_to_set(d, ex, PointSet::excluded);
    // Before this call the active x is {2, 4}; the merge appends 1 and 3, giving {2, 4, 1, 3}. The
    // sort must then carry y and both sigmas along with x.
    merge_set(d, PointSet::deleted);
    sort_active(d);
    EXPECT_EQ(*d.x, (Array{1, 2, 3, 4}));
    EXPECT_EQ(*d.y, (Array{10, 20, 30, 40}));
    EXPECT_EQ(*d.yweights, (Array{2, 3, 4, 5}));
    EXPECT_EQ(*d.xweights, (Array{7, 8, 9, 10}));
    EXPECT_FALSE(d.delx || d.dely || d.delxweights || d.delyweights);
    EXPECT_EQ(*d.exx, Array{0});  // the other set is left alone
}

TEST(MergeSet, SigmaOnOneSideOnlyStaysParallel) {
    // Deleted before the line had sigma-y; sigma-y added afterwards.
    FitData d = line({0, 1, 2, 3}, {0, 1, 2, 3});
    const std::vector<std::size_t> ind{1};
    move_to_set(d, ind, PointSet::deleted);
    // Three values for the three points still active; the deleted point has no sigma of its own.
    d.yweights = Array{5, 5, 5};
    // The last argument is the sigma given to points that come back without one. No sort follows,
    // so the returned point is still last and back() reads its filler.
    merge_set(d, PointSet::deleted, 1.0);
    ASSERT_TRUE(d.yweights);
    EXPECT_EQ(d.yweights->size(), d.x->size());
    EXPECT_EQ(d.yweights->back(), 1.0);
    EXPECT_FALSE(d.xweights);
}

// A long line is checked for order in blocks: a value below the one before
// it is found wherever it stands, block edges included, and NaN counts as
// std::is_sorted counts it (never out of order).
TEST(SortActive, LongLinesAreSortedWhereverTheDescentIs) {
    // Three full blocks of 65536 and a shorter fourth one, so a descent can be put on an inner
    // block edge as well as at the very end.
    constexpr std::size_t n = 200001;
    constexpr std::size_t block = std::size_t{1} << 16;
    struct Case {
        const char* name;
        std::size_t at;    // the value there is set below the one before it
        bool nan = false;  // the value there is not a number: it goes last
    };
    const Case cases[] = {
        {"first pair", 1},
        {"last in a block", block - 1},
        {"first of a block", block},
        {"after a block", block + 1},
        {"second block's edge", 2 * block},
        {"last pair", n - 1},
        {"NaN in the middle", block, true},
    };
    for (const Case& c : cases) {
        Array x(n), y(n);
        for (std::size_t i = 0; i < n; ++i) {
            x[i] = static_cast<double>(i);
            y[i] = static_cast<double>(i) * 10.0;
        }
        if (c.nan) {
            x[c.at] = std::nan("");
        } else {
            // Makes exactly one descent. With at = 65536 the value becomes 65534.5, which belongs
            // one place earlier, between 65534 and 65535.
            x[c.at] = x[c.at - 1] - 0.5;
        }
        // Puts NaN after the numbers and treats two NaNs as equal. A plain a < b is false both
        // ways for NaN, which is no valid ordering for std::stable_sort.
        const auto before = [](double a, double b) { return a < b || (std::isnan(b) && !std::isnan(a)); };
        ASSERT_FALSE(std::is_sorted(x.begin(), x.end(), before)) << c.name;
        std::vector<std::size_t> order(n);
        std::iota(order.begin(), order.end(), std::size_t{0});
        // Sorts positions instead of values, so the same permutation can be applied to x and y and
        // the expected y stays with its x.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return before(x[a], x[b]); });
        Array want_x(n), want_y(n);
        for (std::size_t i = 0; i < n; ++i) {
            want_x[i] = x[order[i]];
            want_y[i] = y[order[i]];
        }
        FitData d = line(x, y);
        sort_active(d);
        EXPECT_EQ(std::isnan(d.x->back()), c.nan) << c.name;
        // NaN never equals itself, so comparing the arrays with == would fail in the NaN case even
        // when the order is right.
        EXPECT_TRUE(std::equal(d.x->begin(), d.x->end(), want_x.begin(), want_x.end(),
                               [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }))
            << c.name;
        EXPECT_EQ(*d.y, want_y) << c.name;
    }
}

TEST(Snapshot, RestoreWritesIndependentCopies) {
    FitData d = line({0, 1, 2, 3}, {4, 5, 6, 7});
    const std::vector<std::size_t> ind{0};
    move_to_set(d, ind, PointSet::excluded);
    // Taken after the exclusion, so it holds three active points and one excluded point; the
    // restore has to bring back both parts.
    const ArraySnapshot s = snapshot(d);
    (*d.y)[0] = 99;
    d.exx.reset();
    restore(d, s);
    EXPECT_EQ(*d.y, (Array{5, 6, 7}));
    EXPECT_EQ(*d.exx, Array{0});
    (*d.y)[0] = -1;
    EXPECT_EQ((*s.y)[0], 5);
}

TEST(Interpolate, OrdersThePairsAndHoldsTheEnds) {
    const Array fx{2, 0, 1};
    const Array fy{20, 0, 10};
    const Array xs{-5, 0, 0.5, 1.5, 2, 9};
    const OptArray v = interpolate_clamped(fx, fy, xs);
    ASSERT_TRUE(v);
    // In order of x the pairs are (0, 0), (1, 10), (2, 20), so 0.5 gives 5 and 1.5 gives 15.
    // Outside them -5 takes the first value and 9 the last.
    EXPECT_EQ(*v, (Array{0, 0, 5, 15, 20, 20}));
    // A single pair gives no segment to interpolate on, and arrays of unequal length are refused
    // as well; both return nullopt.
    EXPECT_FALSE(interpolate_clamped(Array{1}, Array{1}, xs));
    EXPECT_FALSE(interpolate_clamped(Array{1, 2}, Array{1}, xs));
}

TEST(ClampRange, TenPoints) {
    struct Case {
        std::int64_t low, high, want_low, want_high;
    };
    // With ten points, low ends up within 0 to 8 and high within low + 1 to 10. So {12, 15}
    // becomes {8, 10}, and the reversed {5, 3} keeps its low and becomes {5, 6}.
    const Case cases[] = {{12, 15, 8, 10}, {5, 3, 5, 6}, {9, 20, 8, 10}, {-3, 0, 0, 1}, {0, 10, 0, 10}};
    for (const Case& c : cases) {
        const auto [lo, hi] = clamp_range(c.low, c.high, 10);
        EXPECT_EQ(lo, c.want_low) << c.low << "," << c.high;
        EXPECT_EQ(hi, c.want_high) << c.low << "," << c.high;
    }
}

TEST(Nearest, PicksTheSmallestDistance) {
    const std::vector<std::size_t> ind{3, 4, 5, 6};
    const auto d = [](std::size_t p) { return std::abs(static_cast<double>(p) - 5.2); };
    // The distances are 2.2, 1.2, 0.2 and 0.8. The result is the listed index 5 itself, not its
    // position 2 in the list.
    EXPECT_EQ(nearest(ind, d), std::optional<std::size_t>(5));
    EXPECT_FALSE(nearest(std::vector<std::size_t>{}, d));
}

}  // namespace
}  // namespace pravix::points
