// The main graph's context menu, the Escape key, the zoom and pan note and
// the removal of the fit, derivative/integral and component lines.

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTextEdit>
#include <QToolTip>

#include <map>

#include "../forms/ui_mainwindow.h"
#include "app/crash.hpp"
#include "app/prompter.hpp"
#include "mainwindow/mainwindow.hpp"

namespace pravix {

// Gathers what the menu needs into one plain value, so the choice of entries depends on this
// snapshot and not on the window. Fit and data flags describe the current line; the cursor flags
// use the same searches as the mouse motion, so a tracking entry matches what can be followed.
ContextMenuState MainWindow::_context_menu_state() const {
    const FitData& ds = dsets[static_cast<std::size_t>(c_line)];
    ContextMenuState s;
    s.showcross = showcross;
    s.both_mode = view_mode == VIEW_MODE_BOTH;
    s.can_track_data = _cursor_data_artist() != nullptr;
    s.can_track_fit = _cursor_fit_artist() != nullptr;
    s.can_track_calc = _cursor_calc_artist() != nullptr;
    s.baseline_active = baseline_ydata.has_value();
    // A subtraction may belong to the other line, so this also compares the line index.
    s.baseline_active_here = s.baseline_active && baseline_line_index == c_line;
    s.calc_line_shown = intline.has_value();
    s.deriv = deriv;
    s.current_is_line1 = c_line == 0;
    s.fitted = ds.fitted_flag;
    s.trial = ds.trial;
    s.has_x = ds.x.has_value();
    s.has_fitted_parameters = ds.fit_record.fitted_parameters.has_value();
    // An empty list of deleted points counts as none, while excluded points count as soon as their
    // array exists.
    s.has_deleted = ds.delx && !ds.delx->empty();
    s.has_excluded = ds.exx.has_value();
    s.has_fitlist = !ds.fitlist().empty();
    s.function_name = ds.fit_record.function_name;
    s.gauss = gauss;
    s.peakn = peakn;
    s.peak_slots = peak_slots_for(ds.coeffs.size());
    s.sub_lines_shown = !sub_lines.empty();
    s.both_fitted = dsets[0].fitted_flag && dsets[1].fitted_flag;
    return s;
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
    guarded("MainWindow::contextMenuEvent", [&] { _run_context_menu(event->globalPos()); });
}

// Builds the menu from the state, lets the user choose, and runs the matching action. The zoom and
// pan modes give a note in place of the menu.
void MainWindow::_run_context_menu(const QPoint& global) {
    const plot::NavMode mode = toolbar->mode();
    if (mode != plot::NavMode::none) {
        const QString note =
            mode == plot::NavMode::zoom
                ? QStringLiteral(
                      "Context menu is disabled while Zoom is active. Press Esc or click Zoom again.")
                : QStringLiteral(
                      "Context menu is disabled while Pan is active. Press Esc or click Pan again.");
        ui->textEdit_2->setText(note);
        QToolTip::showText(global, note, canvas1);
        return;
    }
    // The event comes from the whole window, so the position is mapped to the canvas, and a click
    // beside it opens nothing.
    if (!canvas1->rect().contains(canvas1->mapFromGlobal(global))) {
        return;
    }
    QMenu menu(this);
    // Entries are found again by their QAction pointer. The menu owns those actions, so it must
    // live until the lookup is done.
    std::map<QAction*, GraphAction> actions;
    for (const ContextMenuEntry& e : context_menu_entries(_context_menu_state())) {
        if (e.action == GraphAction::separator) {
            menu.addSeparator();
        } else {
            actions[menu.addAction(e.text)] = e.action;
        }
    }
    QAction* chosen = prompter().menu(menu, global);
    // Uses find so that a pointer not in the map, such as null, ends the call instead of inserting
    // an entry with a default action.
    const auto it = actions.find(chosen);
    if (it == actions.end()) {
        return;
    }
    switch (it->second) {
        // Separators are not put in the map; the case keeps the switch complete.
        case GraphAction::separator:
            break;
        case GraphAction::free_cursor:
            pick_cursor(1, true);
            break;
        case GraphAction::hide_cursor:
            // Turning the cursor off also rescales the axes, while the cursor choices keep the
            // present view.
            pick_cursor(0, true, true);
            break;
        case GraphAction::track_data:
            pick_cursor(2, true);
            break;
        case GraphAction::track_fit:
            pick_cursor(3, true);
            break;
        case GraphAction::track_calc:
            pick_cursor(4, true);
            break;
        case GraphAction::restore_data:
            remove_subtract(true);
            break;
        case GraphAction::remove_fit:
            remove_fit();
            break;
        case GraphAction::subtract_fit:
            baseline_subtract();
            break;
        case GraphAction::cumulative_integral:
            plot_int(false, true);
            break;
        case GraphAction::derivative:
            plot_int(true, true);
            break;
        case GraphAction::remove_int:
            remove_int();
            break;
        case GraphAction::box_delete:
            trigger_box(false);
            break;
        case GraphAction::box_exclude:
            trigger_box(true);
            break;
        case GraphAction::undelete:
            recombine_data(false);
            break;
        case GraphAction::remove_exclusions:
            recombine_data(true);
            break;
        case GraphAction::pick_peaks:
            pick_peaks();
            break;
        case GraphAction::show_sub_peaks:
            multi_peak();
            break;
        case GraphAction::remove_sub_peaks:
            remove_subs();
            break;
        case GraphAction::find_intersections:
            intersections(0.0);
            break;
    }
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape) {
        return;
    }
    guarded("MainWindow::keyPressEvent", [this] { _leave_graph_modes(); });
}

// Returns the graph to its plain state. The cursor goes off without a redraw, so that the single
// replot at the end shows all changes at once.
void MainWindow::_leave_graph_modes() {
    pick_cursor(0, false);
    reset_gauss(false);
    // These calls act as switches, like the toolbar buttons, so each is made only while its mode
    // is on; otherwise Escape would start the mode.
    if (toolbar->mode() == plot::NavMode::zoom) {
        toolbar->zoom();
    } else if (toolbar->mode() == plot::NavMode::pan) {
        toolbar->pan();
    }
    intline.reset();
    // The save actions go with the line, since there is no curve left to save.
    ui->actionSave_Integral_Data->setVisible(false);
    ui->actionSave_Derivative_Data->setVisible(false);
    replot(true);
}

// Writes the note for the mode as it is now, so it has to run after the toolbar has changed.
// Leaving both modes clears the text box.
void MainWindow::zoom_toggle() {
    switch (toolbar->mode()) {
        case plot::NavMode::zoom:
            ui->textEdit_2->setText(QStringLiteral("Context menu deactivated while Zoom is selected"));
            break;
        case plot::NavMode::pan:
            ui->textEdit_2->setText(QStringLiteral("Context menu deactivated while Pan is selected"));
            break;
        case plot::NavMode::none:
            ui->textEdit_2->clear();
            break;
    }
}

// Takes the fit off the current line's view by its flag; the fit record is not touched here.
void MainWindow::remove_fit() {
    // The cursor may be following the fit that is about to go.
    pick_cursor(0, false);
    // Runs while fitted_flag is still set, so the plot state is taken with the fit present.
    sync_plot_state_from_artists();
    dsets[static_cast<std::size_t>(c_line)].fitted_flag = false;
    replot(true);
}

void MainWindow::remove_int() {
    intline.reset();
    ui->actionSave_Integral_Data->setVisible(false);
    ui->actionSave_Derivative_Data->setVisible(false);
    // Keeps the axis ranges, unlike the removal of a fit or of component lines, which rescales.
    replot(false);
}

void MainWindow::remove_subs() {
    sub_lines.clear();
    replot(true);
}

}  // namespace pravix
