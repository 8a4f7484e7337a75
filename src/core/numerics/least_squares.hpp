#pragma once
// Nonlinear least squares for curve fitting: Levenberg-Marquardt (MINPACK's
// lmdif) and the trust-region reflective method with box bounds.
//
// Both minimise  chi2(p) = sum_i ((y_i - f(x_i; p)) / sigma_i)^2  with the
// model differentiated numerically (or by its exact derivatives, when
// given), then refine the solution with a central-difference (or the exact)
// Jacobian and return the parameter covariance.
//
// The model is a pravix::ModelFunction: it is called with the caller's x
// span as given (never copied) and a buffer of n doubles owned by the
// solver, so one evaluation costs one model call and no n-sized allocation.
// From 2^18 points on, unless a formula warning capture is active on the
// calling thread, an evaluation calls it instead on each fixed chunk of x
// (parts of the same span and buffer) from the pool's threads: each value
// must depend on its own point only, as a ModelFunction's do.
// The model may throw: the exception propagates out of the solver as it was
// thrown. Non-finite residuals at a trial point only reject that step.
//
// Failures:
//  - pravix::RuntimeError whose text begins "Optimal parameters not found"
//    when the solve does not converge (evaluation limit, non-finite
//    residuals at the start);
//  - CovarianceError ("Covariance of the parameters could not be
//    estimated") when the Jacobian at the solution is singular;
//  - pravix::ValueError for inputs the solver cannot accept (size
//    mismatch, fewer points than parameters, infeasible start, a lower
//    bound not below its upper bound, non-finite start values).

#include <Eigen/Core>
#include <cstddef>
#include <functional>
#include <span>
#include <string>

#include "core/model/types.hpp"
#include "core/text/errors.hpp"

namespace pravix::numerics {

// The optimisation warning raised instead of returning when the covariance
// cannot be formed. It is a RuntimeError, so a caller that does not care
// about the difference can catch that.
class CovarianceError : public RuntimeError {
public:
    CovarianceError() : RuntimeError("Covariance of the parameters could not be estimated") {}
};

// The data of one fit. `sigma` is empty for unit weights, else it holds n
// positive, finite standard deviations. The spans must outlive the call.
struct CurveFitData {
    std::span<const double> x;
    std::span<const double> y;
    std::span<const double> sigma;
};

// Exact derivatives of the model: jac[j * ld + i] = d f(x_i; p) / d p_j for
// every point i of x and parameter j. A Jacobian with a value that is not
// finite is differenced instead. Called with parts of x (from several
// threads at once): each value must depend on its own point only.
using ModelJacobian =
    std::function<void(std::span<const double> x, std::span<const double> p, double* jac, std::size_t ld)>;

// Fits of this many points and more: the fit engine hands the solvers the
// exact derivatives of formula models, and numerical Jacobians are worked
// on several threads.
constexpr std::size_t kMidSizeRows = std::size_t{1} << 12;

enum class StopReason {
    not_run,
    ftol,              // relative reduction of chi2 below ftol
    xtol,              // relative step below xtol
    ftol_and_xtol,     // both of the above
    gtol,              // scaled gradient below gtol
    machine_precision  // no further improvement possible in double precision
};

struct LeastSquaresOptions {
    // Stopping tests of the main iteration; the refinement that follows
    // takes the solution to full precision.
    double ftol = 1e-10;
    double xtol = 1e-10;
    double gtol = 1e-10;
    // Model evaluations allowed in the main iteration; 0 means 400 * (m + 1).
    int max_evaluations = 0;
    // Refinement with central differences after the main iteration:
    // the number of Gauss-Newton steps (0: none; the central Jacobian for
    // the covariance is still formed).
    int polish_steps = 12;
    // The model's exact derivatives, used for every Jacobian; empty:
    // differences.
    ModelJacobian jacobian;
};

struct LeastSquaresResult {
    Eigen::VectorXd params;
    // (J^T J)^-1 of the weighted residuals at `params`, multiplied by
    // chi2 / (n - m) unless the weights are absolute.
    Eigen::MatrixXd covariance;
    double chi_square = 0.0;  // weighted sum of squared residuals at `params`
    int evaluations = 0;      // model calls, Jacobians included
    int iterations = 0;
    StopReason reason = StopReason::not_run;
    std::string message = "not run";
};

// Levenberg-Marquardt without bounds (More's algorithm, as in MINPACK's lmdif), then refinement and
// covariance from the R factor of the pivoted QR of the Jacobian; an exact
// zero pivot raises CovarianceError.
LeastSquaresResult levenberg_marquardt(const ModelFunction& model, const CurveFitData& data,
                                       std::span<const double> p0, bool absolute_sigma,
                                       const LeastSquaresOptions& options = {});

// Trust-region reflective least squares within lower <= p <= upper (-inf and
// +inf for a free side). The start is moved strictly inside the box when it
// lies on a bound; a start outside the box is a ValueError. Covariance from
// the SVD of the Jacobian: a numerically zero singular value raises
// CovarianceError.
LeastSquaresResult trust_region_reflective(const ModelFunction& model, const CurveFitData& data,
                                           std::span<const double> p0, std::span<const double> lower,
                                           std::span<const double> upper, bool absolute_sigma,
                                           const LeastSquaresOptions& options = {});

// Text of a stop reason, for logs and reports.
std::string stop_reason_text(StopReason reason);

}  // namespace pravix::numerics
