/*
 * Formats numbers to a given count of significant digits, in fixed notation inside the range from
 * sci_low up to but excluding sci_high and in scientific notation outside it. The overloads for
 * optionals, spans and rows all end in the one for a plain double, so a rule changed there applies
 * to all of them.
 */
#include "core/model/number_format.hpp"

#include <cmath>

#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"

namespace pravix {

namespace {

void strip_fraction_zeros(std::string& s) {
    // Without this test "100" would shrink to "1". With a point, "2.500" becomes "2.5", and
    // "3.000" loses its zeros and then the bare point.
    if (s.find('.') == std::string::npos) {
        return;
    }
    while (!s.empty() && s.back() == '0') {
        s.pop_back();
    }
    if (!s.empty() && s.back() == '.') {
        s.pop_back();
    }
}

}  // namespace

std::string format_sig_num(double x, int sig, double sci_low, double sci_high, std::optional<double> zero_to,
                           bool show_trailing_zero) {
    if (std::isnan(x)) {
        return "nan";
    }
    if (std::isinf(x)) {
        return x > 0 ? "inf" : "-inf";
    }
    const double a = std::fabs(x);
    // Zero has to leave here, since its logarithm below would be minus infinity. zero_to is
    // exclusive: a magnitude equal to it is still formatted.
    if (x == 0.0 || (zero_to && a < *zero_to)) {
        return show_trailing_zero ? "0.0" : "0";
    }
    if (sci_low <= a && a < sci_high) {
        // For 123.456 and sig 4 the exponent is 2, leaving 4 - 1 - 2 = 1 decimal: "123.5". For
        // 0.01234 and sig 3 it is -2, giving 4 decimals: "0.0123". The clamp to 0 means 12345 with
        // sig 3 keeps all its integer digits.
        const int exponent = static_cast<int>(std::floor(std::log10(a)));
        const int decimals = std::max(sig - 1 - exponent, 0);
        std::string text = num::fixed(x, decimals);
        strip_fraction_zeros(text);
        if (show_trailing_zero && text.find('.') == std::string::npos) {
            text += ".0";
        }
        return text;
    }
    // Only scientific notation needs sig to be at least 1, because it asks for sig - 1 decimals;
    // the fixed branch clamps instead.
    if (sig < 1) {
        throw ValueError("Format specifier missing precision");
    }
    const std::string text = num::scientific(x, sig - 1);
    // Mantissa and exponent are split so that zeros are stripped from the mantissa alone.
    // "1.500e+07" becomes "1.5" and 7, padded to "07" and joined as "1.5E+07"; a three-digit
    // exponent keeps its length.
    const auto e = text.find('e');
    std::string mantissa = text.substr(0, e);
    strip_fraction_zeros(mantissa);
    if (show_trailing_zero && mantissa.find('.') == std::string::npos) {
        mantissa += ".0";
    }
    const std::int64_t exponent = num::parse_int(std::string_view(text).substr(e + 1)).value_or(0);
    std::string digits = num::repr(exponent < 0 ? -exponent : exponent);
    if (digits.size() < 2) {
        digits.insert(digits.begin(), '0');
    }
    return mantissa + "E" + (exponent < 0 ? "-" : "+") + digits;
}

std::string format_sig_num(std::optional<double> x, int sig, double sci_low, double sci_high,
                           std::optional<double> zero_to, bool show_trailing_zero) {
    if (!x) {
        return {};
    }
    // Dereferencing yields a double, which selects the plain overload and not this one again.
    return format_sig_num(*x, sig, sci_low, sci_high, zero_to, show_trailing_zero);
}

std::vector<std::string> format_sig_num(std::span<const double> xs, int sig, double sci_low, double sci_high,
                                        std::optional<double> zero_to, bool show_trailing_zero) {
    std::vector<std::string> out;
    out.reserve(xs.size());
    for (double x : xs) {
        out.push_back(format_sig_num(x, sig, sci_low, sci_high, zero_to, show_trailing_zero));
    }
    return out;
}

std::vector<std::string> format_sig_num(std::span<const std::optional<double>> xs, int sig, double sci_low,
                                        double sci_high, std::optional<double> zero_to,
                                        bool show_trailing_zero) {
    std::vector<std::string> out;
    out.reserve(xs.size());
    for (const auto& x : xs) {
        // An absent entry becomes an empty text instead of being skipped, so the output stays
        // aligned with the input.
        out.push_back(format_sig_num(x, sig, sci_low, sci_high, zero_to, show_trailing_zero));
    }
    return out;
}

std::vector<std::vector<std::string>> format_sig_num(
    const std::vector<std::vector<std::optional<double>>>& rows, int sig, double sci_low, double sci_high,
    std::optional<double> zero_to, bool show_trailing_zero) {
    std::vector<std::vector<std::string>> out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
        // Rows are formatted independently, so they may differ in length, and an empty row stays
        // as an empty row.
        out.push_back(format_sig_num(std::span<const std::optional<double>>(row), sig, sci_low, sci_high,
                                     zero_to, show_trailing_zero));
    }
    return out;
}

}  // namespace pravix
