#include <Eigen/Core>
#include <algorithm>
#include <array>
#include <cmath>

#include "core/fit/fit.hpp"
#include "core/fit/fit_numerics.hpp"
#include "core/text/errors.hpp"

namespace pravix::fit {

namespace {

// An upper triangle and its right-hand side that rows are rotated into.
struct Triangle {
    double r[3][3] = {};
    double b[3] = {};

    void add(std::array<double, 4> row) {
        for (int k = 0; k < 3; ++k) {
            const auto uk = static_cast<std::size_t>(k);
            if (row[uk] == 0.0) {
                continue;
            }
            const double rkk = r[k][k];
            const double rho = std::sqrt(rkk * rkk + row[uk] * row[uk]);
            const double c = rkk / rho;
            const double s = row[uk] / rho;
            r[k][k] = rho;
            for (int j = k + 1; j < 3; ++j) {
                const auto uj = static_cast<std::size_t>(j);
                const double rkj = r[k][j];
                r[k][j] = c * rkj + s * row[uj];
                row[uj] = c * row[uj] - s * rkj;
            }
            const double bk = b[k];
            b[k] = c * bk + s * row[3];
            row[3] = c * row[3] - s * bk;
        }
    }
};

}  // namespace

Array Fit::_measurement_variance(std::span<const double> smooth_x, std::int64_t dof) const {
    const Array& fitted_on_data = model_on_fit_points();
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
        // The rows (1, f, f^2 | v) are rotated one by one into a 3 x 3
        // triangle R and its right-hand side: |D c - v| and |R c - b| differ
        // by a constant, so the bounded solve needs only the triangle.
        // Several triangles take turns (independent chains), then merge.
        constexpr std::size_t kLanes = 8;
        std::array<Triangle, kLanes> lanes{};
        for (std::size_t i = 0; i < n; ++i) {
            const double f = signal_at_data[i];
            const std::array<double, 4> row{1.0, f, f * f, variance_at_data[i]};
            if (!std::isfinite(row[2]) || !std::isfinite(row[3])) {
                throw ValueError("array must not contain infs or NaNs");
            }
            lanes[i % kLanes].add(row);
        }
        for (std::size_t l = 1; l < kLanes; ++l) {
            for (int k = 0; k < 3; ++k) {
                std::array<double, 4> row{0.0, 0.0, 0.0, lanes[l].b[k]};
                for (int j = k; j < 3; ++j) {
                    row[static_cast<std::size_t>(j)] = lanes[l].r[k][j];
                }
                lanes[0].add(row);
            }
        }
        Eigen::MatrixXd r(3, 3);
        Eigen::VectorXd b(3);
        for (int k = 0; k < 3; ++k) {
            for (int j = 0; j < 3; ++j) {
                r(k, j) = j >= k ? lanes[0].r[k][j] : 0.0;
            }
            b(k) = lanes[0].b[k];
        }
        const Eigen::VectorXd coef = detail::nnls(r, b);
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
