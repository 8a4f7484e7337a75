/*
 * Translates raw error text from the fitting code into messages for the user. fit_err logs the
 * original wording and stores the translation in the result's status text, while
 * _fit_error_message looks it up in an ordered rule table. Text that no rule matches ends in a
 * generic message.
 */
#include <algorithm>

#include "core/fit/fit.hpp"
#include "core/fit/fit_text.hpp"
#include "core/log/log.hpp"
#include "core/text/number_text.hpp"

namespace pravix::fit {

// The first matching rule wins, so order matters when a text could fit several. All fragments of a
// pattern must occur, in any position and with case respected; that is how the two "Improper
// input" rules are told apart. A rule without a message passes the error's own text on.
const std::array<FitErrorRule, 12> FIT_ERROR_RULES = {{
    {{"Optimal parameters not found"},
     "Failed to fit - Optimal parameters not found\nTry different initial parameters\nOr revise fitting "
     "function"},
    {{"required positional"}, std::nullopt},
    {{"Covariance of the parameters could not be estimated"},
     "Pravix could not resolve parameters\nProbably an inappropriate function\nOr unsuitable initial "
     "parameters"},
    {{"Improper input", "must not exceed"}, "Too few data points for the number of fitting coefficients"},
    {{"Improper input", "not finite"},
     "Failed to fit - Data points in the fit range are not finite numbers\n"
     "Correct the nan or inf values with Edit Data\nOr narrow the fit range"},
    {{"Error constraints"}, "Unable to fit the error constraints"},
    {{"overflow"},
     "Fit failed because the function values became too large.\nTry different initial parameters or revise "
     "the fitting function."},
    {{"invalid value"}, "Warnings encountered during fitting"},
    {{"divide by zero"}, "Warnings encountered during fitting"},
    {{"Warnings"}, "Warnings encountered during fitting"},
    {{"Confidence intervals unavailable"},
     "Too few excess degrees of freedom for confidence intervals or bounds"},
    {{"Fit quality nan"},
     "Too few data points for the number of fitting coefficients.\nFit quality not available.\nErrors may "
     "not be "
     "statistically valid"},
}};

// The log shows the line number counted from 1, while line_index counts from 0.
void Fit::fit_err(std::string_view error) {
    log::fit().warning("Fit error for " + detail::log_escape(_fname) + " on line " +
                       num::repr(line_index + 1) + ": " + detail::log_escape(error));
    _set_status_text(_fit_error_message(error));
}

std::string Fit::_fit_error_message(std::string_view errorstr) const {
    for (const FitErrorRule& rule : FIT_ERROR_RULES) {
        const bool matches =
            std::all_of(rule.pattern.begin(), rule.pattern.end(),
                        [&](std::string_view part) { return errorstr.find(part) != std::string_view::npos; });
        if (!matches) {
            continue;
        }
        if (!rule.message) {
            std::string text;
            // Drops the lambda prefix and restores the capital it swallowed: "<lambda>() missing 1
            // required positional argument" becomes "Missing 1 required positional argument". Text
            // around each hit is kept, and without a hit the whole text is returned unchanged.
            const std::string_view from = "<lambda>() m";
            std::size_t start = 0;
            for (std::size_t pos = errorstr.find(from); pos != std::string_view::npos;
                 pos = errorstr.find(from, start)) {
                text.append(errorstr.substr(start, pos - start));
                text.push_back('M');
                start = pos + from.size();
            }
            text.append(errorstr.substr(start));
            return text;
        }
        return std::string(*rule.message);
    }
    // No rule matched; the hint to check the function is given only when the user supplied a
    // custom one.
    return request.custom_function_enabled ? "Fitting Error - Check fitting function" : "Fitting Error";
}

void Fit::_set_status_text(std::string text) {
    result.status_text = std::move(text);
}

}  // namespace pravix::fit
