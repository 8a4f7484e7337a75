#include "core/numerics/smoothing_spline.hpp"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

#include "core/numerics/spline_kernels.hpp"
#include "core/text/errors.hpp"

namespace pravix::numerics {

using namespace spline_detail;

SmoothingSpline::SmoothingSpline(std::span<const double> x, std::span<const double> y, int degree,
                                 std::optional<double> s, std::span<const double> w,
                                 const SmoothingSplineOptions& options)
    : k_(degree), options_(options) {
    if (degree < 1 || degree > kMaxDegree) {
        throw ValueError("degree must be between 1 and 5");
    }
    if (x.size() != y.size()) {
        throw ValueError("x and y should have the same length");
    }
    if (!w.empty() && w.size() != x.size()) {
        throw ValueError("x, y and w should have the same length");
    }
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) {
            throw ValueError("x and y array must not contain NaNs or infs.");
        }
    }
    for (std::size_t i = 1; i < x.size(); ++i) {
        if (x[i] < x[i - 1]) {
            throw ValueError("x must be increasing");
        }
    }
    std::size_t distinct = x.empty() ? 0 : 1;
    for (std::size_t i = 1; i < x.size(); ++i) {
        if (x[i] != x[i - 1]) {
            ++distinct;
        }
    }
    if (distinct <= static_cast<std::size_t>(degree)) {
        throw ValueError("at least degree + 1 distinct x values are needed");
    }
    distinct_ = distinct == x.size();
    for (double v : w) {
        if (!(v > 0.0) || !std::isfinite(v)) {
            throw ValueError("weights must be positive and finite");
        }
    }
    x_.assign(x.begin(), x.end());
    y_.assign(y.begin(), y.end());
    if (w.empty()) {
        w_.assign(x.size(), 1.0);
    } else {
        w_.assign(w.begin(), w.end());
    }
    knot_positions();
    set_smoothing_factor(s.value_or(static_cast<double>(x.size())));
}

void SmoothingSpline::set_smoothing_factor(double s) {
    if (!(s >= 0.0)) {
        throw ValueError("s must be >= 0");
    }
    s_ = s;
    fit();
}

double SmoothingSpline::fit_least_squares() {
    const int k = k_;
    const double xb = x_.front();
    const double xe = x_.back();
    t_.assign(static_cast<std::size_t>(k + 1), xb);
    t_.insert(t_.end(), interior_.begin(), interior_.end());
    t_.insert(t_.end(), static_cast<std::size_t>(k + 1), xe);
    const int n = static_cast<int>(t_.size());
    const int nc = n - k - 1;
    const int bw = k + 2;
    band_.assign(static_cast<std::size_t>(nc * bw), 0.0);
    zband_.assign(static_cast<std::size_t>(nc), 0.0);
    Band band{nc, bw, band_, zband_};
    const std::size_t m = x_.size();
    // Points are grouped by knot interval and reduced a chunk at a time by a
    // Householder QR of [w N | w y]; the small triangle is then rotated into
    // the band.
    double h[kMaxDegree + 2];
    // Point ranges of the knot intervals.
    std::vector<std::size_t>& ends = ends_;
    ends.resize(static_cast<std::size_t>(n - 2 * k - 1));
    {
        std::size_t i = 0;
        for (int l = k; l <= n - k - 2; ++l) {
            const bool last = l == n - k - 2;
            const double right = t_[static_cast<std::size_t>(l + 1)];
            while (i < m && (last || x_[i] < right)) {
                ++i;
            }
            ends[static_cast<std::size_t>(l - k)] = i;
        }
    }
    // Per knot interval: the Gram matrix of its rows and its Cholesky
    // factor, which is the interval's R; where the interval's rows are too
    // ill-conditioned for that, a Householder QR of the rows in chunks.
    const std::size_t kp = static_cast<std::size_t>(k + 1);
    nvals_.resize(m * kp);
    constexpr Eigen::Index kChunk = 2048;
    Eigen::MatrixXd block;
    Eigen::MatrixXd g(k + 1, k + 1);
    Eigen::VectorXd gy(k + 1);
    Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> gram(k + 1, k + 1);
    constexpr std::size_t kKeepSums = 64;
    const std::size_t record = 2 * static_cast<std::size_t>(k) + kp * kp + kp;
    const std::vector<std::size_t> old_range = std::move(sums_range_);
    const std::vector<double> old_sums = std::move(sums_);
    const std::size_t old_count = old_sums.size() / record;
    std::size_t old = 0;
    sums_range_.clear();
    sums_.clear();
    std::size_t begin = 0;
    for (int l = k; l <= n - k - 2; ++l) {
        const std::size_t end = ends[static_cast<std::size_t>(l - k)];
        if (begin == end) {
            continue;
        }
        // Adding knots leaves most intervals as they were: their sums (and
        // their basis values in nvals_) from the last fit still hold.
        const double* knots = &t_[static_cast<std::size_t>(l - k + 1)];
        const bool keep = end - begin >= kKeepSums;
        bool reused = false;
        if (keep) {
            while (old < old_count && old_range[2 * old] < begin) {
                ++old;
            }
            if (old < old_count && old_range[2 * old] == begin && old_range[2 * old + 1] == end) {
                const double* rec = &old_sums[old * record];
                if (std::equal(knots, knots + 2 * k, rec)) {
                    std::copy_n(rec + 2 * k, kp * kp, gram.data());
                    std::copy_n(rec + 2 * k + kp * kp, kp, gy.data());
                    reused = true;
                }
            }
        }
        if (!reused) {
            const IntervalBasis basis_l(t_, k, l);
            double* nv = &nvals_[begin * kp];
            accumulate_k(k, basis_l, x_, y_, w_, begin, end, nv, gram.data(), gy.data());
        }
        if (keep) {
            sums_range_.push_back(begin);
            sums_range_.push_back(end);
            sums_.insert(sums_.end(), knots, knots + 2 * k);
            sums_.insert(sums_.end(), gram.data(), gram.data() + kp * kp);
            sums_.insert(sums_.end(), gy.data(), gy.data() + kp);
        }
        bool done = false;
        if (end - begin > kp) {
            g = gram;
            Eigen::LLT<Eigen::MatrixXd> llt(g);
            if (llt.info() == Eigen::Success) {
                const Eigen::MatrixXd L = llt.matrixL();
                const Eigen::VectorXd d = L.diagonal();
                if (d.minCoeff() > 1e-3 * d.maxCoeff()) {
                    const Eigen::VectorXd z = L.triangularView<Eigen::Lower>().solve(gy);
                    for (int r = 0; r <= k; ++r) {
                        for (int j = 0; j < bw; ++j) {
                            h[j] = r + j <= k ? L(r + j, r) : 0.0;
                        }
                        band.rotate_in(l - k + r, h, z[r]);
                    }
                    done = true;
                }
            }
        }
        for (std::size_t i = begin; i < end && !done;) {
            const Eigen::Index rows = static_cast<Eigen::Index>(std::min<std::size_t>(kChunk, end - i));
            block.resize(rows, k + 2);
            for (Eigen::Index row = 0; row < rows; ++row, ++i) {
                const double* nr = &nvals_[i * kp];
                for (int r = 0; r <= k; ++r) {
                    block(row, r) = w_[i] * nr[r];
                }
                block(row, k + 1) = w_[i] * y_[i];
            }
            if (rows > k + 1) {
                Eigen::HouseholderQR<Eigen::Ref<Eigen::MatrixXd>> qr(block);
                const auto& R = qr.matrixQR();
                for (int r = 0; r <= k; ++r) {
                    for (int j = 0; j < bw; ++j) {
                        h[j] = r + j <= k ? R(r, r + j) : 0.0;
                    }
                    band.rotate_in(l - k + r, h, R(r, k + 1));
                }
            } else {
                for (Eigen::Index row = 0; row < rows; ++row) {
                    for (int r = 0; r <= k; ++r) {
                        h[r] = block(row, r);
                    }
                    h[k + 1] = 0.0;
                    band.rotate_in(l - k, h, block(row, k + 1));
                }
            }
        }
        begin = end;
    }
    c_ = band.solve();
    const double fp = data_residual(c_);
    // The directly measured residual is more accurate than the rotated-out
    // sum; with a full-rank factor the two agree.
    rest_ = fp;
    fp_ = fp;
    return fp;
}

double SmoothingSpline::data_residual(const std::vector<double>& c) {
    const int k = k_;
    const std::size_t kp = static_cast<std::size_t>(k + 1);
    r2_.resize(x_.size());
    double fp = 0.0;
    std::size_t begin = 0;
    for (std::size_t q = 0; q < ends_.size(); ++q) {
        const std::size_t end = ends_[q];
        if (begin < end) {
            fp += residuals_k(k, &c[q], &nvals_[begin * kp], y_, w_, begin, end, r2_);
        }
        begin = end;
    }
    return fp;
}

// The positions a knot may take, in increasing order: those of the
// interpolating knots on the distinct x values. At odd degrees they are
// data points with (k + 1) / 2 points left at either end; at even degrees
// they lie midway between neighbouring points with k / 2 + 1 points at
// either end. Knots at the points themselves would suit an even degree
// badly: near interpolation its spline then swings ever wider between the
// points (a quadratic's error alternates in sign from point to point and
// adds up; a quartic's grows geometrically).
void SmoothingSpline::knot_positions() {
    std::vector<double> unique;
    if (!distinct_) {
        unique.reserve(x_.size());
        for (double v : x_) {
            if (unique.empty() || v != unique.back()) {
                unique.push_back(v);
            }
        }
    }
    const std::vector<double>& u = distinct_ ? x_ : unique;
    const int d = static_cast<int>(u.size());
    const int k = k_;
    candidates_.clear();
    candidates_.reserve(u.size());
    if (k % 2 == 1) {
        for (int j = (k + 1) / 2; j <= d - 1 - (k + 1) / 2; ++j) {
            candidates_.push_back(u[static_cast<std::size_t>(j)]);
        }
    } else {
        // Neighbours one ulp apart have no double between them: their
        // midpoint rounds onto one of them and may repeat the last one.
        for (int j = k / 2; j <= d - 2 - k / 2; ++j) {
            const double c = 0.5 * (u[static_cast<std::size_t>(j)] + u[static_cast<std::size_t>(j + 1)]);
            if (candidates_.empty() || c > candidates_.back()) {
                candidates_.push_back(c);
            }
        }
    }
}

// Adds up to `count` knots, each at a free knot position inside the knot
// interval with the largest residual sum. False when no interval has a
// free position inside.
bool SmoothingSpline::add_knots(int count) {
    struct Interval {
        double fp;
        std::size_t a, b;    // points with t_left <= x < t_right (last: x <= t_right)
        std::size_t ca, cb;  // knot positions with t_left < position < t_right
        double left, right;
        bool operator<(const Interval& o) const { return fp < o.fp; }
    };
    const int k = k_;
    const std::size_t m = x_.size();
    std::priority_queue<Interval> heap;
    std::size_t start = 0;
    std::size_t cstart = 0;
    const std::size_t nint = interior_.size() + 1;
    for (std::size_t q = 0; q < nint; ++q) {
        const double left = t_[static_cast<std::size_t>(k) + q];
        const double right = t_[static_cast<std::size_t>(k) + q + 1];
        std::size_t end = start;
        while (end < m && (x_[end] < right || q + 1 == nint)) {
            ++end;
        }
        const auto from = candidates_.begin() + static_cast<std::ptrdiff_t>(cstart);
        cstart =
            static_cast<std::size_t>(std::upper_bound(from, candidates_.end(), left) - candidates_.begin());
        const std::size_t cend = static_cast<std::size_t>(
            std::lower_bound(candidates_.begin() + static_cast<std::ptrdiff_t>(cstart), candidates_.end(),
                             right) -
            candidates_.begin());
        double fp = 0.0;
        for (std::size_t i = start; i < end; ++i) {
            fp += r2_[i];
        }
        heap.push({fp, start, end, cstart, cend, left, right});
        start = end;
        cstart = cend;
    }
    std::vector<double> added;
    while (static_cast<int>(added.size()) < count && !heap.empty()) {
        const Interval iv = heap.top();
        heap.pop();
        if (iv.ca == iv.cb) {
            continue;
        }
        // The middle point strictly inside where it is a knot position (at
        // odd degrees, away from the ends), else the middle position.
        std::size_t cmid = iv.ca + (iv.cb - iv.ca) / 2;
        std::size_t a = iv.a;
        while (a < iv.b && x_[a] <= iv.left) {
            ++a;
        }
        std::size_t b = iv.b;
        while (b > a && x_[b - 1] >= iv.right) {
            --b;
        }
        if (b > a) {
            const double xm = x_[a + (b - a) / 2];
            const auto at = std::lower_bound(candidates_.begin() + static_cast<std::ptrdiff_t>(iv.ca),
                                             candidates_.begin() + static_cast<std::ptrdiff_t>(iv.cb), xm);
            if (at != candidates_.begin() + static_cast<std::ptrdiff_t>(iv.cb) && *at == xm) {
                cmid = static_cast<std::size_t>(at - candidates_.begin());
            }
        }
        const double xk = candidates_[cmid];
        const std::size_t mid =
            static_cast<std::size_t>(std::lower_bound(x_.begin() + static_cast<std::ptrdiff_t>(iv.a),
                                                      x_.begin() + static_cast<std::ptrdiff_t>(iv.b), xk) -
                                     x_.begin());
        added.push_back(xk);
        double fl = 0.0;
        for (std::size_t i = iv.a; i < mid; ++i) {
            fl += r2_[i];
        }
        heap.push({fl, iv.a, mid, iv.ca, cmid, iv.left, xk});
        heap.push({iv.fp - fl, mid, iv.b, cmid + 1, iv.cb, xk, iv.right});
    }
    if (added.empty()) {
        return false;
    }
    interior_.insert(interior_.end(), added.begin(), added.end());
    std::sort(interior_.begin(), interior_.end());
    return true;
}

void SmoothingSpline::fit() {
    const double tol = options_.tolerance;
    const int m = static_cast<int>(x_.size());
    const int max_interior = m - k_ - 1;
    if (s_ == 0.0 && distinct_) {
        interior_ = candidates_;
        fit_least_squares();
        return;
    }
    if (!fp0_) {
        const std::vector<double> keep = interior_;
        interior_.clear();
        fp0_ = fit_least_squares();
        interior_ = keep;
    }
    const bool polynomial_fitted = interior_.empty() && t_.size() == static_cast<std::size_t>(2 * k_ + 2);
    if (*fp0_ <= s_) {
        interior_.clear();
        if (!polynomial_fitted) {
            fit_least_squares();
        }
        return;
    }
    double fp = polynomial_fitted ? *fp0_ : fit_least_squares();
    auto interpolate_and_smooth = [&] {
        interior_ = candidates_;
        const double f = fit_least_squares();
        if (f < s_ && std::abs(f - s_) > tol * s_) {
            solve_smoothing();
        }
    };
    int nplus = 1;
    double fpold = fp;
    bool first = true;
    for (;;) {
        if (std::abs(fp - s_) <= tol * s_) {
            return;
        }
        if (fp < s_) {
            solve_smoothing();
            return;
        }
        const int room = max_interior - static_cast<int>(interior_.size());
        if (!first) {
            if (fpold > fp) {
                const double want = static_cast<double>(nplus) * (fp - s_) / (fpold - fp);
                nplus = std::clamp(static_cast<int>(std::ceil(want)), std::max(1, nplus / 2), 2 * nplus);
            } else {
                nplus *= 2;
            }
        }
        first = false;
        const std::vector<double> previous = interior_;
        if (room <= 0 || !add_knots(std::min(nplus, room))) {
            // No knot can be added: with distinct x the interpolating knots
            // reach any s; otherwise the least-squares spline stands.
            if (distinct_ && static_cast<int>(interior_.size()) < max_interior) {
                interpolate_and_smooth();
            }
            return;
        }
        fpold = fp;
        fp = fit_least_squares();
        // The spline spaces are nested, so the residual can only fall: a
        // rise means the new knots made the system numerically singular
        // (knots crowded at neighbouring points, at higher degrees); the
        // interpolating knots keep it well conditioned.
        if (!(fp <= fpold * (1.0 + 1e-6))) {
            if (distinct_) {
                interpolate_and_smooth();
            } else {
                interior_ = previous;
                fp = fit_least_squares();
                if (fp < s_ && std::abs(fp - s_) > tol * s_) {
                    solve_smoothing();
                }
            }
            return;
        }
    }
}

double SmoothingSpline::operator()(double x) const {
    if (std::isnan(x)) {
        return kNaN;
    }
    if (x < x_.front() || x > x_.back()) {
        return 0.0;
    }
    const int l = find_interval(t_, k_, x);
    double nv[kMaxDegree + 1];
    basis(t_, k_, l, x, nv);
    double v = 0.0;
    for (int r = 0; r <= k_; ++r) {
        v += c_[static_cast<std::size_t>(l - k_ + r)] * nv[r];
    }
    return v;
}

Array SmoothingSpline::evaluate(std::span<const double> x) const {
    Array out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        out[i] = (*this)(x[i]);
    }
    return out;
}

}  // namespace pravix::numerics