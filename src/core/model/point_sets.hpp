#pragma once
// Operations on the three point sets of a data line (active, excluded,
// deleted): moving points aside, merging a set back, sorting by x, array
// snapshots, box hits and the fit-range clamp. No window state.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "core/model/fit_records.hpp"

namespace pravix::points {

enum class PointSet { excluded, deleted };

// Positions p (ascending) with x1 <= x[p] <= x2 and y1 <= y[p] <= y2; the
// bounds are used as given, so a box with x1 > x2 holds nothing.
std::vector<std::size_t> box_hits(std::span<const double> x, std::span<const double> y, double x1, double x2,
                                  double y1, double y2);

// Appends the active points at `ind` (in that order) to the moved-aside
// set; a moved-aside sigma array is made only when the active one exists.
// The active arrays are left as they are.
void append_to_set(FitData& ds, std::span<const std::size_t> ind, PointSet set);

// Removes the active points at `ind` (positions each once, any order); the
// rest keep their order.
void remove_active(FitData& ds, std::span<const std::size_t> ind);

// Moves the points at `ind` into a set: append_to_set, then remove_active.
void move_to_set(FitData& ds, std::span<const std::size_t> ind, PointSet set);

// Appends the whole set to the active points and empties it (every array of
// the set None afterwards). The sigma arrays stay parallel to x: where only
// one side holds sigma values the other side's points get `fill`; where
// neither does the array stays None. Does nothing for an absent set.
void merge_set(FitData& ds, PointSet set, double fill = 1.0);

// Sorts the active points by x (stable), points whose x is not a number
// last; the other sets are left alone.
void sort_active(FitData& ds);

// The twelve point arrays of a line, each an independent copy or None.
struct ArraySnapshot {
    OptArray x, y, xweights, yweights;
    OptArray exx, exy, exxweights, exyweights;
    OptArray delx, dely, delxweights, delyweights;
    bool operator==(const ArraySnapshot&) const = default;
};

ArraySnapshot snapshot(const FitData& ds);
void restore(FitData& ds, const ArraySnapshot& snap);

// Linear interpolation of the pairs (fx, fy) at each xs, ordered by fx, the
// end values held beyond the ends. None when fewer than 2 pairs or the
// counts differ.
OptArray interpolate_clamped(std::span<const double> fx, std::span<const double> fy,
                             std::span<const double> xs);

// The fit range of a line of n points clamped as the limit lines need it:
// low = max(0, min(low, n - 2)), then high = max(low + 1, min(high, n)).
// Needs n >= 2.
std::pair<std::int64_t, std::int64_t> clamp_range(std::int64_t low, std::int64_t high, std::int64_t n);

// Of the positions in `ind`, the one with the smallest distance2 (the
// first of equals); none for an empty list.
std::optional<std::size_t> nearest(std::span<const std::size_t> ind,
                                   const std::function<double(std::size_t)>& distance2);

}  // namespace pravix::points
