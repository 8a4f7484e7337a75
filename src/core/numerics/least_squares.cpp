/*
 * Fits model parameters to data by nonlinear least squares, without bounds through lm_iterate or
 * within them through trf_iterate. Both entry points check the input and evaluate the start, then
 * loop: the Jacobian and residuals are reduced to a small triangular factor, a trial step is
 * solved from it, and the step is kept if the sum of squares falls. SolveState carries parameters,
 * residuals and stop reason from the iteration into finish, which polishes the point and forms the
 * covariance. The tall-matrix reductions work on blocks of rows and split long data into chunks.
 */
#include "core/numerics/least_squares.hpp"

#include <cminpack.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <vector>

#include "core/formula/fast_math.hpp"  // PRAVIX_VECTOR_SET_COPIES
#include "core/numerics/least_squares_steps.hpp"
#include "core/numerics/parallel_chunks.hpp"
#include "core/numerics/residuals.hpp"
#include "core/text/number_text.hpp"

namespace pravix::numerics {

using detail::bounded;
using detail::for_row_chunks;
using detail::make_strictly_feasible;
using detail::polish;
using detail::row_chunks;
using detail::SolveState;
using detail::step_to_bound;
using detail::sum_of_squares;
using detail::tall_r;
using detail::WeightedResiduals;
using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A limit of zero or less selects the default, which grows with the number of parameters: 3
// parameters give 400 * 4 = 1600 evaluations.
int default_max_evaluations(const LeastSquaresOptions& o, Index m) {
    return o.max_evaluations > 0 ? o.max_evaluations : 400 * static_cast<int>(m + 1);
}

}  // namespace

namespace detail {

// One finite limit on either side is enough. With none, trf_iterate leaves out the search for the
// nearest bound and the reflected steps.
bool bounded(const VectorXd& lb, const VectorXd& ub) {
    for (Index i = 0; i < lb.size(); ++i) {
        if (std::isfinite(lb[i]) || std::isfinite(ub[i])) {
            return true;
        }
    }
    return false;
}

// Largest t with lb <= x + t*s <= ub, and which components reach a bound.
double step_to_bound(const VectorXd& x, const VectorXd& s, const VectorXd& lb, const VectorXd& ub,
                     std::vector<bool>* hits) {
    double t = kInf;
    const Index m = x.size();
    // A component with a zero step reaches no bound and keeps its infinite ratio. For x = (1, 1),
    // s = (2, -4) and bounds 0 and 2 the ratios are 0.5 and 0.25, so t is 0.25 and only the second
    // component is marked.
    std::vector<double> ti(static_cast<std::size_t>(m), kInf);
    for (Index i = 0; i < m; ++i) {
        if (s[i] > 0.0) {
            ti[static_cast<std::size_t>(i)] = (ub[i] - x[i]) / s[i];
        } else if (s[i] < 0.0) {
            ti[static_cast<std::size_t>(i)] = (lb[i] - x[i]) / s[i];
        }
        t = std::min(t, ti[static_cast<std::size_t>(i)]);
    }
    // A point slightly past its bound gives a negative ratio. Zero stops the step there instead of
    // reversing it, and the <= below still marks that component.
    t = std::max(t, 0.0);
    // The marks mean something only for a finite t: when no bound is in the way, t and the ratios
    // are all infinite and every component compares as reached.
    if (hits != nullptr) {
        hits->assign(static_cast<std::size_t>(m), false);
        for (Index i = 0; i < m; ++i) {
            (*hits)[static_cast<std::size_t>(i)] = ti[static_cast<std::size_t>(i)] <= t;
        }
    }
    return t;
}

// Moves points on or beyond a bound just inside it.
void make_strictly_feasible(VectorXd& x, const VectorXd& lb, const VectorXd& ub, double rstep) {
    for (Index i = 0; i < x.size(); ++i) {
        double lo = lb[i];
        double hi = ub[i];
        // The shift is relative to the bound's size, but not below rstep itself for small bounds:
        // rstep = 1e-10 and a lower bound of 1000 give 1000 + 1e-7. An rstep of zero moves to the
        // neighbouring double, the smallest shift there is.
        if (x[i] <= lo) {
            x[i] = rstep == 0.0 ? std::nextafter(lo, kInf) : lo + rstep * std::max(1.0, std::abs(lo));
        } else if (x[i] >= hi) {
            x[i] = rstep == 0.0 ? std::nextafter(hi, -kInf) : hi - rstep * std::max(1.0, std::abs(hi));
        }
        // Where the bounds lie closer together than the shift, the moved point would land on or
        // past the other bound, so the middle is taken.
        if (!(x[i] > lo && x[i] < hi)) {
            x[i] = 0.5 * (lo + hi);
        }
    }
}

namespace {

// R factor (k x k, upper) of rows [first, first + n) of a tall matrix by
// Householder reflections, a block of rows at a time: each block is copied
// to a small buffer that stays in L1 and folded into R with reflections
// that exploit R being triangular (the reflector of column j touches row j
// of R and column j of the block only).
template <class M>
MatrixXd factor_rows(const M& a, Index first, Index n) {
    const Index k = a.cols();
    constexpr Index kBlock = 256;
    // A zero triangle stands for no rows seen yet, so the first block takes the same path as the
    // later ones. Only entries on or above the diagonal are written after this. Diagonal signs are
    // not normalised and may be negative.
    MatrixXd r = MatrixXd::Zero(k, k);
    std::vector<double> buf(static_cast<std::size_t>(kBlock * k));
    VectorXd w(k);
    for (Index start = first; start < first + n; start += kBlock) {
        const Index rows = std::min(kBlock, first + n - start);
        Eigen::Map<MatrixXd> blk(buf.data(), rows, k);
        blk = a.middleRows(start, rows);
        for (Index j = 0; j < k; ++j) {
            auto v = blk.col(j);
            const double sigma = v.squaredNorm();
            if (sigma == 0.0) {
                continue;  // the block's column is already zero
            }
            const double alpha = r(j, j);
            const double norm = std::sqrt(alpha * alpha + sigma);
            // The sign opposite to alpha makes alpha - beta a sum of magnitudes, which cannot
            // cancel. For alpha = 3 and sigma = 16, norm is 5, beta is -5, tau is 1.6 and inv is
            // 0.125.
            const double beta = alpha >= 0.0 ? -norm : norm;
            const double tau = (beta - alpha) / beta;
            // The reflector is [1; v / (alpha - beta)]; v is left unscaled
            // and the scale applied to the dot products instead.
            const double inv = 1.0 / (alpha - beta);
            r(j, j) = beta;
            const Index rest = k - j - 1;
            if (rest == 0) {
                continue;
            }
            auto u = blk.rightCols(rest);
            auto wr = w.head(rest);
            // wr first holds the product of v with each later column. The loop adds the part from
            // row j of R, updates that row, and leaves in wr the multiple of v to subtract from
            // each column of the block.
            wr.noalias() = u.transpose() * v;
            for (Index c = 0; c < rest; ++c) {
                const double t = tau * (r(j, j + 1 + c) + inv * wr[c]);
                r(j, j + 1 + c) -= t;
                wr[c] = t * inv;
            }
            u.noalias() -= v * wr.transpose();
        }
    }
    return r;
}

// sum a[i] * b[i] in four lanes of two accumulators, the vector width the
// machine has.
inline __attribute__((always_inline)) double lane_dot(const double* a, const double* b, Index n) {
    using V = double __attribute__((vector_size(32)));
    V s0 = {0.0, 0.0, 0.0, 0.0};
    V s1 = s0;
    Index i = 0;
    for (; i + 8 <= n; i += 8) {
        V a0, b0, a1, b1;
        // memcpy loads from any alignment. Columns start at multiples of the row count, so a
        // 32-byte boundary cannot be assumed.
        std::memcpy(&a0, a + i, sizeof(V));
        std::memcpy(&b0, b + i, sizeof(V));
        std::memcpy(&a1, a + i + 4, sizeof(V));
        std::memcpy(&b1, b + i + 4, sizeof(V));
        s0 += a0 * b0;
        s1 += a1 * b1;
    }
    // The lanes are merged before the remaining values are added one at a time. For n = 10,
    // indices 0 to 7 go through the lanes and 8 and 9 follow singly. lane_dots has to keep this
    // order, or its sums would round differently.
    const V s = s0 + s1;
    double t = (s[0] + s[1]) + (s[2] + s[3]);
    for (; i < n; ++i) {
        t += a[i] * b[i];
    }
    return t;
}

// lane_dot(u_g, v, rows) for G columns u_g = blk + (c + g) * rows at once,
// each with lane_dot's lanes and order of additions, reading v once.
template <int G>
inline __attribute__((always_inline)) void lane_dots(const double* blk, Index rows, Index c, const double* v,
                                                     double* out) {
    using V = double __attribute__((vector_size(32)));
    V s0[G];
    V s1[G];
    for (int g = 0; g < G; ++g) {
        s0[g] = V{0.0, 0.0, 0.0, 0.0};
        s1[g] = s0[g];
    }
    // Declared outside the loop because the scalar tail of each column starts where the vector
    // part stopped.
    Index i = 0;
    for (; i + 8 <= rows; i += 8) {
        V v0, v1;
        std::memcpy(&v0, v + i, sizeof(V));
        std::memcpy(&v1, v + i + 4, sizeof(V));
        for (int g = 0; g < G; ++g) {
            const double* u = blk + (c + g) * rows;
            V a0, a1;
            std::memcpy(&a0, u + i, sizeof(V));
            std::memcpy(&a1, u + i + 4, sizeof(V));
            s0[g] += a0 * v0;
            s1[g] += a1 * v1;
        }
    }
    for (int g = 0; g < G; ++g) {
        const double* u = blk + (c + g) * rows;
        const V sv = s0[g] + s1[g];
        double t = (sv[0] + sv[1]) + (sv[2] + sv[3]);
        for (Index k = i; k < rows; ++k) {
            t += u[k] * v[k];
        }
        out[g] = t;
    }
}

// u_g -= v * f_g for G columns at once, reading v once.
template <int G>
inline __attribute__((always_inline)) void column_updates(double* blk, Index rows, Index c, const double* v,
                                                          const double* f) {
    // Going row by row loads v[i] once for G columns. v may not be one of the updated columns;
    // fold_block_body ensures this by starting c at j + 1.
    for (Index i = 0; i < rows; ++i) {
        const double vi = v[i];
        for (int g = 0; g < G; ++g) {
            blk[(c + g) * rows + i] -= vi * f[g];
        }
    }
}

// factor_rows' reflections of one block (rows x k, column-major) into r,
// column by column, the columns after each in groups of four: their
// products with the reflector in one pass, then their updates in another,
// with the roundings of one column at a time.
[[gnu::always_inline]] inline void fold_block_body(double* blk, Index rows, Index k, double* r) {
    constexpr Index kGroup = 4;
    for (Index j = 0; j < k; ++j) {
        // Columns lie rows apart, not a full block height apart, so a short last block must be
        // packed with its own row count, as the map in wide_rows_r does.
        const double* v = blk + j * rows;
        const double sigma = lane_dot(v, v, rows);
        // Nothing in this column needs folding into R. Going on with alpha also zero would divide
        // zero by zero in tau.
        if (sigma == 0.0) {
            continue;
        }
        const double alpha = r[j + j * k];
        const double norm = std::sqrt(alpha * alpha + sigma);
        const double beta = alpha >= 0.0 ? -norm : norm;
        const double tau = (beta - alpha) / beta;
        const double inv = 1.0 / (alpha - beta);
        r[j + j * k] = beta;
        // For k = 7 and j = 0 the six later columns go as a group of four and a group of two. The
        // switches turn the group's width into a template argument, so the inner loops have a
        // fixed length.
        for (Index c = j + 1; c < k; c += kGroup) {
            const Index g = std::min(kGroup, k - c);
            double d[kGroup];
            double f[kGroup];
            switch (g) {
                case 4:
                    lane_dots<4>(blk, rows, c, v, d);
                    break;
                case 3:
                    lane_dots<3>(blk, rows, c, v, d);
                    break;
                case 2:
                    lane_dots<2>(blk, rows, c, v, d);
                    break;
                default:
                    lane_dots<1>(blk, rows, c, v, d);
                    break;
            }
            // Each later column needs only v, its own product and its own entry of R, never
            // another later column. That is why the products of a group can all be taken before
            // its updates.
            for (Index q = 0; q < g; ++q) {
                double& rjc = r[j + (c + q) * k];
                const double t = tau * (rjc + inv * d[q]);
                rjc -= t;
                f[q] = t * inv;
            }
            switch (g) {
                case 4:
                    column_updates<4>(blk, rows, c, v, f);
                    break;
                case 3:
                    column_updates<3>(blk, rows, c, v, f);
                    break;
                case 2:
                    column_updates<2>(blk, rows, c, v, f);
                    break;
                default:
                    column_updates<1>(blk, rows, c, v, f);
                    break;
            }
        }
    }
}

PRAVIX_VECTOR_SET_COPIES(void, fold_block, (double* blk, Index rows, Index k, double* r), (blk, rows, k, r))

}  // namespace

// The R factor of rows [first, first + n) as factor_rows forms it, with
// fold_block's kernel: the mid-size chunks'.
MatrixXd wide_rows_r(const MatrixXd& a, Index first, Index n) {
    const Index k = a.cols();
    constexpr Index kBlock = 256;
    MatrixXd r = MatrixXd::Zero(k, k);
    std::vector<double> buf(static_cast<std::size_t>(kBlock * k));
    // The kernel is picked once here, and every block of this call goes through it.
    const auto fold_block = formula::detail::vector_set_copy(fold_block_copies);
    for (Index start = first; start < first + n; start += kBlock) {
        const Index rows = std::min(kBlock, first + n - start);
        Eigen::Map<MatrixXd> blk(buf.data(), rows, k);
        blk = a.middleRows(start, rows);
        fold_block(buf.data(), rows, k, r.data());
    }
    return r;
}

// Serves both the chunks of the long matrix and the last reduction in tall_r, where the input is
// the stack of the chunks' small factors.
MatrixXd rows_r(const MatrixXd& a, Index first, Index n) {
    return factor_rows(a, first, n);
}

// Long matrices by chunks of rows on the pool's threads: the R factors of
// the chunks, stacked in chunk order, are reduced to the R factor of the
// whole (an orthogonal reduction, as stable as one pass over all rows).
MatrixXd tall_r(const MatrixXd& a) {
    const Index n = a.rows();
    const Index k = a.cols();
    const std::size_t chunks = row_chunks(static_cast<std::size_t>(n));
    if (chunks == 1 && static_cast<std::size_t>(n) >= detail::kColumnRows) {
        // Mid-size: chunks of kFactorRows, fixed by n, the last one taking
        // the remainder.
        const auto rows = static_cast<Index>(detail::kFactorRows);
        // The last chunk absorbs the remainder and so has fewer than twice kFactorRows rows.
        // kColumnRows must not be below kFactorRows, or parts could be zero and the stack empty.
        const Index parts = n / rows;
        MatrixXd stacked(parts * k, k);
        numerics::parallel_chunks_throwing(static_cast<std::size_t>(parts), [&](std::size_t c) {
            const Index first = static_cast<Index>(c) * rows;
            const Index len = static_cast<Index>(c) + 1 == parts ? n - first : rows;
            // Each task writes only its own k rows of the stack, so no lock is needed and the
            // chunk order holds whichever task ends first.
            stacked.middleRows(static_cast<Index>(c) * k, k) = wide_rows_r(a, first, len);
        });
        return rows_r(stacked, 0, stacked.rows());
    }
    if (chunks == 1) {
        return rows_r(a, 0, n);
    }
    MatrixXd stacked(static_cast<Index>(chunks) * k, k);
    for_row_chunks(static_cast<std::size_t>(n), [&](std::size_t c, std::size_t first, std::size_t len) {
        stacked.middleRows(static_cast<Index>(c) * k, k) =
            rows_r(a, static_cast<Index>(first), static_cast<Index>(len));
    });
    return rows_r(stacked, 0, stacked.rows());
}

}  // namespace detail

namespace {

// The trust-region subproblem  min ||A p + b||  subject to  ||p|| <= delta,
// with A = U diag(s) V^T and uf = U^T b (More and Sorensen's iteration on
// the secular equation). `alpha` carries the Levenberg parameter between
// calls.
VectorXd solve_trust_region(const VectorXd& s, const MatrixXd& V, const VectorXd& uf, double delta,
                            double& alpha) {
    const double smax = s.size() > 0 ? s.maxCoeff() : 0.0;
    // The threshold is relative to the largest singular value and to 2 * V.rows(), the row count
    // of the augmented matrix that trf_iterate decomposes. Below it, dividing by s would blow up
    // rounding errors, so the undamped step is not tried.
    const bool full_rank = s.size() > 0 && s.minCoeff() > kEps * static_cast<double>(V.rows() * 2) * smax;
    const VectorXd suf = s.cwiseProduct(uf);
    if (full_rank) {
        // The undamped Gauss-Newton step is the answer whenever it fits inside the radius. The
        // zero left in alpha makes the next damped call choose a fresh starting value.
        VectorXd p = -(V * uf.cwiseQuotient(s));
        if (p.norm() <= delta) {
            alpha = 0.0;
            return p;
        }
    }
    // phi(a) is the length of the step damped by a, minus the radius: positive while the step is
    // too long, and falling as a grows. dphi is its derivative, needed for Newton's method.
    auto phi = [&](double a, double& dphi) {
        const VectorXd den = s.array().square() + a;
        const VectorXd pv = suf.cwiseQuotient(den);
        const double norm = pv.norm();
        dphi = norm > 0.0 ? -(suf.array().square() / den.array().cube()).sum() / norm : 0.0;
        return norm - delta;
    };
    // The root is bracketed first. phi is convex and decreasing, so a Newton step from zero cannot
    // pass the root and gives a lower limit. The step's length is at most suf.norm() / a, which
    // gives the upper one.
    double lower = 0.0;
    if (full_rank) {
        double d0 = 0.0;
        const double f0 = phi(0.0, d0);
        lower = d0 != 0.0 ? -f0 / d0 : 0.0;
    }
    double upper = suf.norm() / delta;
    // The parameter carried over from the last call is a good start only while it lies in the new
    // bracket. Otherwise the bracket's geometric mean is used, or a thousandth of upper where
    // lower is close to zero.
    if (!(alpha >= lower && alpha <= upper) || alpha == 0.0) {
        alpha = std::max(1e-3 * upper, std::sqrt(lower * upper));
    }
    for (int it = 0; it < 12; ++it) {
        if (alpha < lower || alpha > upper) {
            alpha = std::max(1e-3 * upper, std::sqrt(lower * upper));
        }
        double d = 0.0;
        const double f = phi(alpha, d);
        if (f < 0.0) {
            upper = alpha;
        }
        if (d == 0.0) {
            break;
        }
        const double ratio = f / d;
        // The plain Newton point alpha - ratio stays below the root and tightens the bracket.
        // alpha itself moves by Newton's method on the reciprocal of the step length, which is
        // closer to linear: a step twice as long as the radius moves alpha twice as far as the
        // plain formula.
        lower = std::max(lower, alpha - ratio);
        alpha -= (f + delta) * ratio / delta;
        if (std::abs(f) < 0.01 * delta) {
            break;
        }
    }
    VectorXd p = -(V * suf.cwiseQuotient((s.array().square() + alpha).matrix()));
    const double pn = p.norm();
    // The iteration stops near the root, not on it, so a step that is still too long is scaled
    // back onto the radius. A slightly short one is kept.
    if (pn > 0.0 && pn > delta) {
        p *= delta / pn;
    }
    return p;
}

// The quadratic model g.p + 0.5 |A p|^2 in scaled variables.
struct Quadratic {
    // Both members are references, so the matrix and the scaled gradient must outlive the object;
    // trf_iterate keeps them as locals of the same pass.
    const MatrixXd& A;
    const VectorXd& g;
    double value(const VectorXd& p) const { return g.dot(p) + 0.5 * (A * p).squaredNorm(); }
    // Minimises the model along p0 + t*d for t in [lo, hi]; returns t.
    double line_min(const VectorXd& p0, const VectorXd& d, double lo, double hi) const {
        const VectorXd Ad = A * d;
        const double a = 0.5 * Ad.squaredNorm();
        const double b = g.dot(d) + (A * p0).dot(Ad);
        // The model's value at p0 is left out, as it does not move the minimum. For a = 1, b = -4
        // and t from 0 to 3, the ends give 0 and -3 and the vertex at t = 2 gives -4, so 2 is
        // returned.
        auto q = [&](double t) { return t * (a * t + b); };
        double best = lo;
        if (q(hi) < q(best)) {
            best = hi;
        }
        // With a zero the model is linear along d and one of the ends is already the minimum.
        if (a > 0.0) {
            const double t = -b / (2.0 * a);
            if (t > lo && t < hi && q(t) < q(best)) {
                best = t;
            }
        }
        return best;
    }
};

// Relative gradient: the largest cosine between the residual vector and a
// Jacobian column, damped for components held by a bound.
double gradient_measure(const VectorXd& g, const VectorXd& colnorm, double fnorm, const VectorXd& v,
                        const VectorXd& dv) {
    // A perfect fit has no residual direction to form a cosine with. Zero lets the caller stop
    // with gtol.
    if (fnorm == 0.0) {
        return 0.0;
    }
    double worst = 0.0;
    for (Index j = 0; j < g.size(); ++j) {
        if (colnorm[j] == 0.0) {
            continue;
        }
        double c = std::abs(g[j]) / (colnorm[j] * fnorm);
        // A nonzero dv means that descent runs toward a finite bound, and v is the scaled distance
        // to it. At v = 0.01 a cosine of 0.5 counts as 0.005, so a parameter pressed against its
        // bound does not keep the iteration going.
        if (dv[j] != 0.0) {
            c *= std::min(1.0, v[j]);
        }
        worst = std::max(worst, c);
    }
    return worst;
}

// Trust-region reflective iteration (Branch, Coleman and Li) with forward
// differences; with infinite bounds it is Levenberg-Marquardt with More's
// column scaling.
void trf_iterate(WeightedResiduals& res, SolveState& st, const VectorXd& lb, const VectorXd& ub,
                 const LeastSquaresOptions& opt, int max_evaluations) {
    const Index m = st.x.size();
    const bool has_bounds = bounded(lb, ub);
    MatrixXd& J = st.jac;
    MatrixXd Raug;  // R of [J | f]: the R factor of J and Q^T f in one pass
    res.forward_jacobian(st.x, st.f, lb, ub, J, Raug);
    VectorXd scale_inv = VectorXd::Zero(m);
    VectorXd v(m), dv(m);
    VectorXd x_new, f_new;  // kept between iterations: no n-sized allocation per step
    // A negative radius means not yet set; the first pass derives it from the scaled starting
    // point.
    double delta = -1.0;
    double alpha = 0.0;
    for (;;) {
        ++st.iterations;
        // J = QR; the gradient and the column norms follow from R.
        const MatrixXd R = Raug.topLeftCorner(m, m);
        const VectorXd qtf = Raug.col(m).head(m);
        // R^T Q^T f equals J^T f, and the columns of R are as long as those of J because Q is
        // orthogonal, so no further pass over the n rows is needed.
        const VectorXd g = R.transpose() * qtf;
        VectorXd colnorm = R.colwise().norm().transpose();
        for (Index j = 0; j < m; ++j) {
            // The running maximum keeps a parameter's scale from collapsing when its derivative
            // fades for a while, which would allow huge steps. A column that has had no effect so
            // far gets the neutral scale 1 instead of a division by zero.
            scale_inv[j] = std::max(scale_inv[j], colnorm[j]);
            if (!(scale_inv[j] > 0.0) || !std::isfinite(scale_inv[j])) {
                scale_inv[j] = 1.0;
            }
        }
        const VectorXd scale = scale_inv.cwiseInverse();
        for (Index j = 0; j < m; ++j) {
            // v is the scaled distance to the bound that descent heads for, or 1 where there is
            // none. A negative gradient means that the parameter wants to grow, so the upper bound
            // counts: x = 8, a bound of 10 and scale_inv = 3 give v = 6. dv is the sign of v's
            // slope in x.
            v[j] = 1.0;
            dv[j] = 0.0;
            if (g[j] < 0.0 && std::isfinite(ub[j])) {
                v[j] = (ub[j] - st.x[j]) * scale_inv[j];
                dv[j] = -1.0;
            } else if (g[j] > 0.0 && std::isfinite(lb[j])) {
                v[j] = (st.x[j] - lb[j]) * scale_inv[j];
                dv[j] = 1.0;
            }
        }
        const double gm = gradient_measure(g, colnorm, std::sqrt(sum_of_squares(st.f)), v, dv);
        if (gm <= opt.gtol) {
            st.reason = StopReason::gtol;
            return;
        }
        const VectorXd d = v.cwiseSqrt().cwiseProduct(scale);
        // dv has the sign of g wherever it is nonzero, so these entries are not negative and their
        // square roots below are real.
        const VectorXd diag_h = g.cwiseProduct(dv).cwiseProduct(scale);
        const VectorXd g_h = d.cwiseProduct(g);
        if (delta < 0.0) {
            // The first radius is the scaled length of the starting point. A start at zero gives
            // no length to go by, so 1 is used.
            delta = st.x.cwiseProduct(scale_inv).cwiseQuotient(v.cwiseSqrt()).norm();
            if (!(delta > 0.0) || !std::isfinite(delta)) {
                delta = 1.0;
            }
        }
        // The small augmented matrix [R D; sqrt(C)].
        MatrixXd A = MatrixXd::Zero(2 * m, m);
        // The lower rows add the curvature from the bounds, so that A^T A is D R^T R D + C without
        // the normal matrix being formed. The lower half of rhs stays zero, which makes A^T rhs
        // the scaled gradient g_h.
        A.topRows(m) = R * d.asDiagonal();
        for (Index j = 0; j < m; ++j) {
            A(m + j, j) = std::sqrt(diag_h[j]);
        }
        VectorXd rhs = VectorXd::Zero(2 * m);
        rhs.head(m) = qtf;
        Eigen::JacobiSVD<MatrixXd> svd(A, Eigen::ComputeThinU | Eigen::ComputeThinV);
        const VectorXd s = svd.singularValues();
        const MatrixXd V = svd.matrixV();
        const VectorXd uf = svd.matrixU().transpose() * rhs;
        const Quadratic quad{A, g_h};
        // The share of the way to a bound that a step may take: at least 99.5 percent, and nearer
        // to 1 as the gradient measure falls (0.999 at gm = 0.001), so a solution on a bound can
        // still be approached quickly.
        const double theta = std::max(0.995, 1.0 - gm);

        double actual = 0.0;
        bool stop = false;
        double cost_new = st.cost;
        // One decomposition serves every trial of this pass. A rejected step changes only the
        // radius and is solved again from s, V and uf; the Jacobian is renewed once a step has
        // lowered the cost.
        for (;;) {
            if (res.evaluations() >= max_evaluations) {
                break;
            }
            VectorXd p_h = solve_trust_region(s, V, uf, delta, alpha);
            VectorXd step = d.cwiseProduct(p_h);
            if (has_bounds) {
                std::vector<bool> hits;
                const double stride = step_to_bound(st.x, step, lb, ub, &hits);
                // A stride below 1 means that the full step would leave the bounds. hits then
                // tells which components to turn round.
                if (stride < 1.0) {
                    // Candidates: the step cut back before the bound, the step
                    // reflected at the bound, and the scaled Cauchy step.
                    VectorXd best = theta * stride * p_h;
                    double best_q = quad.value(best);
                    VectorXd r_h = p_h;
                    for (Index j = 0; j < m; ++j) {
                        if (hits[static_cast<std::size_t>(j)]) {
                            r_h[j] = -r_h[j];
                        }
                    }
                    const VectorXd pb = stride * p_h;
                    const VectorXd x_b = st.x + d.cwiseProduct(pb);
                    const double rr = r_h.squaredNorm();
                    if (rr > 0.0) {
                        // The reflected path leaves the trust region where |pb + t r_h| = delta,
                        // that is where rr t^2 + 2 bp t + cc = 0. The larger root is taken. The
                        // two max calls absorb roundings when pb already lies on the radius.
                        const double bp = pb.dot(r_h);
                        const double cc = pb.squaredNorm() - delta * delta;
                        const double to_tr =
                            std::max(0.0, (-bp + std::sqrt(std::max(0.0, bp * bp - rr * cc))) / rr);
                        const double to_bd = step_to_bound(x_b, d.cwiseProduct(r_h), lb, ub);
                        const double hi = std::min(to_tr, theta * to_bd);
                        if (hi > 0.0) {
                            // The search does not start at t = 0, as that point lies on the bound
                            // just hit. The upper end stops short of the next bound for the same
                            // reason.
                            const double t = quad.line_min(pb, r_h, (1.0 - theta) * hi, hi);
                            const VectorXd cand = pb + t * r_h;
                            const double q = quad.value(cand);
                            if (q < best_q) {
                                best = cand;
                                best_q = q;
                            }
                        }
                    }
                    const double gn = g_h.norm();
                    if (gn > 0.0) {
                        const VectorXd c_dir = -g_h;
                        const double to_bd = step_to_bound(st.x, d.cwiseProduct(c_dir), lb, ub);
                        // delta / gn is the multiple of the negative scaled gradient that just
                        // reaches the radius, so this candidate respects both limits too.
                        const double hi = std::min(delta / gn, theta * to_bd);
                        if (hi > 0.0) {
                            const double t = quad.line_min(VectorXd::Zero(m), c_dir, 0.0, hi);
                            const VectorXd cand = t * c_dir;
                            const double q = quad.value(cand);
                            if (q < best_q) {
                                best = cand;
                                best_q = q;
                            }
                        }
                    }
                    // The chosen candidate replaces the scaled step as well, since its length and
                    // its model value are what the step is judged by further down.
                    p_h = best;
                    step = d.cwiseProduct(p_h);
                }
            }
            x_new = st.x + step;
            // Rounding can still put a component on its bound. Its v and d would then be zero, and
            // the parameter could not move for as long as its gradient points at that bound.
            make_strictly_feasible(x_new, lb, ub, 0.0);
            const double step_h_norm = p_h.norm();
            WeightedResiduals::Sums sums;
            const bool finite = res.evaluate(x_new, f_new, sums);
            if (!finite) {
                // A point where the residuals are not finite counts as a failed step: the radius
                // becomes a quarter of its length and the same pass tries again. actual is not
                // positive here, so nothing is accepted by mistake.
                delta = 0.25 * step_h_norm;
                if (!(delta > 0.0)) {
                    stop = true;
                    st.reason = StopReason::machine_precision;
                    break;
                }
                continue;
            }
            cost_new = 0.5 * sums.squares;
            actual = st.cost - cost_new;
            const double predicted = -quad.value(p_h);
            // How far the linear model can be believed. A predicted fall of 2 with an actual one
            // of 0.4 gives 0.2, which cuts the radius. Where the model predicts no gain, the sign
            // of the actual change decides.
            const double ratio = predicted > 0.0 ? actual / predicted : (actual > 0.0 ? 1.0 : 0.0);
            if (ratio < 0.25) {
                delta = 0.25 * step_h_norm;
            } else if (ratio > 0.75 && step_h_norm > 0.95 * delta) {
                delta *= 2.0;
            }
            const double step_norm = (x_new - st.x).norm();
            // The ratio must be sound as well, because a tiny reduction from a badly predicted
            // step shows a poor model, not convergence.
            const bool ftol_hit = actual >= 0.0 && actual <= opt.ftol * st.cost && ratio > 0.25;
            // The inner xtol is a floor for parameters near zero: at x = 0 and xtol = 1e-8 the
            // limit is 1e-16 instead of zero.
            const bool xtol_hit = step_norm <= opt.xtol * (opt.xtol + st.x.norm());
            if (ftol_hit || xtol_hit) {
                st.reason = ftol_hit && xtol_hit ? StopReason::ftol_and_xtol
                            : ftol_hit           ? StopReason::ftol
                                                 : StopReason::xtol;
                stop = true;
                break;
            }
            if (!(delta > 0.0) || step_h_norm == 0.0) {
                st.reason = StopReason::machine_precision;
                stop = true;
                break;
            }
            if (actual > 0.0) {
                break;
            }
        }
        // Done before stop is looked at, since the step that meets a tolerance may itself be an
        // improvement. Parameters, residuals and cost must change together. The swap leaves the
        // old residual buffer in f_new for the next trial.
        if (actual > 0.0) {
            st.x = x_new;
            st.f.swap(f_new);
            st.cost = cost_new;
        }
        if (stop) {
            return;
        }
        // Tested after stop, so that convergence on the last permitted evaluation still counts as
        // success.
        if (res.evaluations() >= max_evaluations) {
            detail::throw_not_found("The maximum number of function evaluations is exceeded.");
        }
        res.forward_jacobian(st.x, st.f, lb, ub, J, Raug);
    }
}

void scale_covariance(MatrixXd& cov, double chi2, Index n, Index m, bool absolute_sigma) {
    if (absolute_sigma) {
        return;
    }
    // The residual variance stands in for unknown absolute errors: chi2 = 12 with 10 points and 4
    // parameters scales by 2. Without spare points it cannot be estimated, and the covariance is
    // reported as infinite.
    if (n > m) {
        cov *= chi2 / static_cast<double>(n - m);
    } else {
        cov.setConstant(kInf);
    }
}

LeastSquaresResult finish(WeightedResiduals& res, SolveState& st, const VectorXd& lb, const VectorXd& ub,
                          const LeastSquaresOptions& opt, bool absolute_sigma, bool from_qr) {
    const Index m = st.x.size();
    const Index n = res.size();
    LeastSquaresResult out;
    MatrixXd R;
    // Comes before anything is read from st, because parameters, chi-square and covariance must
    // belong to the same final point.
    if (st.x.allFinite()) {
        polish(res, st, lb, ub, std::max(opt.polish_steps, 0), R);
    }
    out.params = st.x;
    out.chi_square = 2.0 * res.cost(st.f);
    out.iterations = st.iterations;
    out.reason = st.reason;
    out.message = stop_reason_text(st.reason);
    out.evaluations = res.evaluations();
    // Non-finite parameters skip the polish and leave R empty, so they are tested themselves. The
    // fit is still returned, with NaN in place of the covariance.
    if (!st.x.allFinite() || !R.allFinite()) {
        out.covariance = MatrixXd::Constant(m, m, std::numeric_limits<double>::quiet_NaN());
        return out;
    }
    // levenberg_marquardt takes this branch and trust_region_reflective the other. They differ in
    // what counts as singular: an exactly zero pivot here, a threshold relative to the largest
    // singular value there.
    if (from_qr) {
        // An exact zero pivot: some combination of parameters has no effect.
        for (Index j = 0; j < m; ++j) {
            if (R(j, j) == 0.0) {
                throw CovarianceError();
            }
        }
        // The inverse of R^T R is R^-1 R^-T. Solving with the triangle avoids forming R^T R, which
        // would square the condition number.
        const MatrixXd Rinv = R.triangularView<Eigen::Upper>().solve(MatrixXd::Identity(m, m));
        out.covariance = Rinv * Rinv.transpose();
    } else {
        Eigen::JacobiSVD<MatrixXd> svd(R, Eigen::ComputeFullV);
        const VectorXd s = svd.singularValues();
        // With n = 1000 points and fewer parameters the cut is about 2.2e-13 of the largest
        // singular value. Anything at or below it is rounding noise, and its inverse square would
        // swamp the covariance.
        const double cut = kEps * static_cast<double>(std::max(n, m)) * s[0];
        if (!(s[0] > 0.0) || s[m - 1] <= cut) {
            throw CovarianceError();
        }
        const MatrixXd& V = svd.matrixV();
        out.covariance = V * s.array().square().inverse().matrix().asDiagonal() * V.transpose();
    }
    scale_covariance(out.covariance, out.chi_square, n, m, absolute_sigma);
    return out;
}

// More's Levenberg-Marquardt (the algorithm of MINPACK's lmdif: forward
// differences, column scaling by the Jacobian's column norms, the same
// trust-region updates and stopping tests). The n x (m+1) matrix [J | f] is
// reduced to its small R factor in cache-sized blocks; the column-pivoted
// QR that the Levenberg parameter needs is then taken of that m x m factor,
// which gives the same R and Q^T f as pivoting the tall matrix. Returns
// MINPACK's info code (0 for improper input, 1-4 and 6 for convergence, 5
// when the evaluation limit is reached).
int lm_iterate(WeightedResiduals& res, SolveState& st, const LeastSquaresOptions& opt, int max_evaluations) {
    constexpr double kFactor = 100.0;
    const Index m = st.x.size();
    const int mi = static_cast<int>(m);
    const VectorXd lb = VectorXd::Constant(m, -kInf);
    const VectorXd ub = VectorXd::Constant(m, kInf);
    MatrixXd& J = st.jac;
    MatrixXd r(m, m);
    VectorXd qt(m), diag(m), rdiag(m), acnorm(m), wa(m), p(m), sdiag(m), w1(m), w2(m), w3(m);
    std::vector<int> ipvt(static_cast<std::size_t>(m));
    VectorXd x_new(m), f_new;
    MatrixXd Raug;
    double fnorm = std::sqrt(sum_of_squares(st.f));
    double delta = 0.0;
    double xnorm = 0.0;
    double par = 0.0;
    // The negated test also refuses NaN tolerances, which would otherwise fail every comparison
    // further down.
    if (!(opt.ftol >= 0.0 && opt.xtol >= 0.0 && opt.gtol >= 0.0) || max_evaluations <= 0) {
        return 0;
    }
    // The count rises only with an accepted step, and the inner loop does not end without one
    // unless it returns. The value 1 therefore marks the pass that sets the first scale and
    // radius.
    for (st.iterations = 1;;) {
        res.forward_jacobian(st.x, st.f, lb, ub, J, Raug);
        r = Raug.topLeftCorner(m, m);
        qt = Raug.col(m).head(m);
        // Column j of the pivoted factor belongs to parameter ipvt[j] - 1, as the indices count
        // from 1. acnorm stays in the parameters' own order.
        qrfac(mi, mi, r.data(), mi, 1, ipvt.data(), mi, rdiag.data(), acnorm.data(), wa.data());
        // qrfac leaves its Householder vectors on and below the diagonal and the diagonal of R in
        // rdiag. Each vector must be applied to qt before its first entry is overwritten with that
        // diagonal value.
        for (Index j = 0; j < m; ++j) {
            if (r(j, j) != 0.0) {
                const double t = -r.col(j).tail(m - j).dot(qt.tail(m - j)) / r(j, j);
                qt.tail(m - j) += t * r.col(j).tail(m - j);
            }
            r(j, j) = rdiag[j];
        }
        if (st.iterations == 1) {
            for (Index j = 0; j < m; ++j) {
                diag[j] = acnorm[j] == 0.0 ? 1.0 : acnorm[j];
            }
            xnorm = diag.cwiseProduct(st.x).norm();
            // The first radius is generous: a scaled starting point of length 2.5 gives 250, and a
            // start at zero gives 100.
            delta = xnorm == 0.0 ? kFactor : kFactor * xnorm;
        }
        double gnorm = 0.0;
        // A perfect fit leaves gnorm at zero and returns 4 just below, which also keeps a zero
        // fnorm out of the later divisions.
        if (fnorm != 0.0) {
            for (Index j = 0; j < m; ++j) {
                const Index l = ipvt[static_cast<std::size_t>(j)] - 1;
                if (acnorm[l] != 0.0) {
                    const double sum = r.col(j).head(j + 1).dot(qt.head(j + 1)) / fnorm;
                    gnorm = std::max(gnorm, std::abs(sum / acnorm[l]));
                }
            }
        }
        if (gnorm <= opt.gtol) {
            return 4;
        }
        // As in trf_iterate, the scale of a parameter does not shrink between passes.
        diag = diag.cwiseMax(acnorm);
        double ratio = 0.0;
        // Repeats with the same Jacobian and a changed radius until a step achieves at least 1e-4
        // of the predicted reduction.
        do {
            lmpar(mi, r.data(), mi, ipvt.data(), diag.data(), qt.data(), delta, &par, p.data(), sdiag.data(),
                  w1.data(), w2.data());
            // lmpar solves for J p close to +f, so the step that reduces the residuals is its
            // negative. It also updates par, which is kept for the next call.
            p = -p;
            x_new = st.x + p;
            const double pnorm = diag.cwiseProduct(p).norm();
            // The starting radius was only a guess, so during the first pass it is cut to the
            // length of the step really taken.
            if (st.iterations == 1) {
                delta = std::min(delta, pnorm);
            }
            WeightedResiduals::Sums sums;
            const bool finite = res.evaluate(x_new, f_new, sums);
            double fnorm1 = finite ? std::sqrt(sums.squares) : kInf;
            if (!std::isfinite(fnorm1)) {
                fnorm1 = kInf;
            }
            // A relative reduction of the sum of squares: norms of 10 before and 9 after give 1 -
            // 0.81 = 0.19. A norm ten times as large or more, infinity included, counts as -1
            // without being squared, which rejects the step and shrinks the radius.
            const double actred = 0.1 * fnorm1 < fnorm ? 1.0 - (fnorm1 / fnorm) * (fnorm1 / fnorm) : -1.0;
            // |R P^T p|: the linear model's reduction.
            w3.setZero();
            // Column j belongs to the parameter named by ipvt, so p is read through it. Only the
            // first j + 1 entries take part, because what lies below the diagonal of r is not R.
            for (Index j = 0; j < m; ++j) {
                w3.head(j + 1) += p[ipvt[static_cast<std::size_t>(j)] - 1] * r.col(j).head(j + 1);
            }
            const double t1 = w3.norm() / fnorm;
            const double t2 = std::sqrt(par) * pnorm / fnorm;
            // Scaled by fnorm like actred, so that the two can be compared. Dividing by 0.5 counts
            // the damping term twice, while dirder, the slope along the step, holds it once.
            const double prered = t1 * t1 + t2 * t2 / 0.5;
            const double dirder = -(t1 * t1 + t2 * t2);
            ratio = prered != 0.0 ? actred / prered : 0.0;
            if (ratio <= 0.25) {
                // If the sum of squares rose, the shrink factor is the minimum of a parabola
                // through the known values and slope: dirder = -0.5 and actred = -1 give 0.25. It
                // cannot exceed 0.5 and is held at 0.1 or more.
                double t = actred >= 0.0 ? 0.5 : 0.5 * dirder / (dirder + 0.5 * actred);
                if (0.1 * fnorm1 >= fnorm || t < 0.1) {
                    t = 0.1;
                }
                delta = t * std::min(delta, pnorm / 0.1);
                // The damping moves against the radius: cutting the radius to a quarter makes par
                // four times as large, which gives lmpar a closer start.
                par /= t;
            } else if (par == 0.0 || ratio >= 0.75) {
                delta = pnorm / 0.5;
                par *= 0.5;
            }
            // The norms are renewed together with the parameters, as the tests below and the next
            // trial measure against the accepted point. A rejected step leaves all of them alone.
            if (ratio >= 1e-4) {
                st.x = x_new;
                st.f.swap(f_new);
                xnorm = diag.cwiseProduct(st.x).norm();
                fnorm = fnorm1;
                ++st.iterations;
            }
            const bool ftol_hit = std::abs(actred) <= opt.ftol && prered <= opt.ftol && 0.5 * ratio <= 1.0;
            const bool xtol_hit = delta <= opt.xtol * xnorm;
            if (ftol_hit || xtol_hit) {
                return ftol_hit && xtol_hit ? 3 : (ftol_hit ? 1 : 2);
            }
            // The same tests at machine precision. With tolerances set to zero or very small, they
            // end a loop that can no longer make measurable progress.
            if ((std::abs(actred) <= kEps && prered <= kEps && 0.5 * ratio <= 1.0) || delta <= kEps * xnorm ||
                gnorm <= kEps) {
                return 6;
            }
            // Comes last, so a convergence found on the final evaluation is reported as one and
            // not as an exhausted limit.
            if (res.evaluations() >= max_evaluations) {
                return 5;
            }
        } while (ratio < 1e-4);
    }
}

}  // namespace

std::string stop_reason_text(StopReason reason) {
    switch (reason) {
        case StopReason::not_run:
            return "not run";
        case StopReason::ftol:
            return "The relative reduction of the sum of squares is below ftol.";
        case StopReason::xtol:
            return "The relative change of the parameters is below xtol.";
        case StopReason::ftol_and_xtol:
            return "Both the sum of squares and the parameters have converged.";
        case StopReason::gtol:
            return "The gradient is orthogonal to the residuals within gtol.";
        case StopReason::machine_precision:
            return "No further improvement is possible in double precision.";
    }
    // Reached only by a value outside the enumerators. The switch has no default, which lets a
    // compiler warn when a new reason lacks its text.
    return "not run";
}

LeastSquaresResult levenberg_marquardt(const ModelFunction& model, const CurveFitData& data,
                                       std::span<const double> p0, bool absolute_sigma,
                                       const LeastSquaresOptions& options) {
    detail::check_fit_input(data, p0);
    const numerics::SplitBurst burst;
    WeightedResiduals res(model, data);
    res.use_jacobian(options.jacobian);
    const Index m = static_cast<Index>(p0.size());
    SolveState st;
    st.x = Eigen::Map<const VectorXd>(p0.data(), m);
    // The iteration measures its first trial against the residuals at the start, so a start
    // without finite ones cannot be used.
    if (!res.evaluate(st.x, st.f)) {
        detail::throw_not_found("Residuals are not finite in the initial point.");
    }
    const int maxfev = default_max_evaluations(options, m);
    const int info = lm_iterate(res, st, options, maxfev);
    // An exhausted limit becomes an exception and gives no partial result. Code 6, progress ended
    // by rounding, falls to the default and counts as a normal stop.
    switch (info) {
        case 0:
            throw ValueError("Improper input parameters.");
        case 1:
            st.reason = StopReason::ftol;
            break;
        case 2:
            st.reason = StopReason::xtol;
            break;
        case 3:
            st.reason = StopReason::ftol_and_xtol;
            break;
        case 4:
            st.reason = StopReason::gtol;
            break;
        case 5:
            detail::throw_not_found("Number of calls to function has reached maxfev = " +
                                    num::repr(static_cast<std::int64_t>(maxfev)) + ".");
        default:
            st.reason = StopReason::machine_precision;
            break;
    }
    // lm_iterate works with norms and leaves st.cost alone, so the cost is brought in line with
    // the final residuals before finish takes over.
    st.cost = 0.5 * sum_of_squares(st.f);
    const VectorXd lb = VectorXd::Constant(m, -kInf);
    const VectorXd ub = VectorXd::Constant(m, kInf);
    return finish(res, st, lb, ub, options, absolute_sigma, true);
}

LeastSquaresResult trust_region_reflective(const ModelFunction& model, const CurveFitData& data,
                                           std::span<const double> p0, std::span<const double> lower,
                                           std::span<const double> upper, bool absolute_sigma,
                                           const LeastSquaresOptions& options) {
    detail::check_fit_input(data, p0);
    const numerics::SplitBurst burst;
    const Index m = static_cast<Index>(p0.size());
    // The sizes must agree before the loop below, which indexes all three spans by the number of
    // parameters.
    if (lower.size() != p0.size() || upper.size() != p0.size()) {
        throw ValueError("Inconsistent shapes between bounds and `x0`.");
    }
    VectorXd lb(m), ub(m);
    for (Index j = 0; j < m; ++j) {
        lb[j] = lower[static_cast<std::size_t>(j)];
        ub[j] = upper[static_cast<std::size_t>(j)];
        // NaN is tested first because it would also fail the order test below and be reported with
        // the wrong message.
        if (std::isnan(lb[j]) || std::isnan(ub[j])) {
            throw ValueError("Bounds must not be NaN.");
        }
        if (!(lb[j] < ub[j])) {
            throw ValueError("Each lower bound must be strictly less than each upper bound.");
        }
        const double v = p0[static_cast<std::size_t>(j)];
        if (v < lb[j] || v > ub[j]) {
            throw ValueError("Initial guess is outside of provided bounds");
        }
    }
    WeightedResiduals res(model, data);
    res.use_jacobian(options.jacobian);
    SolveState st;
    st.x = Eigen::Map<const VectorXd>(p0.data(), m);
    // A guess exactly on a bound passes the check above but leaves no distance for the scaling, so
    // it is moved inside: a start at a lower bound of 0 becomes 1e-10.
    make_strictly_feasible(st.x, lb, ub, 1e-10);
    if (!res.evaluate(st.x, st.f)) {
        detail::throw_not_found("Residuals are not finite in the initial point.");
    }
    st.cost = 0.5 * sum_of_squares(st.f);
    trf_iterate(res, st, lb, ub, options, default_max_evaluations(options, m));
    return finish(res, st, lb, ub, options, absolute_sigma, false);
}

}  // namespace pravix::numerics
