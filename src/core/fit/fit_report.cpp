/*
 * Writes the report of a solved fit as HTML text: the function header, the coefficients with their
 * errors, then the quality metrics. plot() joins the output of _build_fit_report and
 * metrics_report. Names, formulas and the confidence text pass through html_escape before they are
 * put between tags. metrics_report does more than format, since it also sets the status text when
 * R-squared marks the fit as not valid.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/fit/fit.hpp"
#include "core/fit/fit_text.hpp"
#include "core/text/number_text.hpp"

namespace pravix::fit {

namespace {

// U+202F on both sides of the equals sign.
constexpr std::string_view kEquals = "</b>\u202F=\u202F";

}  // namespace

// With info present the name gets its own line and info is shown as the formula; without it the
// name itself stands as the formula.
std::string Fit::_build_fit_header() const {
    std::string out;
    const bool yw = request.y_weighted;
    const bool xw = request.x_weighted;
    if (yw || xw) {
        out += yw && xw ? "<b>X and Y " : (yw ? "<b>Y " : "<b>X ");
        out += "Weighted Fit</b><br><br>";
        out += "<b>Fitting Function:</b><br><br>";
    } else {
        out += "<b>Fitting function:</b><br><br>";
    }
    if (!info.empty()) {
        out += detail::html_escape(_fname) + "<br><br>y = " + detail::html_escape(info) + "<br><br>";
    } else {
        out += "y = " + detail::html_escape(_fname) + "<br><br>";
    }
    return out;
}

std::string Fit::_build_fit_report(std::string_view confidence_text) const {
    std::string fitinfo = _build_fit_header();
    fitinfo += "----------------<br><br>";
    fitinfo += "Coefficients with errors to " + detail::html_escape(confidence_text) + ":";
    // Without uncertainties no coefficient is listed at all, even if _popt holds values.
    if (!_sigma) {
        fitinfo += "<br><br>Confidence intervals unavailable";
        return fitinfo;
    }
    // The shortest list sets the count, and a missing _popt counts as 0, so the loop that
    // dereferences it is not entered.
    const std::size_t count = std::min({letters.size(), _popt ? _popt->size() : 0, _sigma->size()});
    for (std::size_t i = 0; i < count; ++i) {
        const double v = (*_popt)[i];
        const double e = (*_sigma)[i];
        fitinfo += "<br><br><b>" + detail::html_escape(_display_parameter_name(letters[i]));
        fitinfo += kEquals;
        fitinfo += num::scientific(v, 3) + " \u00B1 " + num::scientific(e, 3);
        // The interval is symmetric: 2 with error 0.5 is given as 1.5 to 2.5.
        fitinfo += "  (" + num::scientific(v - e, 3) + " , " + num::scientific(v + e, 3) + ")";
    }
    return fitinfo;
}

// Changes only what is shown. The name p is replaced for resonance functions alone, since
// elsewhere it is an ordinary letter.
std::string Fit::_display_parameter_name(std::string_view name) const {
    if (_fname.find("Resonance") != std::string::npos && (name == "omega0" || name == "p")) {
        return "\u03C9\u2080";
    }
    return std::string(name);
}

std::string Fit::metrics_report() {
    const FitQuality q = fit_quality();
    const double integral = def_int();
    const std::string integ = "Definite Integral : " + num::scientific(integral, 3);
    // Without points both limits stay NaN and are printed as such.
    double lo = std::numeric_limits<double>::quiet_NaN();
    double hi = lo;
    if (!x.empty()) {
        const auto [min_it, max_it] = std::minmax_element(x.begin(), x.end());
        lo = *min_it;
        hi = *max_it;
    }
    const std::string xrange = "X-range : (" + num::scientific(lo, 4) + " , " + num::scientific(hi, 4) + ")";
    // These are the start values in _p, not the fitted parameters.
    const std::string init = "Initialising parameters : " + format_start_values(_p);

    std::string rsq;
    std::string arsq;
    // An R-squared of exactly 0 already counts as not valid, while the adjusted value must be
    // negative. R-squared 0.1 with adjusted -0.05 therefore replaces both lines. NaN or infinite
    // values fail the finite tests and go to the ordinary formatting.
    if ((std::isfinite(q.rsq_y) && q.rsq_y <= 0.0) || (std::isfinite(q.adj) && q.adj < 0.0)) {
        rsq = "R-squared (Y) \uFE64 0";
        arsq = "Adjusted R-squared (Y) \uFE64 0";
        _set_status_text("R-square less than zero\nFit is not valid");
    } else {
        rsq = _format_metric_line("R-squared (Y)", q.rsq_y);
        arsq = _format_metric_line("Adjusted R-squared (Y)", q.adj);
    }
    std::optional<std::string> xrsq;
    if (q.rsq_x) {
        xrsq = _format_metric_line("R-squared (X)", q.rsq_x);
    }
    // Fixed notation with five decimals would show 0.000012 as 0.00001 and lose digits, so small
    // and large sums use scientific notation. An SSE of 0 does so too.
    const std::string sse_st = q.sse > 1000.0 || q.sse < 0.0001 ? "SSE : " + num::scientific(q.sse, 5)
                                                                : "SSE : " + num::fixed(q.sse, 5);

    std::string report = init + "<br><br>" + xrange + "<br><br>" + integ + "<br><br>" +
                         "----------------<br><br>" + rsq + "<br><br>" + arsq;
    if (xrsq) {
        report += "<br><br>" + *xrsq;
    }
    report += "<br><br>" + sse_st;
    return report;
}

}  // namespace pravix::fit
