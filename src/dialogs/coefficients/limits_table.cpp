/*
 * Turns cell texts into numbers and checks each row's start value against its bounds. Text that is
 * no number is not an error here: it falls back to a default, and the checks then run on that
 * default. The first refusal ends the work, so the error must be looked at before the values,
 * which are incomplete in that case.
 */
#include "dialogs/coefficients/limits_table.hpp"

#include <QChar>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/text/number_text.hpp"

namespace pravix::dialogs {

std::optional<double> read_number(const QString& s) {
    // UTF-32 gives one element per code point, so digits outside the 16-bit range are not split
    // into surrogates.
    const std::u32string chars = s.trimmed().toStdU32String();
    std::string ascii;
    ascii.reserve(chars.size());
    for (const char32_t c : chars) {
        if (c < 0x80) {
            ascii.push_back(static_cast<char>(c));
        } else if (QChar::category(c) == QChar::Number_DecimalDigit && QChar::digitValue(c) >= 0) {
            // Maps a decimal digit of another script to its ASCII digit, so fullwidth "１２" becomes
            // "12". Other non-ASCII characters make the text no number.
            ascii.push_back(static_cast<char>('0' + QChar::digitValue(c)));
        } else {
            return std::nullopt;
        }
    }
    return num::parse_double(ascii);
}

LimitsResult check_limits(const std::vector<LimitRowTexts>& rows, const std::vector<int>& positive) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const auto number = [](const std::optional<QString>& text) {
        return text ? read_number(*text) : std::nullopt;
    };
    LimitsResult out;
    std::vector<std::pair<std::optional<double>, std::optional<double>>> bound_values;
    for (std::size_t n = 0; n < rows.size(); ++n) {
        // An empty or unreadable start cell counts as 1, so with a lower bound of 2 the row is
        // refused as LOWER_ABOVE_START.
        const double start = number(rows[n].initial).value_or(1.0);
        const bool must_be_positive =
            std::find(positive.begin(), positive.end(), static_cast<int>(n)) != positive.end();
        if (must_be_positive && !(std::isfinite(start) && start > 0.0)) {
            out.error = NOT_POSITIVE;
            return out;
        }
        bound_values.emplace_back(number(rows[n].lower), number(rows[n].upper));
        out.coeffs.push_back(start);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const double start = out.coeffs[i];
        const auto [lower, upper] = bound_values[i];
        if (lower && *lower > start) {
            out.error = LOWER_ABOVE_START;
            return out;
        }
        out.bounds.lower.push_back(lower.value_or(-inf));
        if (upper && *upper < start) {
            out.error = UPPER_BELOW_START;
            return out;
        }
        out.bounds.upper.push_back(upper.value_or(inf));
        // For ordinary numbers the two tests above leave only lower = start = upper to reach this,
        // such as 5, 5, 5.
        if (lower && upper && *lower == *upper) {
            out.error = BOUNDS_EQUAL;
            return out;
        }
    }
    return out;
}

QString limit_error_text(int code) {
    switch (code) {
        case LOWER_ABOVE_START:
            return QStringLiteral("Lower bound must be \u2264 to the initial value");
        case BOUNDS_EQUAL:
            return QStringLiteral("Upper and lower bounds should not be equal");
        case UPPER_BELOW_START:
            return QStringLiteral("Higher bound must be \u2265 to the initial value");
        case NOT_POSITIVE:
            return QStringLiteral("Spline smoothing factor must be a positive finite number");
        default:
            return {};
    }
}

}  // namespace pravix::dialogs
