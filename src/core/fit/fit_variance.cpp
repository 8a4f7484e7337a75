#include <algorithm>
#include <cmath>

#include "core/fit/fit.hpp"
#include "core/fit/fit_numerics.hpp"

namespace pravix::fit {

Array Fit::_measurement_variance(std::span<const double> smooth_x, std::int64_t dof) const {
    const Array fitted_on_data = _model_values(x);
    const Array fitted_on_smooth = _model_values(smooth_x);
    const std::size_t n = x.size();
    const std::size_t m = smooth_x.size();
    Array residuals(n);
    for (std::size_t i = 0; i < n; ++i) {
        residuals[i] = y[i] - fitted_on_data[i];
    }
    const bool y_applied = request.y_weighted && _yerror.has_value();
    const bool x_applied = request.xerror_enabled && _xerror.has_value();

    Array variance;
    if (y_applied) {
        Array sy2(n);
        for (std::size_t i = 0; i < n; ++i) {
            sy2[i] = (*_yerror)[i] * (*_yerror)[i];
        }
        const double kappa = _noise_calibration(residuals, dof);
        variance = _signal_variance_model(fitted_on_data, sy2, fitted_on_smooth);
        for (double& v : variance) {
            v *= kappa;
        }
    } else {
        double ss = 0.0;
        for (const double r : residuals) {
            ss += r * r;
        }
        variance.assign(m, ss / static_cast<double>(dof));
    }
    if (x_applied) {
        const Array slope = _model_slope(smooth_x);
        const double kappa = _noise_calibration(residuals, dof);
        double mean_sx2 = 0.0;
        for (const double s : *_xerror) {
            mean_sx2 += s * s;
        }
        mean_sx2 /= static_cast<double>(n);
        for (std::size_t i = 0; i < m; ++i) {
            variance[i] += kappa * slope[i] * slope[i] * mean_sx2;
        }
    }
    return variance;
}

double Fit::_noise_calibration(std::span<const double> residuals, std::int64_t dof) const {
    if (fit_type == FIT_TYPE_ODR && _odr_res_var) {
        return *_odr_res_var;
    }
    if (absigma || !_yerror) {
        return 1.0;
    }
    double chi2 = 0.0;
    for (std::size_t i = 0; i < residuals.size(); ++i) {
        const double r = residuals[i] / (*_yerror)[i];
        chi2 += r * r;
    }
    return chi2 / static_cast<double>(dof);
}

Array Fit::_signal_variance_model(std::span<const double> signal_at_data,
                                  std::span<const double> variance_at_data,
                                  std::span<const double> signal_at_smooth) {
    const std::size_t n = signal_at_data.size();
    const std::size_t m = signal_at_smooth.size();
    Array model(m);
    bool solved = false;
    try {
        Eigen::MatrixXd d(static_cast<Eigen::Index>(n), 3);
        Eigen::VectorXd v(static_cast<Eigen::Index>(n));
        for (std::size_t i = 0; i < n; ++i) {
            const auto r = static_cast<Eigen::Index>(i);
            const double f = signal_at_data[i];
            d(r, 0) = 1.0;
            d(r, 1) = f;
            d(r, 2) = f * f;
            v(r) = variance_at_data[i];
        }
        const Eigen::VectorXd coef = detail::nnls(d, v);
        for (std::size_t i = 0; i < m; ++i) {
            const double g = signal_at_smooth[i];
            model[i] = coef(0) + coef(1) * g + coef(2) * g * g;
        }
        solved = true;
    } catch (const std::exception&) {
        solved = false;
    }
    if (!solved) {
        double mean = 0.0;
        for (const double v : variance_at_data) {
            mean += v;
        }
        mean /= static_cast<double>(n);
        model.assign(m, mean);
    }
    std::vector<double> positive;
    for (const double v : variance_at_data) {
        if (v > 0.0) {
            positive.push_back(v);
        }
    }
    const double floor = positive.empty() ? 0.0 : 0.01 * detail::median(positive);
    for (double& v : model) {
        if (v < floor) {
            v = floor;
        }
    }
    return model;
}

Array Fit::_model_slope(std::span<const double> smooth_x) const {
    const std::size_t m = smooth_x.size();
    double span = 0.0;
    if (m > 0) {
        const auto [lo, hi] = std::minmax_element(smooth_x.begin(), smooth_x.end());
        span = *hi - *lo;
    }
    const double h = span > 0.0 ? 1e-4 * span : 1e-4;
    Array up(m);
    Array down(m);
    for (std::size_t i = 0; i < m; ++i) {
        up[i] = smooth_x[i] + h;
        down[i] = smooth_x[i] - h;
    }
    const Array fu = _model_values(up);
    const Array fd = _model_values(down);
    Array slope(m);
    for (std::size_t i = 0; i < m; ++i) {
        slope[i] = (fu[i] - fd[i]) / (2.0 * h);
    }
    return slope;
}

}  // namespace pravix::fit
