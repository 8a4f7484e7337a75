#include "core/numerics/odr.hpp"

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
        free_.assign(static_cast<std::size_t>(n_), true);
        for (Index i = 0; i < n_; ++i) {
            if (!data.sigma_y.empty()) {
                we_[i] = 1.0 / (data.sigma_y[static_cast<std::size_t>(i)] *
                                data.sigma_y[static_cast<std::size_t>(i)]);
            }
            if (!data.sigma_x.empty()) {
                wd_[i] = 1.0 / (data.sigma_x[static_cast<std::size_t>(i)] *
                                data.sigma_x[static_cast<std::size_t>(i)]);
            }
            if (!data.free_x.empty()) {
                free_[static_cast<std::size_t>(i)] = data.free_x[static_cast<std::size_t>(i)] != 0;
            }
            any_free_ = any_free_ || free_[static_cast<std::size_t>(i)];
        }
        double xs = 0.0;
        for (Index i = 0; i < n_; ++i) {
            xs = std::max(xs, std::abs(x_[i]));
        }
        x_scale_ = xs > 0.0 ? xs : 1.0;
        beta_ = Eigen::Map<const VectorXd>(beta0.data(), m_);
        delta_ = VectorXd::Zero(n_);
        xd_ = x_;
    }

    OdrResult run(const OdrOptions& opt);

private:
    // f(beta; xd) into out; true when finite.
    bool eval(const VectorXd& beta, const VectorXd& xd, VectorXd& out) {
        out.resize(n_);
        ++evaluations_;
        model_(std::span<const double>(xd.data(), static_cast<std::size_t>(n_)),
               std::span<const double>(beta.data(), static_cast<std::size_t>(m_)),
               std::span<double>(out.data(), static_cast<std::size_t>(n_)));
        return out.allFinite();
    }
    void derivatives();
    double sum_square(const VectorXd& f, const VectorXd& delta, double* ss_eps, double* ss_delta) const {
        double se = 0.0;
        double sd = 0.0;
        for (Index i = 0; i < n_; ++i) {
            const double e = y_[i] - f[i];
            se += we_[i] * e * e;
            sd += wd_[i] * delta[i] * delta[i];
        }
        if (ss_eps != nullptr) {
            *ss_eps = se;
        }
        if (ss_delta != nullptr) {
            *ss_delta = sd;
        }
        return se + sd;
    }
    bool is_free(Index i) const { return free_[static_cast<std::size_t>(i)]; }

    const ModelFunction& model_;
    Index n_, m_;
    Eigen::Map<const VectorXd> x_, y_;
    VectorXd we_, wd_;
    std::vector<bool> free_;
    bool any_free_ = false;
    double x_scale_ = 1.0;
    VectorXd beta_, delta_, xd_, f_;
    MatrixXd G_;  // df/dbeta at (beta, x + delta)
    VectorXd a_;  // df/dx at (beta, x + delta)
    VectorXd work1_, work2_, xs_;
    int evaluations_ = 0;
};

void OdrSolver::derivatives() {
    const double rel = std::cbrt(kEps);
    G_.resize(n_, m_);
    VectorXd b = beta_;
    for (Index j = 0; j < m_; ++j) {
        for (double size : {std::abs(beta_[j]), 1.0}) {
            const double h = rel * (size != 0.0 ? size : 1.0);
            b[j] = beta_[j] + h;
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
    a_ = VectorXd::Zero(n_);
    if (!any_free_) {
        return;
    }
    xs_.resize(n_);
    VectorXd hx(n_);
    for (Index i = 0; i < n_; ++i) {
        const double size = std::abs(xd_[i]) > 0.0 ? std::abs(xd_[i]) : x_scale_;
        hx[i] = rel * size;
        xs_[i] = xd_[i] + hx[i];
        hx[i] = xs_[i] - xd_[i];
    }
    eval(beta_, xs_, work1_);
    VectorXd hd(n_);
    for (Index i = 0; i < n_; ++i) {
        xs_[i] = xd_[i] - (hx[i]);
        hd[i] = xd_[i] - xs_[i];
    }
    eval(beta_, xs_, work2_);
    for (Index i = 0; i < n_; ++i) {
        a_[i] = is_free(i) ? (work1_[i] - work2_[i]) / (hx[i] + hd[i]) : 0.0;
    }
}

OdrResult OdrSolver::run(const OdrOptions& opt) {
    OdrResult out;
    if (!eval(beta_, xd_, f_)) {
        throw RuntimeError("Optimal parameters not found: Residuals are not finite in the initial point.");
    }
    double S = sum_square(f_, delta_, nullptr, nullptr);
    VectorXd Db2 = VectorXd::Zero(m_);
    double lambda = 1e-3;
    double nu = 2.0;
    OdrStop reason = OdrStop::iteration_limit;
    VectorXd beta_new, delta_new, xd_new, f_new;
    VectorXd c(n_), r(n_), bd(n_), D(n_), dd2(n_);
    int iter = 0;
    bool done = false;
    while (!done && iter < opt.max_iterations) {
        ++iter;
        derivatives();
        // Marquardt scaling from the diagonal of J^T J.
        for (Index j = 0; j < m_; ++j) {
            double s = 0.0;
            for (Index i = 0; i < n_; ++i) {
                s += we_[i] * G_(i, j) * G_(i, j);
            }
            Db2[j] = std::max(Db2[j], s > 0.0 ? s : 1.0);
        }
        VectorXd eps_w(n_);
        for (Index i = 0; i < n_; ++i) {
            eps_w[i] = we_[i] * (y_[i] - f_[i]);
            dd2[i] = is_free(i) ? we_[i] * a_[i] * a_[i] + wd_[i] : 0.0;
            bd[i] = is_free(i) ? a_[i] * eps_w[i] - wd_[i] * delta_[i] : 0.0;
        }
        const VectorXd bb = G_.transpose() * eps_w;
        for (;;) {
            for (Index i = 0; i < n_; ++i) {
                if (is_free(i)) {
                    D[i] = we_[i] * a_[i] * a_[i] + wd_[i] + lambda * dd2[i];
                    const double wa = we_[i] * a_[i];
                    c[i] = we_[i] - wa * wa / D[i];
                    r[i] = eps_w[i] - wa * bd[i] / D[i];
                } else {
                    c[i] = we_[i];
                    r[i] = eps_w[i];
                }
            }
            MatrixXd M = G_.transpose() * c.asDiagonal() * G_;
            M.diagonal() += lambda * Db2;
            const VectorXd rhs = G_.transpose() * r;
            const VectorXd dbeta = M.ldlt().solve(rhs);
            VectorXd ddelta = VectorXd::Zero(n_);
            if (any_free_) {
                const VectorXd gd = G_ * dbeta;
                for (Index i = 0; i < n_; ++i) {
                    if (is_free(i)) {
                        ddelta[i] = (bd[i] - we_[i] * a_[i] * gd[i]) / D[i];
                    }
                }
            }
            beta_new = beta_ + dbeta;
            delta_new = delta_ + ddelta;
            xd_new = x_ + delta_new;
            double S_new = std::numeric_limits<double>::infinity();
            if (dbeta.allFinite() && ddelta.allFinite() && eval(beta_new, xd_new, f_new)) {
                S_new = sum_square(f_new, delta_new, nullptr, nullptr);
            }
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
                    rel_b = std::max(rel_b, std::abs(dbeta[j]) / std::max(std::abs(beta_new[j]), kEps));
                }
                for (Index i = 0; i < n_; ++i) {
                    if (is_free(i)) {
                        rel_b =
                            std::max(rel_b, std::abs(ddelta[i]) / std::max(std::abs(xd_new[i]), x_scale_));
                    }
                }
                const bool ss_conv =
                    S_new == 0.0 || (pred <= opt.sstol * S && actual <= std::max(opt.sstol * S, slack));
                const bool par_conv = rel_b <= opt.partol;
                beta_.swap(beta_new);
                delta_.swap(delta_new);
                xd_.swap(xd_new);
                f_.swap(f_new);
                S = S_new;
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
            lambda *= nu;
            nu *= 2.0;
            if (lambda > 1e20 || !std::isfinite(lambda)) {
                reason = OdrStop::no_improvement;
                done = true;
                break;
            }
        }
    }
    // Covariance of beta at the solution, before scaling: the inverse of the
    // Schur complement of the undamped normal matrix.
    derivatives();
    for (Index i = 0; i < n_; ++i) {
        if (is_free(i)) {
            const double wa = we_[i] * a_[i];
            c[i] = we_[i] - wa * wa / (we_[i] * a_[i] * a_[i] + wd_[i]);
        } else {
            c[i] = we_[i];
        }
    }
    const MatrixXd M0 = G_.transpose() * c.asDiagonal() * G_;
    const VectorXd s = M0.diagonal().cwiseSqrt();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    out.cov_beta = MatrixXd::Constant(m_, m_, nan);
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
    return "not run";
}

OdrResult orthogonal_distance_regression(const ModelFunction& model, const OdrData& data,
                                         std::span<const double> beta0, const OdrOptions& options) {
    const std::size_t n = data.y.size();
    if (data.x.size() != n) {
        throw ValueError("x and y must have the same length");
    }
    if (beta0.empty()) {
        throw ValueError("at least one parameter is needed");
    }
    if (n < beta0.size() + 1) {
        throw ValueError("the number of points must exceed the number of parameters");
    }
    if (!data.free_x.empty() && data.free_x.size() != n) {
        throw ValueError("the fixed-x flags must have the same length as y");
    }
    check_positive(data.sigma_y, n, "sigma_y");
    check_positive(data.sigma_x, n, "sigma_x");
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
