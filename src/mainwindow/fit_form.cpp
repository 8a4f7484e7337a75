// New and Clear Form: the window back to its empty form, or cleaned for a
// file about to be opened or data about to be loaded.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>

#include "../forms/ui_mainwindow.h"
#include "app/prompter.hpp"
#include "controller/project_controller.hpp"
#include "core/log/log.hpp"
#include "dialogs/hist_window.hpp"
#include "mainwindow/mainwindow.hpp"
#include "mainwindow/scope_guards.hpp"

namespace pravix {

namespace {

// Brings the window back to a clean start, with opening deciding how far. At 0 it asks about
// unsaved work and builds an empty form on placeholder data, x running from 0 to 1 in 100 points
// with y at zero. At 1 or 2 it readies the form for data to come, and 2 leaves the function
// choice, the project name and the session files alone. The shared middle part clears controls,
// artists and flags in each case, and weight_checked comes near the end, once the state it reads
// is settled.
Array placeholder_x() {
    Array x(100);
    for (int i = 0; i < 100; ++i) {
        x[static_cast<std::size_t>(i)] = i / 99.0;
    }
    x.back() = 1.0;
    return x;
}

// Whether the user's answer lets the reset go on; only Discard or a save
// that wrote the file does.
bool may_discard(MainWindow& w) {
    QMessageBox box(&w);
    box.setWindowTitle(QStringLiteral("Pravix"));
    box.setText(w.projname.empty() ? QStringLiteral("Save As Project Before Continuing?")
                                   : QStringLiteral("Save Project Before Continuing?"));
    box.setStandardButtons(QMessageBox::Save | QMessageBox::Discard);
    box.setIcon(QMessageBox::Warning);
    QFont f = box.font();
    f.setPixelSize(std::max(1, w.px));
    box.setFont(f);
    QAbstractButton* answer = prompter().ask(box);
    if (answer == nullptr) {
        return false;  // Escape or the title-bar button
    }
    const QMessageBox::StandardButton which = box.standardButton(answer);
    if (which == QMessageBox::Discard) {
        return true;
    }
    // The hook is tested before it is called; with no hook set, or one that returns false, the
    // answer counts as a refusal.
    return which == QMessageBox::Save && w.save_project_hook && w.save_project_hook();
}

}  // namespace

void MainWindow::new_form() {
    reset_form(0);
    edit_data(false);
}

void MainWindow::reset_form(int opening) {
    // Held in an optional because only opening 0 arms it, and because it has to be released before
    // the end of the method.
    std::optional<ArmedPlotOff> drawing_off;
    if (opening == 0) {
        if (needsave || modified) {
            if (!may_discard(*this)) {
                // A refusal leaves data and controls as they were, with painting switched on for
                // the window.
                setUpdatesEnabled(true);
                return;
            }
            needsave = false;
            modified = false;
        }
        // Fresh records discard both lines, so the window's margins have to be copied in again.
        dsets = {FitData{}, FitData{}};
        for (FitData& line : dsets) {
            line.left_margin = lmargin;
            line.right_margin = rmargin;
        }
        dsets[0].x = placeholder_x();
        dsets[0].y = Array(100, 0.0);
        setWindowTitle(QStringLiteral("Pravix"));
        c_line = 0;
        view_mode = VIEW_MODE_LINE1;
        _sync_mode_ui();
        // From here plotoff stays on while the controls change, until drawing_off is reset just
        // before the final replot.
        drawing_off.emplace(plotoff, true);
    }

    // Every part of the form back to its start.
    dsets[static_cast<std::size_t>(c_line)].fitted_flag = false;
    ui->textEdit->clear();
    ui->textEdit_2->clear();
    ui->textEdit_3->clear();
    ui->xminBox->setText(QStringLiteral("0.0000"));
    ui->xmaxBox->setText(QStringLiteral("1.0000"));
    ui->limck->setChecked(false);
    dsets[0].vlines = false;
    dsets[1].vlines = false;
    dataflag = false;
    // The blocker keeps this return to the first entry from being taken for a choice by the user.
    sigmablk->reblock();
    ui->sigmaBox->setCurrentIndex(0);
    sigmablk->unblock();
    ui->fitType->setCurrentIndex(0);
    set_checked_silently({ui->yweightck, ui->compck, ui->errorck, ui->predck, ui->funck, ui->xweightck,
                          ui->xerrButton, ui->customchk, ui->trialButton},
                         std::vector<std::optional<int>>(9, std::nullopt));
    enable_xerr(true, false, false);
    clear_persistent_axis_limits(false);
    canvas1->clear_axes();
    canvas1->set_title("", 12.0);
    canvas1->set_xlabel("$X$", 10.0);
    canvas1->set_ylabel("$Y$", 10.0);
    canvas1->axis_x()->setScaleType(QCPAxis::stLinear);
    canvas1->axis_y()->setScaleType(QCPAxis::stLinear);
    line1.set_color("b");
    line1.set_label("$Data$");
    line1.set_markerfacecolor("b");
    line1.set_markeredgecolor("b");
    line2.set_color("c");
    line2.set_label("$Data2$");
    line2.set_markerfacecolor("c");
    line2.set_markeredgecolor("c");
    fitline.set_color("r");
    fitline.set_marker(std::string("None"));
    fitline.set_label("$Fit$");
    fitline2.set_color("m");
    fitline2.set_marker(std::string("None"));
    fitline2.set_label("$Fit2$");
    unwtdLabel = "$Unweighted\\ Fit$";
    exlineLabel = "$Excluded\\ Data$";
    exlineLabel2 = "$Excluded\\ Data2$";
    derivAxisLabel.clear();
    for (auto* line : {&compline, &pbandl, &pbandu, &fbandl, &fbandu, &exline, &exline2, &intline}) {
        line->reset();
    }
    ui->actionSave_Integral_Data->setVisible(false);
    ui->actionSave_Derivative_Data->setVisible(false);
    // Set after the fitted flag was cleared further up, so for openings 1 and 2 that flag belonged
    // to the line that was current on entry.
    c_line = 0;
    view_mode = VIEW_MODE_LINE1;
    ui->actionOpen_Project->setEnabled(true);
    _sync_mode_ui();
    for (FitData& line : dsets) {
        // These arrays are optional, so they are reset to having no value and not to an array of
        // length zero.
        for (OptArray* a : {&line.exx, &line.exy, &line.exxweights, &line.exyweights, &line.delx, &line.dely,
                            &line.delxweights, &line.delyweights}) {
            a->reset();
        }
    }
    // The artists take whatever dsets holds now, and an absent array is drawn as an empty one. The
    // fit lines get the same points, which removes any older curve.
    line1.set_data(dsets[0].x.value_or(Array{}), dsets[0].y.value_or(Array{}));
    fitline.set_data(dsets[0].x.value_or(Array{}), dsets[0].y.value_or(Array{}));
    line2.set_data(dsets[1].x.value_or(Array{}), dsets[1].y.value_or(Array{}));
    fitline2.set_data(dsets[1].x.value_or(Array{}), dsets[1].y.value_or(Array{}));
    canvas2->clear_axes();
    canvas2->set_ylabel("Residuals", 10.0);
    pick_cursor(0, false);
    peakn = 1;
    sub_lines.clear();
    reset_gauss(false);
    needsave = false;
    dsets[0].is_ywted = false;
    _clear_baseline_snapshot();

    if (opening == 0 || opening == 1) {
        clear_line2();
        dsets[0].fitted_flag = false;
        dsets[0].coeffs.clear();
        dsets[0].bounds.reset();
        // The same text as kDefaultFormula, which get_custom uses for a blank formula. The signals
        // of fnBox are held, so the member is set directly.
        customfn = "a*x^2+b*x+c";
        fnblk->reblock();
        ui->fnBox->setText(QString::fromStdString(customfn));
        fnblk->unblock();
        ui->fitType->setCurrentIndex(0);
        {
            fchooseblk->reblock();
            const Unblock release(*fchooseblk);
            ui->fnChoose->setCurrentIndex(0);
            ui->PreChoose->setCurrentIndex(0);
            ui->PreChoose->setItemText(0, QStringLiteral("n=2 Polynomial"));
            // The boxes follow the new choice in the last step.
            choose_fn(false);
            // Has to follow choose_fn, which rebuilds the list this reads; it also overwrites the
            // coefficients and bounds cleared above.
            get_params(true);
        }
        projname.clear();
        if (project != nullptr) {
            project->forget_formula_labels();
        }
        project_storage_format = project::NATIVE_PROJECT_FORMAT;
        setWindowTitle(QStringLiteral("Pravix"));
        dsets[0].vlabel.clear();
        // Only files this session wrote, in its own folder, are deleted.
        const QString folder = pxt_dir_ ? QDir::cleanPath(pxt_dir_->path()) + QLatin1Char('/') : QString();
        for (const QString& file : pxtlist) {
            // Cleaning resolves ".." before the comparison, and folder ends in a slash: "/tmp/s1/"
            // matches neither "/tmp/s12/a" nor "/tmp/s1/../b".
            const QString clean = QDir::cleanPath(file);
            if (folder.isEmpty() || !clean.startsWith(folder)) {
                // An empty folder means there is no session directory, so every listed file is
                // kept and only logged.
                log::app().warning("Not deleting " + file.toStdString() + ": not a file of this session");
            } else if (QFile::exists(clean) && !QFile::remove(clean)) {
                // Logged only when the file exists and removal fails; one that is already gone
                // passes quietly, and the loop goes on either way.
                log::app().warning("Could not delete " + file.toStdString());
            }
        }
    }
    if (opening == 1 || opening == 2) {
        // Loaded data is drawn as separate dots and fits as solid lines, undoing the hidden styles
        // that opening 0 leaves behind.
        for (plot::LineRecord* l : {&line1, &line2}) {
            l->set_marker(std::string("."));
            l->set_linestyle("None");
        }
        fitline.set_linestyle("-");
        fitline2.set_linestyle("-");
        _apply_marker_scale_sizes(true);
        sync_plot_state_from_artists();
        if (gauss == 2) {
            gauss = 1;
        }
    }
    if (opening == 0) {
        scale_to_fit(true);
        // The placeholder points stay in the data but are drawn without marker or line, so the
        // axes have a range while the plot looks empty.
        for (plot::LineRecord* l : {&line1, &line2}) {
            l->set_marker(std::string("None"));
            l->set_linestyle("None");
        }
        residline.set_marker(std::string("None"));
        ui->histButton->setChecked(false);
        if (hist_form != nullptr) {
            hist_form->hide();
        }
        fitline.set_linestyle("None");
        residline.set_linestyle("None");
        _apply_marker_scale_sizes(true);
        sync_plot_state_from_artists();
        canvas1->autoscale_x();
        canvas1->autoscale_y();
        set_lims(true, false);
        // Released before the call below, so that replot runs with plotoff back at its earlier
        // value.
        drawing_off.reset();
        replot(true);
    }

    nofit = true;
    // Runs after dataflag was cleared, so trialButton ends up off and disabled until there is
    // data.
    weight_checked();
    canvas2->autoscale();
    canvas2->draw_owed();
    // Pending events are handled here only when no one holds painting back; handlers can run
    // inside this call, so the form has to be complete by now.
    if (quiet_paint_holds == 0) {
        QCoreApplication::processEvents();
    }
}

}  // namespace pravix
