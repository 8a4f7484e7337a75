#include "plot/marker_layouts.hpp"

#include "core/numerics/parallel_chunks.hpp"

#include <algorithm>
#include <deque>
#include <memory>

namespace pravix::plot {

namespace {

// std::lround for a finite v >= 0, without the library call: the
// difference to the truncated value is exact.
long round_half_up(double v) {
    const long t = static_cast<long>(v);
    return t + (v - static_cast<double>(t) >= 0.5 ? 1 : 0);
}

}  // namespace

const std::vector<std::uint32_t>& marker_pixels_of(const SharedArray& x, const SharedArray& y,
                                                   std::size_t begin, std::size_t end, const MarkerView& view,
                                                   int w, int h) {
    struct Layout {
        std::weak_ptr<const Array> x, y;
        std::size_t begin = 0, end = 0;
        MarkerView view{};
        int w = 0, h = 0;
        std::vector<std::uint32_t> pixels;
    };
    static std::deque<Layout> kept;
    for (std::size_t at = 0; at < kept.size(); ++at) {
        const Layout& l = kept[at];
        if (l.x.lock() == x && l.y.lock() == y && l.begin == begin && l.end == end && l.view == view &&
            l.w == w && l.h == h) {
            if (at != 0) {
                Layout found = std::move(kept[at]);
                kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(at));
                kept.push_front(std::move(found));
            }
            return kept.front().pixels;
        }
    }
    static std::vector<std::uint32_t> scratch;
    scratch.clear();
    const double *xs = x->data(), *ys = y->data();
    const double xlo = view[0], xp0 = view[1], xk = view[2], ylo = view[3], yp0 = view[4], yk = view[5];
    const double left = view[6], top = view[7], right = view[8], bottom = view[9], scale = view[10];
    const std::size_t cells = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    // The pixel of point i, or cells when it falls outside the grid.
    const auto pixel_of = [&](std::size_t i) {
        const double px = xp0 + (xs[i] - xlo) * xk;
        const double py = yp0 + (ys[i] - ylo) * yk;
        // Also false for NaN and infinities.
        if (!(px >= left && px <= right && py >= top && py <= bottom))
            return cells;
        const long dx = round_half_up((px - left) * scale);
        const long dy = round_half_up((py - top) * scale);
        const std::size_t idx =
            static_cast<std::size_t>(dy) * static_cast<std::size_t>(w) + static_cast<std::size_t>(dx);
        return idx < cells ? idx : cells;
    };
    // Each parallel piece keeps the pixels it meets first; the pieces are
    // then joined in order, each pixel kept where first met overall. A
    // pixel's first meeting overall is its first in the earliest piece that
    // meets it, so the join sees it there.
    constexpr std::size_t kPiecePoints = std::size_t{1} << 16;
    const std::size_t count = end > begin ? end - begin : 0;
    const std::size_t pieces = (count + kPiecePoints - 1) / kPiecePoints;
    std::vector<std::vector<std::uint32_t>> runs(pieces);
    numerics::parallel_chunks(pieces, [&](std::size_t k) {
        const std::size_t from = begin + k * kPiecePoints, to = std::min(end, from + kPiecePoints);
        std::vector<std::uint32_t>& out = runs[k];
        std::vector<bool> met(cells, false);
        std::size_t last = cells;
        for (std::size_t i = from; i < to; ++i) {
            const std::size_t idx = pixel_of(i);
            if (idx == cells || idx == last)
                continue;
            last = idx;
            if (met[idx])
                continue;
            met[idx] = true;
            out.push_back(static_cast<std::uint32_t>(idx));
        }
    });
    std::vector<bool> seen(cells, false);
    for (const std::vector<std::uint32_t>& run : runs) {
        for (const std::uint32_t idx : run) {
            if (seen[idx])
                continue;
            seen[idx] = true;
            scratch.push_back(idx);
        }
    }
    // Few layouts, none huge: a scatter over the whole canvas is not kept.
    constexpr std::size_t kLayouts = 6;
    constexpr std::size_t kMostPixels = std::size_t{1} << 18;
    if (scratch.size() > kMostPixels)
        return scratch;
    if (kept.size() >= kLayouts)
        kept.pop_back();
    kept.push_front(Layout{x, y, begin, end, view, w, h, scratch});
    return kept.front().pixels;
}

}  // namespace pravix::plot
