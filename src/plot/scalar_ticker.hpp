#pragma once
// Tick labels with a power-of-ten factor: when the largest visible tick is
// 10^e with e <= the lower or >= the upper power limit, the labels are
// divided by 10^e and the factor is shown once as the axis' offset text.

#include <string>

#include "plot/qcp.hpp"

namespace pravix::plot {

class ScalarTicker : public QCPAxisTicker {
public:
    // The main graph uses (-3, 4), the residual histogram (-3, 3).
    explicit ScalarTicker(int power_low = -3, int power_high = 4);

    void set_power_limits(int low, int high) {
        power_low_ = low;
        power_high_ = high;
    }
    int power_low() const { return power_low_; }
    int power_high() const { return power_high_; }
    // The exponent of the last labels made (0: no factor).
    int order_of_magnitude() const { return oom_; }
    // Math text of the factor, "$\times\mathdefault{10^{4}}$" style, or "".
    std::string offset_text() const;

    // Major ticks at whole numbers only (the histogram's count axis).
    void set_integer_ticks(bool on) { integer_ = on; }

    void generate(const QCPRange& range, const QLocale& locale, QChar format_char, int precision,
                  QVector<double>& ticks, QVector<double>* sub_ticks, QVector<QString>* tick_labels) override;

    // The labels for a set of ticks, as the axis shows them.
    QVector<QString> labels_for(const QVector<double>& ticks, const QCPRange& range);

protected:
    double getTickStep(const QCPRange& range) override;
    QVector<QString> createLabelVector(const QVector<double>& ticks, const QLocale& locale, QChar format_char,
                                       int precision) override;

private:
    int power_low_;
    int power_high_;
    int oom_ = 0;
    bool integer_ = false;
    QCPRange range_;
};

// A range whose ends coincide (or are not finite) widened so an axis can
// show it: 0 gives (-0.05, 0.05), v gives v -+ 5 % (at most to the largest
// double).
QCPRange nonsingular(double lo, double hi);

}  // namespace pravix::plot
