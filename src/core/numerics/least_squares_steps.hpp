#pragma once
// Pieces the least-squares solvers share with their final refinement.

#include <Eigen/Core>
#include <vector>

#include "core/numerics/residuals.hpp"
#include "core/text/errors.hpp"

namespace pravix::numerics::detail {

// The current point of a solve.
struct SolveState {
    Eigen::VectorXd x;
    Eigen::VectorXd f;
    double cost = 0.0;
    int iterations = 0;
    StopReason reason = StopReason::not_run;
    Eigen::MatrixXd jac;  // n x (m+1) workspace for [J | f], kept between the phases
};

// True when some bound is finite.
bool bounded(const Eigen::VectorXd& lb, const Eigen::VectorXd& ub);

// Largest t with lb <= x + t*s <= ub, and which components reach a bound.
double step_to_bound(const Eigen::VectorXd& x, const Eigen::VectorXd& s, const Eigen::VectorXd& lb,
                     const Eigen::VectorXd& ub, std::vector<bool>* hits = nullptr);

// Moves points on or beyond a bound just inside it.
void make_strictly_feasible(Eigen::VectorXd& x, const Eigen::VectorXd& lb, const Eigen::VectorXd& ub,
                            double rstep);

// R factor (k x k, upper) of a tall n x k matrix.
Eigen::MatrixXd tall_r(const Eigen::MatrixXd& a);
// R factor of rows [first, first + n) of a matrix, as tall_r takes it of
// each chunk of rows.
Eigen::MatrixXd rows_r(const Eigen::MatrixXd& a, Eigen::Index first, Eigen::Index n);
// The same with the kernel tall_r takes for the chunks of mid-size
// matrices, from kColumnRows to kParallelRows rows: chunks of kFactorRows,
// the last one taking the remainder, whose factors stacked in chunk order
// are reduced by rows_r.
Eigen::MatrixXd wide_rows_r(const Eigen::MatrixXd& a, Eigen::Index first, Eigen::Index n);

// Gauss-Newton refinement with central differences. Leaves in `R` the R
// factor of the central Jacobian at (or a relative 1e-6 from) the returned
// point.
//
// A step is taken when it lowers chi2 by more than chi2's own rounding.
// Once the linearised model promises no more than that rounding, its step
// is a better judge of the last digits than chi2 itself: it is taken unless
// chi2 rises beyond its rounding, and the refinement ends. So the returned
// chi2 is never above the starting one, but for that rounding.
//
// After a small step the Jacobian has barely changed, so the next step is
// taken with the same factor (one model call instead of 2m + 1); when that
// step too is negligible the refinement ends, and when it fails a fresh
// factor is formed. Only a step that still moves the parameters measurably
// calls for a new Jacobian.
void polish(WeightedResiduals& res, SolveState& st, const Eigen::VectorXd& lb, const Eigen::VectorXd& ub,
            int steps, Eigen::MatrixXd& R);

}  // namespace pravix::numerics::detail
