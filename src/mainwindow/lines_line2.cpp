// Line 2 as a whole: clearing it, and copying its fit to Line 1.

#include <QAction>
#include <QMenu>
#include <QTextEdit>

#include "../forms/ui_mainwindow.h"
#include "app/prompter.hpp"
#include "mainwindow/mainwindow.hpp"

namespace pravix {

void MainWindow::clear_line2(bool wtck) {
    const bool had_line2 = dsets[1].x.has_value() || !dsets[1].fitlist().empty() || exline2.has_value();
    if (baseline_line_index == 1) {
        _clear_baseline_snapshot();
    }
    FitData fresh;
    // The window's margins are carried into the new dataset, which would otherwise hold its
    // defaults.
    fresh.left_margin = lmargin;
    fresh.right_margin = rmargin;
    dsets[1] = std::move(fresh);
    exline2.reset();
    exlineLabel2 = "$Excluded\\ Data2$";
    ui->textEdit_3->clear();
    line2.set_data(Array{}, Array{});
    fitline2.set_data(Array{}, Array{});
    fitline2.set_label("$Fit2$");
    view_mode = VIEW_MODE_LINE1;
    swap_lines(false, 0);
    if (wtck) {
        weight_checked();
        if (had_line2 && !projname.empty()) {
            needsave = true;
        }
    }
    sync_plot_state_from_artists();
    replot(true);
}

void MainWindow::_show_context_menu(const QPoint& pos) {
    if (!dsets[1].fitted_flag) {
        return;
    }
    std::unique_ptr<QMenu> menu(ui->textEdit_3->createStandardContextMenu());
    menu->addSeparator();
    auto* copy = new QAction(QStringLiteral("Copy fit to Line 1"), ui->textEdit_3);
    // The menu takes over the action, so both go when the unique_ptr does. The comparison with
    // chosen happens while the menu is still alive.
    copy->setParent(menu.get());
    menu->addAction(copy);
    QAction* chosen = prompter().menu(*menu, ui->textEdit_3->mapToGlobal(pos));
    if (chosen == copy) {
        copy_fitinfo();
    }
}

void MainWindow::copy_fitinfo() {
    const FitData& src = dsets[1];
    FitData& dst = dsets[0];
    FitRecord rec;
    rec.function_name = src.fit_record.function_name;
    rec.custom_function = src.fit_record.custom_function;
    rec.letters = src.fit_record.letters;
    rec.coefficients = src.coeffs;
    rec.absolute_sigma = src.fit_record.absolute_sigma;
    rec.fit_type = src.fit_record.fit_type;
    dst.fit_record = std::move(rec);
    dst.bounds = src.bounds;
    dst.coeffs = src.coeffs;
    dst.nparams = src.nparams;
    dst.fitted_flag = false;
    dst.trial = false;
    fitline.set_data(Array{}, Array{});
    compline.reset();
    pbandl.reset();
    pbandu.reset();
    fbandl.reset();
    fbandu.reset();
    if (c_line == 0) {
        const FitRecord copied = dst.fit_record;
        _restore_fit_controls(&copied);
        _restore_custom_function(&copied);
        set_function(copied.function_name);
        // Written after set_function, so that the copied coefficients and bounds replace whatever
        // that call left in the dataset.
        dsets[0].coeffs = copied.coefficients.value_or(std::vector<Number>{});
        dsets[0].bounds = dsets[1].bounds;
        weight_checked();
    }
    if (!projname.empty()) {
        needsave = true;
    }
    sync_plot_state_from_artists();
    replot(true);
    timed_text(QStringLiteral("Function and coefficients copied to Line 1"));
}

}  // namespace pravix
