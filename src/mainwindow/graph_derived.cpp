// Lines made from Line 1's drawn fit: its derivative or running integral on
// the secondary axis, and the crossings of the two fit curves.

#include <QAction>
#include <QTextEdit>

#include "../forms/ui_mainwindow.h"
#include "mainwindow/graph_roles.hpp"
#include "mainwindow/mainwindow.hpp"
#include "plot/style_text.hpp"

namespace pravix {

std::pair<Array, Array> MainWindow::num_deriv(const Array& xlist, const Array& ylist) {
    return plot::num_deriv(xlist, ylist);
}

std::string MainWindow::smart_format(double val, int decimals) {
    return plot::smart_format(val, decimals);
}

// Returns a half-open index range, first kept point to one past the last, bounded by where lowline
// and highline stand. With fewer than two points there is nothing to search, so the whole array is
// the span. A limit line without data reaches integral_span as an empty position.
std::pair<std::size_t, std::size_t> MainWindow::_line1_integral_span(const Array& xdata) const {
    if (xdata.size() < 2)
        return {0, xdata.size()};
    return plot::integral_span(xdata, _line_x_position(lowline), _line_x_position(highline));
}

void MainWindow::plot_int(bool derivative, bool clear_axis) {
    if (!dsets[0].fitted_flag)
        return;
    // Kept as a member because later steps read it again: the name offered in the style dialog and
    // the flat-range test during the redraw.
    deriv = derivative;
    // Only points present in both arrays are used; with 200 x values and 198 y values, n is 198.
    const std::size_t n = std::min(fitline.x().size(), fitline.y().size());
    Array xdata(fitline.x().begin(), fitline.x().begin() + static_cast<std::ptrdiff_t>(n));
    Array ydata(fitline.y().begin(), fitline.y().begin() + static_cast<std::ptrdiff_t>(n));
    if (clear_axis)
        derivAxisLabel.clear();
    Array xs, ys;
    const char* default_label = nullptr;
    if (!deriv) {
        const auto [low, high] = _line1_integral_span(xdata);
        // The trapezoid rule needs two points. A span of 3 to 4 holds one, so the line drawn
        // before stays.
        if (high < low + 2)
            return;
        xs.assign(xdata.begin() + static_cast<std::ptrdiff_t>(low),
                  xdata.begin() + static_cast<std::ptrdiff_t>(high));
        const Array yk(ydata.begin() + static_cast<std::ptrdiff_t>(low),
                       ydata.begin() + static_cast<std::ptrdiff_t>(high));
        ys = plot::cumulative_trapezoid(xs, yk);
        default_label = "$Cumulative\\ Integral$";
    } else {
        std::tie(xs, ys) = num_deriv(xdata, ydata);
        default_label = "$Derivative$";
    }
    // A label already set wins over the default, so calling without clear_axis keeps the axis
    // text.
    if (derivAxisLabel.empty())
        derivAxisLabel = default_label;
    if (dlabel.empty())
        dlabel = default_label;
    plot::LineRecord line(std::move(xs), std::move(ys));
    line.set_axes(plot::AxesId::twin);
    plot::apply_line_format(line, "-g");
    line.set_linewidth(line1.linewidth());
    line.set_label(dlabel);
    line.set_tag(graph_tag::intline);
    // The replot below reads intline, so it must be in place first.
    intline = std::move(line);
    (deriv ? ui->actionSave_Derivative_Data : ui->actionSave_Integral_Data)->setVisible(true);
    replot(true);
}

void MainWindow::intersections(double rtol, double atol) {
    const std::vector<plot::Crossing> found =
        plot::curve_crossings(fitline.x(), fitline.y(), fitline2.x(), fitline2.y(), rtol, atol);
    // No crossing leaves the text box as it was.
    if (found.empty())
        return;
    ui->textEdit_2->clear();
    ui->textEdit_2->append(QStringLiteral("Intersections At:"));
    for (const plot::Crossing& c : found) {
        ui->textEdit_2->append(QStringLiteral("X=") + QString::fromStdString(smart_format(c.x)) +
                               QStringLiteral("\t Y=") + QString::fromStdString(smart_format(c.y)));
    }
}

}  // namespace pravix
