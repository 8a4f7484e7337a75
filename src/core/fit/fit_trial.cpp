/*
 * Draws a function with fixed coefficients instead of solving for them. fit_trial evaluates the
 * model on the curve's domain and, where wanted, at the data points, then stores curve, residuals
 * and report in the result. The constructor does not call plot() in this mode, so whatever is to
 * be shown must be set here.
 */
#include "core/fit/fit.hpp"
#include "core/fit/fit_text.hpp"
#include "core/text/errors.hpp"

namespace pravix::fit {

namespace {

// The model with the coefficients as given: plain numbers when the caller
// supplied a plain-number model, else doubles.
void evaluate(const PlainModelFunction& plain, const ModelFunction& ordinary, std::span<const double> xs,
              std::span<const Number> coeffs, std::span<double> out) {
    if (plain) {
        plain(xs, coeffs, out);
        return;
    }
    std::vector<double> p;
    p.reserve(coeffs.size());
    for (const Number& c : coeffs) {
        p.push_back(to_double(c));
    }
    ordinary(xs, p, out);
}

}  // namespace

bool Fit::fit_trial() {
    std::vector<Number> coeffs;
    // A function without letters takes no coefficients, so any that were supplied are left out.
    if (!letters.empty()) {
        coeffs = request.coefficients;
    }
    Array domain = _fit_curve_domain();
    Array values(domain.size());
    try {
        evaluate(plain_function_, request.function, domain, coeffs, values);
    } catch (const ZeroDivisionError&) {
        _set_status_text("Division by zero");
        return false;
    } catch (const std::exception&) {
        _set_status_text("Error in function. Please re-select.");
        return false;
    }
    // Stored only after the evaluation succeeded; a failed trial sets just the status text.
    result.fit_x = std::move(domain);
    result.fit_y = std::move(values);
    if (!dataset->trial) {
        Array on_data(x.size());
        // The residuals need the model at the measured x, which the points of the curve need not
        // contain.
        evaluate(plain_function_, request.function, x, coeffs, on_data);
        Array resid(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            resid[i] = y[i] - on_data[i];
        }
        result.resid_x = Array(x.begin(), x.end());
        result.resid_y = std::move(resid);
    }
    result.report_html = _build_trial_report(coeffs);
    return true;
}

// Lists the coefficients as supplied, without errors, since nothing was estimated. Letters and
// values are paired up to the shorter list.
std::string Fit::_build_trial_report(std::span<const Number> coeffs) const {
    std::string out = "<b>Function Plot - Fixed Coefficients</b><br><br><b>Function Used:</b><br><br>";
    out += "y = " + detail::html_escape(_fname) + "<br><br>";
    out += "Coefficients Used:";
    for (std::size_t i = 0; i < letters.size() && i < coeffs.size(); ++i) {
        out +=
            "<br><br><b>" + detail::html_escape(letters[i]) + "</b>\u202F=\u202F" + format_number(coeffs[i]);
    }
    return out;
}

}  // namespace pravix::fit
