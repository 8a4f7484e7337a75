#pragma once
// The last fit run of a line, kept so that a refit of unchanged inputs (a
// view switch, the read-back after a save) takes its outcome instead of
// solving again. The engine is deterministic: equal inputs give an equal
// outcome, so the window shows exactly what a new run would give.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/fit/fit.hpp"
#include "core/model/fit_records.hpp"
#include "plot/line_record.hpp"

namespace pravix {

// Everything a run reads, the arrays by their bits (size and a 128-bit
// digest), the model by the text it was made from and by its values at a
// few points.
struct FitRunInputs {
    std::vector<std::array<std::uint64_t, 3>> arrays;  // size, digest
    std::string texts;                                 // names, labels, model text
    std::vector<std::uint64_t> numbers;                // scalars and coefficients, by their bits
    bool operator==(const FitRunInputs&) const = default;
};

// The inputs of a run of `request` on its line (Line 1 and Line 2 in
// `lines`); `model_source` names what the model function was made from.
// None when the model fails on the probe points (such a run is not kept).
std::optional<FitRunInputs> fit_run_inputs(const FitRequest& request, const fit::FitOptions& options,
                                           const std::array<const FitData*, 2>& lines,
                                           const std::string& model_source);

// A run's outcome: the result and what it wrote on its line. The fit and
// residual curves are held as shared arrays (the result's own are moved
// there), so the graph draws the very arrays again after a reuse.
struct FitRunOutcome {
    std::optional<FitRunInputs> inputs;  // none: never taken again
    FitResult result;
    plot::SharedArray fit_x, fit_y, resid_x, resid_y;
    bool fitted_flag = false;
    FitRecord fit_record;
};

// The outcome of a finished run, its curves moved into shared arrays.
FitRunOutcome keep_outcome(std::optional<FitRunInputs> inputs, FitResult result, const FitData& line);

}  // namespace pravix
