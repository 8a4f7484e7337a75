/*
 * Connects the spline window to the main window. launch_spline_window takes a snapshot of the
 * current line and the fit controls through spline_setup, then either runs the dialog or calls
 * fit_spline directly. Results come back through MainWindowSplineHost, which looks up c_line at
 * each write, so the line must not change during a run. While plotoff is set, the explicit repaint
 * of the report pane and the draw of canvas2 are left out.
 */
#include "mainwindow/spline_launch.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QTextEdit>

#include <algorithm>

#include "../forms/ui_mainwindow.h"
#include "app/prompter.hpp"
#include "mainwindow/mainwindow.hpp"

namespace pravix {

namespace {

// Every c_line other than 0 means the second data set, so the index stays within the first two.
FitData& current(MainWindow& w) {
    return w.dsets[w.c_line == 0 ? 0 : 1];
}

}  // namespace

SplineSetup spline_setup(const MainWindow& w) {
    const FitData& line = w.dsets[w.c_line == 0 ? 0 : 1];
    SplineSetup s;
    // Stands for missing points. The references below may bind to it, so it has to live as long as
    // they do.
    const Array none;
    const Array& x = line.x ? *line.x : none;
    const Array& y = line.y ? *line.y : none;
    s.line_points = x.size();
    // Only rows that exist: a range end past the last point stops there.
    const std::size_t rows = std::min(x.size(), y.size());
    // Clamped while still signed, because a negative limit turned into size_t would become huge.
    // With 10 rows, limits -3 and 50 become 0 and 10.
    const auto lo =
        static_cast<std::size_t>(std::clamp<std::int64_t>(w.lowlim_n, 0, static_cast<std::int64_t>(rows)));
    const auto hi =
        static_cast<std::size_t>(std::clamp<std::int64_t>(w.highlim_n, 0, static_cast<std::int64_t>(rows)));
    // Limits that are equal or reversed leave the range empty.
    if (lo < hi) {
        s.range.x.assign(x.begin() + static_cast<std::ptrdiff_t>(lo),
                         x.begin() + static_cast<std::ptrdiff_t>(hi));
        s.range.y.assign(y.begin() + static_cast<std::ptrdiff_t>(lo),
                         y.begin() + static_cast<std::ptrdiff_t>(hi));
    }
    // The limits are passed on as set, without the clamping used for the range.
    s.lowlim = w.lowlim_n;
    s.highlim = w.highlim_n;
    s.coeffs = line.coeffs;
    s.preset_name = w.ui->PreChoose->currentText();
    s.preset_index = w.ui->PreChoose->currentIndex();
    s.info = w.info;
    s.letters = w.letters.value_or(std::vector<std::string>{});
    s.custom_function = w.ui->customchk->isChecked();
    return s;
}

void MainWindowSplineHost::set_coeffs(const std::vector<Number>& coeffs) {
    current(w_).coeffs = coeffs;
}

void MainWindowSplineHost::timed_text(const QString& text) {
    w_.timed_text(text);
}

void MainWindowSplineHost::show_message(const QString& text) {
    w_.ui->textEdit_2->setText(text);
    // Paints at once, so the text shows even if the work that follows keeps the event loop
    // waiting.
    w_.ui->textEdit_2->repaint();
}

void MainWindowSplineHost::show_spline(const SplineShown& shown) {
    const bool first = w_.c_line == 0;
    (first ? w_.fitline : w_.fitline2).set_data(shown.smoothx, shown.smoothy);
    w_.residline.set_data(shown.resid_x, shown.resid_y);
    QTextEdit* pane = first ? w_.ui->textEdit : w_.ui->textEdit_3;
    pane->setText(shown.report);
    if (!w_.plotoff) {
        pane->repaint();
    }
    // Set before the redraws below, so that they already see the line as fitted.
    current(w_).fitted_flag = true;
    // The residual graph holds a copy of the line as it was added: it takes
    // the new points again.
    set_residual_axes(w_, true);
    w_.replot(true);
    if (!w_.plotoff) {
        w_.canvas2->draw();
        // Delivers the events already queued for this canvas now instead of at the next turn of
        // the event loop.
        QCoreApplication::sendPostedEvents(w_.canvas2);
    }
}

std::int64_t MainWindowSplineHost::fit_type() const {
    return w_.ui->fitType->currentIndex();
}

void MainWindowSplineHost::store_record(FitRecord record) {
    current(w_).fit_record = std::move(record);
}

// opening wins over show_dialog. The host is declared before the window and is therefore destroyed
// after it, so the window can use it throughout its life.
void launch_spline_window(MainWindow& w, bool opening, bool show_dialog) {
    const bool shown = show_dialog && !opening;
    MainWindowSplineHost host(w);
    SplineWindow window(spline_setup(w), host, !shown, w.px);
    if (shown) {
        prompter().run(window);
    } else {
        window.fit_spline();
    }
}

}  // namespace pravix
