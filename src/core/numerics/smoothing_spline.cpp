#include "core/numerics/smoothing_spline.hpp"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

#include "core/text/errors.hpp"

namespace pravix::numerics {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kMaxDegree = 5;

// Upper-triangular band: row r holds columns r .. r + bw - 1.
struct Band {
    int nc = 0;
    int bw = 0;
    std::vector<double>& a;
    std::vector<double>& z;
    double rest = 0.0;

    double& at(int r, int j) { return a[static_cast<std::size_t>(r * bw + j)]; }
    double at(int r, int j) const { return a[static_cast<std::size_t>(r * bw + j)]; }

    // Givens rotations of one row (h: columns col .. col + bw - 1, rhs)
    // into the triangle.
    void rotate_in(int col, double* h, double rhs) {
        for (; col < nc; ++col) {
            const double piv = h[0];
            if (piv != 0.0) {
                double& d = at(col, 0);
                double rr = std::sqrt(d * d + piv * piv);
                if (!(rr > 0.0) || !std::isfinite(rr)) {
                    rr = std::hypot(d, piv);
                }
                const double c = d / rr;
                const double s = piv / rr;
                d = rr;
                for (int j = 1; j < bw; ++j) {
                    const double u = at(col, j);
                    const double v = h[j];
                    at(col, j) = c * u + s * v;
                    h[j - 1] = -s * u + c * v;
                }
                const double zu = z[static_cast<std::size_t>(col)];
                z[static_cast<std::size_t>(col)] = c * zu + s * rhs;
                rhs = -s * zu + c * rhs;
            } else {
                for (int j = 1; j < bw; ++j) {
                    h[j - 1] = h[j];
                }
            }
            h[bw - 1] = 0.0;
            bool any = false;
            for (int j = 0; j < bw; ++j) {
                any = any || h[j] != 0.0;
            }
            if (!any) {
                break;
            }
        }
        rest += rhs * rhs;
    }

    // Back substitution; a pivot below `tiny` leaves its coefficient 0.
    std::vector<double> solve() const {
        double big = 0.0;
        for (int r = 0; r < nc; ++r) {
            big = std::max(big, std::abs(at(r, 0)));
        }
        const double tiny = big * 1e-13;
        std::vector<double> c(static_cast<std::size_t>(nc), 0.0);
        for (int r = nc - 1; r >= 0; --r) {
            double s = z[static_cast<std::size_t>(r)];
            for (int j = 1; j < bw && r + j < nc; ++j) {
                s -= at(r, j) * c[static_cast<std::size_t>(r + j)];
            }
            const double d = at(r, 0);
            c[static_cast<std::size_t>(r)] = std::abs(d) > tiny ? s / d : 0.0;
        }
        return c;
    }
};

// Values of the k + 1 B-splines that are non-zero on [t_l, t_l+1) at x:
// n[r] belongs to B_{l-k+r}.
void basis(const std::vector<double>& t, int k, int l, double x, double* n) {
    double left[kMaxDegree + 1];
    double right[kMaxDegree + 1];
    n[0] = 1.0;
    for (int j = 1; j <= k; ++j) {
        left[j] = x - t[static_cast<std::size_t>(l + 1 - j)];
        right[j] = t[static_cast<std::size_t>(l + j)] - x;
        double saved = 0.0;
        for (int r = 0; r < j; ++r) {
            const double den = right[r + 1] + left[j - r];
            const double temp = den != 0.0 ? n[r] / den : 0.0;
            n[r] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        n[j] = saved;
    }
}

// The k-th derivative (constant) of B_{j-k} .. B_j on [t_j, t_j+1).
void kth_derivative(const std::vector<double>& t, int k, int j, double* d) {
    // d[i - (j - k)] for B_i; start from the degree-0 indicator.
    double cur[kMaxDegree + 2] = {};
    cur[k] = 1.0;
    for (int r = 1; r <= k; ++r) {
        double next[kMaxDegree + 2] = {};
        for (int i = j - r; i <= j; ++i) {
            const int idx = i - (j - k);
            const double a = idx >= 0 && idx <= k ? cur[idx] : 0.0;
            const double b = idx + 1 <= k ? cur[idx + 1] : 0.0;
            const double d1 = t[static_cast<std::size_t>(i + r)] - t[static_cast<std::size_t>(i)];
            const double d2 = t[static_cast<std::size_t>(i + r + 1)] - t[static_cast<std::size_t>(i + 1)];
            const double term1 = d1 > 0.0 ? a / d1 : 0.0;
            const double term2 = d2 > 0.0 ? b / d2 : 0.0;
            next[idx] = r * (term1 - term2);
        }
        std::copy(next, next + k + 1, cur);
    }
    std::copy(cur, cur + k + 1, d);
}

// Index l with t_l <= x < t_l+1 among the inner intervals (x at the right
// end belongs to the last one).
int find_interval(const std::vector<double>& t, int k, double x) {
    const int n = static_cast<int>(t.size());
    const auto first = t.begin() + k + 1;
    const auto last = t.begin() + (n - k - 1);
    int l = static_cast<int>(std::upper_bound(first, last, x) - t.begin()) - 1;
    return std::clamp(l, k, n - k - 2);
}

}  // namespace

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
    set_smoothing_factor(s.value_or(static_cast<double>(x.size())));
}

void SmoothingSpline::set_smoothing_factor(double s) {
    if (!(s >= 0.0)) {
        throw ValueError("s must be >= 0");
    }
    s_ = s;
    fit();
}

// Reciprocal denominators of the basis recurrence on one knot interval:
// they depend on the knots only.
struct IntervalBasis {
    int k = 0;
    int l = 0;
    double inv[kMaxDegree + 1][kMaxDegree + 1] = {};
    const std::vector<double>* t = nullptr;

    IntervalBasis(const std::vector<double>& knots, int degree, int interval)
        : k(degree), l(interval), t(&knots) {
        for (int j = 1; j <= k; ++j) {
            for (int r = 0; r < j; ++r) {
                const double den = knots[static_cast<std::size_t>(l + r + 1)] -
                                   knots[static_cast<std::size_t>(l + 1 - j + r)];
                inv[j][r] = den != 0.0 ? 1.0 / den : 0.0;
            }
        }
    }
    template <int K>
    void values_k(double x, double* n) const {
        const double* tk = t->data();
        double left[K + 1];
        double right[K + 1];
        n[0] = 1.0;
        for (int j = 1; j <= K; ++j) {
            left[j] = x - tk[l + 1 - j];
            right[j] = tk[l + j] - x;
            double saved = 0.0;
            for (int r = 0; r < j; ++r) {
                const double temp = n[r] * inv[j][r];
                n[r] = saved + right[r + 1] * temp;
                saved = left[j - r] * temp;
            }
            n[j] = saved;
        }
    }
    void values(double x, double* n) const {
        switch (k) {
            case 1:
                return values_k<1>(x, n);
            case 2:
                return values_k<2>(x, n);
            case 3:
                return values_k<3>(x, n);
            case 4:
                return values_k<4>(x, n);
            default:
                return values_k<5>(x, n);
        }
    }
};

// Basis values of the points [begin, end) of one knot interval into nv
// (k + 1 per point), and the Gram matrix of the weighted rows with its
// right-hand side: g = sum (w N)(w N)^T, gy = sum (w N)(w y).
template <int K>
void accumulate(const IntervalBasis& basis, const std::vector<double>& x, const std::vector<double>& y,
                const std::vector<double>& w, std::size_t begin, std::size_t end, double* nv, double* g,
                double* gy) {
    // Batches of points with the loops over the batch innermost, so that
    // they vectorise; every point of the interval shares the knots.
    constexpr std::size_t kBatch = 64;
    const double* tk = basis.t->data();
    const int l = basis.l;
    double acc[K + 1][K + 1] = {};
    double accy[K + 1] = {};
    alignas(64) double n[K + 1][kBatch];
    alignas(64) double left[K + 1][kBatch];
    alignas(64) double right[K + 1][kBatch];
    alignas(64) double saved[kBatch];
    for (std::size_t b0 = begin; b0 < end; b0 += kBatch) {
        const std::size_t cnt = std::min(kBatch, end - b0);
        const double* xb = &x[b0];
        for (std::size_t p = 0; p < cnt; ++p) {
            n[0][p] = 1.0;
        }
        for (int j = 1; j <= K; ++j) {
            const double tl = tk[l + 1 - j];
            const double tr = tk[l + j];
            for (std::size_t p = 0; p < cnt; ++p) {
                left[j][p] = xb[p] - tl;
                right[j][p] = tr - xb[p];
                saved[p] = 0.0;
            }
            for (int r = 0; r < j; ++r) {
                const double iv = basis.inv[j][r];
                for (std::size_t p = 0; p < cnt; ++p) {
                    const double temp = n[r][p] * iv;
                    n[r][p] = saved[p] + right[r + 1][p] * temp;
                    saved[p] = left[j - r][p] * temp;
                }
            }
            for (std::size_t p = 0; p < cnt; ++p) {
                n[j][p] = saved[p];
            }
        }
        // The weighted basis values of the batch, then each Gram entry as a
        // sum over the batch in four fixed lanes (independent chains that
        // vectorise; per point, the compiler's packing of the entries
        // stalled on store forwarding).
        alignas(64) double av[K + 2][kBatch];
        for (std::size_t p = 0; p < cnt; ++p) {
            const double wi = w[b0 + p];
            double* out = &nv[(b0 - begin + p) * (K + 1)];
            for (int r = 0; r <= K; ++r) {
                out[r] = n[r][p];
            }
            av[K + 1][p] = wi * y[b0 + p];
        }
        for (int r = 0; r <= K; ++r) {
            for (std::size_t p = 0; p < cnt; ++p) {
                av[r][p] = w[b0 + p] * n[r][p];
            }
        }
        const std::size_t full = cnt - cnt % 4;
        for (int r = 0; r <= K; ++r) {
            for (int c = r; c <= K + 1; ++c) {
                double lane[4] = {0.0, 0.0, 0.0, 0.0};
                for (std::size_t p = 0; p < full; p += 4) {
                    for (std::size_t q = 0; q < 4; ++q) {
                        lane[q] += av[r][p + q] * av[c][p + q];
                    }
                }
                double sum = (lane[0] + lane[1]) + (lane[2] + lane[3]);
                for (std::size_t p = full; p < cnt; ++p) {
                    sum += av[r][p] * av[c][p];
                }
                if (c <= K) {
                    acc[r][c] += sum;
                } else {
                    accy[r] += sum;
                }
            }
        }
    }
    for (int r = 0; r <= K; ++r) {
        for (int c = 0; c <= K; ++c) {
            g[r * (K + 1) + c] = c >= r ? acc[r][c] : acc[c][r];
        }
        gy[r] = accy[r];
    }
}

void accumulate_k(int k, const IntervalBasis& basis, const std::vector<double>& x,
                  const std::vector<double>& y, const std::vector<double>& w, std::size_t begin,
                  std::size_t end, double* nv, double* g, double* gy) {
    switch (k) {
        case 1:
            return accumulate<1>(basis, x, y, w, begin, end, nv, g, gy);
        case 2:
            return accumulate<2>(basis, x, y, w, begin, end, nv, g, gy);
        case 3:
            return accumulate<3>(basis, x, y, w, begin, end, nv, g, gy);
        case 4:
            return accumulate<4>(basis, x, y, w, begin, end, nv, g, gy);
        default:
            return accumulate<5>(basis, x, y, w, begin, end, nv, g, gy);
    }
}

// Squared weighted residuals from stored basis values.
template <int K>
double residuals(const double* c, const double* nv, const std::vector<double>& y,
                 const std::vector<double>& w, std::size_t begin, std::size_t end, std::vector<double>& r2) {
    double fp = 0.0;
    for (std::size_t i = begin; i < end; ++i) {
        const double* n = nv + (i - begin) * (K + 1);
        double v = 0.0;
        for (int r = 0; r <= K; ++r) {
            v += c[r] * n[r];
        }
        const double e = w[i] * (y[i] - v);
        r2[i] = e * e;
        fp += r2[i];
    }
    return fp;
}

double residuals_k(int k, const double* c, const double* nv, const std::vector<double>& y,
                   const std::vector<double>& w, std::size_t begin, std::size_t end,
                   std::vector<double>& r2) {
    switch (k) {
        case 1:
            return residuals<1>(c, nv, y, w, begin, end, r2);
        case 2:
            return residuals<2>(c, nv, y, w, begin, end, r2);
        case 3:
            return residuals<3>(c, nv, y, w, begin, end, r2);
        case 4:
            return residuals<4>(c, nv, y, w, begin, end, r2);
        default:
            return residuals<5>(c, nv, y, w, begin, end, r2);
    }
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
    std::vector<std::size_t> ends(static_cast<std::size_t>(n - 2 * k - 1));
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
    r2_.resize(m);
    double fp = 0.0;
    begin = 0;
    for (int l = k; l <= n - k - 2; ++l) {
        const std::size_t end = ends[static_cast<std::size_t>(l - k)];
        if (begin < end) {
            fp += residuals_k(k, &c_[static_cast<std::size_t>(l - k)], &nvals_[begin * kp], y_, w_, begin,
                              end, r2_);
        }
        begin = end;
    }
    // The directly measured residual is more accurate than the rotated-out
    // sum; with a full-rank factor the two agree.
    rest_ = fp;
    fp_ = fp;
    return fp;
}

void SmoothingSpline::interpolation_knots() {
    const int m = static_cast<int>(x_.size());
    const int k = k_;
    interior_.clear();
    if (k % 2 == 1) {
        for (int j = (k + 1) / 2; j <= m - 1 - (k + 1) / 2; ++j) {
            interior_.push_back(x_[static_cast<std::size_t>(j)]);
        }
    } else {
        for (int j = k / 2; j <= m - 2 - k / 2; ++j) {
            interior_.push_back(0.5 *
                                (x_[static_cast<std::size_t>(j)] + x_[static_cast<std::size_t>(j + 1)]));
        }
    }
}

// Adds up to `count` knots, each at the middle data point strictly inside
// the knot interval with the largest residual sum. False when no interval
// has a data point strictly inside.
bool SmoothingSpline::add_knots(int count) {
    struct Interval {
        double fp;
        std::size_t a, b;  // points with t_left <= x < t_right (last: x <= t_right)
        double left, right;
        bool operator<(const Interval& o) const { return fp < o.fp; }
    };
    const int k = k_;
    const std::size_t m = x_.size();
    std::priority_queue<Interval> heap;
    std::size_t start = 0;
    const std::size_t nint = interior_.size() + 1;
    for (std::size_t q = 0; q < nint; ++q) {
        const double left = t_[static_cast<std::size_t>(k) + q];
        const double right = t_[static_cast<std::size_t>(k) + q + 1];
        std::size_t end = start;
        while (end < m && (x_[end] < right || q + 1 == nint)) {
            ++end;
        }
        double fp = 0.0;
        for (std::size_t i = start; i < end; ++i) {
            fp += r2_[i];
        }
        heap.push({fp, start, end, left, right});
        start = end;
    }
    std::vector<double> added;
    while (static_cast<int>(added.size()) < count && !heap.empty()) {
        const Interval iv = heap.top();
        heap.pop();
        // Points strictly inside the interval.
        std::size_t a = iv.a;
        while (a < iv.b && x_[a] <= iv.left) {
            ++a;
        }
        std::size_t b = iv.b;
        while (b > a && x_[b - 1] >= iv.right) {
            --b;
        }
        if (b == a) {
            continue;
        }
        const double xk = x_[a + (b - a) / 2];
        const std::size_t mid =
            static_cast<std::size_t>(std::lower_bound(x_.begin() + static_cast<std::ptrdiff_t>(a),
                                                      x_.begin() + static_cast<std::ptrdiff_t>(b), xk) -
                                     x_.begin());
        added.push_back(xk);
        double fl = 0.0;
        for (std::size_t i = iv.a; i < mid; ++i) {
            fl += r2_[i];
        }
        heap.push({fl, iv.a, mid, iv.left, xk});
        heap.push({iv.fp - fl, mid, iv.b, xk, iv.right});
    }
    if (added.empty()) {
        return false;
    }
    interior_.insert(interior_.end(), added.begin(), added.end());
    std::sort(interior_.begin(), interior_.end());
    return true;
}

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
    const std::vector<double> r0 = band_;
    const std::vector<double> z0 = zband_;
    double r0_ss = 0.0;
    for (double v : r0) {
        r0_ss += v * v;
    }
    // The rows of R0 and the jump rows, taken in order of their first
    // column (R0 row q, then jump row q), keep the triangle's bandwidth at
    // k + 2: each row meets at most k + 2 rows of it.
    std::vector<double> a(r0.size()), z(z0.size()), c;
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
    double lo = 0.0;                                      // F(lo) > s
    double hi = std::numeric_limits<double>::infinity();  // F(hi) < s
    double p = r0_ss > 0.0 && jump_ss > 0.0 ? jump_ss / r0_ss : 1.0;
    double hist_p[3] = {};
    double hist_f[3] = {};
    int nhist = 0;
    std::vector<double> best_c;
    double best_gap = std::numeric_limits<double>::infinity();
    for (int it = 0; it < options_.max_parameter_iterations; ++it) {
        const double f = residual_for(p);
        if (std::abs(f - target) < best_gap) {
            best_gap = std::abs(f - target);
            best_c = c;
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
    c_ = best_c;
    // The residual is measured at the data points.
    const std::size_t m = x_.size();
    double fp = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
        const double e = w_[i] * (y_[i] - (*this)(x_[i]));
        r2_[i] = e * e;
        fp += r2_[i];
    }
    fp_ = fp;
}

void SmoothingSpline::fit() {
    const double tol = options_.tolerance;
    const int m = static_cast<int>(x_.size());
    const int max_interior = m - k_ - 1;
    if (s_ == 0.0 && distinct_) {
        interpolation_knots();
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
        if (room <= 0 || !add_knots(std::min(nplus, room))) {
            // No knot can be added: with distinct x the interpolating knots
            // reach any s; otherwise the least-squares spline stands.
            if (distinct_ && static_cast<int>(interior_.size()) < max_interior) {
                interpolation_knots();
                fp = fit_least_squares();
                if (fp < s_ && std::abs(fp - s_) > tol * s_) {
                    solve_smoothing();
                }
            }
            return;
        }
        fpold = fp;
        fp = fit_least_squares();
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
