// The fit-line extension switch: its tool button and menu action, refits
// after a change, and the sizes of the buttons of the graph's control row.

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "app/crash.hpp"
#include "mainwindow/mainwindow.hpp"

namespace pravix {

// Switches the extension of the fit lines beyond the data and keeps the tool button, its menu and
// the fits in step with that mode. A change takes the busy flag, stores the mode, refits the
// fitted lines in view and redraws; a timer then frees the button again. Button texts and enabled
// states are worked out anew from the view mode, the current line and the busy flag, so code that
// changes one of these has to run the sync afterwards.
QString MainWindow::_line_extension_name(std::optional<int> dataset_index) const {
    const int index = dataset_index.value_or(c_line);
    if (index == 0) {
        return QStringLiteral("Primary Line");
    }
    return dsets[1].trial ? QStringLiteral("Function Line") : QStringLiteral("Secondary Line");
}

// Full Graph has no single line to edit, and a generated second line takes its extension from the
// first.
bool MainWindow::_current_line_extension_editable() const {
    if (view_mode == VIEW_MODE_BOTH) {
        return false;
    }
    return !(c_line == 1 && _generated_line2_active());
}

QString MainWindow::_extension_menu_text() {
    if (view_mode == VIEW_MODE_BOTH) {
        return QStringLiteral("Edit extension in single-line view");
    }
    if (c_line == 1 && _generated_line2_active()) {
        return QStringLiteral("Function Line follows Primary Line extension");
    }
    return QStringLiteral("Edit ") + _line_extension_name() + QStringLiteral(" Extension...");
}

void MainWindow::_toggle_scalefit() {
    scale_to_fit(!scalefit);
}

void MainWindow::_sync_scalefit_button_ui() {
    if (scalefitbtn == nullptr) {
        return;
    }
    const bool full = view_mode == VIEW_MODE_BOTH;
    // The text names what a press will do, not the present mode, while the tooltip describes both.
    scalefitbtn->setText(scalefit ? QStringLiteral("Fit to Data") : QStringLiteral("Extend Fit"));
    if (full) {
        scalefitbtn->setToolTip(
            QStringLiteral("Switch to a single-line view to change a line's extension. Full Graph shows "
                           "each line in its own mode."));
    } else {
        const QString state = scalefit ? QStringLiteral(
                                             "Currently extending the fit beyond the data. Press to fit "
                                             "to the data range.")
                                       : QStringLiteral(
                                             "Currently fitting to the data range. Press to extend the "
                                             "fit beyond the data.");
        scalefitbtn->setToolTip(state +
                                QStringLiteral(" Use the menu arrow to edit the current line extension."));
    }
    scalefitbtn->setEnabled(!full && !scalefit_busy);
    if (editExtensionAction != nullptr) {
        editExtensionAction->setText(_extension_menu_text());
        editExtensionAction->setEnabled(_current_line_extension_editable());
    }
}

void MainWindow::scale_to_fit(bool fit) {
    // A request during a running change, or within the 200 ms after it, is dropped and not queued.
    if (scalefit_busy) {
        return;
    }
    // An unchanged mode costs no refit, but the button is still brought up to date.
    if (scalefit == fit) {
        _sync_scalefit_button_ui();
        return;
    }
    scalefit_busy = true;
    scalefitbtn->setEnabled(false);
    // The release timer starts however the change ends.
    const ScopeExit release([this] {
        // Passing this as the context cancels the timer if the window is destroyed first.
        QTimer::singleShot(200, this,
                           [this] { guarded("scalefit release", [this] { _release_scalefit_button(); }); });
    });
    scalefit = fit;
    if (!projname.empty() && !plotoff) {
        needsave = true;
    }
    _sync_scalefit_button_ui();
    // With plotting off the new mode is only stored: the project is not marked as changed and
    // nothing is fitted or drawn.
    if (plotoff) {
        return;
    }
    _refresh_fits_after_scale_mode_change();
    replot(true);
}

void MainWindow::_refresh_fits_after_scale_mode_change() {
    // Refitting the line that is not current goes through swap_lines, which can change c_line; the
    // remembered index brings the user's line back at the end.
    const int remembered = c_line;
    std::vector<int> targets;
    if (_show_line1_in_current_view() && dsets[0].fitted_flag) {
        targets.push_back(0);
    }
    if (_show_line2_in_current_view() && dsets[1].fitted_flag) {
        targets.push_back(1);
    }
    for (const int t : targets) {
        // Each line keeps its own copy of the mode, and it must be set before the refit that uses
        // it. A line that is hidden or has no fit keeps its old mode.
        dsets[static_cast<std::size_t>(t)].scalefit = scalefit;
        if (t == c_line) {
            run_fit(false);
        } else {
            swap_lines(false, t, true, false);
        }
    }
    if (c_line != remembered) {
        swap_lines(false, remembered, false, false);
    }
}

void MainWindow::_release_scalefit_button() {
    scalefit_busy = false;
    _sync_scalefit_button_ui();
}

void MainWindow::_update_graph_toolbar_buttons() {
    QFont f(QStringLiteral("Tahoma"));
    // Fonts and button sizes are all multiples of px, so the row scales as a whole: with px at 12
    // the legend box is 60 by 24.
    f.setPixelSize(px);
    legendck->setFont(f);
    legendck->setFixedSize(5 * px, 2 * px);
    scalefitbtn->setFont(f);
    scalefitbtn->setFixedSize(8 * px, 2 * px);
    scalefitmenu->setFont(f);
    editExtensionAction->setFont(f);
    QFont gear = f;
#ifdef Q_OS_WIN
    // The gear sign needs a larger font than the texts, by a factor that depends on the platform.
    // With px at 12 this gives 15 here and 21 in the other branch, both cut to whole pixels.
    gear.setPixelSize(std::max(1, static_cast<int>(1.25 * px)));
#else
    gear.setPixelSize(std::max(1, static_cast<int>(1.8 * px)));
#endif
    graphsettingsbtn->setFont(gear);
    graphsettingsbtn->setFixedSize(3 * px, 2 * px);
}

}  // namespace pravix
