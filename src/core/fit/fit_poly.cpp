/*
 * Keeps polynomial fits solvable when the powers of x are nearly dependent. The Vandermonde matrix
 * of the data decides whether scaling is needed; the fit then runs in u = (x - centre) / scale,
 * and _poly_unscale carries coefficients and covariance back to raw x. It must get the same centre
 * and scale that were applied to the data.
 */
#include <cmath>

#include "core/fit/fit.hpp"
#include "core/fit/fit_numerics.hpp"
#include "core/text/errors.hpp"

namespace pravix::fit {

// There is one letter per coefficient, constant term included, so letters a, b, c give degree 2.
// The word in the function name alone marks a polynomial.
std::optional<std::int64_t> Fit::_poly_degree() const {
    if (_fname.empty() || _fname.find("Polynomial") == std::string::npos || letters.empty()) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(letters.size()) - 1;
}

// Infinite entries limit nothing; one finite entry on either side is enough.
bool Fit::_has_finite_bounds() const {
    if (!bounds) {
        return false;
    }
    for (const double v : bounds->lower) {
        if (std::isfinite(v)) {
            return true;
        }
    }
    for (const double v : bounds->upper) {
        if (std::isfinite(v)) {
            return true;
        }
    }
    return false;
}

bool Fit::_poly_needs_scaling(std::span<const double> xs) const {
    const std::optional<std::int64_t> degree = _poly_degree();
    if (!degree) {
        return false;
    }
    try {
        const Eigen::MatrixXd v = detail::vandermonde(xs, static_cast<int>(*degree + 1));
        return detail::condition_number(v) > POLY_SCALE_COND_LIMIT;
    } catch (const std::exception&) {
        // condition_number throws when powers overflow to infinity, and such data need scaling
        // most.
        return true;
    }
}

// Mean and population standard deviation: x of 2 and 6 gives centre 4 and scale 2, which maps the
// points to -1 and 1.
std::pair<double, double> Fit::_poly_normalisation(std::span<const double> xs) {
    double sum = 0.0;
    for (const double v : xs) {
        sum += v;
    }
    const double n = static_cast<double>(xs.size());
    const double centre = sum / n;
    double sq = 0.0;
    for (const double v : xs) {
        sq += (v - centre) * (v - centre);
    }
    double scale = std::sqrt(sq / n);
    // Identical points have no spread, and dividing by 0 would ruin every scaled x.
    if (!std::isfinite(scale) || scale == 0.0) {
        scale = 1.0;
    }
    return {centre, scale};
}

std::pair<Array, std::optional<Eigen::MatrixXd>> Fit::_poly_unscale(
    std::span<const double> popt_scaled, const std::optional<Eigen::MatrixXd>& pcov_scaled, double centre,
    double scale, std::int64_t degree) {
    const std::int64_t n = degree;
    const Eigen::Index size = n + 1;
    if (n < 0 || static_cast<Eigen::Index>(popt_scaled.size()) != size ||
        (pcov_scaled && (pcov_scaled->rows() != size || pcov_scaled->cols() != size))) {
        throw ValueError("polynomial coefficients do not match its degree");
    }
    Eigen::MatrixXd t = Eigen::MatrixXd::Zero(size, size);
    // Column i expands u^(n-i) by the binomial theorem, and row ip collects the share of x^(n-ip).
    // For degree 1, centre 4 and scale 2 the rows are (0.5, 0) and (-2, 1), so 3u + 5 becomes 1.5x
    // - 1.
    for (std::int64_t ip = 0; ip <= n; ++ip) {
        for (std::int64_t i = 0; i <= ip; ++i) {
            const std::int64_t p = n - i;
            const double s_pow = p == 0 ? 1.0 : std::pow(scale, -static_cast<double>(p));
            const double c_pow = ip - i == 0 ? 1.0 : std::pow(-centre, static_cast<double>(ip - i));
            t(ip, i) = s_pow * detail::binomial(p, n - ip) * c_pow;
        }
    }
    Eigen::VectorXd ps(size);
    for (Eigen::Index i = 0; i < size; ++i) {
        ps(i) = popt_scaled[static_cast<std::size_t>(i)];
    }
    const Eigen::VectorXd pc = t * ps;
    Array popt(pc.data(), pc.data() + pc.size());
    if (!pcov_scaled) {
        return {std::move(popt), std::nullopt};
    }
    // The change of variable is linear in the coefficients, so this propagation is exact and not
    // an approximation.
    Eigen::MatrixXd pcov = t * (*pcov_scaled) * t.transpose();
    return {std::move(popt), std::optional<Eigen::MatrixXd>(std::move(pcov))};
}

}  // namespace pravix::fit
