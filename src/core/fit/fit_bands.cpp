/*
 * Turns the parameter covariance of a finished fit into prediction and functional bounds around
 * the curve. predband first rules out fits with too few points or an unusable covariance, then
 * _covariance_deltas carries the covariance through the model's derivatives to give a half-width
 * at each grid point. Those derivatives come from the exact formula where one is available, and
 * from central differences otherwise. The work depends on _popt and _pcov, so a fit must have
 * stored both before bounds can be produced. _collect_bands then packs the curves together with
 * the display choices.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/fit/fit.hpp"
#include "core/fit/fit_numerics.hpp"
#include "core/text/number_text.hpp"

namespace pravix::fit {

// Returns nullopt with a reason in _band_note whenever bounds can't be given; the note is cleared
// first, so an old reason doesn't outlive a later success.
std::optional<BandQuad> Fit::predband(std::span<const double> smoothx, double conf,
                                      std::optional<std::span<const double>> fitted_y) {
    _band_note.reset();
    const auto sample_size = static_cast<std::int64_t>(x.size());
    const auto params = static_cast<std::int64_t>(_popt ? _popt->size() : 0);
    const std::int64_t dof = sample_size - params;
    // The message counts parameters plus the minimum: if MIN_BAND_DOF were 1, a three-parameter
    // fit would ask for at least 4 points.
    if (dof < MIN_BAND_DOF) {
        _band_note = "Confidence/prediction bounds need at least " + num::repr(params + MIN_BAND_DOF) +
                     " data points.";
        return std::nullopt;
    }
    if (!_covariance_usable()) {
        _band_note = "Confidence/prediction bounds unavailable: the fit is too poorly determined.";
        return std::nullopt;
    }
    // The bounds are two-sided, so half of the excluded share goes to each tail: conf 0.95 leaves
    // 0.05, and the quantile is taken at 0.975.
    const double t_value = detail::t_quantile(1.0 - (1.0 - conf) / 2.0, static_cast<double>(dof));
    if (!std::isfinite(t_value)) {
        _band_note = "Confidence/prediction bounds unavailable for this fit.";
        return std::nullopt;
    }
    // A curve already evaluated by the caller is reused to save a model run. It must hold one
    // value per smoothx entry, because its length drives the loop below while the deltas are sized
    // from smoothx.
    Array fy = fitted_y ? Array(fitted_y->begin(), fitted_y->end()) : _model_values(smoothx);
    auto [pred_delta, func_delta] = _covariance_deltas(smoothx, t_value, dof, fy);
    BandQuad quad;
    const std::size_t m = fy.size();
    quad.lower_pred.resize(m);
    quad.upper_pred.resize(m);
    quad.lower_func.resize(m);
    quad.upper_func.resize(m);
    for (std::size_t i = 0; i < m; ++i) {
        quad.lower_pred[i] = fy[i] - pred_delta[i];
        quad.upper_pred[i] = fy[i] + pred_delta[i];
        quad.lower_func[i] = fy[i] - func_delta[i];
        quad.upper_func[i] = fy[i] + func_delta[i];
    }
    return quad;
}

// Judges whether the covariance can carry error bounds: it must be square, finite, match _popt in
// size, have a positive diagonal and be well enough conditioned. An absent _popt counts as zero
// parameters and so fails the size test.
bool Fit::_covariance_usable() const {
    if (!_pcov) {
        return false;
    }
    const Eigen::MatrixXd& c = *_pcov;
    // The deltas multiply it with the Jacobian of `_popt`: the sizes must agree.
    const auto params = static_cast<Eigen::Index>(_popt ? _popt->size() : 0);
    if (c.rows() != c.cols() || c.rows() == 0 || c.rows() != params || !c.allFinite()) {
        return false;
    }
    const Eigen::Index p = c.rows();
    Eigen::VectorXd s(p);
    for (Eigen::Index i = 0; i < p; ++i) {
        // A variance of zero would make the scaling below divide by zero, and a negative one has
        // no real square root.
        if (!(c(i, i) > 0.0)) {
            return false;
        }
        s(i) = std::sqrt(c(i, i));
    }
    // Conditioning is measured on the correlation matrix, so differing parameter units don't count
    // against the fit. Uncorrelated variances of 1e-12 and 1e6 have a raw condition number of
    // 1e18, yet scale to the identity with condition number 1.
    Eigen::MatrixXd r(p, p);
    for (Eigen::Index i = 0; i < p; ++i) {
        for (Eigen::Index j = 0; j < p; ++j) {
            r(i, j) = c(i, j) / (s(i) * s(j));
        }
    }
    try {
        return detail::condition_number(r) < COVARIANCE_COND_LIMIT;
    } catch (const std::exception&) {
        return false;
    }
}

// Central differences, one column per parameter and two model runs over the whole grid for each.
Eigen::MatrixXd Fit::_jacobian(std::span<const double> xvalues, std::span<const double> params) const {
    const auto m = static_cast<Eigen::Index>(xvalues.size());
    const auto np = static_cast<Eigen::Index>(params.size());
    // The cube root of machine epsilon, about 6e-6, balances the truncation error of a central
    // difference, which grows with h squared, against rounding error, which grows as h shrinks.
    const double base_step = std::pow(std::numeric_limits<double>::epsilon(), 0.3333333333333333);
    Eigen::MatrixXd jac(m, np);
    std::vector<double> upper(params.begin(), params.end());
    std::vector<double> lower(params.begin(), params.end());
    for (Eigen::Index i = 0; i < np; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // The step is relative to the parameter; a zero parameter would give a zero step and a
        // division by zero, so it takes the base step itself.
        const double h = params[k] != 0.0 ? base_step * std::abs(params[k]) : base_step;
        upper[k] = params[k] + h;
        lower[k] = params[k] - h;
        const Array fu = _model_values(xvalues, std::span<const double>(upper));
        const Array fl = _model_values(xvalues, std::span<const double>(lower));
        for (Eigen::Index r = 0; r < m; ++r) {
            jac(r, i) = (fu[static_cast<std::size_t>(r)] - fl[static_cast<std::size_t>(r)]) / (2.0 * h);
        }
        // Put this parameter back, so that the next column varies only its own.
        upper[k] = params[k];
        lower[k] = params[k];
    }
    return jac;
}

namespace {

// Diagonal of J C J^T without the M x M product: rowwise sum of (J C) .* J,
// clipped at 0, into out[first + r].
void functional_rows(const Eigen::MatrixXd& jac, const Eigen::MatrixXd& c, Array& out, std::size_t first) {
    const Eigen::MatrixXd jc = jac * c;
    for (Eigen::Index row = 0; row < jac.rows(); ++row) {
        const double v = jc.row(row).dot(jac.row(row));
        // Rounding can push a tiny variance below zero, and the square root taken later would then
        // be NaN.
        out[first + static_cast<std::size_t>(row)] = v < 0.0 ? 0.0 : v;
    }
}

// The same from the exact derivatives of a mid-size fit's formula model, by
// blocks of rows on the pool's threads (each row's value is its own);
// false without them or when a derivative is not finite.
bool exact_functional_variance(const ModelFunction& model, std::size_t points, std::span<const double> popt,
                               const Eigen::MatrixXd& c, std::span<const double> smooth_x, Array& out) {
    // The size test uses the number of fitted points, not the grid length, so a small fit takes
    // the difference route even on a large grid.
    const auto derivative = detail::model_derivative(model, points, popt.size());
    if (!derivative) {
        return false;
    }
    constexpr std::size_t kRows = 1024;
    const std::size_t m = smooth_x.size();
    // Rounds up so that a partial block is kept: 2500 rows give 3 blocks, the last with 452 rows.
    const std::size_t blocks = (m + kRows - 1) / kRows;
    // One byte per block lets threads set their flags independently; the packed bits of
    // std::vector<bool> would share bytes and race.
    std::vector<unsigned char> finite(blocks, 0);
    detail::parallel_blocks(blocks, [&](std::size_t b) {
        const std::size_t first = b * kRows;
        const std::size_t len = std::min(kRows, m - first);
        Eigen::MatrixXd jac(static_cast<Eigen::Index>(len), static_cast<Eigen::Index>(popt.size()));
        (*derivative)(smooth_x.subspan(first, len), popt, jac.data(), len);
        if (jac.allFinite()) {
            // Column by column along the rows, as the values lie in memory.
            const Eigen::MatrixXd jc = jac * c;
            Eigen::Map<Eigen::ArrayXd>(out.data() + first, jac.rows()) =
                (jc.array() * jac.array()).rowwise().sum().max(0.0);
            finite[b] = 1;
        }
    });
    // One non-finite block rejects the whole result. Blocks already written to out do no harm,
    // since the caller's fallback overwrites every row.
    return std::all_of(finite.begin(), finite.end(), [](unsigned char f) { return f != 0; });
}

}  // namespace

// Needs _pcov and _popt to be set, as both are dereferenced unchecked; predband makes sure of this
// through _covariance_usable.
std::pair<Array, Array> Fit::_covariance_deltas(std::span<const double> smooth_x, double t_value,
                                                std::int64_t dof,
                                                std::span<const double> fitted_on_smooth) const {
    const Eigen::MatrixXd& c = *_pcov;
    const std::size_t m = smooth_x.size();
    Array functional_var(m);
    if (!exact_functional_variance(request.function, x.size(), *_popt, c, smooth_x, functional_var)) {
        functional_rows(_jacobian(smooth_x, *_popt), c, functional_var, 0);
    }
    const Array measurement_var = _measurement_variance(smooth_x, dof, fitted_on_smooth);
    Array pred_delta(m);
    Array func_delta(m);
    for (std::size_t r = 0; r < m; ++r) {
        func_delta[r] = t_value * std::sqrt(functional_var[r]);
        // Variances add, not widths: with t = 2, a functional variance of 9 and a measurement
        // variance of 16, the functional half-width is 6 and the prediction half-width is 10.
        pred_delta[r] = t_value * std::sqrt(measurement_var[r] + functional_var[r]);
    }
    return {std::move(pred_delta), std::move(func_delta)};
}

// Only the line with index 0 gets a band result. The bounds are taken by value so their arrays can
// be moved out.
std::optional<FitBandResult> Fit::_collect_bands(const Array& smoothx, std::optional<BandQuad> bands,
                                                 double confidence, double linewidth) const {
    if (line_index != 0 || !bands) {
        return std::nullopt;
    }
    return FitBandResult(smoothx, std::move(bands->lower_pred), std::move(bands->upper_pred),
                         std::move(bands->lower_func), std::move(bands->upper_func),
                         request.show_prediction_bounds, request.show_functional_bounds, confidence,
                         linewidth);
}

}  // namespace pravix::fit
