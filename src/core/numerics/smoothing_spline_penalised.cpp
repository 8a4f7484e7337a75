// The smoothing spline on fixed knots: the smoothing parameter p for which
// the weighted residual equals s.

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/numerics/smoothing_spline.hpp"
#include "core/numerics/spline_kernels.hpp"

namespace pravix::numerics {

using namespace spline_detail;

void SmoothingSpline::solve_smoothing() {
    const int k = k_;
    const int n = static_cast<int>(t_.size());
    const int nc = n - k - 1;
    const int bw = k + 2;
    const int g = static_cast<int>(interior_.size());
    // Jump rows of the k-th derivative at the interior knots, scaled by the
    // mean knot spacing to the power k.
    const double hmean = (x_.back() - x_.front()) / static_cast<double>(g + 1);
    const double scale = std::pow(hmean, k);
    std::vector<double> jumps(static_cast<std::size_t>(g * bw), 0.0);
    double jump_ss = 0.0;
    for (int q = 0; q < g; ++q) {
        const int l = k + 1 + q;
        double right[kMaxDegree + 1];
        double left[kMaxDegree + 1];
        kth_derivative(t_, k, l, right);
        kth_derivative(t_, k, l - 1, left);
        double* row = &jumps[static_cast<std::size_t>(q * bw)];
        // Columns l-k-1 .. l: left covers l-1-k .. l-1, right covers l-k .. l.
        for (int r = 0; r <= k; ++r) {
            row[r] -= left[r] * scale;
            row[r + 1] += right[r] * scale;
        }
        for (int r = 0; r < bw; ++r) {
            jump_ss += row[r] * row[r];
        }
    }
    const std::vector<double>& r0 = band_;
    const std::vector<double>& z0 = zband_;
    double r0_ss = 0.0;
    for (double v : r0) {
        r0_ss += v * v;
    }
    // The rows of R0 and the jump rows, taken in order of their first
    // column (R0 row q, then jump row q), keep the triangle's bandwidth at
    // k + 2: each row meets at most k + 2 rows of it.
    std::vector<double> a(r0.size()), z(z0.size()), c;
    bool direct = false;
    auto residual_for = [&](double p) {
        std::fill(a.begin(), a.end(), 0.0);
        std::fill(z.begin(), z.end(), 0.0);
        const double sp = std::sqrt(p);
        Band band{nc, bw, a, z};
        double h[kMaxDegree + 2];
        for (int q = 0; q < nc; ++q) {
            const double* row = &r0[static_cast<std::size_t>(q * bw)];
            for (int j = 0; j < bw; ++j) {
                h[j] = sp * row[j];
            }
            band.rotate_in(q, h, sp * z0[static_cast<std::size_t>(q)]);
            if (q < g) {
                std::copy_n(&jumps[static_cast<std::size_t>(q * bw)], bw, h);
                band.rotate_in(q, h, 0.0);
            }
        }
        c = band.solve();
        if (direct) {
            return data_residual(c);
        }
        // fp = ||R0 c - z0||^2 + rest.
        double fp = rest_;
        for (int r = 0; r < nc; ++r) {
            double v = -z0[static_cast<std::size_t>(r)];
            for (int j = 0; j < bw && r + j < nc; ++j) {
                v += r0[static_cast<std::size_t>(r * bw + j)] * c[static_cast<std::size_t>(r + j)];
            }
            fp += v * v;
        }
        return fp;
    };
    const double target = s_;
    const double acc = options_.tolerance * target;
    std::vector<double> best_c;
    // The search for p with F(p) = s, from p0: F falls as p grows.
    auto search = [&](double p) {
        double lo = 0.0;                                      // F(lo) > s
        double hi = std::numeric_limits<double>::infinity();  // F(hi) < s
        double hist_p[3] = {};
        double hist_f[3] = {};
        int nhist = 0;
        double best_gap = std::numeric_limits<double>::infinity();
        double best_p = p;
        for (int it = 0; it < options_.max_parameter_iterations; ++it) {
            const double f = residual_for(p);
            if (std::abs(f - target) < best_gap) {
                best_gap = std::abs(f - target);
                best_c = c;
                best_p = p;
            }
            if (std::abs(f - target) <= acc) {
                break;
            }
            if (f > target) {
                lo = p;
            } else {
                hi = p;
            }
            hist_p[0] = hist_p[1];
            hist_f[0] = hist_f[1];
            hist_p[1] = hist_p[2];
            hist_f[1] = hist_f[2];
            hist_p[2] = p;
            hist_f[2] = f;
            nhist = std::min(nhist + 1, 3);
            double next = kNaN;
            if (nhist == 3 && lo > 0.0 && std::isfinite(hi)) {
                // F(p) ~ (u p + v) / (p + w) through the last three points.
                Eigen::Matrix3d mat;
                Eigen::Vector3d rhs;
                for (int i = 0; i < 3; ++i) {
                    mat(i, 0) = hist_p[i];
                    mat(i, 1) = 1.0;
                    mat(i, 2) = -hist_f[i];
                    rhs[i] = hist_f[i] * hist_p[i];
                }
                const Eigen::Vector3d uvw = mat.fullPivLu().solve(rhs);
                next = (target * uvw[2] - uvw[1]) / (uvw[0] - target);
            }
            if (!(next > lo && next < hi) || !std::isfinite(next)) {
                if (lo > 0.0 && std::isfinite(hi)) {
                    next = std::sqrt(lo * hi);
                } else if (std::isfinite(hi)) {
                    next = hi / 10.0;
                } else {
                    next = lo * 10.0;
                }
            }
            p = next;
        }
        return best_p;
    };
    const double p = search(r0_ss > 0.0 && jump_ss > 0.0 ? jump_ss / r0_ss : 1.0);
    // The residual is measured at the data points. Where the knots leave
    // the least-squares factor ill-conditioned, the triangle's residual
    // drifts from it: the search then runs on the measured residual.
    fp_ = data_residual(best_c);
    if (std::abs(fp_ - target) > acc) {
        direct = true;
        search(p);
        fp_ = data_residual(best_c);
    }
    c_ = std::move(best_c);
}

}  // namespace pravix::numerics
