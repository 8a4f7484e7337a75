/*
 * Finds the x >= 0 that brings A x closest to b. nnls splits the columns into a passive set, whose
 * entries may be positive, and the rest, held at zero. Its outer loop admits the held column with
 * the steepest descent of the residual. Its inner loop solves on the passive set through
 * passive_solve and drops columns until that solution is positive throughout, and only then is it
 * taken as x.
 */
#include "core/numerics/nnls.hpp"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"

namespace pravix::numerics {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

// Least-squares solution on the passive columns; zero elsewhere.
VectorXd passive_solve(const MatrixXd& a, const VectorXd& b, const std::vector<bool>& passive) {
    std::vector<Index> cols;
    for (Index j = 0; j < a.cols(); ++j) {
        if (passive[static_cast<std::size_t>(j)]) {
            cols.push_back(j);
        }
    }
    MatrixXd ap(a.rows(), static_cast<Index>(cols.size()));
    for (std::size_t c = 0; c < cols.size(); ++c) {
        ap.col(static_cast<Index>(c)) = a.col(cols[c]);
    }
    // Column-pivoted QR works on the columns themselves; normal equations would square their
    // condition number.
    const VectorXd zp = ap.colPivHouseholderQr().solve(b);
    VectorXd z = VectorXd::Zero(a.cols());
    for (std::size_t c = 0; c < cols.size(); ++c) {
        z[cols[c]] = zp[static_cast<Index>(c)];
    }
    return z;
}

}  // namespace

NnlsResult nnls(const MatrixXd& a, const VectorXd& b, const NnlsOptions& options) {
    if (a.rows() != b.size()) {
        throw ValueError("Incompatible dimensions. The first dimension of A is " +
                         num::repr(static_cast<std::int64_t>(a.rows())) + ", while the shape of b is (" +
                         num::repr(static_cast<std::int64_t>(b.size())) + ", )");
    }
    if (!a.allFinite() || !b.allFinite()) {
        throw ValueError("array must not contain infs or NaNs");
    }
    const Index n = a.cols();
    const int max_iter = options.max_iterations > 0 ? options.max_iterations : static_cast<int>(3 * n);
    // With 3 rows, 2 columns and a largest absolute column sum of 5, the default is 10 * 2.2e-16 *
    // 3 * 5, about 3.3e-14.
    const double tol = options.tolerance > 0.0 ? options.tolerance
                                               : 10.0 * std::numeric_limits<double>::epsilon() *
                                                     static_cast<double>(std::max(a.rows(), n)) *
                                                     a.cwiseAbs().colwise().sum().maxCoeff();
    NnlsResult out;
    VectorXd x = VectorXd::Zero(n);
    std::vector<bool> passive(static_cast<std::size_t>(n), false);
    int iter = 0;
    VectorXd w = a.transpose() * (b - a * x);
    for (;;) {
        Index t = -1;
        // Starting from tol leaves t at -1 once no held column has a gradient above it, which is
        // the optimality test. Equal gradients go to the lowest index.
        double best = tol;
        for (Index j = 0; j < n; ++j) {
            if (!passive[static_cast<std::size_t>(j)] && w[j] > best) {
                best = w[j];
                t = j;
            }
        }
        if (t < 0) {
            break;
        }
        passive[static_cast<std::size_t>(t)] = true;
        for (;;) {
            // Each pass is one least-squares solve, so dropping a column uses up the same budget
            // as admitting one.
            if (++iter > max_iter) {
                throw RuntimeError("Maximum number of iterations reached.");
            }
            VectorXd z = passive_solve(a, b, passive);
            bool all_positive = true;
            for (Index j = 0; j < n; ++j) {
                if (passive[static_cast<std::size_t>(j)] && z[j] <= 0.0) {
                    all_positive = false;
                }
            }
            if (all_positive) {
                x = z;
                break;
            }
            // Step back towards x until the first passive value reaches zero.
            double alpha = std::numeric_limits<double>::infinity();
            // An entry going from x = 2 to z = -2 gives 2 / (2 + 2) = 0.5, and half the step puts
            // it at zero. The smallest ratio is taken so that no other entry is carried below
            // zero.
            for (Index j = 0; j < n; ++j) {
                if (passive[static_cast<std::size_t>(j)] && z[j] <= 0.0) {
                    alpha = std::min(alpha, x[j] / (x[j] - z[j]));
                }
            }
            x += alpha * (z - x);
            for (Index j = 0; j < n; ++j) {
                // Comparing with tol lets the blocking entry leave even if rounding left it just
                // above zero.
                if (passive[static_cast<std::size_t>(j)] && x[j] <= tol) {
                    passive[static_cast<std::size_t>(j)] = false;
                    x[j] = 0.0;
                }
            }
        }
        w = a.transpose() * (b - a * x);
    }
    out.x = x;
    out.residual_norm = (a * x - b).norm();
    out.iterations = iter;
    return out;
}

}  // namespace pravix::numerics
