/*
 * Gathers what a fit needs from two data lines, the chosen model and the panel state, and turns
 * limits, model names and spectra into values that the fitting dialogs can use. Both
 * build_fit_request overloads take the same path: points_line picks and checks the source line,
 * then make_request fills the FitRequest; they differ in where points and weights come from. The
 * name helpers form a pair of writer and readers, so the text layout in complete_function_name
 * must stay in step with the functions that parse it. No state is kept between calls.
 */
#include "core/workflow/fit_workflow.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/numerics/dft.hpp"
#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"

namespace pravix::workflow {

namespace {

// Splits at each single blank, so two blanks in a row give an empty word and empty text gives one
// empty word. The result therefore has at least one element. The views point into text, not into
// the vector.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t blank = text.find(' ', start);
        out.push_back(text.substr(start, blank == std::string_view::npos ? blank : blank - start));
        if (blank == std::string_view::npos) {
            return out;
        }
        start = blank + 1;
    }
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Correctly rounded to 4 decimals, ties to even.
double round4(double v) {
    if (!std::isfinite(v)) {
        return v;
    }
    // Going through decimal text avoids the extra rounding error that scaling by 10000 and back
    // would bring in.
    return num::parse_double(num::fixed(v, 4)).value_or(v);
}

}  // namespace

namespace {

// The line whose points are fitted: in Function Mode with an empty Line 2,
// Line 1.
int points_line(std::span<const FitData, 2> lines, int line_index, const FitPanelState& panel) {
    // Checked before the index is used on the two-element span, which does no checking of its own.
    if (line_index < 0 || line_index > 1) {
        throw IndexError("line index out of range");
    }
    const bool from_line1 = panel.trial_mode && !lines[1].x.has_value();
    const int at = from_line1 ? 0 : line_index;
    const FitData& points = lines[static_cast<std::size_t>(at)];
    if (!points.x || !points.y) {
        throw ValueError("The line holds no points to fit.");
    }
    return at;
}

FitRequest make_request(std::span<const FitData, 2> lines, int line_index, int points_at, FitPoints xy,
                        ConstArray yweights, ConstArray xweights, const ModelChoice& model,
                        const FitPanelState& panel, std::int64_t low, std::int64_t high) {
    const FitData& current = lines[static_cast<std::size_t>(line_index)];
    const FitData& margins = lines[static_cast<std::size_t>(points_at)];
    return FitRequest(std::move(xy), model.function_name, model.function, std::move(yweights),
                      model.odr_function, std::move(xweights), model.letters, current.coeffs, model.info,
                      current.bounds, line_index, low, high, panel.fit_type, panel.trial_mode,
                      panel.sigma_mode_index, panel.y_weighted, panel.x_weighted, panel.compare_enabled,
                      panel.custom_function_enabled, panel.prediction_text,
                      current.errs_bounds[ERRS_X_WEIGHTS], panel.scalefit, margins.left_margin,
                      margins.right_margin, panel.show_prediction_bounds, panel.show_functional_bounds);
}

}  // namespace

FitRequest build_fit_request(std::span<const FitData, 2> lines, int line_index, const ModelChoice& model,
                             const FitPanelState& panel, std::int64_t low, std::int64_t high) {
    const int at = points_line(lines, line_index, panel);
    const FitData& points = lines[static_cast<std::size_t>(at)];
    const FitData& current = lines[static_cast<std::size_t>(line_index)];
    return make_request(lines, line_index, at, FitPoints(*points.x, *points.y), current.yweights,
                        current.xweights, model, panel, low, high);
}

FitRequest build_fit_request(std::span<const FitData, 2> lines, std::span<const SharedLinePoints, 2> shared,
                             int line_index, const ModelChoice& model, const FitPanelState& panel,
                             std::int64_t low, std::int64_t high) {
    const int at = points_line(lines, line_index, panel);
    const SharedLinePoints& points = shared[static_cast<std::size_t>(at)];
    const SharedLinePoints& current = shared[static_cast<std::size_t>(line_index)];
    // points_line has looked only at lines, so the shared handles need their own test before they
    // are passed on.
    if (!points.x || !points.y) {
        throw ValueError("The line holds no points to fit.");
    }
    return make_request(lines, line_index, at, FitPoints(points.x, points.y), current.yweights,
                        current.xweights, model, panel, low, high);
}

std::optional<double> point_at(const OptArray& x, std::int64_t i) {
    if (!x || i < 0 || static_cast<std::size_t>(i) >= x->size()) {
        return std::nullopt;
    }
    return (*x)[static_cast<std::size_t>(i)];
}

// Takes a half-open range [low, high) and returns the first and last finite index, both inclusive.
// For {NaN, 1, 2, inf} with 0 and 4 the result is {1, 2}. Non-finite values between the two ends
// are left alone, and a range without finite values gives no result.
std::optional<std::pair<std::int64_t, std::int64_t>> finite_ends(const OptArray& x, std::int64_t low,
                                                                 std::int64_t high) {
    if (!x) {
        return std::nullopt;
    }
    const auto n = static_cast<std::int64_t>(x->size());
    // Clamping first keeps each index read by finite() inside the array.
    low = std::max<std::int64_t>(low, 0);
    high = std::min(high, n);
    const auto finite = [&](std::int64_t i) { return std::isfinite((*x)[static_cast<std::size_t>(i)]); };
    while (low < high && !finite(low)) {
        ++low;
    }
    while (high > low && !finite(high - 1)) {
        --high;
    }
    if (low >= high) {
        return std::nullopt;
    }
    return std::pair{low, high - 1};
}

// Keeps five significant digits, so reading the text back with limit_value gives a rounded limit:
// 1234.567 becomes "1.2346e+03".
std::string limit_text(double value) {
    return num::scientific(value, 4);
}

std::optional<double> limit_value(std::string_view text) {
    return num::parse_double(text);
}

// Recognises the beginnings of a number that parse_double would refuse, so that a caller can tell
// them from wrong text.
bool is_partial_number(std::string_view text) {
    return text.empty() || text == "." || text == "-" || text == "-.";
}

// Returns the index of the first point not below low, or 0 when there is none or x is empty.
std::int64_t low_index(std::span<const double> x, double low) {
    if (x.empty()) {
        return 0;
    }
    const double x0 = x.front();
    if (x0 < 0.0) {
        // With a negative first value both sides are shifted so that the data starts at 0, and the
        // threshold moves by 0.0001 * low. For x = {-2, -1, 0} and low = -1 the threshold is
        // 0.9999, so the shifted value 1 is found at index 1.
        const double shift = std::abs(0.0 - x0);
        const double t = (low - x0) + 0.0001 * low;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (!(x[i] + shift < t)) {
                return static_cast<std::int64_t>(i);
            }
        }
        return 0;
    }
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (!(x[i] < low)) {
            return static_cast<std::int64_t>(i);
        }
    }
    return 0;
}

// Gives an exclusive end: for {1, 2, 3, 4} and high = 2.5 the result is 2, which keeps the first
// two points. If the very first point already reaches high, the full size is returned instead of
// an empty range.
std::int64_t high_index(std::span<const double> x, double high) {
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i] >= high) {
            return i == 0 ? static_cast<std::int64_t>(x.size()) : static_cast<std::int64_t>(i);
        }
    }
    return static_cast<std::int64_t>(x.size());
}

// Tells whether the handle being moved has come so close to the other end that the range should be
// reset. highlim is exclusive: with limits 2 and 8 the last point is 7, so moving low to x[6] or
// beyond returns true, as does moving high to x[3] or below.
bool drag_resets_range(std::span<const double> x, double low, double high, std::int64_t lowlim,
                       std::int64_t highlim, bool movinglow, bool movinghigh) {
    const auto n = static_cast<std::int64_t>(x.size());
    // A range of one point reads index -1: the line's last point.
    std::int64_t second_last = highlim - 2;
    if (second_last == -1) {
        second_last = n - 1;
    }
    if (second_last >= 0 && second_last < n && low >= x[static_cast<std::size_t>(second_last)] && movinglow) {
        return true;
    }
    const std::int64_t second = lowlim + 1;
    return second >= 0 && second < n && high <= x[static_cast<std::size_t>(second)] && movinghigh;
}

std::string complete_function_name(int count, std::string_view base, std::optional<double> voigt_ratio) {
    // The explicit std::int64_t selects the integer overload of repr; a plain int would be
    // ambiguous between that one and the double.
    std::string name = "n=" + num::repr(std::int64_t{count}) + " " + std::string(base);
    // A count of 2, base "Voigt" and ratio 0.5 give "n=2 Voigt (0.5)". voigt_ratio_from_name looks
    // at the third word, so the base has to be a single word for the ratio to be found again.
    if (voigt_ratio) {
        name += " (" + num::fixed(*voigt_ratio, 1) + ")";
    }
    return name;
}

std::optional<double> voigt_ratio_from_name(std::string_view name) {
    const auto w = words(name);
    if (w.size() < 3) {
        return std::nullopt;
    }
    std::string word;
    for (const char c : w[2]) {
        if (c != '(' && c != ')') {
            word += c;
        }
    }
    const auto r = num::parse_double(word);
    // Both ends are excluded, so a name that shows (0.0) or (1.0) yields no ratio. The negated
    // form would refuse a NaN as well.
    if (!r || !(*r > 0.0 && *r < 1.0)) {
        return std::nullopt;
    }
    return r;
}

std::optional<int> count_from_name(std::string_view name) {
    // front() is valid because words never returns an empty vector, and the copied view outlives
    // that temporary because it refers to name.
    const std::string_view first = words(name).front();
    const std::size_t eq = first.find('=');
    if (eq == std::string_view::npos) {
        return std::nullopt;
    }
    const auto n = num::parse_int(first.substr(eq + 1));
    // The cap keeps the cast to int, and later 3 * n + 1, well within range.
    if (!n || *n < 0 || *n > 1000) {
        return std::nullopt;
    }
    return static_cast<int>(*n);
}

std::optional<int> fitted_peak_count(const FitRecord& record) {
    const std::string_view name = record.function_name;
    if (!contains(name, "Gaussian") && !contains(name, "Lorentzian") && !contains(name, "Voigt")) {
        return std::nullopt;
    }
    const auto n = count_from_name(name);
    // The count in the name is accepted only if the parameters agree with it, at three per peak
    // plus one: n=2 needs exactly 7.
    if (!n || !record.fitted_parameters ||
        record.fitted_parameters->size() != static_cast<std::size_t>(3 * *n + 1)) {
        return std::nullopt;
    }
    return n;
}

// Returns amplitude, angular frequency and mean, in that order, each rounded to 4 decimals. x is
// used only for its span; the points are treated as evenly spaced.
std::optional<std::array<double, 3>> fft_estimate(std::span<const double> x, std::span<const double> y) {
    const std::size_t n = std::min(x.size(), y.size());
    if (n < 2) {
        return std::nullopt;
    }
    const auto [lo, hi] = std::minmax_element(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
    const double span = *hi - *lo;
    // The negated comparison catches a NaN span as well as a zero one.
    if (!(span > 0.0) || !std::isfinite(span)) {
        return std::nullopt;
    }
    const auto ys = y.first(n);
    const double spacing = span / static_cast<double>(n);
    const Array mags = numerics::dft_magnitudes(ys);
    // The search starts at 1 because entry 0 of a DFT is the zero frequency, where a large offset
    // would win. Among equal magnitudes the lowest index is kept.
    std::size_t peak = 1;
    for (std::size_t k = 2; k < n; ++k) {
        if (mags[k] > mags[peak]) {
            peak = k;
        }
    }
    const Array freqs = numerics::dft_frequencies(n, spacing);
    // The absolute value is needed because the upper half of a DFT stands for negative
    // frequencies.
    const double omega = 2.0 * std::numbers::pi * std::abs(freqs[peak]);

    double mean = 0.0;
    for (const double v : ys) {
        mean += v;
    }
    mean /= static_cast<double>(n);
    double ss = 0.0;
    for (const double v : ys) {
        ss += (v - mean) * (v - mean);
    }
    // A sine of amplitude A has a standard deviation of A / sqrt(2), so 2.1213 leads back to about
    // 3.
    const double amplitude = 1.4142135623730951 * std::sqrt(ss / static_cast<double>(n));
    return std::array<double, 3>{round4(amplitude), round4(omega), round4(mean)};
}

// Overwrites start values in place and leaves coeffs untouched when there are fewer than three.
// The third coefficient is never set, and the mean is used only if the fourth letter is "d"; the
// result is true even when the mean is left out.
bool apply_fft_estimate(std::vector<Number>& coeffs, const std::vector<std::string>& letters,
                        const std::array<double, 3>& estimate) {
    if (coeffs.size() < 3) {
        return false;
    }
    coeffs[0] = estimate[0];
    coeffs[1] = estimate[1];
    if (coeffs.size() >= 4 && letters.size() >= 4 && letters[3] == "d") {
        coeffs[3] = estimate[2];
    }
    return true;
}

LimitsDialogInputs limits_dialog_inputs(int fit_type_index, int family_index, bool custom_checked,
                                        std::string_view preset_text, bool trial) {
    LimitsDialogInputs in;
    in.bounds_read_only = fit_type_index != FIT_TYPE_TRUST_REGION;
    in.trial = trial;
    if (family_index == 6 && !custom_checked) {
        in.positive_coeff_indices = {0};  // the smoothing factor
    }
    if (!custom_checked && contains(preset_text, "Resonance")) {
        // Both spellings of the parameter are shown as the same symbol, a Greek omega with a
        // subscript zero.
        in.parameter_display_names = {{"p", "\u03C9\u2080"}, {"omega0", "\u03C9\u2080"}};
    }
    return in;
}

}  // namespace pravix::workflow
