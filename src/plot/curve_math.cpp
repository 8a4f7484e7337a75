/*
 * Does the arithmetic for drawn curves on plain arrays and keeps no state between calls.
 * curve_crossings cleans both curves with unique_curve, interpolates them on a shared grid and
 * looks for sign changes in their difference. replot_x_limits reduces each line to an Extent,
 * derives the room at both ends from those and then widens it for the drawn curves. Where x and y
 * differ in length, the surplus of the longer one is ignored.
 */
#include "plot/curve_math.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "core/numerics/parallel_chunks.hpp"
#include "core/text/number_text.hpp"
#include "plot/range_edges.hpp"

namespace pravix::plot {

std::pair<Array, Array> num_deriv(const Array& x, const Array& y) {
    const std::size_t n = std::min(x.size(), y.size());
    Array xp, yp;
    if (n < 2)
        return {xp, yp};
    xp.resize(n - 1);
    yp.resize(n - 1);
    // For x 0, 2, 4 and y 0, 4, 4 the slopes are 2 and 0, placed at x 1 and 3.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        yp[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]);
        xp[i] = (x[i + 1] + x[i]) / 2.0;
    }
    return {xp, yp};
}

// For x 0, 1, 3 and y 2, 4, 4 the result is 0, 3, 11. Descending x makes the steps count
// negatively.
Array cumulative_trapezoid(const Array& x, const Array& y) {
    const std::size_t n = std::min(x.size(), y.size());
    Array out(n, 0.0);
    for (std::size_t k = 1; k < n; ++k)
        out[k] = out[k - 1] + (x[k] - x[k - 1]) * (y[k] + y[k - 1]) / 2.0;
    return out;
}

std::pair<std::size_t, std::size_t> integral_span(const Array& x, std::optional<double> low_x,
                                                  std::optional<double> high_x) {
    const std::size_t n = x.size();
    if (n < 2)
        return {0, n};
    if (!low_x || !high_x)
        return {0, n};
    double lo = *low_x, hi = *high_x;
    // The markers may come in either order.
    if (hi < lo)
        std::swap(lo, hi);
    std::size_t low = static_cast<std::size_t>(std::lower_bound(x.begin(), x.end(), lo) - x.begin());
    std::size_t high = static_cast<std::size_t>(std::upper_bound(x.begin(), x.end(), hi) - x.begin());
    // Keeps at least one valid sample. For x 1 to 5 in steps of 1, markers 2 and 4 give [1, 4);
    // markers 2.2 and 2.8 enclose no sample and give [2, 3); markers 9 and 10 give the last
    // sample, [4, 5).
    low = std::min(low, n - 1);
    high = std::max(low + 1, std::min(high, n));
    return {low, high};
}

namespace {

struct Curve {
    Array x, y;
};

// Finite samples, stably sorted by x, the first of each x kept.
Curve unique_curve(const Array& x, const Array& y) {
    const std::size_t n = std::min(x.size(), y.size());
    std::vector<std::size_t> idx;
    idx.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        if (std::isfinite(x[i]) && std::isfinite(y[i]))
            idx.push_back(i);
    // Non-finite samples have to be gone by this point, since a NaN in x would break the ordering
    // the sort depends on.
    std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) { return x[a] < x[b]; });
    Curve c;
    for (std::size_t i : idx) {
        if (!c.x.empty() && x[i] == c.x.back())
            continue;
        c.x.push_back(x[i]);
        c.y.push_back(y[i]);
    }
    return c;
}

// Linear interpolation of an ascending curve at v inside its range.
double interp(const Curve& c, double v) {
    // Finds the first x not below v, so v lies between samples j - 1 and j. An exact hit returns
    // the stored y without rounding. The curve must not be empty, and its x values must be
    // distinct or the division below could be by zero. Points (1, 10) and (3, 20) at v = 2 give t
    // = 0.5 and 15.
    const auto it = std::lower_bound(c.x.begin(), c.x.end(), v);
    const std::size_t j = static_cast<std::size_t>(it - c.x.begin());
    if (j < c.x.size() && c.x[j] == v)
        return c.y[j];
    if (j == 0)
        return c.y.front();
    if (j >= c.x.size())
        return c.y.back();
    const double t = (v - c.x[j - 1]) / (c.x[j] - c.x[j - 1]);
    return c.y[j - 1] + t * (c.y[j] - c.y[j - 1]);
}

// Differences within atol count as touching; NaN also ends up as 0.
int sign_of(double v, double atol) {
    if (std::abs(v) <= atol)
        return 0;
    return v > 0 ? 1 : v < 0 ? -1 : 0;
}

}  // namespace

std::vector<Crossing> curve_crossings(const Array& x1, const Array& y1, const Array& x2, const Array& y2,
                                      double rtol, double atol) {
    std::vector<Crossing> out;
    std::size_t finite1 = 0, finite2 = 0;
    for (std::size_t i = 0; i < std::min(x1.size(), y1.size()); ++i)
        finite1 += std::isfinite(x1[i]) && std::isfinite(y1[i]);
    for (std::size_t i = 0; i < std::min(x2.size(), y2.size()); ++i)
        finite2 += std::isfinite(x2[i]) && std::isfinite(y2[i]);
    if (finite1 < 2 || finite2 < 2)
        return out;
    const Curve c1 = unique_curve(x1, y1);
    const Curve c2 = unique_curve(x2, y2);
    // The check above ensures that both curves have samples, so front and back are valid. A curve
    // whose samples all share one x has shrunk to a single point and leaves no common range.
    const double lo = std::max(c1.x.front(), c2.x.front());
    const double hi = std::min(c1.x.back(), c2.x.back());
    if (!(hi > lo))
        return out;
    Array grid;
    grid.reserve(c1.x.size() + c2.x.size());
    // The grid holds the sample positions of both curves, so between neighbours both are straight
    // and so is their difference; one linear step therefore locates a crossing. lo and hi are
    // sample positions themselves and survive the trimming.
    std::set_union(c1.x.begin(), c1.x.end(), c2.x.begin(), c2.x.end(), std::back_inserter(grid));
    grid.erase(std::unique(grid.begin(), grid.end()), grid.end());
    std::erase_if(grid, [&](double v) { return v < lo || v > hi; });
    if (grid.size() < 2)
        return out;
    const std::size_t n = grid.size();
    Array y1g(n), d(n);
    std::vector<int> s(n);
    for (std::size_t i = 0; i < n; ++i) {
        y1g[i] = interp(c1, grid[i]);
        d[i] = y1g[i] - interp(c2, grid[i]);
        s[i] = sign_of(d[i], atol);
    }
    std::vector<Crossing> found;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const int a = s[i], b = s[i + 1];
        // Signs +, 0, - pick both segments around the zero, and the final loop merges the two
        // equal hits. Two zeros in a row are not picked, so a stretch where the curves coincide is
        // reported only where it is entered or left.
        const bool pick = (a > 0 && b < 0) || (a < 0 && b > 0) || (a == 0 && b != 0) || (a != 0 && b == 0);
        if (!pick)
            continue;
        const double denom = d[i] - d[i + 1];
        // Differences 2 and -1 give t = 2/3, so a segment from x 0 to 3 crosses at 2.
        double t = std::abs(denom) <= atol ? 0.0 : d[i] / denom;
        if (!std::isfinite(t))
            t = 0.0;
        // A start that counts as zero can still differ slightly with the same sign as its
        // neighbour: 1e-13 followed by 1 gives a t just below 0, which is held to 0.
        t = std::clamp(t, 0.0, 1.0);
        found.push_back({grid[i] + t * (grid[i + 1] - grid[i]), y1g[i] + t * (y1g[i + 1] - y1g[i])});
    }
    for (std::size_t k = 0; k < found.size(); ++k) {
        // Compares with the previous hit, even a skipped one, so a chain of close hits shrinks to
        // its first.
        if (k > 0 && std::abs(found[k].x - found[k - 1].x) <= atol + rtol * std::abs(found[k - 1].x))
            continue;
        out.push_back(found[k]);
    }
    return out;
}

std::string smart_format(double val, int decimals) {
    std::string body;
    if (val == 0.0) {
        body = num::fixed(0.0, decimals);
    } else if (std::abs(val) >= 1000.0) {
        body = std::isinf(val) ? (val < 0 ? "-inf" : "inf") : num::scientific(val, decimals);
    } else if (std::abs(val) < 0.001) {
        body = num::scientific(val, decimals + 1);
    } else {
        // NaN fails every comparison above and arrives here; infinities were handled in the
        // large-value branch.
        body = std::isnan(val) ? "nan" : num::fixed(val, decimals);
    }
    // 12.50000 has 8 characters and gets two leading spaces; longer text is never cut.
    if (body.size() < 10)
        body.insert(0, 10 - body.size(), ' ');
    return body;
}

std::optional<std::pair<double, double>> flat_derivative_range(const Array& y, bool deriv) {
    if (!deriv || y.empty())
        return std::nullopt;
    const double n = static_cast<double>(y.size());
    const double mean = std::accumulate(y.begin(), y.end(), 0.0) / n;
    double ss = 0.0;
    for (double v : y)
        ss += (v - mean) * (v - mean);
    const double sd = std::sqrt(ss / n);
    // Negated so that a NaN deviation, from a NaN or infinity among the values, keeps the
    // automatic range.
    if (!(sd <= 1e-10))
        return std::nullopt;
    // The absolute value keeps the lower end below the upper for a negative mean: -4 gives -4.4 to
    // -3.6.
    const double room = std::abs(mean / 10.0);
    return std::make_pair(mean - room, mean + room);
}

namespace {

// Starts inverted, so the first finite value sets both ends, joining an empty extent changes
// nothing, and any() stays false until a value has arrived.
struct Extent {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    bool any() const { return lo <= hi; }
    void add(const Extent& e) {
        lo = std::min(lo, e.lo);
        hi = std::max(hi, e.hi);
    }
    // The finite values' extremes, in pieces on the pool joined in order
    // (so they are the ones a single pass finds).
    void add(const Array* a) {
        if (a == nullptr)
            return;
        constexpr std::size_t kPiece = std::size_t{1} << 16;
        const std::size_t n = a->size();
        // Rounds up, so 70000 values make two pieces, the second with 4464. An empty array makes
        // none.
        const std::size_t count = (n + kPiece - 1) / kPiece;
        std::vector<Extent> pieces(count);
        numerics::parallel_chunks(count, [&](std::size_t k) {
            Extent e;
            const std::size_t to = std::min(n, (k + 1) * kPiece);
            for (std::size_t i = k * kPiece; i < to; ++i) {
                const double v = (*a)[i];
                if (!std::isfinite(v))
                    continue;
                e.lo = std::min(e.lo, v);
                e.hi = std::max(e.hi, v);
            }
            // Each task writes only its own slot, so no lock is needed; the slots are joined after
            // the parallel call.
            pieces[k] = e;
        });
        for (const Extent& e : pieces)
            add(e);
    }
};

// NaN is not above 0 either and takes the fallback.
double factor(double value, double fallback) {
    return value > 0.0 ? value : fallback;
}

// The span from `lo` to `hi` over `divisor`, for a span beyond the doubles too.
double room(double lo, double hi, double divisor) {
    return span_room(lo, hi, [divisor](double span) { return span / divisor; });
}

}  // namespace

XLimits replot_x_limits(const LimitInputs& in) {
    XLimits out;
    // Each line's extent, found once for both uses below.
    std::vector<Extent> extents(in.lines.size());
    Extent all;
    for (std::size_t i = 0; i < in.lines.size(); ++i) {
        extents[i].add(in.lines[i].x);
        extents[i].add(in.lines[i].exx);
        all.add(extents[i]);
    }
    // Without any finite point the default range 0 to 1 stays.
    if (all.any()) {
        out.xmin = all.lo;
        out.xmax = all.hi;
    }
    if (!in.scalefit) {
        // Without scalefit the margin factors play no part: points from 0 to 100 get 5 at each
        // end.
        out.leftxtra = out.rightxtra = room(out.xmin, out.xmax, 20.0);
    } else {
        std::optional<double> left, right;
        for (std::size_t i = 0; i < in.lines.size(); ++i) {
            const LimitLine& l = in.lines[i];
            const Extent& e = extents[i];
            if (!e.any())
                continue;
            const double lx = room(e.lo, e.hi, factor(l.left_margin, in.lmargin));
            const double rx = room(e.lo, e.hi, factor(l.right_margin, in.rmargin));
            // A factor divides the line's own span, so a larger one gives less room, and the
            // largest room among the lines wins. A line over 0 to 50 with factor 5 asks for 10,
            // one over 0 to 100 with factor 20 asks for 5, and 10 is used.
            left = left ? std::max(*left, lx) : lx;
            right = right ? std::max(*right, rx) : rx;
        }
        out.leftxtra = left ? *left : room(out.xmin, out.xmax, in.lmargin);
        out.rightxtra = right ? *right : room(out.xmin, out.xmax, in.rmargin);
    }
    for (const Array* c : in.curves) {
        Extent e;
        e.add(c);
        if (!e.any())
            continue;
        // The room is measured from the points, so with xmin 0 and room 5 a curve starting at -8
        // raises it to 8. A curve that ends inside the points gives a negative value and changes
        // nothing.
        out.leftxtra = std::max(out.leftxtra, out.xmin - e.lo);
        out.rightxtra = std::max(out.rightxtra, e.hi - out.xmax);
    }
    // Room past the ends of the doubles goes as far as they do.
    out.leftxtra = within_doubles(out.leftxtra);
    out.rightxtra = within_doubles(out.rightxtra);
    return out;
}

}  // namespace pravix::plot
