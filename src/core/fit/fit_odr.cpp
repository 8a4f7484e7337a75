/*
 * Runs a fit by orthogonal distance regression. It gathers the error arrays and start values,
 * rescales x for a badly conditioned polynomial, calls the solver, converts the result back to raw
 * x and stores parameters, covariance and uncertainties in the object. The comparison refit takes
 * the same path with the compare flag set, which leaves out both error arrays and keeps the stored
 * sums of squares of the primary fit.
 */
#include <algorithm>
#include <cmath>

#include "core/fit/fit.hpp"
#include "core/fit/fit_numerics.hpp"
#include "core/fit/fit_text.hpp"
#include "core/log/log.hpp"

namespace pravix::fit {

namespace {

// Points whose x error lies below this are held at their measured x.
constexpr double kFixedXThreshold = 1e-10;
constexpr int kOdrIterations = 100;

}  // namespace

bool Fit::odrfit() {
    const std::size_t n = x.size();
    std::span<const double> yerror;
    if (request.y_weighted && !compare && _yerror) {
        yerror = *_yerror;
    }
    std::span<const double> xerror;
    if (request.xerror_enabled && !compare && _xerror) {
        xerror = *_xerror;
    }
    // Without x errors in use this stays all zero, which holds every x exact and leaves only the
    // deviations in y to minimise.
    std::vector<int> fix(n, 0);
    if (!xerror.empty()) {
        for (std::size_t i = 0; i < n; ++i) {
            fix[i] = xerror[i] < kFixedXThreshold ? 0 : 1;
        }
    }

    const std::optional<std::int64_t> degree = _poly_degree();
    std::optional<std::pair<double, double>> norm;
    if (degree && _poly_needs_scaling(x)) {
        norm = _poly_normalisation(x);
    }
    Array x_scaled;
    Array xerr_scaled;
    std::span<const double> x_data = x;
    std::span<const double> x_err = xerror;
    std::vector<double> beta0;
    if (norm) {
        x_scaled.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            x_scaled[i] = (x[i] - norm->first) / norm->second;
        }
        x_data = x_scaled;
        if (!xerror.empty()) {
            xerr_scaled.resize(n);
            for (std::size_t i = 0; i < n; ++i) {
                // An error is a width, so only the scale applies to it and not the centre: with
                // scale 2 an error of 0.5 becomes 0.25.
                xerr_scaled[i] = xerror[i] / norm->second;
            }
            x_err = xerr_scaled;
        }
        // The given start values belong to powers of raw x and mean nothing for the normalised
        // variable, so each coefficient starts at 1.
        beta0.assign(_p.size(), 1.0);
    } else {
        for (const Number& v : _p) {
            beta0.push_back(to_double(v));
        }
    }

    detail::OdrOutcome out;
    try {
        out = detail::odr(request.odr_function, x_data, y, yerror, x_err, fix, beta0, kOdrIterations);
    } catch (const std::exception& e) {
        log::fit().error("ODR fit failed for " + detail::log_escape(_fname) + "\n" +
                         detail::log_escape(e.what()));
        fit_err(e.what());
        return false;
    }

    // The residual variance goes in before any unscaling, so _pcov has the same meaning in both
    // branches below.
    Eigen::MatrixXd cov = out.cov_beta * out.res_var;
    if (norm) {
        try {
            auto [popt, pcov] = _poly_unscale(out.beta, cov, norm->first, norm->second, *degree);
            _popt = std::move(popt);
            _pcov = std::move(pcov);
        } catch (const std::exception& e) {
            log::fit().error("ODR fit failed for " + detail::log_escape(_fname) + "\n" +
                             detail::log_escape(e.what()));
            fit_err(e.what());
            return false;
        }
    } else {
        _popt = std::move(out.beta);
        _pcov = std::move(cov);
    }
    // _noise_calibration later takes this as the variance factor of an ODR fit.
    _odr_res_var = out.res_var;
    // The regression's outcome is vetted like a least-squares one.
    if (!_curve_fit_result_is_usable()) {
        fit_err("invalid value");
        return false;
    }
    _sigma = _parameter_uncertainties(_pcov);
    if (!_popt) {
        _set_status_text("Fitting Error");
        return false;
    }
    // All-zero uncertainties are a failure unless the fit is exact.
    if (_sigma && out.res_var != 0.0 &&
        std::none_of(_sigma->begin(), _sigma->end(), [](double s) { return s != 0.0; })) {
        fit_err("Error constraints");
        return false;
    }
    if (compare) {
        return true;
    }
    odr_sse = out.sum_square;
    odr_ssdel = out.sum_square_delta;
    odr_sseps = out.sum_square_eps;
    return true;
}

}  // namespace pravix::fit
