// A finished fit painted onto the window, and the component lines of a
// multi-peak fit.

#include <QTextEdit>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "../forms/ui_mainwindow.h"
#include "core/formula/pfunctions.hpp"
#include "core/text/number_text.hpp"
#include "core/workflow/fit_workflow.hpp"
#include "mainwindow/fit_reuse.hpp"
#include "mainwindow/mainwindow.hpp"

namespace pravix {

namespace {

// The record belongs to no graph until the caller adds it. For a band, the callers label the lower
// line and pass an empty label for the upper, so the percentage is named once.
plot::LineRecord dashed(const Array& x, const Array& y, const char* colour, double width, std::string label) {
    plot::LineRecord line(x, y);
    line.set_color(colour);
    line.set_linestyle("--");
    line.set_linewidth(width);
    line.set_label(std::move(label));
    return line;
}

// New points for a line, kept as they are when the line holds the same
// values bit for bit: the shared arrays stay, and with them what the graph
// worked out about them (extents, the pixels of the markers).
void set_points(plot::LineRecord& line, const Array& x, const Array& y) {
    // Comparing bytes lets NaN match an identical NaN, where == would report a change each time.
    // The empty test keeps memcmp from being called with null pointers.
    const auto same = [](const Array& a, const Array& b) {
        return a.size() == b.size() &&
               (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
    };
    if (line.kind() == plot::LineKind::series && same(line.x(), x) && same(line.y(), y)) {
        return;
    }
    line.set_data(x, y);
}

// The same from shared arrays: the line then draws those very arrays.
void share_points(plot::LineRecord& line, const plot::SharedArray& x, const plot::SharedArray& y) {
    if (line.kind() != plot::LineKind::series || line.shared_x() != x || line.shared_y() != y) {
        line.set_data(x, y);
    }
}

// The whole percentage of a confidence fraction, never rounded up.
std::string whole_percent(double confidence) {
    // For example, 0.999 becomes 99.9 and then 99, not 100.
    return num::repr(static_cast<std::int64_t>(std::floor(confidence * 100.0)));
}

}  // namespace

// With no kept outcome, the curves come from the result itself and are compared by value.
void MainWindow::_apply_fit_result(const FitResult& result, int line_index) {
    _apply_fit_curves(result, line_index, nullptr);
}

// The outcome is passed along with its result because keep_outcome has moved the curves out of the
// result and into the outcome's shared arrays.
void MainWindow::_apply_fit_outcome(const FitRunOutcome& outcome, int line_index) {
    _apply_fit_curves(outcome.result, line_index, &outcome);
}

void MainWindow::_apply_fit_curves(const FitResult& result, int line_index, const FitRunOutcome* kept) {
    if (result.status_text) {
        ui->textEdit_2->setText(QString::fromStdString(*result.status_text));
        ui->textEdit_2->repaint();
    }
    QTextEdit* pane = line_index != 0 ? ui->textEdit_3 : ui->textEdit;
    if (result.report_html) {
        pane->setText(QString::fromStdString(*result.report_html));
    }
    const bool curve = (result.fit_x && result.fit_y) || (kept && kept->fit_x && kept->fit_y);
    // The kept arrays are tried first, and both x and y must be there before either is used.
    if (kept && kept->fit_x && kept->fit_y) {
        share_points(line_index != 0 ? fitline2 : fitline, kept->fit_x, kept->fit_y);
    } else if (result.fit_x && result.fit_y) {
        set_points(line_index != 0 ? fitline2 : fitline, *result.fit_x, *result.fit_y);
    }
    if (kept && kept->resid_x && kept->resid_y) {
        share_points(residline, kept->resid_x, kept->resid_y);
    } else if (result.resid_x && result.resid_y) {
        set_points(residline, *result.resid_x, *result.resid_y);
    }
    if (result.bands) {
        const FitBandResult& b = *result.bands;
        const std::string pct = whole_percent(b.confidence);
        if (b.show_prediction && b.lower_pred && b.upper_pred) {
            pbandl = dashed(b.smoothx, *b.lower_pred, "g", b.linewidth, pct + "% Prediction Bound");
            pbandu = dashed(b.smoothx, *b.upper_pred, "g", b.linewidth, "");
            canvas1->add_line(*pbandl);
            canvas1->add_line(*pbandu);
        }
        if (b.show_functional && b.lower_func && b.upper_func) {
            fbandl = dashed(b.smoothx, *b.lower_func, "k", b.linewidth, pct + "% Functional Bound");
            fbandu = dashed(b.smoothx, *b.upper_func, "k", b.linewidth, "");
            canvas1->add_line(*fbandl);
            canvas1->add_line(*fbandu);
        }
    }
    if (result.comparison) {
        const FitComparison& c = *result.comparison;
        compline = dashed(c.smoothx, c.compare_y, "k", c.linewidth, c.label);
        canvas1->add_line(*compline);
    }
    // A fit curve is what triggers the redraw; new residuals or bands alone do not. The queued
    // replot waits for the event loop, so several requests in a row cost one drawing.
    if (curve && !plotoff) {
        canvas1->replot(QCustomPlot::rpQueuedReplot);
        pane->repaint();
    }
}

// Rebuilds each peak of the last fit as a separate dashed line, by evaluating the one-peak form of
// the fitted model with that peak's own parameters.
void MainWindow::multi_peak() {
    const FitData& cur = dsets[static_cast<std::size_t>(c_line)];
    const FitRecord& record = cur.fit_record;
    const std::string& name = record.function_name;
    if (name.find("Gaussian") == std::string::npos && name.find("Lorentzian") == std::string::npos &&
        name.find("Voigt") == std::string::npos) {
        return;
    }
    sub_lines.clear();
    // Components need every fitted value of every peak.
    const auto count = workflow::fitted_peak_count(record);
    // With a single peak, the component would only repeat the fit curve. The old components have
    // already been cleared by this point.
    if (!count || *count <= 1 || !cur.x || cur.x->empty() || !cur.y) {
        return;
    }
    const int n = *count;
    // This dereference relies on the peak count above having a value.
    const Array& P = *record.fitted_parameters;

    constexpr std::size_t kGrid = 5000;
    Array grid(kGrid);
    const double x0 = cur.x->front();
    const double x1 = cur.x->back();
    for (std::size_t i = 0; i < kGrid; ++i) {
        // Evenly spaced points from the first x to the last: 4999 steps, so 0 to 10 gives a step
        // of about 0.002.
        grid[i] = x0 + (x1 - x0) * static_cast<double>(i) / static_cast<double>(kGrid - 1);
    }
    // Rounding in the formula could miss the last x slightly, so it is set exactly.
    grid.back() = x1;

    // Takes the second word of the name: "n=3 Gaussian" gives "Gaussian", and the model asked for
    // becomes "n=1 Gaussian". The second cut drops whatever follows that word, such as a ratio in
    // brackets.
    const std::size_t blank = name.find(' ');
    std::string second = blank == std::string::npos ? std::string() : name.substr(blank + 1);
    second = second.substr(0, second.find(' '));
    double ratio = lgratio;
    std::string single = "n=1 " + second;
    if (second.find("Voigt") != std::string::npos) {
        // The ratio in the fitted name goes before the window's current lgratio, so the components
        // keep the shape that was fitted even if the setting has changed since.
        ratio = workflow::voigt_ratio_from_name(name).value_or(lgratio);
        single += " (" + num::repr(ratio) + ")";
    }
    const ModelFunction f = from_fdef(formula::get_func(single, ratio)).fn;

    double ymin = std::numeric_limits<double>::infinity();
    double ymax = -std::numeric_limits<double>::infinity();
    // NaN is skipped so that gaps in the data do not affect the range.
    for (const double v : *cur.y) {
        if (!std::isnan(v)) {
            ymin = std::min(ymin, v);
            ymax = std::max(ymax, v);
        }
    }
    double span = ymax - ymin;
    // Flat data would give limits of no height. With every y at 3, a span of 1 clips to 2 and 4.
    if (span == 0.0) {
        span = 1.0;
    }
    // For y from 0 to 10, components are clipped to -10 and 20, and the warning starts below -100
    // or above 110.
    const double clip_lo = ymin - span;
    const double clip_hi = ymax + span;
    const double warn_lo = ymin - 10.0 * span;
    const double warn_hi = ymax + 10.0 * span;

    // The view is read before the components are added and set again afterwards, so adding them
    // does not change the visible range.
    const auto xlim = canvas1->xlim();
    const auto ylim = canvas1->ylim();
    bool offscale = false;
    const double width = lwidth2[static_cast<std::size_t>(std::clamp(linesize, 0, 13))];
    for (int m = 0; m < n; ++m) {
        // Each peak has three parameters of its own and the last one is common to all. With two
        // peaks, m = 1 reads P[3], P[4], P[5] and then P[6].
        const std::size_t b = static_cast<std::size_t>(3 * m);
        const std::array<double, 4> params{P[b], P[b + 1], P[b + 2], P.back()};
        Array values(kGrid);
        f(grid, params, values);
        const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
        // This must look at the values before they are clamped, since clamped ones never reach the
        // warning limits.
        if (*hi > warn_hi || *lo < warn_lo) {
            offscale = true;
        }
        for (double& v : values) {
            v = std::clamp(v, clip_lo, clip_hi);
        }
        plot::LineRecord line = dashed(grid, values, "k", width, "Sub_line" + num::repr(std::int64_t{m}));
        canvas1->add_line(line);
        // The canvas is given the line first, because the move empties the local record.
        sub_lines[m] = std::move(line);
    }
    canvas1->set_xlim(xlim.first, xlim.second);
    canvas1->set_ylim(ylim.first, ylim.second);
    canvas1->draw();
    // Shown once after the loop, however many peaks are off-scale.
    if (offscale) {
        timed_text(QStringLiteral(
            "A fitted component is far off-scale, so the fit may be modelling a sloping baseline. "
            "Try Subtract Fit first for cleaner sub-peaks."));
    }
}

}  // namespace pravix
