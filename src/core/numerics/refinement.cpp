#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/numerics/least_squares_steps.hpp"

namespace pravix::numerics::detail {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {
constexpr double kEps = std::numeric_limits<double>::epsilon();
constexpr double kInf = std::numeric_limits<double>::infinity();
}  // namespace

void polish(WeightedResiduals& res, SolveState& st, const VectorXd& lb, const VectorXd& ub, int steps,
            MatrixXd& R) {
    constexpr double kConverged = 1e-11;   // relative step that ends the refinement
    constexpr double kReuse = 1e-6;        // relative step after which the factor is kept
    constexpr double kMeasurable = 64.0;   // promised reduction, in rounding errors, worth a line fit
    constexpr double kStretch = 10.0;      // longest multiple of the step tried
    constexpr double kSettled = 16.0;      // fresh promise, in rounding errors, a kept factor may finish
    constexpr double kNegligible = 1e-15;  // relative step not worth a model call
    const Index m = st.x.size();
    const bool has_bounds = bounded(lb, ub);
    MatrixXd& J = st.jac;
    VectorXd qtf, scale, s;
    MatrixXd U, V;
    double cut = 0.0;
    std::vector<double> linear_steps;
    // Central Jacobian at st.x, its R factor and the SVD of the column-scaled
    // factor; false when the SVD is not finite.
    auto factor = [&] {
        MatrixXd Raug;
        res.central_jacobian(st.x, st.f, lb, ub, J, linear_steps, &Raug);
        R = Raug.topLeftCorner(m, m);
        qtf = Raug.col(m).head(m);
        VectorXd colnorm = R.colwise().norm().transpose();
        for (Index j = 0; j < m; ++j) {
            if (!(colnorm[j] > 0.0) || !std::isfinite(colnorm[j])) {
                colnorm[j] = 1.0;
            }
        }
        scale = colnorm.cwiseInverse();
        const MatrixXd Rs = R * scale.asDiagonal();
        Eigen::JacobiSVD<MatrixXd> svd(Rs, Eigen::ComputeFullU | Eigen::ComputeFullV);
        s = svd.singularValues();
        U = svd.matrixU();
        V = svd.matrixV();
        cut = kEps * static_cast<double>(std::max<Index>(res.size(), m)) * s[0];
        return s.allFinite();
    };
    if (!factor()) {
        return;
    }
    st.cost = res.cost(st.f);
    bool fresh = true;  // the factor was formed at st.x
    // Reduction promised by the last fresh factor: a kept factor, whose
    // gradient is that of an older Jacobian, only ends the refinement when
    // that was already within a few rounding errors.
    double fresh_promised = kInf;
    VectorXd x_new, f_new;
    const auto refactor = [&] {
        fresh = true;
        return factor();
    };
    for (int it = 0; it < steps; ++it) {
        // z = S^+ U^T Q^T f in the scaled variables. With a kept factor Q^T f
        // is not at hand, but U^T Q^T f = S^-1 V^T (J D)^T f for the stored J.
        VectorXd z = VectorXd::Zero(m);
        if (fresh) {
            const VectorXd uf = U.transpose() * qtf;
            for (Index j = 0; j < m; ++j) {
                if (s[j] > cut) {
                    z[j] = uf[j] / s[j];
                }
            }
        } else {
            const VectorXd g = V.transpose() * scale.cwiseProduct(transposed_product(J, m, st.f));
            for (Index j = 0; j < m; ++j) {
                if (s[j] > cut) {
                    z[j] = g[j] / (s[j] * s[j]);
                }
            }
        }
        // The reduction of the cost the linearised model promises.
        const double promised = 0.5 * s.cwiseProduct(z).squaredNorm();
        const double noise = res.cost_noise(st.f);
        const bool at_rounding = promised <= noise;
        if (!fresh && at_rounding && fresh_promised > kSettled * noise) {
            if (!refactor()) {
                return;
            }
            continue;
        }
        VectorXd step = -(scale.cwiseProduct(V * z));
        double reach = kInf;  // multiple of the step that reaches a bound
        double shrink = 1.0;
        if (has_bounds) {
            reach = step_to_bound(st.x, step, lb, ub);
            if (reach < 1.0) {
                shrink = 0.995 * reach;
                step *= shrink;
                reach /= shrink;
            }
        }
        double rel_step = 0.0;
        for (Index j = 0; j < m; ++j) {
            rel_step = std::max(rel_step, std::abs(step[j]) / std::max(std::abs(st.x[j]), kEps * scale[j]));
        }
        if (at_rounding && rel_step <= kNegligible) {
            return;
        }
        const auto trial = [&](double t, VectorXd& x_out, VectorXd& f_out, double& cost_out) {
            x_out = st.x + t * step;
            make_strictly_feasible(x_out, lb, ub, 0.0);
            WeightedResiduals::Sums sums;
            if (x_out == st.x || !res.evaluate(x_out, f_out, sums)) {
                return false;
            }
            cost_out = sums.cost;
            return true;
        };
        double cost_new = st.cost;
        bool found = trial(1.0, x_new, f_new, cost_new);
        if (!at_rounding && (!found || promised > kMeasurable * noise)) {
            // Along the step the cost is fitted by the parabola through its
            // value here, its slope (-2 promised per unit step) and its value
            // at the step. On a problem with large residuals the step can be
            // well short of that parabola's minimum, or well beyond it.
            double t = 0.5;
            if (found) {
                const double slope = -2.0 * promised * shrink;
                const double curvature = cost_new - st.cost - slope;
                t = curvature > 0.0 ? -slope / (2.0 * curvature) : kStretch;
                t = std::clamp(t, 0.1, std::min(kStretch, 0.995 * reach));
            }
            VectorXd x_t, f_t;
            double cost_t = 0.0;
            if ((!found || std::abs(t - 1.0) > 0.25) && trial(t, x_t, f_t, cost_t) &&
                (!found || cost_t < cost_new)) {
                x_new.swap(x_t);
                f_new.swap(f_t);
                cost_new = cost_t;
                found = true;
            }
        }
        // Beyond the rounding of chi2 a step must lower it; within, the
        // model's step is taken unless chi2 rises measurably.
        const bool accepted =
            found && (cost_new < st.cost - noise || (at_rounding && cost_new <= st.cost + noise));
        if (!accepted) {
            // A kept factor may be too old for this point; a fresh one
            // that finds no better point ends the refinement.
            if (fresh || !refactor()) {
                return;
            }
            continue;
        }
        if (fresh) {
            fresh_promised = promised;
        }
        double rel = 0.0;
        for (Index j = 0; j < m; ++j) {
            rel = std::max(rel, std::abs(x_new[j] - st.x[j]) / std::max(std::abs(st.x[j]), kEps * scale[j]));
        }
        st.x = x_new;
        st.f.swap(f_new);
        st.cost = cost_new;
        if (at_rounding || rel <= kConverged) {
            return;
        }
        if (fresh && rel <= kReuse) {
            fresh = false;
            continue;
        }
        if (!refactor()) {
            return;
        }
    }
}

}  // namespace pravix::numerics::detail
