#pragma once
// The computation of one spline smoothing run, apart from the window: the
// slider's logarithmic scale, the grid of the fit curve, the smoothing
// spline at the grid and at the data, R-squared and the results text.

#include <QString>

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "core/model/types.hpp"

namespace pravix::dialogs {

inline constexpr double DEFAULT_SMOOTHING_FACTOR = 100.0;

// factor = 10^(position / 100).
double factor_from_slider(int position);
// round(100 log10 factor), ties to even; factor positive and finite.
int slider_from_factor(double factor);

// Points of the fit curve's grid: 50000 above 50000 line points, the fit
// range's count above 5000, else 5000.
std::size_t spline_grid_points(std::size_t line_points, std::size_t range_points);

// n evenly spaced values from lo to hi, both ends included.
Array linspace(double lo, double hi, std::size_t n);

struct SplineValues {
    Array at_grid;  // the spline at smoothx
    Array at_data;  // the spline at xdata
    double ssr = 0.0;
};

// Builds the spline of `degree` with its own default smoothing, then sets
// the smoothing factor `coeff`. pravix::ValueError when the data are refused.
SplineValues run_spl(std::span<const double> xdata, std::span<const double> ydata,
                     std::span<const double> smoothx, double coeff, int degree);

// 1 - ssr / sum((y - mean)^2); not finite when all y are equal.
double r_squared(std::span<const double> ydata, double ssr);

// The results pane's rich text.
QString spline_report(const std::string& info, const QString& preset, double r2);

// The message pane's text for a refused data set.
QString spline_error_message(const std::string& error_text);

}  // namespace pravix::dialogs
