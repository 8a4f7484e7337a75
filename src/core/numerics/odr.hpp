#pragma once
// Orthogonal distance regression for an explicit model y = f(beta; x).
//
// Estimates beta together with one x correction delta_i per point,
// minimising
//     S = sum_i  w_eps,i * (y_i - f(beta; x_i + delta_i))^2  +  w_delta,i * delta_i^2
// with w_eps = 1/sigma_y^2 and w_delta = 1/sigma_x^2 (weight 1 where no
// standard deviations are given). A point whose flag is 0 keeps delta_i = 0.
//
// Levenberg-Marquardt on (beta, delta) with the deltas eliminated point by
// point: one iteration costs O(n m^2) and O(n m) memory, never a dense
// (n + m)^2 system. The model is differentiated numerically (central
// differences in beta and in x).
//
// The model is called with x + delta (a buffer the solver owns) and the
// parameters. Its exceptions propagate. Reaching the iteration limit is not
// an error: the result says so in `reason`.
// Errors: pravix::ValueError for unusable input (size mismatch, fewer
// points than parameters, non-finite data or start values, a standard
// deviation that is not positive and finite); pravix::RuntimeError when the
// model is not finite at the start values.

#include <Eigen/Core>
#include <span>
#include <string>

#include "core/model/types.hpp"
#include "core/text/errors.hpp"

namespace pravix::numerics {

struct OdrData {
    std::span<const double> x;
    std::span<const double> y;
    std::span<const double> sigma_y;  // empty: weight 1
    std::span<const double> sigma_x;  // empty: weight 1
    std::span<const int> free_x;      // empty: every x free; else 0 fixed, 1 free
};

struct OdrOptions {
    int max_iterations = 100;
    // Sum-of-squares convergence: relative actual and predicted reductions.
    double sstol = 1e-15;
    // Parameter convergence: relative change of beta and delta.
    double partol = 1e-12;
};

enum class OdrStop { not_run, sum_of_squares, parameters, both, iteration_limit, no_improvement };

struct OdrResult {
    Eigen::VectorXd beta;
    // Covariance of beta before multiplication by the residual variance:
    // the inverse of the normal matrix of beta with the corrections
    // eliminated, at the solution. All NaN when that matrix is singular.
    Eigen::MatrixXd cov_beta;
    double res_var = 0.0;           // sum_square / (n - m)
    double sum_square = 0.0;        // S at the solution
    double sum_square_delta = 0.0;  // its part from the x corrections
    double sum_square_eps = 0.0;    // its part from the y residuals
    Eigen::VectorXd delta;          // the x corrections
    int iterations = 0;
    int evaluations = 0;
    OdrStop reason = OdrStop::not_run;
    std::string message = "not run";
};

OdrResult orthogonal_distance_regression(const ModelFunction& model, const OdrData& data,
                                         std::span<const double> beta0, const OdrOptions& options = {});

std::string odr_stop_text(OdrStop reason);

}  // namespace pravix::numerics
