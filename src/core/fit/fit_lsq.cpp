/*
 * Runs the least-squares fit of one line and decides whether its outcome can be kept. fit chooses
 * weights, start values and bounds, rescales x for polynomials that need it, and calls the solver
 * while collecting numeric warnings. The parameters are converted back to the original x before
 * the result is checked and uncertainties are derived. Failures are reported through the status
 * text and a false return.
 */
#include <cmath>
#include <limits>

#include "core/fit/fit.hpp"
#include "core/fit/fit_numerics.hpp"
#include "core/fit/fit_text.hpp"
#include "core/formula/warnings.hpp"
#include "core/log/log.hpp"
#include "core/numerics/least_squares.hpp"
#include "core/text/number_text.hpp"

namespace pravix::fit {

namespace {

bool all_finite(std::span<const double> v) {
    for (const double d : v) {
        if (!std::isfinite(d)) {
            return false;
        }
    }
    return true;
}

std::string warning_text(const std::pair<std::string, std::size_t>& entry) {
    if (entry.second <= 1) {
        return entry.first;
    }
    return entry.first + " (" + num::repr(static_cast<std::int64_t>(entry.second)) + " times)";
}

}  // namespace

bool Fit::fit() {
    if (request.sigma_mode_index == SIGMA_MODE_ABSOLUTE && request.y_weighted) {
        absigma = true;
    }
    std::span<const double> sig;
    // An empty span means no weighting; compare runs are left unweighted even when errors exist.
    if (request.y_weighted && !compare && _yerror) {
        sig = *_yerror;
    }

    const std::optional<std::int64_t> degree = _poly_degree();
    std::optional<std::pair<double, double>> norm;
    // Finite bounds apply to coefficients of the original x and would be wrong for the scaled
    // ones, so a bounded fit that has them keeps x as it is.
    if (degree && !(fit_type != FIT_TYPE_LM && _has_finite_bounds()) && _poly_needs_scaling(x)) {
        norm = _poly_normalisation(x);
    }

    Array x_scaled;
    std::span<const double> x_fit = x;
    std::vector<double> p0;
    if (norm) {
        x_scaled.resize(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            // With a shift of 1000 and a divisor of 10, x = 1020 becomes 2, which keeps high
            // powers in a manageable range.
            x_scaled[i] = (x[i] - norm->first) / norm->second;
        }
        x_fit = x_scaled;
        // The user's start values belong to the unscaled polynomial, so the scaled fit starts from
        // ones.
        p0.assign(_p.size(), 1.0);
    } else {
        for (const Number& n : _p) {
            p0.push_back(to_double(n));
        }
    }

    const bool bounded = fit_type != FIT_TYPE_LM;
    // Infinite limits leave each parameter free when a bounded solver is used without stored
    // bounds.
    Array lower(p0.size(), -std::numeric_limits<double>::infinity());
    Array upper(p0.size(), std::numeric_limits<double>::infinity());
    if (bounded && bounds) {
        lower = bounds->lower;
        upper = bounds->upper;
    }

    const std::string name = detail::log_escape(_fname);
    std::vector<std::pair<std::string, std::size_t>> warnings;
    try {
        // The capture must exist before the solver runs, and its entries are copied out below
        // before its scope ends.
        formula::WarningCapture capture;
        detail::CurveFitOutcome out =
            detail::curve_fit(request.function, x_fit, y, sig, p0, absigma, bounded, lower, upper);
        _popt = std::move(out.params);
        _pcov = std::move(out.covariance);
        if (norm) {
            // Must happen before the usability check, which evaluates the model with _popt at the
            // original points.
            auto [popt, pcov] = _poly_unscale(*_popt, _pcov, norm->first, norm->second, *degree);
            _popt = std::move(popt);
            _pcov = std::move(pcov);
        }
        warnings = capture.entries();
    } catch (const numerics::CovarianceError& e) {
        // Handled apart from other exceptions so that it is logged as a warning, not an error; the
        // fit still counts as failed.
        log::fit().warning("curve_fit warning for " + name + ": " + e.what());
        fit_err(e.what());
        return false;
    } catch (const std::exception& e) {
        log::fit().error("curve_fit failed for " + name + "\n" + detail::log_escape(e.what()));
        fit_err(e.what());
        return false;
    }
    for (const auto& w : warnings) {
        log::fit().warning("curve_fit runtime warning for " + name + ": " + warning_text(w));
    }
    if (!_popt) {
        _set_status_text("Fitting Error");
        return false;
    }
    if (!_curve_fit_result_is_usable()) {
        fit_err("invalid value");
        return false;
    }
    // A compare run needs just the parameters, so _sigma is left untouched.
    if (compare) {
        return true;
    }
    _sigma = _parameter_uncertainties(_pcov);
    return true;
}

// Parameters and model values must all be finite; a model that throws also makes the result
// unusable.
bool Fit::_curve_fit_result_is_usable() {
    if (!_popt || !all_finite(*_popt)) {
        return false;
    }
    try {
        const Array& values = model_on_fit_points();
        if (!all_finite(values)) {
            return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    // A bad covariance alone doesn't reject the fit. Dropping it makes the uncertainties and the
    // bounds come out as unavailable.
    if (_pcov && !_pcov->allFinite()) {
        log::fit().warning("curve_fit returned non-finite covariance for " + detail::log_escape(_fname));
        _pcov.reset();
    }
    return true;
}

}  // namespace pravix::fit
