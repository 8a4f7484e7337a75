/*
 * The constructor carries out a whole fit: it checks the request, cuts the data to the chosen
 * range, repairs the error arrays, runs the trial, ODR or least-squares path, then draws and
 * records. An inconsistent request throws, whereas unsuitable data are reported through fit_err
 * and end the run early. The remaining functions evaluate the model for curves, bands and
 * residuals and format the start values.
 */
#include <algorithm>
#include <cmath>

#include "core/fit/fit.hpp"
#include "core/fit/fit_numerics.hpp"
#include "core/fit/fit_text.hpp"
#include "core/log/log.hpp"
#include "core/numerics/parallel_chunks.hpp"
#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"

namespace pravix::fit {

Fit::Fit(const FitRequest& request_, std::span<FitData> datasets_, FitOptions options)
    : request(request_), datasets(datasets_) {
    // The solve, the bands and the comparison refit follow one another.
    const numerics::SplitBurst burst;
    if (datasets.size() != 2) {
        throw ValueError("a fit needs the list of both data lines");
    }
    if (request.line_index < 0 || request.line_index > 1) {
        throw IndexError("line index out of range");
    }
    line_index = request.line_index;
    // Points into the caller's span, so flag and record of this run are written to the caller's
    // data line.
    dataset = &datasets[static_cast<std::size_t>(line_index)];

    _fname = request.function_name;
    letters = request.letters;
    info = request.info;
    bounds = request.bounds;
    _p = request.coefficients;
    line_width = options.line_width;
    unwtd_label = std::move(options.unwtd_label);
    custom_function = std::move(options.custom_function);
    plain_function_ = std::move(options.plain_function);
    fit_type = request.fit_type;

    lowlim = request.low_limit;
    highlim = request.high_limit;

    const FitPoints& xy = request.xydata;
    if (xy.y->size() != xy.x->size()) {
        throw ValueError("x and y of the fit data differ in length");
    }
    plot_x = *xy.x;
    plot_y = *xy.y;
    // The limits are positions in the arrays, not x values. x and y are views into the request's
    // arrays, which must outlive their use here.
    const auto [first, last] = slice_range(xy.rows(), lowlim, highlim);
    x = plot_x.subspan(first, last - first);
    y = plot_y.subspan(first, last - first);

    // Cut by the same limits as the points, but relative to the array's own length. Eight errors
    // for ten points without limits stay eight, and the size checks below then discard them.
    _xerror = _sanitise_error_array(request.xerror, lowlim, highlim);
    _yerror = _sanitise_error_array(request.yerror, lowlim, highlim);
    // Error arrays that do not cover the fit range cannot weight it.
    if (_xerror && _xerror->size() != x.size()) {
        log::fit().warning("x errors ignored for " + detail::log_escape(_fname) + ": their length differs");
        _xerror.reset();
    }
    if (_yerror && _yerror->size() != x.size()) {
        log::fit().warning("y errors ignored for " + detail::log_escape(_fname) + ": their length differs");
        _yerror.reset();
    }

    // At least one point more than coefficients is required, which leaves one degree of freedom or
    // more: three coefficients need four points. The rule holds for trial mode as well.
    if (x.size() < request.coefficients.size() + 1) {
        fit_err("Improper input must not exceed");
        return;
    }
    // A fit needs every point it uses; Function Mode only draws.
    const auto finite = [](double v) { return std::isfinite(v); };
    if (!request.trial_mode &&
        !(std::all_of(x.begin(), x.end(), finite) && std::all_of(y.begin(), y.end(), finite))) {
        fit_err("Improper input: points not finite");
        return;
    }

    bool fitted = false;
    if (request.trial_mode) {
        fitted = fit_trial();
    } else if (fit_type == FIT_TYPE_ODR) {
        fitted = odrfit();
    } else {
        fitted = fit();
    }
    // fit_trial fills the result by itself and has no fitted parameters for plot() to use.
    if (fitted && !request.trial_mode) {
        plot();
    }
    record_outcome(fitted);
}

// A failed solve is recorded too, with whatever _popt holds at that moment.
void Fit::record_outcome(bool fitted) {
    result.fitted = fitted;
    dataset->fitted_flag = fitted;
    FitRecord record;
    record.function_name = _fname;
    record.custom_function = custom_function;
    record.letters = letters;
    record.fitted_parameters = _popt;
    record.low_limit = lowlim;
    record.high_limit = highlim;
    record.coefficients = _p;
    record.absolute_sigma = absigma;
    record.fit_type = fit_type;
    dataset->fit_record = std::move(record);
}

// Turns optional limits into a half-open range, negative ones counting from the end. For n = 10 a
// low limit of -3 gives 7 to 10, and -12 is clamped to 0.
std::pair<std::size_t, std::size_t> Fit::slice_range(std::size_t n, std::optional<std::int64_t> lowlim,
                                                     std::optional<std::int64_t> highlim) {
    const auto size = static_cast<std::int64_t>(n);
    auto clamp = [size](std::int64_t i) {
        if (i < 0) {
            i += size;
        }
        return std::clamp<std::int64_t>(i, 0, size);
    };
    const std::int64_t first = lowlim ? clamp(*lowlim) : 0;
    const std::int64_t last = highlim ? clamp(*highlim) : size;
    // Crossed limits give an empty range, such as 8 and 3 giving 8 to 8, so last - first in the
    // callers cannot wrap around.
    if (first >= last) {
        return {static_cast<std::size_t>(first), static_cast<std::size_t>(first)};
    }
    return {static_cast<std::size_t>(first), static_cast<std::size_t>(last)};
}

// Replaces errors that are zero, negative or not finite, because they later serve as divisors. The
// good entries keep their values.
OptArray Fit::_sanitise_error_array(const ConstArray& values, std::optional<std::int64_t> lowlim,
                                    std::optional<std::int64_t> highlim) {
    if (!values) {
        return std::nullopt;
    }
    const auto [first, last] = slice_range(values->size(), lowlim, highlim);
    Array errors(values->begin() + static_cast<std::ptrdiff_t>(first),
                 values->begin() + static_cast<std::ptrdiff_t>(last));
    auto invalid = [](double e) { return !std::isfinite(e) || !(e > 0.0); };
    if (std::none_of(errors.begin(), errors.end(), invalid)) {
        return errors;
    }
    std::vector<double> valid;
    for (const double e : errors) {
        if (!invalid(e)) {
            valid.push_back(e);
        }
    }
    // The median covers valid entries only, so the bad ones cannot distort their own replacement.
    // If none is valid all become 1, which weights the points equally.
    const double anchor = valid.empty() ? 1.0 : detail::median(valid) / ZERO_ERROR_ANCHOR_FACTOR;
    for (double& e : errors) {
        if (invalid(e)) {
            e = anchor;
        }
    }
    return errors;
}

// Explicit params take precedence over _popt; with neither, the model gets an empty parameter
// list.
Array Fit::_model_values(std::span<const double> xvalues,
                         std::optional<std::span<const double>> params) const {
    std::span<const double> p;
    if (params) {
        p = *params;
    } else if (_popt) {
        p = *_popt;
    }
    // The whole array is tried in one call first. If that throws, each point is evaluated alone
    // and overwrites whatever the first attempt left in out.
    Array out(xvalues.size());
    try {
        request.function(xvalues, p, out);
        return out;
    } catch (const std::exception&) {
        // Per point; an error here goes to the caller.
        for (std::size_t i = 0; i < xvalues.size(); ++i) {
            request.function(xvalues.subspan(i, 1), p, std::span<double>(&out[i], 1));
        }
        return out;
    }
}

// The cache is keyed by the parameters, so a refit or a sign flip in apply_resonance_rule leads to
// a new evaluation without explicit clearing. It does not notice a change of x. The returned
// reference lasts until a call with other parameters replaces the entry.
const Array& Fit::model_on_fit_points() const {
    const Array params = _popt.value_or(Array{});
    if (!fit_points_cache_ || fit_points_cache_->first != params) {
        Array values = _model_values(x);
        fit_points_cache_.emplace(params, std::move(values));
    }
    return fit_points_cache_->second;
}

// Integers are not turned into doubles first, which would lose digits beyond 2^53.
std::string format_number(const Number& value) {
    if (std::holds_alternative<std::int64_t>(value)) {
        return num::repr(std::get<std::int64_t>(value));
    }
    return num::repr(std::get<double>(value));
}

// Tuple notation: two values give (1, 2), a single one (5,) with its comma, none ().
std::string format_start_values(std::span<const Number> values) {
    std::string out = "(";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += format_number(values[i]);
    }
    if (values.size() == 1) {
        out += ",";
    }
    return out + ")";
}

}  // namespace pravix::fit
