/*
 * Estimates the noise variance of y at each point of the smooth curve. With y errors the variance
 * is modelled as a quadratic in the signal and multiplied by a calibration factor; otherwise the
 * residual variance applies everywhere. Errors in x are added through the slope of the curve.
 * reduce_rows shrinks the regression to three rows before the non-negative solve. The degrees of
 * freedom divide, so callers must pass a positive dof.
 */
#include <Eigen/Core>
#include <algorithm>
#include <array>
#include <cmath>

#include "core/fit/fit.hpp"
#include "core/fit/fit_numerics.hpp"
#include "core/text/errors.hpp"

namespace pravix::fit {

namespace {

// The least-squares problem |D c - v| with the rows (1, f, f^2) of D,
// reduced to the triangle |R c - b| of the same minimiser: D = Q R by
// Gram-Schmidt over whole columns, each column orthogonalised twice, and
// b = Q^T v. A column that lies in the span of the earlier ones gets a zero
// diagonal.
struct Reduced {
    Eigen::MatrixXd r = Eigen::MatrixXd::Zero(3, 3);
    Eigen::VectorXd b = Eigen::VectorXd::Zero(3);
};

// Q has orthonormal columns, so the reduced problem has the same minimiser under c >= 0 too, and
// nnls works on 3 by 3 whatever n is. For f = 1, 3 the second column leaves (-1, 1) with norm
// 1.414, while the third, (1, 9), is fully explained by the first two and gets a zero diagonal.
Reduced reduce_rows(std::span<const double> f, std::span<const double> v) {
    const std::size_t n = f.size();
    Reduced out;
    const double q0 = 1.0 / std::sqrt(static_cast<double>(n));  // every entry of the first column
    out.r(0, 0) = std::sqrt(static_cast<double>(n));
    std::array<Array, 2> q{Array(n), Array(n)};
    // A column without a direction of its own leaves only rounding noise in q, so it must be
    // skipped in later projections.
    std::array<bool, 2> used{false, false};

    auto dot_q0 = [&](const Array& a) {
        double sum = 0.0;
        for (const double d : a) {
            sum += d;
        }
        return sum * q0;
    };
    auto dot = [&](const Array& a, const Array& b) {
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            sum += a[i] * b[i];
        }
        return sum;
    };
    // Removes the parts along the earlier columns from t, adding them to
    // the coefficients in `coef` (twice, for orthogonality to rounding).
    auto orthogonalise = [&](Array& t, int column, int passes, double* coef) {
        for (int pass = 0; pass < passes; ++pass) {
            const double c0 = dot_q0(t);
            for (double& d : t) {
                d -= c0 * q0;
            }
            // Added up over the passes, because what the second pass removes belongs to the same
            // coefficient.
            coef[0] += c0;
            for (int k = 1; k < column; ++k) {
                if (!used[static_cast<std::size_t>(k - 1)]) {
                    continue;
                }
                const Array& qk = q[static_cast<std::size_t>(k - 1)];
                const double ck = dot(qk, t);
                for (std::size_t i = 0; i < n; ++i) {
                    t[i] -= ck * qk[i];
                }
                coef[k] += ck;
            }
        }
    };

    for (int column = 1; column < 3; ++column) {
        Array& t = q[static_cast<std::size_t>(column - 1)];
        double scale = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            t[i] = column == 1 ? f[i] : f[i] * f[i];
            scale = std::max(scale, std::abs(t[i]));
        }
        double coef[3] = {0.0, 0.0, 0.0};
        orthogonalise(t, column, 2, coef);
        const double norm = std::sqrt(dot(t, t));
        for (int k = 0; k < column; ++k) {
            out.r(k, column) = coef[k];
        }
        // scale times sqrt(n) is an upper limit for the column's norm, so a remainder below 1e-13
        // of it is taken as rounding. Equal f values end here. The negated test also catches NaN,
        // and an all-zero column, where both sides are 0.
        if (!(norm > 1e-13 * scale * std::sqrt(static_cast<double>(n)))) {
            continue;  // no direction of its own
        }
        out.r(column, column) = norm;
        for (double& d : t) {
            d /= norm;
        }
        used[static_cast<std::size_t>(column - 1)] = true;
    }
    Array rest(v.begin(), v.end());
    double coef[3] = {0.0, 0.0, 0.0};
    // One pass is enough, since only the coefficients are used and the remainder is discarded.
    orthogonalise(rest, 3, 1, coef);
    for (int k = 0; k < 3; ++k) {
        out.b(k) = coef[k];
    }
    return out;
}

}  // namespace

Array Fit::_measurement_variance(std::span<const double> smooth_x, std::int64_t dof,
                                 std::optional<std::span<const double>> given_on_smooth) const {
    const Array& fitted_on_data = model_on_fit_points();
    // Kept as a named array because the span on the next line may refer to it.
    const Array computed = given_on_smooth ? Array{} : _model_values(smooth_x);
    const std::span<const double> fitted_on_smooth = given_on_smooth ? *given_on_smooth : computed;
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
        // Residuals 1, -1, 2 with dof 2 give 6 / 2 = 3 at every point.
        variance.assign(m, ss / static_cast<double>(dof));
    }
    // An x error shifts y by slope times error, so its square is added to the variance from either
    // branch. Curve points have no x error of their own, hence the mean square: slope 2, mean 0.25
    // and factor 1 add 1.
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

// Gives the factor between the stated errors and the observed scatter. ODR brings its own residual
// variance, absolute errors are taken at face value with 1, and otherwise it is the reduced
// chi-square: residuals 2, -2, 2 with errors 1 and dof 2 give 6.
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

// Fits variance = c0 + c1 g + c2 g^2 with no negative coefficient, g being the signal, so noise
// learned at the data can be read off at any curve point. For negative g the linear term can still
// pull the result down, which the floor limits.
Array Fit::_signal_variance_model(std::span<const double> signal_at_data,
                                  std::span<const double> variance_at_data,
                                  std::span<const double> signal_at_smooth) {
    const std::size_t n = signal_at_data.size();
    const std::size_t m = signal_at_smooth.size();
    Array model(m);
    bool solved = false;
    try {
        for (std::size_t i = 0; i < n; ++i) {
            // The square is tested because it enters the matrix and can overflow while the signal
            // itself is finite.
            if (!std::isfinite(signal_at_data[i] * signal_at_data[i]) ||
                !std::isfinite(variance_at_data[i])) {
                throw ValueError("array must not contain infs or NaNs");
            }
        }
        const Reduced reduced = reduce_rows(signal_at_data, variance_at_data);
        const Eigen::MatrixXd& r = reduced.r;
        const Eigen::VectorXd& b = reduced.b;
        const Eigen::VectorXd coef = detail::nnls(r, b);
        for (std::size_t i = 0; i < m; ++i) {
            const double g = signal_at_smooth[i];
            model[i] = coef(0) + coef(1) * g + coef(2) * g * g;
        }
        solved = true;
    } catch (const std::exception&) {
        solved = false;
    }
    // Without a usable solution the variance is taken as constant, at the mean over the data.
    if (!solved) {
        double mean = 0.0;
        for (const double v : variance_at_data) {
            mean += v;
        }
        mean /= static_cast<double>(n);
        model.assign(m, mean);
    }
    // The floor: 1 % of the median of the positive variances.
    double floor = 0.0;
    // This test also holds for an empty list, hence the check for n == 0. Variances 1, 4, 9 give a
    // floor of 0.04.
    if (std::all_of(variance_at_data.begin(), variance_at_data.end(), [](double v) { return v > 0.0; })) {
        floor = n == 0 ? 0.0 : 0.01 * detail::median(variance_at_data);
    } else {
        std::vector<double> positive;
        for (const double v : variance_at_data) {
            if (v > 0.0) {
                positive.push_back(v);
            }
        }
        floor = positive.empty() ? 0.0 : 0.01 * detail::median(positive);
    }
    for (double& v : model) {
        if (v < floor) {
            v = floor;
        }
    }
    return model;
}

// Central difference with the current parameters. The step follows the width of the curve, so
// width 10 gives h = 0.001; a single point has no width and takes 1e-4 itself. At both ends the
// model is evaluated h outside the domain.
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
