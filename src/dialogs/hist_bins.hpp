#pragma once
// Equal-width histogram bins by Sturges' rule.

#include <cstddef>
#include <vector>

#include "core/model/types.hpp"

namespace pravix::dialogs {

struct HistBins {
    Array edges;                      // bins + 1 edges, ascending
    std::vector<std::size_t> counts;  // one per bin
};

// ceil(log2 n) + 1 bins over [min, max] of the values (all finite); equal
// values widen the span to v -+ 0.5 with one bin. The last bin is closed.
// No values give no bins.
HistBins sturges_histogram(const Array& values);

}  // namespace pravix::dialogs
