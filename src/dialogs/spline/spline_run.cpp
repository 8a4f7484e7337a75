/*
 * Holds the arithmetic and texts of a smoothing run as free functions that keep no state between
 * calls. run_spl() takes the smoothing factor and the grid as inputs and yields the residual that
 * r_squared() needs. The resulting figure goes into spline_report(), while spline_error_message()
 * words a failure.
 */
#include "dialogs/spline/spline_run.hpp"

#include <cmath>
#include <numeric>

#include "core/numerics/smoothing_spline.hpp"
#include "core/text/number_text.hpp"

namespace pravix::dialogs {

double factor_from_slider(int position) {
    return std::pow(10.0, static_cast<double>(position) / 100.0);
}

int slider_from_factor(double factor) {
    // A factor of 50 gives 169.897, so position 170, which maps back to about 50.1.
    const double v = std::nearbyint(100.0 * std::log10(factor));
    // The slider clamps to its range anyway; keep the cast defined.
    return static_cast<int>(std::fmax(-1e6, std::fmin(v, 1e6)));
}

std::size_t spline_grid_points(std::size_t line_points, std::size_t range_points) {
    if (line_points > 50000) {
        return 50000;
    }
    if (line_points > 5000) {
        return range_points;
    }
    return 5000;
}

Array linspace(double lo, double hi, std::size_t n) {
    Array out(n);
    // A single point would make the step 0/0 below.
    if (n == 1) {
        out[0] = lo;
        return out;
    }
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = std::lerp(lo, hi, static_cast<double>(i) / static_cast<double>(n - 1));
    }
    // Also keeps back() away from an empty array when n is 0.
    if (n > 1) {
        out.back() = hi;
    }
    return out;
}

SplineValues run_spl(std::span<const double> xdata, std::span<const double> ydata,
                     std::span<const double> smoothx, double coeff, int degree) {
    numerics::SmoothingSpline spline(xdata, ydata, degree);
    spline.set_smoothing_factor(coeff);
    SplineValues out;
    // Read after the factor is set, so the residual belongs to the same curve as both evaluations.
    out.ssr = spline.residual();
    out.at_grid = spline.evaluate(smoothx);
    out.at_data = spline.evaluate(xdata);
    return out;
}

double r_squared(std::span<const double> ydata, double ssr) {
    const double n = static_cast<double>(ydata.size());
    const double mean = std::accumulate(ydata.begin(), ydata.end(), 0.0) / n;
    double tot = 0.0;
    for (const double y : ydata) {
        tot += (y - mean) * (y - mean);
    }
    // For y = 1, 2, 3 the total is 2, so an ssr of 0.5 gives 0.75.
    return 1.0 - ssr / tot;
}

QString spline_report(const std::string& info, const QString& preset, double r2) {
    return QStringLiteral("<b>Fitting function:</b><br><br>y = ") + QString::fromStdString(info) +
           QStringLiteral("<br><br>Interpolation: ") + preset + QStringLiteral("<br><br>") +
           QStringLiteral("R-squared : ") + QString::fromStdString(num::fixed(r2, 5));
}

QString spline_error_message(const std::string& error_text) {
    // Matches on wording, so changing the error texts changes which message appears.
    if (error_text.find("increasing") != std::string::npos) {
        return QStringLiteral("X data should increase monotonically for spline fit");
    }
    if (error_text.find("x and y array must not contain NaNs or infs") != std::string::npos) {
        return QString::fromStdString(error_text);
    }
    return QStringLiteral("Error in data : cannot perform spline");
}

}  // namespace pravix::dialogs
