// Deleting, excluding and restoring points of the current line: the box
// gesture, the Ctrl+click exclusion, and merging a set back.

#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QMessageBox>

#include "../forms/ui_mainwindow.h"
#include "app/crash.hpp"
#include "app/prompter.hpp"
#include "mainwindow/mainwindow.hpp"

namespace pravix {

namespace {

// Escape disarms the box gesture; the key goes on to its other handlers.
class BoxEscapeFilter : public QObject {
public:
    // The window is the filter's parent and deletes it, so w_ is a borrowed pointer to an object
    // that outlives the filter's use.
    explicit BoxEscapeFilter(MainWindow* w) : QObject(w), w_(w) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            guarded("Escape", [this] { w_->_disarm_box_selector(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    MainWindow* w_;
};

void refuse_too_few(MainWindow* parent, int px) {
    QMessageBox box(parent);
    box.setWindowTitle(QStringLiteral("Pravix"));
    box.setText(QStringLiteral("Not enough active data points"));
    box.setStandardButtons(QMessageBox::Ok);
    box.setIcon(QMessageBox::Critical);
    QFont f;
    f.setPixelSize(px);
    box.setFont(f);
    prompter().ask(box);
}

}  // namespace

void MainWindow::_install_box_escape() {
    installEventFilter(new BoxEscapeFilter(this));
}

// Returns early when the selector is missing, or neither active nor visible, so swap_lines can
// call it on each switch without an extra overlay redraw.
void MainWindow::_disarm_box_selector() {
    if (rs == nullptr || (!rs->active() && !rs->visible())) {
        return;
    }
    rs->set_active(false);
    rs->set_visible(false);
    canvas1->draw_overlay();
}

// Brings the graph into step after points were removed or merged back. When a hook is set, it
// takes over the whole job; otherwise both lines get their arrays here, an absent array counting
// as empty, and are redrawn.
void MainWindow::_open_after_data_removal() {
    if (open_file_hook) {
        open_file_hook(OPEN_FROM_DATA_REMOVAL, QString());
        return;
    }
    plotoff = false;
    for (int k = 0; k < 2; ++k) {
        const FitData& d = dsets[static_cast<std::size_t>(k)];
        (k == 0 ? line1 : line2).set_data(d.x.value_or(Array{}), d.y.value_or(Array{}));
    }
    replot(false);
}

void MainWindow::trigger_box(bool ex) {
    const FitData& ds = dsets[static_cast<std::size_t>(c_line)];
    if (!ds.x || ds.x->empty()) {
        return;  // nothing to draw a box around
    }
    // Remembered until the box is drawn: rempoints reads it to choose between the excluded and the
    // deleted set.
    exbox = ex;
    ui->limck->setChecked(false);
    // setChecked does not emit clicked, the signal that show_limits is connected to, so the call
    // is made by hand.
    show_limits(true);
    sync_plot_state_from_artists();
    rs->set_active(true);
    rs->set_visible(true);
    canvas1->draw_overlay();
}

// Turns the two corners of the finished box into point indices. A corner without data coordinates,
// or a box that holds no point, ends here without disarming the selector, so another box can be
// drawn.
void MainWindow::line_select(const plot::CanvasEvent& press, const plot::CanvasEvent& release) {
    const FitData& ds = dsets[static_cast<std::size_t>(c_line)];
    if (!ds.x || !ds.y || !press.x || !press.y || !release.x || !release.y) {
        return;
    }
    const std::vector<std::size_t> ind =
        points::box_hits(*ds.x, *ds.y, *press.x, *release.x, *press.y, *release.y);
    if (ind.empty()) {
        return;
    }
    rempoints(ind);
}

void MainWindow::rempoints(const std::vector<std::size_t>& ind) {
    FitData& ds = dsets[static_cast<std::size_t>(c_line)];
    if (!ds.x) {
        return;
    }
    // At least three points must stay. From 10 points, removing 7 leaves 3 and passes, while
    // removing 8 is refused. The signed types keep the difference from wrapping if ind is longer
    // than x.
    if (static_cast<std::ptrdiff_t>(ds.x->size()) - static_cast<std::ptrdiff_t>(ind.size()) < 3) {
        refuse_too_few(this, px);
        return;
    }
    if (exbox) {
        expoint(ind);
    } else {
        points::append_to_set(ds, ind, points::PointSet::deleted);
    }
    // Comes after the points are stored in their set, because ind refers to positions in the
    // active arrays and means something else once they shrink.
    points::remove_active(ds, ind);
    rs->set_active(false);
    rs->set_visible(false);
    canvas1->draw_overlay();
    _open_after_data_removal();
}

// Handles a click on a plotted point. The line tags are 1 and 2, so a pick counts only if its tag
// is c_line + 1, and in Full Graph none does. The result is true only if a point really went.
bool MainWindow::ex_one_point(const plot::PickEvent& event) {
    if (view_mode == VIEW_MODE_BOTH || event.indices.empty() || event.tag != c_line + 1) {
        return false;
    }
    const FitData& ds = dsets[static_cast<std::size_t>(c_line)];
    if (!ds.x || !ds.y) {
        return false;
    }
    const Array& x = *ds.x;
    const Array& y = *ds.y;
    const QPointF at = event.mouse.widget;
    QCPAxis* xa = canvas1->axis_x();
    QCPAxis* ya = canvas1->axis_y();
    // Compares squared distances in pixels, not data units, so that both axes weigh the same on
    // screen: 3 across and 4 down gives 25. An index beyond the arrays gets infinity and loses to
    // any real point.
    const auto best = points::nearest(event.indices, [&](std::size_t p) {
        if (p >= x.size() || p >= y.size()) {
            return std::numeric_limits<double>::infinity();
        }
        const double dx = xa->coordToPixel(x[p]) - at.x();
        const double dy = ya->coordToPixel(y[p]) - at.y();
        return dx * dx + dy * dy;
    });
    // Checked again, since infinity only ranks a bad index last; it does not rule it out when no
    // valid candidate exists.
    if (!best || *best >= x.size()) {
        return false;
    }
    // Taken by value, because x refers to the very array that the next call shortens. That call
    // can also refuse, so the size is what tells the outcome.
    const std::size_t before = x.size();
    ex_one_point(std::vector<std::size_t>{*best});
    return ds.x && ds.x->size() + 1 == before;
}

void MainWindow::ex_one_point(const std::vector<std::size_t>& ind) {
    FitData& ds = dsets[static_cast<std::size_t>(c_line)];
    if (!ds.x || ind.empty() || ind.front() >= ds.x->size()) {
        return;
    }
    // With 4 points one may go; with 3 the request is refused, the same floor of three as in
    // rempoints.
    if (static_cast<std::ptrdiff_t>(ds.x->size()) - 1 < 3) {
        refuse_too_few(this, px);
        return;
    }
    sync_plot_state_from_artists();
    // One click takes out one point.
    const std::vector<std::size_t> one{ind.front()};
    expoint(one);
    points::remove_active(ds, one);
}

// Only adds the points to the excluded set and refreshes its line. The caller must take them out
// of the active arrays afterwards.
void MainWindow::expoint(const std::vector<std::size_t>& ind) {
    FitData& ds = dsets[static_cast<std::size_t>(c_line)];
    points::append_to_set(ds, ind, points::PointSet::excluded);
    _update_excluded_line(c_line == 1 ? 1 : 0);
}

// Builds the excluded line on first use, borrowing marker size and line width from the data line.
// Later calls replace only its points, and the shared appearance step runs in both cases.
void MainWindow::_update_excluded_line(int k) {
    std::optional<plot::LineRecord>& ex = k == 1 ? exline2 : exline;
    const plot::LineRecord& data = k == 1 ? line2 : line1;
    const FitData& owner = dsets[static_cast<std::size_t>(k)];
    if (!ex) {
        plot::LineRecord made(owner.exx.value_or(Array{}), owner.exy.value_or(Array{}));
        made.set_color("black");
        made.set_linestyle("");
        made.set_fillstyle("none");
        made.set_marker(_excluded_marker_for_dataset(k));
        made.set_markersize(data.markersize());
        made.set_markerfacecolor("none");
        made.set_markeredgecolor("black");
        made.set_linewidth(data.linewidth());
        made.set_label(k == 1 ? exlineLabel2 : exlineLabel);
        ex = std::move(made);
    } else {
        ex->set_data(owner.exx.value_or(Array{}), owner.exy.value_or(Array{}));
    }
    _apply_excluded_line_appearance(*ex, k);
}

// Merges the excluded or the deleted set back into the current line. Sorting comes next, then the
// redraw, and the range last, because its limits are positions in the sorted arrays.
void MainWindow::recombine_data(bool ex) {
    FitData& ds = dsets[static_cast<std::size_t>(c_line)];
    if (c_line == 0 && intline) {
        intline.reset();
    }
    if (ex) {
        points::merge_set(ds, points::PointSet::excluded);
        (c_line == 1 ? exline2 : exline).reset();
        ds.exx.reset();
        ds.exy.reset();
        ds.exxweights.reset();
        ds.exyweights.reset();
    } else {
        points::merge_set(ds, points::PointSet::deleted);
        // Deleted points on either line keep the modified flag, so it is cleared only when both
        // lines have none left.
        if (!dsets[0].delx && !dsets[1].delx) {
            modified = false;
        }
    }
    reorder();
    {
        // The controller clears plotoff; an error on its way must not
        // leave drawing switched off.
        const PlotOff off(*this);
        _open_after_data_removal();
    }
    set_lims(true, false);
}

void MainWindow::reorder() {
    points::sort_active(dsets[static_cast<std::size_t>(c_line)]);
}

}  // namespace pravix
