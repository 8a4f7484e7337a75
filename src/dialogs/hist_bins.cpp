#include "dialogs/hist_bins.hpp"

#include <algorithm>
#include <cmath>

namespace pravix::dialogs {

namespace {

std::size_t sturges_bins(std::size_t n) {
    std::size_t k = 0;
    std::size_t p = 1;
    while (p < n) {
        p <<= 1U;
        ++k;
    }
    return k + 1;
}

}  // namespace

HistBins sturges_histogram(const Array& values) {
    HistBins out;
    if (values.empty()) {
        return out;
    }
    const auto [lo_it, hi_it] = std::minmax_element(values.begin(), values.end());
    double lo = *lo_it;
    double hi = *hi_it;
    std::size_t bins = sturges_bins(values.size());
    if (lo == hi) {
        lo -= 0.5;
        hi += 0.5;
        bins = 1;
    }
    out.edges.resize(bins + 1);
    for (std::size_t i = 0; i <= bins; ++i) {
        // lerp keeps both ends exact and never overflows on a huge span.
        out.edges[i] = std::lerp(lo, hi, static_cast<double>(i) / static_cast<double>(bins));
    }
    out.edges.back() = hi;
    out.counts.assign(bins, 0);
    for (const double v : values) {
        // The bin whose left edge is the last one <= v; the top value falls
        // into the last bin.
        const auto it = std::upper_bound(out.edges.begin(), out.edges.end(), v);
        std::size_t idx = static_cast<std::size_t>(it - out.edges.begin());
        idx = idx == 0 ? 0 : idx - 1;
        out.counts[std::min(idx, bins - 1)]++;
    }
    return out;
}

}  // namespace pravix::dialogs
