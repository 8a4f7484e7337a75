#pragma once
// The fit engine: one Fit object is one fit run. The constructor takes a
// FitRequest and both data lines, runs the solver the request chooses (or
// only evaluates the given coefficients in function mode), builds curves,
// bands, metrics and the report into `result`, and writes `fitted_flag` and
// `fit_record` of the fitted line. It touches no widget.

#include <Eigen/Core>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/model/fit_records.hpp"
#include "core/model/types.hpp"

namespace pravix::fit {

// Fewest degrees of freedom (points minus parameters) for which bands are drawn.
inline constexpr std::int64_t MIN_BAND_DOF = 4;
// Largest condition number of the parameter correlation matrix for bands.
inline constexpr double COVARIANCE_COND_LIMIT = 1e12;
// Condition number of a polynomial's design matrix above which x is centred
// and scaled before fitting.
inline constexpr double POLY_SCALE_COND_LIMIT = 1e8;
// An unusable error bar becomes the median of the usable ones over this.
inline constexpr double ZERO_ERROR_ANCHOR_FACTOR = 1000.0;

// One rule of the failure table: every pattern part must occur in the
// failure text; an absent message shows the text itself (rewritten).
struct FitErrorRule {
    std::vector<std::string_view> pattern;
    std::optional<std::string_view> message;
};
// Failure texts to status messages, tried in order.
extern const std::array<FitErrorRule, 12> FIT_ERROR_RULES;

// The model called with plain coefficients (function mode): a quotient of
// coefficients with a zero divisor fails with ZeroDivisionError, while
// x / 0 gives an infinity. The same type as formula::PlainModelFunction.
using PlainModelFunction =
    std::function<void(std::span<const double> x, std::span<const Number> coeffs, std::span<double> out)>;

// The named inputs of a run besides the request and the lines.
struct FitOptions {
    double line_width = 1.0;              // width of the overlay curves
    std::string unwtd_label{};            // legend label of the comparison curve
    std::string custom_function{};        // formula box text, stored in the record
    PlainModelFunction plain_function{};  // function mode; else `function` is used
};

// The four arrays of a band computation, each as long as the grid.
struct BandQuad {
    Array lower_pred;
    Array upper_pred;
    Array lower_func;
    Array upper_func;
};

// Goodness-of-fit numbers of a run.
struct FitQuality {
    double adj = 0.0;
    double rsq_y = 0.0;
    std::optional<double> rsq_x{};
    double sse = 0.0;
};

class Fit {
public:
    // Runs the whole fit. `datasets` holds Line 1 and Line 2 (exactly two).
    // `request` must stay alive while the object is used; the outcome is in
    // `result` and on datasets[request.line_index].
    Fit(const FitRequest& request, std::span<FitData> datasets, FitOptions options = {});

    Fit(const Fit&) = delete;
    Fit& operator=(const Fit&) = delete;

    // What the run produced.
    FitResult result{};

    // --- State of the run (read by tests and by the later steps) ---
    const FitRequest& request;
    std::span<FitData> datasets;
    std::int64_t line_index = 0;
    FitData* dataset = nullptr;
    std::string _fname;
    std::vector<std::string> letters;
    std::string info;
    OptBounds bounds;
    bool absigma = false;
    std::vector<Number> _p;
    bool compare = false;
    double odr_sse = 0.0;
    double odr_ssdel = 0.0;
    double odr_sseps = 0.0;
    double line_width = 1.0;
    std::string unwtd_label;
    std::string custom_function;
    std::optional<std::string> _band_note;
    std::optional<double> _odr_res_var;
    std::int64_t fit_type = 0;
    // Every point of the request and the fit range, as views of the request.
    std::span<const double> plot_x, plot_y;
    std::span<const double> x, y;
    OptArray _xerror, _yerror;
    std::optional<Array> _popt;
    std::optional<Eigen::MatrixXd> _pcov;
    std::optional<Array> _sigma;
    std::optional<std::int64_t> lowlim, highlim;

    // --- Run (fit_run.cpp) ---
    // Usable error bars of values[lowlim:highlim] (slice rules).
    static OptArray _sanitise_error_array(const ConstArray& values, std::optional<std::int64_t> lowlim,
                                          std::optional<std::int64_t> highlim);
    // The half-open row range [first, last) that slice rules select.
    static std::pair<std::size_t, std::size_t> slice_range(std::size_t n, std::optional<std::int64_t> lowlim,
                                                           std::optional<std::int64_t> highlim);
    // The model on x with `params` (else `_popt`); per point when the
    // whole-array call fails, whose errors then propagate.
    Array _model_values(std::span<const double> xvalues,
                        std::optional<std::span<const double>> params = {}) const;
    // The model at the fitted points with `_popt`, evaluated once per
    // parameter vector.
    const Array& model_on_fit_points() const;

    // --- Failure messages (fit_errors.cpp) ---
    void fit_err(std::string_view error);
    std::string _fit_error_message(std::string_view errorstr) const;
    void _set_status_text(std::string text);

    // --- Curve domain (fit_domain.cpp) ---
    Array _fit_curve_domain() const;
    Array _smooth_domain_from_data(std::span<const double> xs, const OptArray& extra_x) const;
    std::pair<double, double> _margin_extents(double xmin, double xmax) const;

    // --- Least squares (fit_lsq.cpp) ---
    bool fit();
    bool _curve_fit_result_is_usable();

    // --- Polynomial centring and scaling (fit_poly.cpp) ---
    std::optional<std::int64_t> _poly_degree() const;
    bool _has_finite_bounds() const;
    bool _poly_needs_scaling(std::span<const double> xs) const;
    static std::pair<double, double> _poly_normalisation(std::span<const double> xs);
    static std::pair<Array, std::optional<Eigen::MatrixXd>> _poly_unscale(
        std::span<const double> popt_scaled, const std::optional<Eigen::MatrixXd>& pcov_scaled, double centre,
        double scale, std::int64_t degree);

    // --- Orthogonal distance regression (fit_odr.cpp) ---
    bool odrfit();

    // --- Bands (fit_bands.cpp) ---
    std::optional<BandQuad> predband(std::span<const double> smoothx, double conf,
                                     std::optional<std::span<const double>> fitted_y = {});
    bool _covariance_usable() const;
    // M x P central differences of the model in the parameters.
    Eigen::MatrixXd _jacobian(std::span<const double> xvalues, std::span<const double> params) const;
    // `fitted_on_smooth`: the model on smooth_x, when at hand.
    std::pair<Array, Array> _covariance_deltas(std::span<const double> smooth_x, double t_value,
                                               std::int64_t dof,
                                               std::span<const double> fitted_on_smooth) const;
    std::optional<FitBandResult> _collect_bands(const Array& smoothx, std::optional<BandQuad> bands,
                                                double confidence, double linewidth) const;

    // --- Measurement variance (fit_variance.cpp) ---
    // `fitted_on_smooth`: the model on smooth_x, when at hand.
    Array _measurement_variance(std::span<const double> smooth_x, std::int64_t dof,
                                std::optional<std::span<const double>> fitted_on_smooth = {}) const;
    double _noise_calibration(std::span<const double> residuals, std::int64_t dof) const;
    static Array _signal_variance_model(std::span<const double> signal_at_data,
                                        std::span<const double> variance_at_data,
                                        std::span<const double> signal_at_smooth);
    Array _model_slope(std::span<const double> smooth_x) const;

    // --- Curves, residuals, comparison (fit_plot.cpp) ---
    void plot();
    double def_int() const;
    std::optional<FitComparison> _collect_comparison(const Array& smoothx, double linewidth);

    // --- Metrics and uncertainties (fit_metrics.cpp) ---
    std::pair<std::string, double> _prediction_confidence() const;
    std::optional<double> _confidence_scale(std::int64_t parameter_count) const;
    std::optional<Array> _parameter_uncertainties(const std::optional<Eigen::MatrixXd>& covariance);
    // (rsq_y, rsq_x, sse)
    std::tuple<double, std::optional<double>, double> r_squared(std::span<const double> observed,
                                                                std::span<const double> predicted) const;
    FitQuality fit_quality();
    static std::string _format_metric_line(std::string_view label, std::optional<double> value);

    // --- Report (fit_report.cpp) ---
    std::string _build_fit_header() const;
    std::string _build_fit_report(std::string_view confidence_text) const;
    std::string _display_parameter_name(std::string_view name) const;
    std::string metrics_report();

    // --- Function mode (fit_trial.cpp) ---
    bool fit_trial();
    std::string _build_trial_report(std::span<const Number> coeffs) const;

private:
    PlainModelFunction plain_function_;
    mutable std::optional<std::pair<Array, Array>> fit_points_cache_;  // (params, values)
    void record_outcome(bool fitted);
    void apply_resonance_rule();
};

// Start values as the report writes them: "(1, 1)", "(1,)", "(2.5, 1e-05)".
std::string format_start_values(std::span<const Number> values);
// One number as the report writes a start value or coefficient.
std::string format_number(const Number& value);

}  // namespace pravix::fit
