#pragma once
// The numerical routines the fit engine calls, behind one small interface:
// least squares (Levenberg-Marquardt, trust region with bounds), orthogonal
// distance regression, non-negative least squares and the helpers.

#include <Eigen/Core>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "core/formula/derivative.hpp"
#include "core/model/types.hpp"

namespace pravix::fit::detail {

struct CurveFitOutcome {
    Array params;
    Eigen::MatrixXd covariance;
};

// The exact derivatives of a formula model fitted to `points` points with
// `parameters` parameters: for mid-size fits and larger (the solvers'
// kMidSizeRows), when the model is a formula whose body can be
// differentiated; else nullopt (numerical differences).
std::optional<formula::ModelDerivative> model_derivative(const ModelFunction& model, std::size_t points,
                                                         std::size_t parameters);

// Calls work(b) for every b in [0, count) on the pool's threads; what
// `work` throws is thrown here once all are done (that of the lowest b).
void parallel_blocks(std::size_t count, const std::function<void(std::size_t)>& work);

// Minimises sum(((y - f(x; p)) / sigma)^2); `sigma` empty means unit
// weights. Without `bounded` the method is Levenberg-Marquardt, else the
// trust region within [lower, upper]. Mid-size fits of formula models use
// the model's exact derivatives (model_derivative). Throws RuntimeError texts beginning
// "Optimal parameters not found", numerics::CovarianceError, ValueError.
CurveFitOutcome curve_fit(const ModelFunction& model, std::span<const double> x, std::span<const double> y,
                          std::span<const double> sigma, std::span<const double> p0, bool absolute_sigma,
                          bool bounded, std::span<const double> lower, std::span<const double> upper);

struct OdrOutcome {
    Array beta;
    Eigen::MatrixXd cov_beta;  // before multiplication by the residual variance
    double res_var = 0.0;
    double sum_square = 0.0;
    double sum_square_delta = 0.0;
    double sum_square_eps = 0.0;
};

// Explicit orthogonal distance regression of model(x, beta); `sy`, `sx`
// empty for unit weights; `fix_x[i]` 0 holds point i's x exact.
OdrOutcome odr(const ModelFunction& model, std::span<const double> x, std::span<const double> y,
               std::span<const double> sy, std::span<const double> sx, std::span<const int> fix_x,
               std::span<const double> beta0, int max_iterations);

// min |A c - b| subject to c >= 0. Throws RuntimeError on failure or
// non-finite input.
Eigen::VectorXd nnls(const Eigen::MatrixXd& a, const Eigen::VectorXd& b);

// Two-sided Student-t quantile at probability p: +inf at p = 1, NaN beyond.
double t_quantile(double p, double dof);

// 2-norm condition number; +inf for a singular matrix, NaN for an empty
// one. Throws ValueError for non-finite entries.
double condition_number(const Eigen::MatrixXd& m);

// Median (mean of the two middle values for an even count); NaN when empty.
double median(std::span<const double> values);

// n values from a to b, both ends exact.
Array linspace(double a, double b, std::size_t n);

// Exact binomial coefficient C(n, k) as a double.
double binomial(std::int64_t n, std::int64_t k);

// Vandermonde matrix, powers decreasing from left to right.
Eigen::MatrixXd vandermonde(std::span<const double> x, int columns);

}  // namespace pravix::fit::detail
