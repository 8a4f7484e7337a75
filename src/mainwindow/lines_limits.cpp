// The fit-range limit lines of the two lines: which pair belongs to a line,
// moving a pair, and bringing the range display back for a line.

#include <QLineEdit>

#include <algorithm>
#include <climits>

#include "../forms/ui_mainwindow.h"
#include "core/text/number_text.hpp"
#include "core/workflow/fit_workflow.hpp"
#include "mainwindow/mainwindow.hpp"

namespace pravix {

std::pair<plot::LineRecord*, plot::LineRecord*> MainWindow::_limit_lines_for_dataset(int dataset_index) {
    if (dataset_index == 1) {
        return {&lowline2, &highline2};
    }
    return {&lowline, &highline};
}

void MainWindow::_set_limit_line_positions(int dataset_index, double low_x, double high_x) {
    auto [low, high] = _limit_lines_for_dataset(dataset_index);
    low->set_vertical(low_x);
    high->set_vertical(high_x);
}

// Fits the shared lowlim_n and highlim_n to this dataset's size before showing them. It returns
// false without touching anything when there is no x, so the caller can fall back to set_lims.
bool MainWindow::_restore_limit_display_for_dataset(int dataset_index) {
    const FitData& ds = dsets[dataset_index == 1 ? 1 : 0];
    if (!ds.x || ds.x->empty()) {
        return false;
    }
    const auto n = static_cast<std::int64_t>(ds.x->size());
    if (n <= 1) {
        set_lims(true, false, false, dataset_index);
        return true;
    }
    const auto [lo, hi] = points::clamp_range(lowlim_n, highlim_n, n);
    lowlim_n = static_cast<int>(lo);
    // The range is half open: with lo 0 and hi 100 the last point is index 99, hence hi - 1 when
    // no finite ends are found.
    highlim_n = static_cast<int>(hi);
    // The ends shown are those of the range's finite x values.
    const auto ends = workflow::finite_ends(ds.x, lo, hi).value_or(std::pair{lo, hi - 1});
    const double low_x = (*ds.x)[static_cast<std::size_t>(ends.first)];
    const double high_x = (*ds.x)[static_cast<std::size_t>(ends.second)];
    _set_limit_line_positions(dataset_index, low_x, high_x);
    ui->xminBox->setText(QString::fromStdString(num::scientific(low_x, 4)));
    ui->xmaxBox->setText(QString::fromStdString(num::scientific(high_x, 4)));
    return true;
}

bool MainWindow::_restore_saved_limit_display_for_dataset(int dataset_index) {
    const FitRecord& rec = dsets[dataset_index == 1 ? 1 : 0].fit_record;
    if (!rec.low_limit || !rec.high_limit) {
        return false;
    }
    // Saved limits are 64-bit and the members are int. Clamping first keeps 3000000000 from
    // wrapping; it becomes 2147483647, and the next call fits it to the point count.
    lowlim_n = static_cast<int>(std::clamp<std::int64_t>(*rec.low_limit, INT_MIN, INT_MAX));
    highlim_n = static_cast<int>(std::clamp<std::int64_t>(*rec.high_limit, INT_MIN, INT_MAX));
    return _restore_limit_display_for_dataset(dataset_index);
}

bool MainWindow::_show_limit_lines_for_dataset(int dataset_index) const {
    if (dataset_index == 0) {
        return _show_line1_in_current_view() && dsets[0].vlines;
    }
    return _show_line2_in_current_view() && dsets[1].vlines && !dsets[1].trial;
}

}  // namespace pravix
