/*
 * Computes quantiles, matrix measures, simple statistics and grids in free functions that keep no
 * state between calls. Results the input leaves undefined, such as the mean of nothing, come back
 * as NaN, while a non-finite matrix, a negative column count or a negative n raises ValueError.
 * The functions stand alone, except that population_std takes its centre from mean.
 */
#include "core/numerics/stats.hpp"

#include <Eigen/Dense>
#include <algorithm>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <boost/multiprecision/cpp_int.hpp>
#include <cmath>
#include <limits>
#include <vector>

#include "core/text/errors.hpp"

namespace pravix::numerics {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
}  // namespace

double student_t_quantile(double p, double dof) {
    if (std::isnan(p) || std::isnan(dof) || !(dof > 0.0) || p < 0.0 || p > 1.0) {
        return kNaN;
    }
    // The end points are answered here because Boost's default policy throws when a quantile is
    // infinite, and the catch below would turn that into NaN.
    if (p == 0.0) {
        return -kInf;
    }
    if (p == 1.0) {
        return kInf;
    }
    try {
        if (std::isinf(dof)) {
            return boost::math::quantile(boost::math::normal_distribution<double>(), p);
        }
        return boost::math::quantile(boost::math::students_t_distribution<double>(dof), p);
    } catch (const std::exception&) {
        return kNaN;
    }
}

double condition_number(const Eigen::MatrixXd& a) {
    if (a.size() == 0) {
        return kNaN;
    }
    if (!a.allFinite()) {
        throw ValueError("SVD did not converge");
    }
    // The singular values of a tall matrix are those of its R factor.
    const Eigen::MatrixXd tall = a.rows() >= a.cols() ? a : a.transpose();
    // k is min(rows, cols), so r below is only k by k however long the input is.
    const Eigen::Index k = tall.cols();
    Eigen::HouseholderQR<Eigen::MatrixXd> qr(tall);
    // matrixQR() also keeps the Householder vectors below the diagonal; the triangular view puts
    // zeros there so that they stay out of the SVD.
    const Eigen::MatrixXd r = qr.matrixQR().topRows(k).triangularView<Eigen::Upper>();
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(r);
    const auto& s = svd.singularValues();
    const double smax = s[0];
    const double smin = s[k - 1];
    // Below the rank tolerance the smallest singular value is rounding noise.
    const double tol =
        smax * static_cast<double>(std::max(a.rows(), a.cols())) * std::numeric_limits<double>::epsilon();
    // Because of <=, an all-zero matrix, where smin and tol are both 0, gives infinity instead of
    // 0 / 0.
    if (smin <= tol) {
        return kInf;
    }
    return smax / smin;
}

Eigen::MatrixXd vandermonde(std::span<const double> x, int columns) {
    if (columns < 0) {
        throw ValueError("negative dimensions are not allowed");
    }
    const auto n = static_cast<Eigen::Index>(x.size());
    Eigen::MatrixXd v(n, columns);
    for (Eigen::Index r = 0; r < n; ++r) {
        double p = 1.0;
        // Filling from the right lets p grow by one factor per column: x = 2 with three columns
        // gives 4, 2, 1.
        for (int c = columns - 1; c >= 0; --c) {
            v(r, c) = p;
            p *= x[static_cast<std::size_t>(r)];
        }
    }
    return v;
}

double binomial(std::int64_t n, std::int64_t k) {
    if (n < 0) {
        throw ValueError("n must be a non-negative integer");
    }
    if (k < 0 || k > n) {
        return 0.0;
    }
    k = std::min(k, n - k);
    boost::multiprecision::cpp_int c = 1;
    for (std::int64_t i = 1; i <= k; ++i) {
        // After step i, c is C(n - k + i, i), so the division leaves no remainder as long as the
        // multiplication comes first. C(5, 2) runs 1, 4, 10.
        c *= n - k + i;
        c /= i;
    }
    return c.convert_to<double>();
}

double mean(std::span<const double> v) {
    if (v.empty()) {
        return kNaN;
    }
    double s = 0.0;
    for (double d : v) {
        s += d;
    }
    return s / static_cast<double>(v.size());
}

double median(std::span<const double> v) {
    if (v.empty()) {
        return kNaN;
    }
    std::vector<double> w(v.begin(), v.end());
    // A NaN would break the ordering that nth_element relies on.
    for (double d : w) {
        if (std::isnan(d)) {
            return kNaN;
        }
    }
    const std::size_t half = w.size() / 2;
    std::nth_element(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(half), w.end());
    const double upper = w[half];
    if (w.size() % 2 == 1) {
        return upper;
    }
    // nth_element leaves nothing larger than upper in front of it, so the lower middle value is
    // the maximum of that part. {4, 1, 3, 2} gives upper 3, lower 2 and median 2.5.
    const double lower = *std::max_element(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(half));
    return (lower + upper) / 2.0;
}

double population_std(std::span<const double> v) {
    const double m = mean(v);
    if (std::isnan(m) && v.empty()) {
        return kNaN;
    }
    double s = 0.0;
    for (double d : v) {
        s += (d - m) * (d - m);
    }
    return std::sqrt(s / static_cast<double>(v.size()));
}

Array linspace(double start, double stop, std::size_t count) {
    Array out(count);
    if (count == 0) {
        return out;
    }
    out[0] = start;
    if (count == 1) {
        return out;
    }
    const double step = (stop - start) / static_cast<double>(count - 1);
    for (std::size_t i = 1; i + 1 < count; ++i) {
        out[i] = static_cast<double>(i) * step + start;
    }
    out[count - 1] = stop;
    return out;
}

}  // namespace pravix::numerics
