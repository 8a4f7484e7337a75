#pragma once
// Weighted residuals of a curve fit and their numerical Jacobians, shared by
// the least-squares solvers.

#include <Eigen/Core>
#include <span>
#include <vector>

#include "core/model/types.hpp"
#include "core/numerics/least_squares.hpp"

namespace pravix::numerics::detail {

// r_i = (y_i - f(x_i; p)) / sigma_i, written straight into the caller's
// buffer: the model fills it, the weighting is applied in place.
class WeightedResiduals {
public:
    WeightedResiduals(const ModelFunction& model, const CurveFitData& data);

    Eigen::Index size() const { return static_cast<Eigen::Index>(data_.y.size()); }
    int evaluations() const { return evaluations_; }

    // Fills r (n values); true when every value is finite.
    bool evaluate(std::span<const double> p, double* r);
    bool evaluate(const Eigen::VectorXd& p, Eigen::VectorXd& r);

    // The Jacobian goes into the first m columns of `jac` and f0 into its
    // last one, ready for a QR factorisation of [J | f].
    //
    // Forward differences, stepping backwards where the forward step would
    // leave [lower, upper]. f0 holds the residuals at p.
    void forward_jacobian(const Eigen::VectorXd& p, const Eigen::VectorXd& f0, const Eigen::VectorXd& lower,
                          const Eigen::VectorXd& upper, Eigen::MatrixXd& jac);
    // Central differences; one-sided second-order differences next to a
    // bound. f0 holds the residuals at p.
    //
    // A column whose second difference is at the rounding level of the
    // values is that of a parameter the model is linear in; its difference
    // quotient is then only as good as the values' rounding over the step,
    // so it is redone with a step that moves the model by a quarter of its
    // size, where rounding costs a few ulps. `linear_steps` (m values, 0 at
    // first) keeps those steps between calls; such a column then costs one
    // call. A curved column whose step, taken from the parameter's size, is
    // far too short for the size of the values is redone with the step that
    // balances rounding against the curvature measured.
    void central_jacobian(const Eigen::VectorXd& p, const Eigen::VectorXd& f0, const Eigen::VectorXd& lower,
                          const Eigen::VectorXd& upper, Eigen::MatrixXd& jac,
                          std::vector<double>& linear_steps);

    // Half the sum of squares of r, summed in blocks so that its rounding
    // stays at a few ulps whatever n.
    double cost(const Eigen::VectorXd& r) const;
    // The rounding error to allow between two values of cost() at nearby
    // points: a few ulps of each weighted model value, carried through the
    // square.
    double cost_noise(const Eigen::VectorXd& r) const;

private:
    // The norm of the sizes the values' rounding scales with, |y w| + |f w|.
    double rounding_scale(const Eigen::VectorXd& r) const;

    const ModelFunction& model_;
    CurveFitData data_;
    std::vector<double> inv_sigma_;
    Eigen::VectorXd work_;
    Eigen::VectorXd work2_;
    int evaluations_ = 0;
};

// Shared input checks: sizes, enough points, finite start values.
void check_fit_input(const CurveFitData& data, std::span<const double> p0);

// "Optimal parameters not found: " + reason.
[[noreturn]] void throw_not_found(const std::string& reason);

}  // namespace pravix::numerics::detail
