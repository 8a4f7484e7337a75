/*
 * Edits the parallel arrays of a FitData record in place, where one position in x, y and the two
 * sigma arrays stands for one point. Positions, such as those from box_hits, go to move_to_set,
 * which copies the points aside and then closes the gaps in the active arrays. merge_set brings a
 * whole set back at the end, so x can be out of order until sort_active runs. Positions found
 * before a move or a sort no longer fit after it. The interpolation, range and nearest-point
 * helpers work on their arguments alone.
 */
#include "core/model/point_sets.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>

#include "core/numerics/parallel_chunks.hpp"

namespace pravix::points {

namespace {

// Ascending x with not-a-number values last, a strict order even for them.
bool x_before(double a, double b) {
    // With a plain a < b a NaN would tie with every number, which is not a valid ordering for
    // std::stable_sort. Here two NaNs tie only with each other.
    return a < b || (std::isnan(b) && !std::isnan(a));
}

// Whether no value is below the one before it (as std::is_sorted), checked
// in blocks on the pool; each block looks one value past its end.
bool ascending(const Array& x) {
    constexpr std::size_t kBlock = std::size_t{1} << 16;
    if (x.size() < 2) {
        return true;
    }
    const std::size_t pairs = x.size() - 1;
    std::atomic<bool> sorted{true};
    numerics::parallel_chunks((pairs + kBlock - 1) / kBlock, [&](std::size_t k) {
        const std::size_t from = k * kBlock;
        // With 70000 values there are 69999 pairs and 2 blocks: block 0 checks values 0 to 65536,
        // block 1 checks 65536 to 69999. The shared value covers the pair that straddles the
        // border.
        const std::size_t to = std::min(pairs, from + kBlock) + 1;
        if (sorted.load(std::memory_order_relaxed) &&
            !std::is_sorted(x.begin() + from, x.begin() + to, x_before)) {
            // Relaxed order is enough, since the flag only goes from true to false and guards no
            // other data.
            sorted.store(false, std::memory_order_relaxed);
        }
    });
    return sorted.load();
}

// References into the record, so creating, filling or resetting an array through them changes the
// FitData itself.
struct SetArrays {
    OptArray& x;
    OptArray& y;
    OptArray& xw;
    OptArray& yw;
};

SetArrays arrays_of(FitData& ds, PointSet set) {
    if (set == PointSet::excluded) {
        return {ds.exx, ds.exy, ds.exxweights, ds.exyweights};
    }
    return {ds.delx, ds.dely, ds.delxweights, ds.delyweights};
}

void append_at(OptArray& to, const Array& from, std::span<const std::size_t> ind) {
    if (!to) {
        to.emplace();
    }
    to->reserve(to->size() + ind.size());
    for (const std::size_t p : ind) {
        // Positions refer to the active arrays; at() throws for one that is out of range.
        to->push_back(from.at(p));
    }
}

void erase_at(Array& a, const std::vector<char>& drop) {
    std::size_t w = 0;
    for (std::size_t r = 0; r < a.size(); ++r) {
        if (r >= drop.size() || !drop[r]) {
            // Kept values slide down over dropped ones: {5, 6, 7} with drop {0, 1, 0} becomes {5,
            // 7}. Values past the end of drop are kept.
            a[w++] = a[r];
        }
    }
    a.resize(w);
}

// Joins one sigma array of the active set with the matching moved-aside one.
void join_sigma(OptArray& active, std::size_t active_n, OptArray& moved, std::size_t moved_n, double fill) {
    if (!active && !moved) {
        return;
    }
    // The counts bring both sides to the length of their x before joining. With no active array,
    // active_n 2, moved {0.3} and fill 1 the result is {1, 1, 0.3}.
    Array a = active ? std::move(*active) : Array(active_n, fill);
    a.resize(active_n, fill);
    if (moved) {
        Array m = std::move(*moved);
        m.resize(moved_n, fill);
        a.insert(a.end(), m.begin(), m.end());
    } else {
        a.insert(a.end(), moved_n, fill);
    }
    active = std::move(a);
}

}  // namespace

std::vector<std::size_t> box_hits(std::span<const double> x, std::span<const double> y, double x1, double x2,
                                  double y1, double y2) {
    std::vector<std::size_t> out;
    const std::size_t n = std::min(x.size(), y.size());
    for (std::size_t p = 0; p < n; ++p) {
        // A NaN coordinate fails these comparisons, so such a point is never hit.
        if (x1 <= x[p] && x[p] <= x2 && y1 <= y[p] && y[p] <= y2) {
            out.push_back(p);
        }
    }
    return out;
}

void append_to_set(FitData& ds, std::span<const std::size_t> ind, PointSet set) {
    if (!ds.x || !ds.y) {
        return;
    }
    SetArrays to = arrays_of(ds, set);
    // The x array marks whether the set exists, which merge_set tests too; even an empty `ind`
    // creates the set.
    if (!to.x) {
        to.x.emplace();
        to.y.emplace();
    }
    append_at(to.x, *ds.x, ind);
    append_at(to.y, *ds.y, ind);
    if (ds.yweights) {
        append_at(to.yw, *ds.yweights, ind);
    }
    if (ds.xweights) {
        append_at(to.xw, *ds.xweights, ind);
    }
}

void remove_active(FitData& ds, std::span<const std::size_t> ind) {
    if (!ds.x) {
        return;
    }
    std::vector<char> drop(ds.x->size(), 0);
    for (const std::size_t p : ind) {
        // Marking first keeps the positions valid while values are removed, and a bad position
        // throws before any array has changed.
        drop.at(p) = 1;
    }
    for (OptArray* a : {&ds.x, &ds.y, &ds.yweights, &ds.xweights}) {
        if (*a) {
            erase_at(**a, drop);
        }
    }
}

void move_to_set(FitData& ds, std::span<const std::size_t> ind, PointSet set) {
    // The copy must come first: `ind` refers to the arrays as they are before the removal.
    append_to_set(ds, ind, set);
    remove_active(ds, ind);
}

void merge_set(FitData& ds, PointSet set, double fill) {
    SetArrays from = arrays_of(ds, set);
    if (!from.x) {
        return;
    }
    // Both counts are taken before the moves below empty the arrays; join_sigma needs the lengths
    // from before the merge.
    const std::size_t an = ds.x ? ds.x->size() : 0;
    const std::size_t mn = from.x->size();
    Array x = ds.x ? std::move(*ds.x) : Array{};
    Array y = ds.y ? std::move(*ds.y) : Array{};
    y.resize(an, 0.0);
    x.insert(x.end(), from.x->begin(), from.x->end());
    Array my = from.y ? std::move(*from.y) : Array{};
    my.resize(mn, 0.0);
    y.insert(y.end(), my.begin(), my.end());
    join_sigma(ds.xweights, an, from.xw, mn, fill);
    join_sigma(ds.yweights, an, from.yw, mn, fill);
    ds.x = std::move(x);
    ds.y = std::move(y);
    // A moved-from optional still holds a value, so the reset is what makes the set absent.
    from.x.reset();
    from.y.reset();
    from.xw.reset();
    from.yw.reset();
}

void sort_active(FitData& ds) {
    if (!ds.x) {
        return;
    }
    const Array& x = *ds.x;
    if (ascending(x)) {
        return;
    }
    std::vector<std::size_t> p(x.size());
    std::iota(p.begin(), p.end(), std::size_t{0});
    // Sorts positions instead of values, so one order serves all four arrays: x {3, 1, 2} gives p
    // {1, 2, 0}. The loop below may then replace x itself, as the order is already settled.
    std::stable_sort(p.begin(), p.end(), [&x](std::size_t a, std::size_t b) { return x_before(x[a], x[b]); });
    for (OptArray* a : {&ds.x, &ds.y, &ds.xweights, &ds.yweights}) {
        if (!*a) {
            continue;
        }
        const Array& src = **a;
        Array out;
        out.reserve(p.size());
        for (const std::size_t i : p) {
            // An array shorter than x is padded with 0.0, which brings it to the length of x.
            out.push_back(i < src.size() ? src[i] : 0.0);
        }
        **a = std::move(out);
    }
}

ArraySnapshot snapshot(const FitData& ds) {
    // Filled by position, so this order must match the fields of ArraySnapshot; they share one
    // type and a swap would still compile.
    return {ds.x,          ds.y,          ds.xweights, ds.yweights, ds.exx,         ds.exy,
            ds.exxweights, ds.exyweights, ds.delx,     ds.dely,     ds.delxweights, ds.delyweights};
}

void restore(FitData& ds, const ArraySnapshot& s) {
    ds.x = s.x;
    ds.y = s.y;
    ds.xweights = s.xweights;
    ds.yweights = s.yweights;
    ds.exx = s.exx;
    ds.exy = s.exy;
    ds.exxweights = s.exxweights;
    ds.exyweights = s.exyweights;
    ds.delx = s.delx;
    ds.dely = s.dely;
    ds.delxweights = s.delxweights;
    ds.delyweights = s.delyweights;
}

OptArray interpolate_clamped(std::span<const double> fx, std::span<const double> fy,
                             std::span<const double> xs) {
    if (fx.size() < 2 || fy.size() < 2 || fx.size() != fy.size()) {
        return std::nullopt;
    }
    std::vector<std::size_t> p(fx.size());
    std::iota(p.begin(), p.end(), std::size_t{0});
    std::stable_sort(p.begin(), p.end(), [&fx](std::size_t a, std::size_t b) { return fx[a] < fx[b]; });
    Array sx(p.size()), sy(p.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
        sx[i] = fx[p[i]];
        sy[i] = fy[p[i]];
    }
    Array out(xs.size());
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const double v = xs[i];
        // The negated test also sends a NaN in xs to the first value, keeping it away from the
        // search below.
        if (!(v > sx.front())) {
            out[i] = sy.front();
        } else if (!(v < sx.back())) {
            out[i] = sy.back();
        } else {
            // Here v lies strictly between the end values, so hi is at least 1 and within the
            // array. For sx {0, 10}, sy {0, 5} and v = 4, hi is 1 and the result is 5 * 4 / 10 =
            // 2. Among equal x values, lo is the last one.
            const auto hi = static_cast<std::size_t>(std::upper_bound(sx.begin(), sx.end(), v) - sx.begin());
            const std::size_t lo = hi - 1;
            const double dx = sx[hi] - sx[lo];
            out[i] = dx > 0 ? sy[lo] + (sy[hi] - sy[lo]) * (v - sx[lo]) / dx : sy[hi];
        }
    }
    return out;
}

std::pair<std::int64_t, std::int64_t> clamp_range(std::int64_t low, std::int64_t high, std::int64_t n) {
    // Stopping at n - 2 leaves room for a high above it. For n = 10, (9, 3) gives (8, 9) and (-5,
    // 20) gives (0, 10).
    const std::int64_t lo = std::max<std::int64_t>(0, std::min(low, n - 2));
    const std::int64_t hi = std::max(lo + 1, std::min(high, n));
    return {lo, hi};
}

std::optional<std::size_t> nearest(std::span<const std::size_t> ind,
                                   const std::function<double(std::size_t)>& distance2) {
    std::optional<std::size_t> best;
    double best_d = 0.0;
    for (const std::size_t p : ind) {
        const double d = distance2(p);
        if (!best || d < best_d) {
            best = p;
            best_d = d;
        }
    }
    return best;
}

}  // namespace pravix::points
