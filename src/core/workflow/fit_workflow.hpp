#pragma once
// The fit panel's logic that needs no widget: the fit request built from
// explicit inputs, the fit range from the limit-box values, the names of
// count-prefixed functions and the spectral start-value estimate.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/fit_records.hpp"
#include "core/model/types.hpp"

namespace pravix::workflow {

// The states of the fit panel's widgets that a request carries.
struct FitPanelState {
    std::int64_t fit_type = FIT_TYPE_LM;
    bool trial_mode = false;  // Function Mode
    std::int64_t sigma_mode_index = SIGMA_MODE_RELATIVE;
    bool y_weighted = false;
    bool x_weighted = false;
    bool compare_enabled = false;
    bool custom_function_enabled = false;
    std::string prediction_text = "95% Confidence";
    bool show_prediction_bounds = false;
    bool show_functional_bounds = false;
    bool scalefit = true;  // the window's fit-line extension switch
};

// The chosen model as the request names it.
struct ModelChoice {
    std::string function_name;
    ModelFunction function;
    ModelFunction odr_function;
    std::vector<std::string> letters;
    std::string info;
};

// One request for line `line_index` of `lines` (Line 1, Line 2) over the
// range [low, high). In Function Mode with an empty Line 2 the points and
// the extension factors come from Line 1. ValueError when the line whose
// points are fitted holds none.
FitRequest build_fit_request(std::span<const FitData, 2> lines, int line_index, const ModelChoice& model,
                             const FitPanelState& panel, std::int64_t low, std::int64_t high);

// Read-only shared copies of a line's arrays (none where the line holds none).
struct SharedLinePoints {
    ConstArray x, y, yweights, xweights;
};
// The same request holding `shared` (one entry per line, equal to the lines'
// arrays) in place of copies of the lines' arrays.
FitRequest build_fit_request(std::span<const FitData, 2> lines, std::span<const SharedLinePoints, 2> shared,
                             int line_index, const ModelChoice& model, const FitPanelState& panel,
                             std::int64_t low, std::int64_t high);

// The point at index i of x, or none when i lies outside it.
std::optional<double> point_at(const OptArray& x, std::int64_t i);

// The first and the last index in [low, high) whose x is finite: the ends
// of the range the limit boxes show. None when no x there is finite.
std::optional<std::pair<std::int64_t, std::int64_t>> finite_ends(const OptArray& x, std::int64_t low,
                                                                 std::int64_t high);

// An x value as the limit boxes write it ("1.2500e+01").
std::string limit_text(double value);

// A limit box's text as a number; none when it is not one.
std::optional<double> limit_value(std::string_view text);

// Texts the user may type on the way to a number: no message for them.
bool is_partial_number(std::string_view text);

// The first index of the range for the low value (x taken as ascending;
// a line starting below zero uses a threshold shifted by 0.01 % of low).
std::int64_t low_index(std::span<const double> x, double low);
// One past the last index of the range for the high value; the number of
// points when no point reaches high or already the first one does.
std::int64_t high_index(std::span<const double> x, double high);

// Whether a release of a dragged limit line turns into a reset of the
// range: the low line at or past the range's second-to-last point, or the
// high line at or before its second point. Indices outside x never match.
bool drag_resets_range(std::span<const double> x, double low, double high, std::int64_t lowlim,
                       std::int64_t highlim, bool movinglow, bool movinghigh);

// "n=3 Gaussian", "n=4 Polynomial", "n=2 Voigt (0.3)".
std::string complete_function_name(int count, std::string_view base, std::optional<double> voigt_ratio = {});

// The Voigt ratio of a stored name ("n=2 Voigt (0.3)": 0.3): the third
// blank-separated word without parentheses, taken only when 0 < r < 1.
std::optional<double> voigt_ratio_from_name(std::string_view name);

// The count of "n=3 Gaussian"; none when the first word is not n=<int>.
std::optional<int> count_from_name(std::string_view name);

// The peak count of a fitted multi-peak record: N for a Gaussian,
// Lorentzian or Voigt sum whose record holds all 3N+1 fitted values.
std::optional<int> fitted_peak_count(const FitRecord& record);

// Amplitude (sqrt 2 times the standard deviation of y), angular frequency
// of the strongest non-zero DFT bin, and offset (mean of y), each rounded
// to 4 decimals. None for fewer than 2 points or a zero x span.
std::optional<std::array<double, 3>> fft_estimate(std::span<const double> x, std::span<const double> y);

// Puts an estimate into start values: amplitude at 0, angular frequency at
// 1, the offset at 3 when the fourth letter is "d". Fewer than 3 values
// stay as they are. Returns whether the values changed.
bool apply_fft_estimate(std::vector<Number>& coeffs, const std::vector<std::string>& letters,
                        const std::array<double, 3>& estimate);

// What the coefficient dialog is opened with besides the line's values.
struct LimitsDialogInputs {
    bool bounds_read_only = true;  // bounds are edited for the trust region only
    bool trial = false;            // chooses the dialog's title
    std::vector<int> positive_coeff_indices;
    std::vector<std::pair<std::string, std::string>> parameter_display_names;
};
LimitsDialogInputs limits_dialog_inputs(int fit_type_index, int family_index, bool custom_checked,
                                        std::string_view preset_text, bool trial);

}  // namespace pravix::workflow
