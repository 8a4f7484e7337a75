/*
 * Derives the figures that describe a fit: the confidence level, parameter uncertainties, R
 * squared, its adjusted form and the error sum. The confidence text feeds a Student t quantile,
 * which scales the standard errors from the covariance. fit_quality evaluates the model at the fit
 * points and hands the values to r_squared, which takes orthogonal-distance sums from the fit's
 * stored fields. NaN or an empty optional marks a figure that can't be given.
 */
#include <cmath>
#include <limits>

#include "core/fit/fit.hpp"
#include "core/fit/fit_numerics.hpp"
#include "core/fit/fit_text.hpp"
#include "core/log/log.hpp"
#include "core/text/number_text.hpp"

namespace pravix::fit {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// Returns the text as entered along with the level as a fraction. Only the part before the first
// percent sign is parsed, so "90 %" gives 0.9; without a percent sign the whole text is used.
std::pair<std::string, double> Fit::_prediction_confidence() const {
    const std::string& conft = request.prediction_text;
    const std::string_view head = std::string_view(conft).substr(0, conft.find('%'));
    const std::optional<double> value = num::parse_double(num::trim(head));
    // Only a finite number is a level; anything else is the usual 95 %.
    const double conf = value && std::isfinite(*value) ? *value / 100.0 : 0.95;
    return {conft, conf};
}

// Two-sided t factor for the uncertainties. With 10 points, 3 parameters and a level of 0.95 it is
// the 0.975 quantile at 7 degrees of freedom. Without spare points there is no such distribution,
// hence nullopt.
std::optional<double> Fit::_confidence_scale(std::int64_t parameter_count) const {
    const double conf = _prediction_confidence().second;
    const std::int64_t dof = static_cast<std::int64_t>(x.size()) - parameter_count;
    if (dof <= 0) {
        return std::nullopt;
    }
    const double alpha = 1.0 - conf;
    return detail::t_quantile(1.0 - alpha / 2.0, static_cast<double>(dof));
}

// The results are half-widths of confidence intervals, not plain standard errors, because each
// square root of a variance is multiplied by the t factor.
std::optional<Array> Fit::_parameter_uncertainties(const std::optional<Eigen::MatrixXd>& covariance) {
    if (!covariance) {
        return std::nullopt;
    }
    const Eigen::MatrixXd& c = *covariance;
    if (c.rows() != c.cols()) {
        const std::string text = "covariance is not a square matrix";
        log::fit().error("Failed to compute parameter uncertainties for " + detail::log_escape(_fname) +
                         "\n" + text);
        _set_status_text(text);
        return std::nullopt;
    }
    Array errors(static_cast<std::size_t>(c.rows()));
    for (Eigen::Index i = 0; i < c.rows(); ++i) {
        const double d = c(i, i);
        // A slightly negative variance counts as zero, while NaN is kept so that an unknown error
        // doesn't look like a perfect one.
        errors[static_cast<std::size_t>(i)] = std::isnan(d) ? d : std::sqrt(std::max(d, 0.0));
    }
    const std::optional<double> q = _confidence_scale(static_cast<std::int64_t>(errors.size()));
    if (!q || !std::isfinite(*q)) {
        return std::nullopt;
    }
    for (double& e : errors) {
        e *= *q;
    }
    return errors;
}

// Returns R squared in y, R squared in x if x is weighted, and the error sum, in that order.
std::tuple<double, std::optional<double>, double> Fit::r_squared(std::span<const double> observed,
                                                                 std::span<const double> predicted) const {
    const std::size_t n = observed.size();
    // A single predicted value stands for a constant model and is used at every point.
    auto pred = [&](std::size_t i) { return predicted.size() == 1 ? predicted[0] : predicted[i]; };
    const bool weighted = request.y_weighted && _yerror.has_value();
    Array weights;
    if (weighted) {
        weights.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Weights are inverse variances, so an error of 0.5 gives a weight of 4 and an error
            // of 2 gives 0.25.
            weights[i] = 1.0 / ((*_yerror)[i] * (*_yerror)[i]);
        }
    }
    auto w = [&](std::size_t i) { return weighted ? weights[i] : 1.0; };

    double sw = 0.0;
    double swy = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        sw += w(i);
        swy += w(i) * y[i];
    }
    const double ybar = swy / sw;
    double sst_y = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        sst_y += w(i) * (y[i] - ybar) * (y[i] - ybar);
    }

    std::optional<double> rsq_x;
    if (request.x_weighted && _xerror) {
        double su = 0.0;
        double sux = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double u = 1.0 / ((*_xerror)[i] * (*_xerror)[i]);
            su += u;
            sux += u * x[i];
        }
        const double xbar = sux / su;
        double sst_x = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double u = 1.0 / ((*_xerror)[i] * (*_xerror)[i]);
            sst_x += u * (x[i] - xbar) * (x[i] - xbar);
        }
        // NaN says the x values have no spread to explain; an empty optional says x weighting
        // wasn't in use.
        rsq_x = sst_x > 0.0 ? 1.0 - odr_ssdel / sst_x : kNaN;
    }

    double sse = 0.0;
    double rsq_y = kNaN;
    // Lower fit types build the error sum from vertical residuals here. Otherwise the sums saved
    // in the odr fields are used, and only the y part, odr_sseps, enters R squared in y.
    if (fit_type < FIT_TYPE_ODR) {
        for (std::size_t i = 0; i < n; ++i) {
            const double r = pred(i) - observed[i];
            sse += w(i) * r * r;
        }
        if (sst_y > 0.0) {
            rsq_y = 1.0 - sse / sst_y;
        }
    } else {
        sse = odr_sse;
        if (sst_y > 0.0) {
            rsq_y = 1.0 - odr_sseps / sst_y;
        }
    }
    return {rsq_y, rsq_x, sse};
}

FitQuality Fit::fit_quality() {
    const Array& predicted = model_on_fit_points();
    auto [rsq_y, rsq_x, sse] = r_squared(y, predicted);
    const auto n = static_cast<std::int64_t>(x.size());
    const auto p = static_cast<std::int64_t>(_popt ? _popt->size() : 0);
    FitQuality q;
    q.rsq_x = rsq_x;
    q.sse = sse;
    // The adjustment would divide by zero here, for instance with 4 points and 3 parameters.
    // fit_err also puts the matching explanation in the status text.
    if (n - p - 1 == 0) {
        fit_err("Fit quality nan");
        q.adj = kNaN;
        q.rsq_y = kNaN;
    } else {
        // Penalises extra parameters: 11 points and 2 parameters give 10 / 8 = 1.25, so an R
        // squared of 0.9 is adjusted to 0.875.
        const double coefficient = static_cast<double>(n - 1) / static_cast<double>(n - p - 1);
        q.rsq_y = rsq_y;
        q.adj = 1.0 - (1.0 - rsq_y) * coefficient;
    }
    return q;
}

std::string Fit::_format_metric_line(std::string_view label, std::optional<double> value) {
    const std::string l(label);
    if (!value || !std::isfinite(*value)) {
        return l + " : unavailable";
    }
    if (*value <= 0.0) {
        return l + " \uFE64 0";
    }
    // Values this close to one are shown as a plain 1, so 0.999992 doesn't appear as 0.99999.
    if (*value > 0.99999) {
        return l + " : 1";
    }
    return l + " : " + num::fixed(*value, 5);
}

}  // namespace pravix::fit
