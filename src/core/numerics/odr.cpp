/*
 * Fits the parameters and the x corrections together by damped least squares.
 * orthogonal_distance_regression checks the input, then builds an OdrSolver and calls its run
 * once. Each iteration of run takes fresh slopes from derivatives, eliminates the corrections
 * point by point, solves a small system for the parameter step and recovers the corrections from
 * it. A trial that lowers the sum of squares replaces the current point; otherwise the damping
 * grows and the same slopes are used again. The covariance is computed last, from undamped slopes
 * at or very near the final point.
 */
#include "core/numerics/odr.hpp"
#include "core/numerics/parallel_chunks.hpp"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/text/number_text.hpp"

namespace pravix::numerics {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();
// Relative step of beta and delta below which the derivatives at the old
// point serve for the covariance at the new one.
constexpr double kDerivativesKept = 1e-6;

// Holds a reference to the model and unowned views of x and y, so all three must outlive the
// solver. run moves the state on from the start values, so one object serves one fit.
class OdrSolver {
public:
    OdrSolver(const ModelFunction& model, const OdrData& data, std::span<const double> beta0)
        : model_(model),
          n_(static_cast<Index>(data.y.size())),
          m_(static_cast<Index>(beta0.size())),
          x_(data.x.data(), n_),
          y_(data.y.data(), n_) {
        we_ = VectorXd::Ones(n_);
        wd_ = VectorXd::Ones(n_);
        free_ = VectorXd::Ones(n_);
        for (Index i = 0; i < n_; ++i) {
            if (!data.sigma_y.empty()) {
                // A standard deviation of 0.5 gives weight 4.
                we_[i] = 1.0 / (data.sigma_y[static_cast<std::size_t>(i)] *
                                data.sigma_y[static_cast<std::size_t>(i)]);
            }
            if (!data.sigma_x.empty()) {
                wd_[i] = 1.0 / (data.sigma_x[static_cast<std::size_t>(i)] *
                                data.sigma_x[static_cast<std::size_t>(i)]);
            }
            if (!data.free_x.empty()) {
                // Kept as 1.0 or 0.0 so that a product with free_ masks the fixed points without a
                // branch.
                free_[i] = data.free_x[static_cast<std::size_t>(i)] != 0 ? 1.0 : 0.0;
            }
            any_free_ = any_free_ || is_free(i);
        }
        double xs = 0.0;
        for (Index i = 0; i < n_; ++i) {
            xs = std::max(xs, std::abs(x_[i]));
        }
        // Stands in for the size of an x that is zero, both in the difference step and in the
        // convergence test; data that is all zero falls back to 1.
        x_scale_ = xs > 0.0 ? xs : 1.0;
        beta_ = Eigen::Map<const VectorXd>(beta0.data(), m_);
        delta_ = VectorXd::Zero(n_);
        xd_ = x_;
    }

    OdrResult run(const OdrOptions& opt);

private:
    // f(beta; xd) into out. A trial point's finiteness shows in its sum of
    // squares, so only the start needs a separate check.
    void eval(const VectorXd& beta, const VectorXd& xd, VectorXd& out) {
        out.resize(n_);
        ++evaluations_;
        model_(std::span<const double>(xd.data(), static_cast<std::size_t>(n_)),
               std::span<const double>(beta.data(), static_cast<std::size_t>(m_)),
               std::span<double>(out.data(), static_cast<std::size_t>(n_)));
    }
    void derivatives();
    // Returns S and writes its two parts where the pointers are not null.
    double sum_square(const VectorXd& f, const VectorXd& delta, double* ss_eps, double* ss_delta) const {
        // Eigen's lane-wise sums: a single running sum would be a chain of
        // dependent additions.
        const double se = (we_.array() * (y_ - f).array().square()).sum();
        const double sd = (wd_.array() * delta.array().square()).sum();
        if (ss_eps != nullptr) {
            *ss_eps = se;
        }
        if (ss_delta != nullptr) {
            *ss_delta = sd;
        }
        return se + sd;
    }
    bool is_free(Index i) const { return free_[i] != 0.0; }

    const ModelFunction& model_;
    // Members are initialised in declaration order, and the maps below need n_ already set.
    Index n_, m_;
    Eigen::Map<const VectorXd> x_, y_;
    VectorXd we_, wd_;
    VectorXd free_;  // 1 for a free x, 0 for a fixed one
    bool any_free_ = false;
    double x_scale_ = 1.0;
    VectorXd beta_, delta_, xd_, f_;
    MatrixXd G_;  // df/dbeta at (beta, x + delta)
    VectorXd a_;  // df/dx at (beta, x + delta)
    VectorXd work1_, work2_, xs_, hx_;
    int evaluations_ = 0;
};

// Fills G_ and a_ by central differences at the current beta_ and xd_. work1_, work2_, xs_ and hx_
// are scratch space.
void OdrSolver::derivatives() {
    // About 6e-6: for central differences this balances the truncation error, which grows as h^2,
    // against rounding, which grows as eps / h.
    const double rel = std::cbrt(kEps);
    G_.resize(n_, m_);
    VectorXd b = beta_;
    for (Index j = 0; j < m_; ++j) {
        // The first step is relative to the parameter. If that leaves the whole column zero and
        // the parameter is below 1 in size, a second try uses a step for size 1: at beta = 1e-20
        // the first step of 6e-26 may change nothing, while 6e-6 can.
        for (double size : {std::abs(beta_[j]), 1.0}) {
            const double h = rel * (size != 0.0 ? size : 1.0);
            b[j] = beta_[j] + h;
            // The sum beta + h is rounded, so the distance really moved is measured and used as
            // the divisor.
            const double hu = b[j] - beta_[j];
            eval(b, xd_, work1_);
            b[j] = beta_[j] - h;
            const double hd = beta_[j] - b[j];
            eval(b, xd_, work2_);
            b[j] = beta_[j];
            G_.col(j) = (work1_ - work2_) / (hu + hd);
            if (size >= 1.0 || !(G_.col(j).array() == 0.0).all()) {
                break;
            }
        }
    }
    if (!any_free_) {
        a_ = VectorXd::Zero(n_);
        return;
    }
    xs_.resize(n_);
    hx_.resize(n_);
    // All x are shifted in the same call, so two evaluations give every slope. This requires that
    // the model's value at a point depends on that point's x alone.
    for (Index i = 0; i < n_; ++i) {
        const double size = std::abs(xd_[i]) > 0.0 ? std::abs(xd_[i]) : x_scale_;
        xs_[i] = xd_[i] + rel * size;
        hx_[i] = xs_[i] - xd_[i];
    }
    eval(beta_, xs_, work1_);
    // xd - h, so the span is the sum of both representable steps.
    xs_ = xd_ - hx_;
    hx_ += xd_ - xs_;
    eval(beta_, xs_, work2_);
    a_ = free_.cwiseProduct((work1_ - work2_).cwiseQuotient(hx_));
}

OdrResult OdrSolver::run(const OdrOptions& opt) {
    OdrResult out;
    eval(beta_, xd_, f_);
    if (!f_.allFinite()) {
        throw RuntimeError("Optimal parameters not found: Residuals are not finite in the initial point.");
    }
    double S = sum_square(f_, delta_, nullptr, nullptr);
    VectorXd Db2 = VectorXd::Zero(m_);
    double lambda = 1e-3;
    double nu = 2.0;
    OdrStop reason = OdrStop::iteration_limit;
    VectorXd beta_new, delta_new, xd_new, f_new;
    // Per point, with a_i = 0 at a fixed x (so that D, c, r and the x step
    // need no case of their own there).
    VectorXd eps_w(n_), wa(n_), dd2(n_), bd(n_), D(n_), c(n_), r(n_), gd(n_), ddelta(n_);
    MatrixXd cG(n_, m_);
    int iter = 0;
    bool done = false;
    // The derivatives belong to the current point; a negligible last step
    // leaves them fit for the covariance.
    bool derivatives_current = false;
    // Counts sets of derivatives, not trials: rejected steps inside the inner loop do not use up
    // the limit.
    while (!done && iter < opt.max_iterations) {
        ++iter;
        derivatives();
        derivatives_current = true;
        // Marquardt scaling from the diagonal of J^T J.
        for (Index j = 0; j < m_; ++j) {
            const double sj = (we_.array() * G_.col(j).array().square()).sum();
            // The running maximum keeps the scaling from shrinking between iterations, and a
            // column with no effect gets 1, so damping still acts on it.
            Db2[j] = std::max(Db2[j], sj > 0.0 ? sj : 1.0);
        }
        eps_w = we_.cwiseProduct(y_ - f_);
        wa = we_.cwiseProduct(a_);
        dd2 = free_.cwiseProduct(wa.cwiseProduct(a_) + wd_);
        // bd and bb are minus half the gradient of S in delta and in beta; bd is zero at a fixed
        // x.
        bd = a_.cwiseProduct(eps_w) - free_.cwiseProduct(wd_.cwiseProduct(delta_));
        const VectorXd bb = G_.transpose() * eps_w;
        for (;;) {
            // Each delta is coupled only to its own point, so eliminating it is a scalar division
            // by D. With we = 1, wd = 1, a = 2 and negligible damping, D = 5 and c = 1 - 4/5 =
            // 0.2, the weight of a residual whose variance is 1 + 2^2.
            D = wa.cwiseProduct(a_) + wd_ + lambda * dd2;
            c = we_ - wa.cwiseAbs2().cwiseQuotient(D);
            r = eps_w - wa.cwiseProduct(bd).cwiseQuotient(D);
            cG = c.asDiagonal() * G_;
            MatrixXd M = G_.transpose() * cG;
            M.diagonal() += lambda * Db2;
            const VectorXd rhs = G_.transpose() * r;
            const VectorXd dbeta = M.ldlt().solve(rhs);
            if (any_free_) {
                gd.noalias() = G_ * dbeta;
                // Back-substitution: the corrections follow from dbeta, so they can only be formed
                // after the solve.
                ddelta = (bd - wa.cwiseProduct(gd)).cwiseQuotient(D);
            } else {
                ddelta.setZero();
            }
            beta_new = beta_ + dbeta;
            delta_new = delta_ + ddelta;
            xd_new = x_ + delta_new;
            // Stays infinite when the step or the trial is not finite, which the acceptance test
            // below turns into a rejection; a non-finite step never reaches the model.
            double S_new = std::numeric_limits<double>::infinity();
            if (dbeta.allFinite() && std::isfinite(ddelta.sum())) {
                eval(beta_new, xd_new, f_new);
                S_new = sum_square(f_new, delta_new, nullptr, nullptr);
                if (!std::isfinite(S_new)) {
                    S_new = std::numeric_limits<double>::infinity();
                }
            }
            // Reduction of S promised by the linearised model: for a step h solving (A + lambda D)
            // h = g it is h.g + lambda h.D.h.
            const double pred = dbeta.dot(bb) + ddelta.dot(bd) +
                                lambda * (Db2.dot(dbeta.cwiseAbs2()) + dd2.dot(ddelta.cwiseAbs2()));
            const double actual = S - S_new;
            const double rho = pred > 0.0 ? actual / pred : (actual > 0.0 ? 1.0 : -1.0);
            // A predicted change below the rounding of S is judged by S not
            // growing beyond that rounding.
            const double slack = 32.0 * kEps * std::sqrt(static_cast<double>(n_)) * S;
            const bool in_noise = pred <= 1e-12 * S && S_new <= S + slack;
            if ((rho > 0.0 || in_noise) && std::isfinite(S_new)) {
                double rel_b = 0.0;
                for (Index j = 0; j < m_; ++j) {
                    // The floor of kEps avoids a division by zero when a parameter lands on 0.
                    rel_b = std::max(rel_b, std::abs(dbeta[j]) / std::max(std::abs(beta_new[j]), kEps));
                }
                if (any_free_) {
                    // ddelta is 0 at a fixed x.
                    rel_b = std::max(rel_b,
                                     (ddelta.array().abs() / xd_new.array().abs().max(x_scale_)).maxCoeff());
                }
                // An exact fit counts as converged; otherwise both the predicted and the actual
                // reduction must be negligible, so one poor trial alone does not end the fit.
                const bool ss_conv =
                    S_new == 0.0 || (pred <= opt.sstol * S && actual <= std::max(opt.sstol * S, slack));
                const bool par_conv = rel_b <= opt.partol;
                // All four are swapped together so that f_ keeps matching beta_ and xd_. The *_new
                // vectors then hold the old point and serve as buffers for the next trial.
                beta_.swap(beta_new);
                delta_.swap(delta_new);
                xd_.swap(xd_new);
                f_.swap(f_new);
                S = S_new;
                derivatives_current = rel_b <= kDerivativesKept;
                // rho = 1 divides the damping by 3, rho = 0.5 leaves it unchanged, and rho = 0.1
                // raises it by 1 + 0.8^3, about 1.5. A step accepted within the noise without a
                // gain also divides it by 3.
                lambda *= rho > 0.0 ? std::max(1.0 / 3.0, 1.0 - std::pow(2.0 * rho - 1.0, 3)) : 1.0 / 3.0;
                nu = 2.0;
                if (ss_conv || par_conv) {
                    reason = ss_conv && par_conv ? OdrStop::both
                             : ss_conv           ? OdrStop::sum_of_squares
                                                 : OdrStop::parameters;
                    done = true;
                }
                break;
            }
            // Repeated rejections multiply lambda by 2, then 4, then 8, so three in a row raise it
            // 64 times and shorten the step quickly.
            lambda *= nu;
            nu *= 2.0;
            // Even a tiny step no longer helps; the last accepted point is kept as the result.
            if (lambda > 1e20 || !std::isfinite(lambda)) {
                reason = OdrStop::no_improvement;
                done = true;
                break;
            }
        }
    }
    // Covariance of beta at the solution, before scaling: the inverse of the
    // Schur complement of the undamped normal matrix.
    if (!derivatives_current) {
        derivatives();
    }
    for (Index i = 0; i < n_; ++i) {
        if (is_free(i)) {
            const double wa = we_[i] * a_[i];
            // The same elimination as in the loop with lambda = 0, since damping would make the
            // covariance too small.
            c[i] = we_[i] - wa * wa / (we_[i] * a_[i] * a_[i] + wd_[i]);
        } else {
            c[i] = we_[i];
        }
    }
    const MatrixXd M0 = G_.transpose() * c.asDiagonal() * G_;
    const VectorXd s = M0.diagonal().cwiseSqrt();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    out.cov_beta = MatrixXd::Constant(m_, m_, nan);
    // A zero or NaN on the diagonal fails this test and leaves the covariance NaN. Scaling to a
    // unit diagonal keeps the Cholesky factorisation from depending on the units of the
    // parameters.
    if ((s.array() > 0.0).all() && s.allFinite()) {
        const MatrixXd Ms = s.cwiseInverse().asDiagonal() * M0 * s.cwiseInverse().asDiagonal();
        Eigen::LLT<MatrixXd> llt(Ms);
        if (llt.info() == Eigen::Success) {
            const MatrixXd inv = llt.solve(MatrixXd::Identity(m_, m_));
            out.cov_beta = s.cwiseInverse().asDiagonal() * inv * s.cwiseInverse().asDiagonal();
        }
    }
    out.beta = beta_;
    out.delta = delta_;
    out.sum_square = sum_square(f_, delta_, &out.sum_square_eps, &out.sum_square_delta);
    out.res_var = n_ > m_ ? out.sum_square / static_cast<double>(n_ - m_) : nan;
    out.iterations = iter;
    out.evaluations = evaluations_;
    out.reason = reason;
    out.message = odr_stop_text(reason);
    return out;
}

void check_positive(std::span<const double> s, std::size_t n, const char* what) {
    if (s.empty()) {
        return;
    }
    if (s.size() != n) {
        throw ValueError(std::string(what) + " must have the same length as y");
    }
    for (double v : s) {
        // Written as a negation so that NaN is refused too.
        if (!(v > 0.0) || !std::isfinite(v)) {
            throw ValueError(std::string(what) + " must be positive and finite");
        }
    }
}

}  // namespace

std::string odr_stop_text(OdrStop reason) {
    switch (reason) {
        case OdrStop::not_run:
            return "not run";
        case OdrStop::sum_of_squares:
            return "Sum of squares convergence";
        case OdrStop::parameters:
            return "Parameter convergence";
        case OdrStop::both:
            return "Both sum of squares and parameter convergence";
        case OdrStop::iteration_limit:
            return "Iteration limit reached";
        case OdrStop::no_improvement:
            return "No further reduction of the sum of squares is possible";
    }
    // Reached only for a value outside the enumeration.
    return "not run";
}

OdrResult orthogonal_distance_regression(const ModelFunction& model, const OdrData& data,
                                         std::span<const double> beta0, const OdrOptions& options) {
    // Lasts for the whole fit, so that pool helpers wait awake between the splits of a model that
    // evaluates in parallel chunks.
    const SplitBurst burst;
    const std::size_t n = data.y.size();
    if (data.x.size() != n) {
        throw ValueError("x and y must have the same length");
    }
    if (beta0.empty()) {
        throw ValueError("at least one parameter is needed");
    }
    // Three parameters need at least four points, which keeps the divisor n - m of the residual
    // variance positive.
    if (n < beta0.size() + 1) {
        throw ValueError("the number of points must exceed the number of parameters");
    }
    if (!data.free_x.empty() && data.free_x.size() != n) {
        throw ValueError("the fixed-x flags must have the same length as y");
    }
    check_positive(data.sigma_y, n, "sigma_y");
    check_positive(data.sigma_x, n, "sigma_x");
    // Comes after the length checks because it indexes x by the size of y.
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(data.x[i]) || !std::isfinite(data.y[i])) {
            throw ValueError("x and y must be finite");
        }
    }
    for (double b : beta0) {
        if (!std::isfinite(b)) {
            throw ValueError("start values must be finite");
        }
    }
    if (options.max_iterations < 1) {
        throw ValueError("the iteration limit must be at least 1");
    }
    OdrSolver solver(model, data, beta0);
    return solver.run(options);
}

}  // namespace pravix::numerics
