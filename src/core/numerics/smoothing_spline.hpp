#pragma once
// Smoothing spline of degree 1 to 5 with a smoothing factor s (Dierckx's
// method): among splines whose weighted sum of squared residuals
//     fp = sum_i (w_i * (y_i - s(x_i)))^2
// does not exceed s, the one with the smoothest k-th derivative (smallest
// sum of squared jumps at the interior knots). Knots are added where the
// residuals are largest, each at a place of the interpolating knots (data
// points at odd degrees, midway between them at even ones), until the
// least-squares spline on them reaches fp <= s; then the smoothing
// parameter is solved so that fp = s within 0.1 %. On the same knots a
// larger s gives a smoother spline (a fresh fit for a larger s may stop at
// fewer knots, whose jumps are not comparable); s at or above the residual
// of the least-squares polynomial of degree k gives that polynomial, s = 0
// the interpolating spline.
//
// All banded solves are Givens rotations over the data once per knot set
// (O(m k^2)); each trial of the smoothing parameter rotates the small
// triangular factor and the jump rows together, in order of their first
// column (O(knots k^2)). Where the knots placed one by one would make the
// least-squares system numerically singular, the interpolating knots are
// taken instead. Memory O(m k).

#include <optional>
#include <span>
#include <vector>

#include "core/model/types.hpp"

namespace pravix::numerics {

struct SmoothingSplineOptions {
    // Relative accuracy of fp = s in the smoothing-parameter iteration.
    double tolerance = 0.001;
    int max_parameter_iterations = 40;
};

class SmoothingSpline {
public:
    // Fits x (non-decreasing; equal neighbours allowed), y and optional
    // positive weights w with degree k and smoothing factor s (default: the
    // number of points). pravix::ValueError on unusable input; the text
    // contains "increasing" for x that decrease somewhere and is
    // "x and y array must not contain NaNs or infs" for non-finite x or y.
    SmoothingSpline(std::span<const double> x, std::span<const double> y, int degree,
                    std::optional<double> s = std::nullopt, std::span<const double> w = {},
                    const SmoothingSplineOptions& options = {});

    // Refits for a new s, continuing from the knots found so far (knots are
    // only added, never removed). pravix::ValueError for s < 0 or NaN.
    void set_smoothing_factor(double s);

    // Weighted sum of squared residuals at the data points.
    double residual() const { return fp_; }

    // Spline values; 0 outside [x_first, x_last], NaN at NaN.
    Array evaluate(std::span<const double> x) const;
    double operator()(double x) const;

    int degree() const { return k_; }
    double smoothing_factor() const { return s_; }
    // The full knot vector (k + 1 end knots on each side).
    const std::vector<double>& knots() const { return t_; }
    const std::vector<double>& coefficients() const { return c_; }

private:
    void fit();
    double fit_least_squares();
    void knot_positions();
    bool add_knots(int count);
    void solve_smoothing();
    // fp of the coefficients c on the current knots, from the stored basis
    // values; the squared residuals go to r2_.
    double data_residual(const std::vector<double>& c);

    std::vector<double> x_, y_, w_;
    int k_ = 3;
    double s_ = 0.0;
    SmoothingSplineOptions options_;
    bool distinct_ = true;
    std::vector<double> interior_;    // interior knots
    std::vector<double> candidates_;  // the interpolating knots: where knots may go
    std::vector<double> t_, c_;
    double fp_ = 0.0;
    std::vector<double> r2_;     // squared weighted residuals of the last fit
    std::optional<double> fp0_;  // residual of the least-squares polynomial
    // Banded R factor (rows of k + 2), Q^T (w y) and the rotated-out sum of
    // squares of the least-squares fit on the current knots.
    std::vector<double> band_, zband_;
    std::vector<double> nvals_;      // basis values at the data, k + 1 per point
    std::vector<std::size_t> ends_;  // end of each knot interval's points
    // Per knot interval of the last fit with many points: its point range
    // (begin, end) and a record of its 2k knots, Gram matrix and right side,
    // reused by the next fit while the range and the knots are unchanged.
    std::vector<std::size_t> sums_range_;
    std::vector<double> sums_;
    double rest_ = 0.0;
};

}  // namespace pravix::numerics
