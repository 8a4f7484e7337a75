/*
 * Forms a thin layer between the fit code and the numerics library, so that the callers deal in
 * spans, arrays and small outcome structs. curve_fit and odr pack their inputs into the library's
 * data types, run the solver and copy or move out the fields the fit needs. model_derivative
 * decides when exact derivatives replace differences, both for the solver and for the error
 * bounds. The remaining functions forward directly.
 */
#include "core/fit/fit_numerics.hpp"

#include "core/formula/derivative.hpp"
#include "core/numerics/least_squares.hpp"
#include "core/numerics/nnls.hpp"
#include "core/numerics/odr.hpp"
#include "core/numerics/parallel_chunks.hpp"
#include "core/numerics/stats.hpp"

namespace pravix::fit::detail {

// Gives exact derivatives only from kMidSizeRows points upwards. The parameter count must also
// agree, since callers size their Jacobian by their own count and the derivative fills it column
// by column.
std::optional<formula::ModelDerivative> model_derivative(const ModelFunction& model, std::size_t points,
                                                         std::size_t parameters) {
    if (points < numerics::kMidSizeRows) {
        return std::nullopt;
    }
    auto d = formula::ModelDerivative::of(model);
    if (!d || d->parameters() != parameters) {
        return std::nullopt;
    }
    return d;
}

void parallel_blocks(std::size_t count, const std::function<void(std::size_t)>& work) {
    numerics::parallel_chunks_throwing(count, work);
}

// An empty sigma means an unweighted fit. Solver exceptions aren't caught here, so the caller must
// handle them.
CurveFitOutcome curve_fit(const ModelFunction& model, std::span<const double> x, std::span<const double> y,
                          std::span<const double> sigma, std::span<const double> p0, bool absolute_sigma,
                          bool bounded, std::span<const double> lower, std::span<const double> upper) {
    const numerics::CurveFitData data{x, y, sigma};
    numerics::LeastSquaresOptions options;
    if (auto derivative = model_derivative(model, x.size(), p0.size())) {
        // The lambda owns the derivative, which keeps it alive as long as the options that hold
        // it. The ld argument is the distance between columns in the output buffer.
        options.jacobian = [d = std::move(*derivative)](std::span<const double> xs, std::span<const double> p,
                                                        double* jac, std::size_t ld) { d(xs, p, jac, ld); };
    }
    // The limits reach only the trust-region solver; Levenberg-Marquardt takes none, so lower and
    // upper are ignored when bounded is false.
    numerics::LeastSquaresResult r =
        bounded ? numerics::trust_region_reflective(model, data, p0, lower, upper, absolute_sigma, options)
                : numerics::levenberg_marquardt(model, data, p0, absolute_sigma, options);
    CurveFitOutcome out;
    // Parameters are copied because the Eigen vector and the outcome's container are different
    // types; the covariance can simply be moved.
    out.params.assign(r.params.data(), r.params.data() + r.params.size());
    out.covariance = std::move(r.covariance);
    return out;
}

// Besides the total, the sum of squares is passed on split into its x part (delta) and y part
// (eps), so that goodness of fit can be judged for each axis.
OdrOutcome odr(const ModelFunction& model, std::span<const double> x, std::span<const double> y,
               std::span<const double> sy, std::span<const double> sx, std::span<const int> fix_x,
               std::span<const double> beta0, int max_iterations) {
    const numerics::OdrData data{x, y, sy, sx, fix_x};
    numerics::OdrOptions options;
    options.max_iterations = max_iterations;
    numerics::OdrResult r = numerics::orthogonal_distance_regression(model, data, beta0, options);
    OdrOutcome out;
    out.beta.assign(r.beta.data(), r.beta.data() + r.beta.size());
    out.cov_beta = std::move(r.cov_beta);
    out.res_var = r.res_var;
    out.sum_square = r.sum_square;
    out.sum_square_delta = r.sum_square_delta;
    out.sum_square_eps = r.sum_square_eps;
    return out;
}

// Keeps only the solution vector from the solver's result.
Eigen::VectorXd nnls(const Eigen::MatrixXd& a, const Eigen::VectorXd& b) {
    return numerics::nnls(a, b).x;
}

// Takes a cumulative probability, not a confidence level, so callers convert first: a two-sided
// 0.95 is passed as 0.975.
double t_quantile(double p, double dof) {
    return numerics::student_t_quantile(p, dof);
}

double condition_number(const Eigen::MatrixXd& m) {
    return numerics::condition_number(m);
}

double median(std::span<const double> values) {
    return numerics::median(values);
}

Array linspace(double a, double b, std::size_t n) {
    return numerics::linspace(a, b, n);
}

double binomial(std::int64_t n, std::int64_t k) {
    return numerics::binomial(n, k);
}

Eigen::MatrixXd vandermonde(std::span<const double> x, int columns) {
    return numerics::vandermonde(x, columns);
}

}  // namespace pravix::fit::detail
