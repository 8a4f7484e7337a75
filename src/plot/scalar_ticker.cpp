/*
 * Turns tick positions into axis labels, pulls out a shared power of ten when the values are very
 * large or very small, and widens ranges too narrow to show. An axis calls generate, which keeps
 * the range and hands over to QCustomPlot's ticker; that comes back through getTickStep for the
 * spacing and createLabelVector for the texts. Labelling leaves its exponent in oom_, so
 * offset_text belongs to the last labels made and must be read after them.
 */
#include "plot/scalar_ticker.hpp"

#include <algorithm>
#include <cmath>

#include "core/text/number_text.hpp"
#include "plot/range_edges.hpp"

namespace pravix::plot {

ScalarTicker::ScalarTicker(int power_low, int power_high) : power_low_(power_low), power_high_(power_high) {
    setTickStepStrategy(QCPAxisTicker::tssReadability);
}

std::string ScalarTicker::offset_text() const {
    if (oom_ == 0)
        return {};
    return "$\\times\\mathdefault{10^{" + num::repr(static_cast<std::int64_t>(oom_)) + "}}$";
}

double ScalarTicker::getTickStep(const QCPRange& range) {
    const double step = QCPAxisTicker::getTickStep(range);
    // A step of 0.2 rounds to 0 and is lifted to 1; 2.5 rounds to 3.
    return integer_ ? std::max(1.0, std::round(step)) : step;
}

void ScalarTicker::generate(const QCPRange& range, const QLocale& locale, QChar format_char, int precision,
                            QVector<double>& ticks, QVector<double>* sub_ticks,
                            QVector<QString>* tick_labels) {
    // Must be stored before the base call, which reaches createLabelVector without passing the
    // range along.
    range_ = range;
    QCPAxisTicker::generate(range, locale, format_char, precision, ticks, sub_ticks, tick_labels);
}

QVector<QString> ScalarTicker::createLabelVector(const QVector<double>& ticks, const QLocale&, QChar, int) {
    return labels_for(ticks, range_);
}

QVector<QString> ScalarTicker::labels_for(const QVector<double>& ticks, const QCPRange& range) {
    QVector<double> locs;
    const double lo = std::min(range.lower, range.upper), hi = std::max(range.lower, range.upper);
    // Ticks outside the view must not influence the exponent or the decimals; the slack keeps an
    // end tick that rounding moved by a hair.
    const double slack = (hi - lo) * 1e-10;
    for (double t : ticks)
        if (t >= lo - slack && t <= hi + slack)
            locs.push_back(t);
    // Order of magnitude of the largest visible tick.
    oom_ = 0;
    double biggest = 0.0;
    for (double t : locs)
        biggest = std::max(biggest, std::abs(t));
    if (biggest > 0.0 && std::isfinite(biggest)) {
        // With limits -3 and 4, a largest tick of 20000 gives 4 and is factored out, while 9000
        // gives 3 and stays in full.
        const int oom = static_cast<int>(std::floor(std::log10(biggest)));
        if (oom <= power_low_ || oom >= power_high_)
            oom_ = oom;
    }
    const double scale = std::pow(10.0, oom_);
    // As few decimals as keep every label exact to a thousandth of the span.
    int digits = 0;
    if (locs.size() > 1) {
        double span = 0.0;
        for (double t : locs)
            span = std::max(span, std::abs(t / scale - locs.front() / scale));
        const int span_oom = span > 0 ? static_cast<int>(std::floor(std::log10(span))) : 0;
        // Ticks 0, 5000 to 20000 scale to 0, 0.5 to 2: span 2, threshold 0.001, start at 3
        // decimals. Decimals 3, 2 and 1 pass, 0 fails on 0.5, so digits becomes 1.
        int sig = std::max(0, 3 - span_oom);
        const double thresh = 1e-3 * std::pow(10.0, span_oom);
        while (sig >= 0) {
            bool all_close = true;
            const double p = std::pow(10.0, sig);
            for (double t : locs) {
                const double v = t / scale;
                if (std::abs(v - std::round(v * p) / p) >= thresh)
                    all_close = false;
            }
            if (!all_close)
                break;
            --sig;
        }
        digits = sig + 1;
    }
    QVector<QString> out;
    out.reserve(ticks.size());
    // Ticks outside the range get a label too, so the result stays index for index with `ticks`.
    for (double t : ticks) {
        double v = t / scale;
        if (std::abs(v) < 1e-12 * std::max(1.0, (hi - lo) / scale))
            v = 0.0;
        std::string s = num::fixed(v, digits);
        if (s.size() > 1 && s[0] == '-') {
            bool zero = s.find_first_not_of("-0.") == std::string::npos;
            s = zero ? s.substr(1) : "\xe2\x88\x92" + s.substr(1);  // minus sign
        }
        out.push_back(QString::fromStdString(s));
    }
    return out;
}

QCPRange nonsingular(double lo, double hi) {
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return QCPRange(-0.001, 0.001);
    if (hi < lo)
        std::swap(lo, hi);
    const double tiny = 1e-15;
    const double big = std::max(std::abs(lo), std::abs(hi));
    // The test is relative, with a floor for ends at or next to zero. A span that overflows to
    // infinity fails it and the range is returned as it is.
    if (hi - lo <= std::max(tiny * big, 1e-300)) {
        if (hi == 0.0 && lo == 0.0)
            return QCPRange(-0.05, 0.05);
        // Within the doubles next to their ends (1.7e308 + 5 % overflows).
        return QCPRange(within_doubles(lo - 0.05 * std::abs(lo)), within_doubles(hi + 0.05 * std::abs(hi)));
    }
    return QCPRange(lo, hi);
}

}  // namespace pravix::plot
