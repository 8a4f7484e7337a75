// The font and line-width sliders beside the graph's tool strip, and what
// the settings window hands back: new sizes and scale, or a reset.

#include <QApplication>
#include <QSettings>
#include <QSlider>
#include <QTextEdit>

#include "../forms/ui_mainwindow.h"
#include "app/settings.hpp"
#include "mainwindow/mainwindow.hpp"

namespace pravix {

// Carries slider moves and the answer of the settings window into members, plot artists and
// widgets, then redraws. A confirmed choice is copied into the members first, because the font
// sizes and the redraw are worked out from them, and a line that was fitted is fitted again at the
// end. A reset empties the settings store and closes the window under two flags. The relaunch
// arguments are the command line without its first entry, the program name.
QStringList relaunch_arguments_from(const QStringList& command_line) {
    return command_line.mid(1);
}

void MainWindow::slider_changed() {
    replot(true);
}

void MainWindow::slider2_changed(bool first) {
    // The slider counts from 1 and the table from 0, so value 3 picks entry 2. The clamp keeps a
    // value outside the table on its first or last width.
    linesize = std::clamp(slider2->value() - 1, 0, static_cast<int>(lwidth1.size()) - 1);
    const double width = lwidth1[static_cast<std::size_t>(linesize)];
    line1.set_linewidth(width);
    fitline.set_linewidth(width);
    _apply_marker_scale_sizes(first);
    sync_plot_state_from_artists();
    replot(false);
}

void MainWindow::_apply_settings_choice(const SettingsChoice& choice) {
    if (choice.okay) {
        fontratios = choice.fontratios;
        resfont = choice.resfont;
        custfont = choice.custfont;
        resid_marker_size = choice.residmarkersize;
        slider->setValue(choice.basefont);
        slider_changed();
        if (choice.dpiscale != dpiscale) {
            dpiscale = choice.dpiscale;
            px = std::max(1, static_cast<int>(dpix * dpiscale));
            update_main(false);
        }
        QFont pane(QStringLiteral("Tahoma"));
        // resfont is a percentage of dpix: 16 with 90 gives 14.4, cut to 14. Qt needs a pixel size
        // above zero, hence the floor of 1.
        pane.setPixelSize(std::max(1, static_cast<int>(dpix * resfont / 100.0)));
        ui->textEdit->setFont(pane);
        ui->textEdit_2->setFont(pane);
        ui->textEdit_3->setFont(pane);
        pane.setPixelSize(std::max(1, static_cast<int>(dpix * custfont / 100.0)));
        ui->fnBox->setFont(pane);
        for (QTextEdit* t : {ui->textEdit, ui->textEdit_2, ui->textEdit_3, ui->fnBox}) {
            t->repaint();
        }
        residline.set_markersize(resid_marker_size);
        if (dsets[static_cast<std::size_t>(c_line)].fitted_flag) {
            remove_fit();
            replot(true);
            run_fit(false);
        } else {
            replot(true);
        }
        return;
    }
    if (choice.reset) {
        settings::open_settings()->clear();
        // The new instance starts once this window has really closed (the
        // close handler starts it and keeps the cleared store).
        relaunch_on_close = true;
        resetting_defaults = true;
        // close() returns false when the close is refused. Both flags are then taken back, so that
        // a later ordinary close does not act as a reset.
        if (!close()) {
            resetting_defaults = false;
            relaunch_on_close = false;
            return;
        }
        if (resetting_defaults) {
            QCoreApplication::quit();
        }
    }
}

}  // namespace pravix
