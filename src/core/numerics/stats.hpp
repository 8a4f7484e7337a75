#pragma once
// Small numerical helpers of the fit engine: Student-t quantile, condition
// number, Vandermonde matrix, binomial coefficient, mean, median, population
// standard deviation and evenly spaced grids.

#include <Eigen/Core>
#include <cstdint>
#include <span>

#include "core/model/types.hpp"

namespace pravix::numerics {

// Quantile of Student's t distribution with `dof` degrees of freedom at
// probability p: -inf at p = 0, +inf at p = 1, NaN for p outside [0, 1], a
// NaN p, or dof that is not > 0 (dof = +inf gives the normal quantile).
double student_t_quantile(double p, double dof);

// 2-norm condition number: largest singular value over the smallest; +inf
// for a singular matrix, that is when the smallest singular value is at or
// below the rank tolerance max(rows, cols) * eps * largest. pravix::ValueError ("SVD did not converge") for a
// matrix with a NaN or infinite entry; NaN for an empty matrix.
double condition_number(const Eigen::MatrixXd& a);

// Vandermonde matrix with powers decreasing from left to right:
// V(r, c) = x_r^(columns - 1 - c), the last column all ones. Powers are
// built by repeated multiplication.
Eigen::MatrixXd vandermonde(std::span<const double> x, int columns);

// C(n, k) computed exactly in integers and rounded once to double; 0 when
// k < 0 or k > n. n must be >= 0 (ValueError otherwise).
double binomial(std::int64_t n, std::int64_t k);

// Arithmetic mean; NaN for no values.
double mean(std::span<const double> v);

// Median (mean of the two middle values for an even count); NaN for no
// values or when any value is NaN.
double median(std::span<const double> v);

// Population standard deviation (divisor n); NaN for no values.
double population_std(std::span<const double> v);

// `count` evenly spaced values from `start` to `stop`, both ends exact:
// start + i * (stop - start) / (count - 1), the last value set to stop.
// count 0 gives no values, count 1 gives {start}.
Array linspace(double start, double stop, std::size_t count);

}  // namespace pravix::numerics
