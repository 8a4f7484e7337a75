#pragma once
// Building blocks of the smoothing spline: the banded triangle and its
// Givens rotations, B-spline values on one knot interval, and the per-interval
// sums and residuals over the data.

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace pravix::numerics::spline_detail {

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
inline void basis(const std::vector<double>& t, int k, int l, double x, double* n) {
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
inline void kth_derivative(const std::vector<double>& t, int k, int j, double* d) {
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
inline int find_interval(const std::vector<double>& t, int k, double x) {
    const int n = static_cast<int>(t.size());
    const auto first = t.begin() + k + 1;
    const auto last = t.begin() + (n - k - 1);
    int l = static_cast<int>(std::upper_bound(first, last, x) - t.begin()) - 1;
    return std::clamp(l, k, n - k - 2);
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

inline void accumulate_k(int k, const IntervalBasis& basis, const std::vector<double>& x,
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

inline double residuals_k(int k, const double* c, const double* nv, const std::vector<double>& y,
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

}  // namespace pravix::numerics::spline_detail
