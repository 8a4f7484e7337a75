#pragma once
// Weighted residuals of a curve fit and their numerical Jacobians, shared by
// the least-squares solvers.

#include <Eigen/Core>
#include <atomic>
#include <cstddef>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "core/model/types.hpp"
#include "core/numerics/least_squares.hpp"

namespace pravix::numerics::detail {

// Long arrays are worked in fixed chunks of rows on the pool's threads; the
// chunks do not depend on the number of threads, and sums over chunks are
// added in chunk order, so results are the same on any number of threads.
// Shorter arrays are one chunk on the calling thread, worked as before:
// their passes take less than waking the threads costs on a busy machine.
constexpr std::size_t kParallelRows = std::size_t{1} << 18;
constexpr std::size_t kChunkRows = std::size_t{1} << 13;

// The number of chunks of n rows: 1 below kParallelRows.
inline std::size_t row_chunks(std::size_t n) {
    return n < kParallelRows ? 1 : (n + kChunkRows - 1) / kChunkRows;
}

// Mid-size arrays, from kColumnRows to kParallelRows: a numerical
// Jacobian's columns are worked on the pool's threads, one column (a whole
// model call) each, and its R factor is taken by chunks of kFactorRows
// rows. Each column's values are those of one thread; the factor's chunks
// depend on n only. Below kColumnRows a model call takes less than handing
// it to another thread.
constexpr std::size_t kColumnRows = kMidSizeRows;
constexpr std::size_t kFactorRows = std::size_t{1} << 11;

// True when the m columns of a Jacobian of n rows are worked in parallel.
bool by_columns(std::size_t n, std::size_t m);

// Calls work(c) for every c in [0, count) on the pool's threads. The
// run-time warnings of the formula evaluations in `work` go to this
// thread's capture in the order of c, as if the calls had run here one
// after another; what `work` throws is thrown here once all are done, that
// of the lowest c (whose warnings are the last kept).
void for_columns(std::size_t count, const std::function<void(std::size_t)>& work);

// Calls f(chunk, first_row, row_count) for every chunk of n rows, on the
// pool's threads when there are several. What `f` throws is thrown here
// once all chunks are done (that of the lowest chunk).
void for_row_chunks_impl(std::size_t n, const std::function<void(std::size_t, std::size_t, std::size_t)>& f);

template <class F>
void for_row_chunks(std::size_t n, F&& f) {
    if (row_chunks(n) == 1) {
        f(std::size_t{0}, std::size_t{0}, n);
        return;
    }
    for_row_chunks_impl(n, std::forward<F>(f));
}

// The sum over the chunks of n rows of part(first_row, row_count), added
// in chunk order.
template <class F>
double sum_over_row_chunks(std::size_t n, F&& part) {
    const std::size_t chunks = row_chunks(n);
    if (chunks == 1) {
        return part(std::size_t{0}, n);
    }
    std::vector<double> partial(chunks);
    for_row_chunks_impl(
        n, [&](std::size_t c, std::size_t first, std::size_t len) { partial[c] = part(first, len); });
    double sum = 0.0;
    for (const double v : partial) {
        sum += v;
    }
    return sum;
}

// v.squaredNorm(), by chunks for long vectors.
double sum_of_squares(const Eigen::VectorXd& v);
// J.leftCols(m).transpose() * f, by chunks of rows for long columns.
Eigen::VectorXd transposed_product(const Eigen::MatrixXd& J, Eigen::Index m, const Eigen::VectorXd& f);

// r_i = (y_i - f(x_i; p)) / sigma_i, written straight into the caller's
// buffer: the model fills it, the weighting is applied in place.
class WeightedResiduals {
public:
    WeightedResiduals(const ModelFunction& model, const CurveFitData& data);

    // Exact derivatives to use for every Jacobian (empty: differences).
    void use_jacobian(ModelJacobian jacobian) { jacobian_ = std::move(jacobian); }

    Eigen::Index size() const { return static_cast<Eigen::Index>(data_.y.size()); }
    int evaluations() const { return evaluations_.load(std::memory_order_relaxed); }

    // Sums of the values just evaluated, formed in the same pass.
    struct Sums {
        double squares = 0.0;  // sum_of_squares(r)
        double cost = 0.0;     // cost(r)
    };

    // Fills r (n values); true when every value is finite. The model is
    // called once on all of x, the weighting is applied by chunks.
    bool evaluate(std::span<const double> p, double* r);
    bool evaluate(const Eigen::VectorXd& p, Eigen::VectorXd& r);
    // The same, with the sums of r (left alone when r is not finite).
    bool evaluate(const Eigen::VectorXd& p, Eigen::VectorXd& r, Sums& sums);

    // The Jacobian goes into the first m columns of `jac` and f0 into its
    // last one, ready for a QR factorisation of [J | f].
    //
    // With exact derivatives, all three take them (one model call) when
    // every value is finite; else they difference as below.
    //
    // Forward differences, stepping backwards where the forward step would
    // leave [lower, upper]. f0 holds the residuals at p.
    void forward_jacobian(const Eigen::VectorXd& p, const Eigen::VectorXd& f0, const Eigen::VectorXd& lower,
                          const Eigen::VectorXd& upper, Eigen::MatrixXd& jac);
    // The same, and raug = tall_r(jac). For long data the model is called
    // for every column first; one pass over the chunks then weighs and
    // differences all columns and factors each chunk while it is in cache.
    void forward_jacobian(const Eigen::VectorXd& p, const Eigen::VectorXd& f0, const Eigen::VectorXd& lower,
                          const Eigen::VectorXd& upper, Eigen::MatrixXd& jac, Eigen::MatrixXd& raug);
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
    // balances rounding against the curvature measured. With `raug`, also
    // raug = tall_r(jac).
    void central_jacobian(const Eigen::VectorXd& p, const Eigen::VectorXd& f0, const Eigen::VectorXd& lower,
                          const Eigen::VectorXd& upper, Eigen::MatrixXd& jac,
                          std::vector<double>& linear_steps, Eigen::MatrixXd* raug = nullptr);

    // Half the sum of squares of r, summed in blocks so that its rounding
    // stays at a few ulps whatever n.
    double cost(const Eigen::VectorXd& r) const;
    static constexpr Eigen::Index kCostBlock = 256;
    // The rounding error to allow between two values of cost() at nearby
    // points: a few ulps of each weighted model value, carried through the
    // square.
    double cost_noise(const Eigen::VectorXd& r) const;

private:
    // The first m columns of jac from the exact derivatives, weighted, and
    // f0 in the last; false (jac then undefined) without derivatives or
    // when a value is not finite. With `raug`, mid-size data also get
    // tall_r(jac) there, each chunk factored while in cache.
    bool exact_jacobian(const Eigen::VectorXd& p, const Eigen::VectorXd& f0, Eigen::MatrixXd& jac,
                        Eigen::MatrixXd* raug = nullptr);
    // forward_jacobian() by differences.
    void difference_jacobian(const Eigen::VectorXd& p, const Eigen::VectorXd& f0,
                             const Eigen::VectorXd& lower, const Eigen::VectorXd& upper,
                             Eigen::MatrixXd& jac);
    // Whether long data call the model on each chunk of rows (on the pool's
    // threads) rather than on all rows at once: unless a formula warning
    // capture is active, whose warnings count once per call.
    static bool model_by_chunks();
    // evaluate(), then after(chunk, first_row, row_count) on each chunk of r
    // while it is in cache, in the same pass over the threads.
    template <class After>
    bool evaluate_then(std::span<const double> p, double* r, const After& after);
    // Weights rows [first, first + len) of r; true when all are finite.
    bool weigh(double* r, std::size_t first, std::size_t len) const;
    // Column j of forward_jacobian() into `col`; `fcol`, when given, gets f0.
    void forward_column(Eigen::Index j, const Eigen::VectorXd& p, const Eigen::VectorXd& f0,
                        const Eigen::VectorXd& lower, const Eigen::VectorXd& upper, double* col,
                        double* fcol);
    // central_jacobian() by differences.
    void central_differences(const Eigen::VectorXd& p, const Eigen::VectorXd& f0,
                             const Eigen::VectorXd& lower, const Eigen::VectorXd& upper, Eigen::MatrixXd& jac,
                             std::vector<double>& linear_steps);
    // One column of central_jacobian() into `col`, with `w` (n values) and
    // `w2` (resized when needed) as its work space.
    void central_column(Eigen::Index j, const Eigen::VectorXd& p, const Eigen::VectorXd& f0,
                        const Eigen::VectorXd& lower, const Eigen::VectorXd& upper, double scale_norm,
                        double* col, double* w, Eigen::VectorXd& w2, double& linear);

    // cost() from the sums of its blocks.
    static double cost_from_blocks(const std::vector<double>& sums);

    // The norm of the sizes the values' rounding scales with, |y w| + |f w|.
    double rounding_scale(const Eigen::VectorXd& r) const;

    const ModelFunction& model_;
    ModelJacobian jacobian_;
    CurveFitData data_;
    std::vector<double> inv_sigma_;
    Eigen::VectorXd work_;
    Eigen::VectorXd work2_;
    Eigen::MatrixXd column_work_;  // a work column per parameter, mid-size data
    std::vector<double> block_sums_;
    std::vector<double> chunk_squares_;
    std::atomic<int> evaluations_{0};  // counted from the threads of a parallel Jacobian
};

// Shared input checks: sizes, enough points, finite start values.
void check_fit_input(const CurveFitData& data, std::span<const double> p0);

// "Optimal parameters not found: " + reason.
[[noreturn]] void throw_not_found(const std::string& reason);

}  // namespace pravix::numerics::detail
