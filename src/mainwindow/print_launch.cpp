// The print window's launcher: geometry from the last close, results
// copied back when the window was closed rather than dismissed.

#include <QCheckBox>
#include <QGuiApplication>
#include <QScreen>

#include "app/prompter.hpp"
#include "dialogs/print/print_window.hpp"
#include "mainwindow/mainwindow.hpp"
#include "mainwindow/print_placement.hpp"

namespace pravix {

void MainWindow::print_file() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const PrintPlacement place =
        print_window_placement(screen != nullptr ? screen->size() : QSize(1280, 800));
    if (!printgeo) {
        printgeo = place.first;
    }
    PrintWindow window(*this, px, imagePath);
    window.setGeometry(*printgeo);
    window.setMinimumSize(place.min_width, place.min_height);
    connect(&window, &PrintWindow::dialogClosed, this, [this](const QRect& g) { onPrintClosed(g); });
    if (prompter().run(window) == QDialog::Accepted) {
        axisThick = window.axisLine;
        tickThick = window.tick_width;
        tickLength = window.tick_length;
        tickLengthFromSlider = window.tick_length_from_slider;
        fullBox = window.checkBox->isChecked();
        imagePath = window.imagePath;
    }
}

}  // namespace pravix
