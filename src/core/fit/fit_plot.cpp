/*
 * Turns a solved fit into curve, residuals, bands, report and, on request, a comparison curve.
 * plot() needs _popt from the solve and settles the resonance signs before anything reads the
 * parameters. The comparison comes after bands and report because it refits within the same
 * object, overwriting its members until they are restored. def_int supplies the integral that
 * metrics_report prints.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/fit/fit.hpp"
#include "core/fit/fit_numerics.hpp"

namespace pravix::fit {

namespace {

constexpr std::size_t kIntegralPoints = 5000;

}  // namespace

// Makes a negative second parameter positive without moving the curve. For the amplitude model (2,
// -3) becomes (-2, 3), and the product stays -6.
void Fit::apply_resonance_rule() {
    if (!_popt || _popt->size() < 2 || (*_popt)[1] >= 0.0) {
        return;
    }
    // Only the catalogue's resonance models, whose function stays the same:
    // the power response depends on w squared, the amplitude response on
    // the product a*w.
    const bool power = _fname == "Power Resonance";
    const bool amplitude = _fname == "Amplitude Resonance";
    if (!power && !amplitude) {
        return;
    }
    std::vector<Eigen::Index> flipped{1};
    (*_popt)[1] = -(*_popt)[1];
    if (amplitude) {
        (*_popt)[0] = -(*_popt)[0];
        flipped.push_back(0);
    }
    // Keep the covariance consistent with the new signs.
    if (_pcov && _pcov->rows() == _pcov->cols() && _pcov->rows() >= 2) {
        // Negating row and column k flips the covariances of k with the others, while its variance
        // on the diagonal is negated twice and keeps its sign. When 0 and 1 are both flipped, the
        // covariance between them is unchanged too.
        for (const Eigen::Index k : flipped) {
            _pcov->row(k) *= -1.0;
            _pcov->col(k) *= -1.0;
        }
    }
}

void Fit::plot() {
    const double lwidth = line_width;
    Array smoothx = _fit_curve_domain();
    apply_resonance_rule();
    const auto [conft, conf] = _prediction_confidence();
    Array smooth_y = _model_values(smoothx);
    if (std::any_of(smooth_y.begin(), smooth_y.end(), [](double v) { return std::isnan(v); })) {
        // Drops the points without a value in place. Since k never exceeds i, no unread entry is
        // overwritten: y of 1, NaN, 3 becomes 1, 3 and x shrinks with it.
        std::size_t k = 0;
        for (std::size_t i = 0; i < smooth_y.size(); ++i) {
            if (!std::isnan(smooth_y[i])) {
                smoothx[k] = smoothx[i];
                smooth_y[k] = smooth_y[i];
                ++k;
            }
        }
        smoothx.resize(k);
        smooth_y.resize(k);
    }
    Array resid_y(x.size());
    {
        const Array& model_on_data = model_on_fit_points();
        for (std::size_t i = 0; i < x.size(); ++i) {
            resid_y[i] = y[i] - model_on_data[i];
        }
    }
    std::optional<BandQuad> bands;
    const auto& flags = dataset->errs_bounds;
    if (flags[ERRS_PREDICTION] || flags[ERRS_FUNCTIONAL]) {
        // The curve values go along so that the bands share the filtered points.
        bands = predband(smoothx, conf, std::span<const double>(smooth_y));
    }
    result.resid_x = Array(x.begin(), x.end());
    result.resid_y = std::move(resid_y);
    result.bands = _collect_bands(smoothx, std::move(bands), conf, lwidth);
    const std::string fitinfo = _build_fit_report(conft);
    result.report_html = fitinfo + "<br><br>----------------<br><br>" + metrics_report();
    if (request.compare_enabled) {
        result.comparison = _collect_comparison(smoothx, lwidth);
    }
    // Moved only here, because bands and comparison read smoothx up to this point.
    result.fit_x = std::move(smoothx);
    result.fit_y = std::move(smooth_y);
    if (_band_note && !_band_note->empty()) {
        if (result.status_text && !result.status_text->empty()) {
            result.status_text = *result.status_text + "\n" + *_band_note;
        } else {
            result.status_text = *_band_note;
        }
    }
}

// Trapezoid rule over the range of the data, whatever order the points are in. If all x are equal
// the panels have no width and the integral is 0.
double Fit::def_int() const {
    if (x.empty()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
    const Array xs = detail::linspace(*lo, *hi, kIntegralPoints);
    const Array ys = _model_values(xs);
    double integral = 0.0;
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
        integral += (xs[i + 1] - xs[i]) * (ys[i] + ys[i + 1]) / 2.0;
    }
    return integral;
}

// Refits with compare set and evaluates the new parameters on the primary curve's x values, so
// both curves share one grid.
std::optional<FitComparison> Fit::_collect_comparison(const Array& smoothx, double linewidth) {
    // The primary results come back however the refit ends.
    struct Restore {
        Fit& f;
        std::optional<Array> popt;
        std::optional<Eigen::MatrixXd> pcov;
        std::optional<Array> sigma;
        double sse, ssdel, sseps;
        ~Restore() {
            f._popt = std::move(popt);
            f._pcov = std::move(pcov);
            f._sigma = std::move(sigma);
            f.odr_sse = sse;
            f.odr_ssdel = ssdel;
            f.odr_sseps = sseps;
            f.compare = false;
        }
    };
    std::optional<Array> compare_y;
    {
        // Copies the primary results before the refit and puts them back at the end of this block,
        // also when an exception leaves it. The comparison curve must therefore be computed inside
        // the block, while _popt still holds the refit's parameters.
        const Restore restore{*this, _popt, _pcov, _sigma, odr_sse, odr_ssdel, odr_sseps};
        compare = true;
        if (fit_type == FIT_TYPE_ODR ? odrfit() : fit()) {
            compare_y = _model_values(smoothx);
        }
    }
    // A failed refit has no curve of its own to show.
    if (!compare_y) {
        return std::nullopt;
    }
    return FitComparison(smoothx, std::move(*compare_y), unwtd_label, linewidth);
}

}  // namespace pravix::fit
