// Mouse handling on the main graph: excluding a clicked point, opening the
// label editor from a title, recording peak positions and dragging the
// fit-range limit lines.

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>

#include "../forms/ui_mainwindow.h"
#include "core/text/number_text.hpp"
#include "mainwindow/mainwindow.hpp"
#include "mainwindow/pointer_rules.hpp"
#include "mainwindow/scope_guards.hpp"

namespace pravix {

namespace {

QString four_digits(double v) {
    return QString::fromStdString(num::scientific(v, 4));
}

// A null toolbar counts as no mode.
bool nav_mode_on(const plot::NavigationTool* toolbar) {
    return toolbar != nullptr && toolbar->mode() != plot::NavMode::none;
}

}  // namespace

void MainWindow::on_pick(const plot::PickEvent& event) {
    if (event.indices.empty()) {
        return;
    }
    // The modifiers must be exactly Ctrl: Ctrl with Shift is not accepted, so a point does not go
    // by a plain click.
    if (event.mouse.button != Qt::LeftButton || QApplication::keyboardModifiers() != Qt::ControlModifier) {
        return;
    }
    // Points cannot be edited while a baseline is subtracted; the user has to restore the data
    // first.
    if (baseline_ydata) {
        timed_text(QStringLiteral("Restore data before editing points"));
        return;
    }
    // Only the nearest point of the current line's data goes, never in Full
    // Graph; the line is re-read whether or not it went.
    ex_one_point(event);
    _open_after_data_removal();
}

std::array<double, 4> MainWindow::get_label_size() const {
    return canvas1->label_extents();
}

std::optional<int> MainWindow::_draggable_limit_dataset() const {
    if (view_mode == VIEW_MODE_BOTH) {
        return std::nullopt;
    }
    if (view_mode == VIEW_MODE_LINE2) {
        if (!_generated_line2_active() && _line2_has_content()) {
            return 1;
        }
        return std::nullopt;
    }
    return 0;
}

// Sorts a press by place and mode: zoom and pan keep it for themselves, a left click outside the
// axes opens label editors, peak picking records a position, and what remains may grab a limit
// line. A grab needs limit_drag_dataset, so mousedown by itself moves nothing.
void MainWindow::on_press(const plot::CanvasEvent& event) {
    if (nav_mode_on(toolbar)) {
        return;
    }
    if (!event.in_axes) {
        if (event.button == Qt::LeftButton) {
            const QStringList zones =
                label_zones_at(event.pixel, get_label_size(), canvas1->figure_bbox(), canvas1->axes_bbox());
            // Zones can overlap, so one click may open the editor for several labels in turn.
            for (const QString& zone : zones) {
                graph_layout(zone);
            }
        }
        return;
    }
    mousedown = true;
    if (gauss == 2) {
        // Drops the oldest peak and keeps the count: a, b, c becomes b, c, a, and the last place
        // then takes the new position. The list must not be empty.
        std::rotate(peakpos.begin(), peakpos.begin() + 1, peakpos.end());
        peakpos.back() = std::make_pair(event.x.value_or(0.0), event.y.value_or(0.0));
        Q_EMIT gaussWatch->gaussClick();
        return;
    }
    const std::optional<int> d = _draggable_limit_dataset();
    if (!d || !dsets[static_cast<std::size_t>(*d)].vlines) {
        mousedown = false;
        return;
    }
    auto [low_line, high_line] = _limit_lines_for_dataset(*d);
    const std::optional<double> low = low_line->position();
    const std::optional<double> high = high_line->position();
    if (!low || !high || !event.x) {
        return;  // nothing to measure against: nothing grabbed
    }
    // Both ends can be grabbed at once when they lie close together; the drag then moves the low
    // one.
    const LimitGrab grab = limit_grab_at(*event.x, *low, *high);
    if (grab.low) {
        movinglow = true;
        limit_drag_dataset = d;
    }
    if (grab.high) {
        movinghigh = true;
        limit_drag_dataset = d;
    }
}

// Follows the pointer with the grabbed line and its box. It is reached from mouse_move only while
// the cursor is off.
void MainWindow::_drag_limit_line(const plot::CanvasEvent& event) {
    if (!mousedown || !limit_drag_dataset || !event.x) {
        return;
    }
    // Tested again because the limits may have been hidden since the press.
    if (!dsets[static_cast<std::size_t>(*limit_drag_dataset)].vlines) {
        return;
    }
    auto [low_line, high_line] = _limit_lines_for_dataset(*limit_drag_dataset);
    const double x = *event.x;
    if (movinglow) {
        // The box gets a shortened number while the line stands at the exact x. The release reads
        // the boxes, so the text is what decides there.
        ui->xminBox->setText(four_digits(x));
        low_line->set_vertical(x);
        replot(false);
    } else if (movinghigh) {
        ui->xmaxBox->setText(four_digits(x));
        high_line->set_vertical(x);
        replot(false);
    }
}

// Ends a drag and turns the box texts into the fit range, or resets the range when
// limit_release_resets says so. A release without a grabbed line changes no limits.
void MainWindow::on_release(const plot::CanvasEvent& /*_event*/) {
    mousedown = false;
    // set_lims reads which end was dragged; the drag ends after it on every
    // way out, so a range that fails still leaves it idle.
    const ScopeExit idle([this] {
        movinglow = false;
        movinghigh = false;
        limit_drag_dataset.reset();
    });
    if (!movinglow && !movinghigh) {
        return;
    }
    const std::optional<int> d = limit_drag_dataset;
    if (limit_release_resets(ui->xminBox->text(), ui->xmaxBox->text())) {
        set_lims(true, false, false, d);
    } else {
        set_lims(false, false, true, d);
    }
}

// Copies the limit check box into the current line's data, then shows or hides the limit lines of
// both datasets. While opening, the box is not read and the stored flags decide.
void MainWindow::show_limits(bool plot, bool opening) {
    if (!opening) {
        FitData& ds = dsets[static_cast<std::size_t>(c_line)];
        // A line without data keeps its stored flag.
        if (ds.x) {
            ds.vlines = ui->limck->isChecked();
        }
    }
    for (int i = 0; i < 2; ++i) {
        // An empty style hides the line but leaves its position, so it comes back at the same
        // place. This is why on_press tests vlines and not just the position.
        const char* style = dsets[static_cast<std::size_t>(i)].vlines ? ":" : "";
        auto [low_line, high_line] = _limit_lines_for_dataset(i);
        low_line->set_linestyle(style);
        high_line->set_linestyle(style);
    }
    if (plot) {
        replot(false);
    }
}

}  // namespace pravix
