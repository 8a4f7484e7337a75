#pragma once
// Non-negative least squares (Lawson and Hanson's active-set method):
// minimise ||A x - b||_2 subject to x >= 0.

#include <Eigen/Core>

namespace pravix::numerics {

struct NnlsOptions {
    // Outer and inner iterations together; 0 means 3 * columns.
    int max_iterations = 0;
    // Gradient tolerance; 0 means 10 * eps * max(rows, cols) * ||A||_1.
    double tolerance = 0.0;
};

struct NnlsResult {
    Eigen::VectorXd x;
    double residual_norm = 0.0;  // ||A x - b||_2
    int iterations = 0;
};

// pravix::ValueError when A or b holds a non-finite value or their sizes
// disagree; pravix::RuntimeError ("Maximum number of iterations reached.")
// at the iteration limit.
NnlsResult nnls(const Eigen::MatrixXd& a, const Eigen::VectorXd& b, const NnlsOptions& options = {});

}  // namespace pravix::numerics
