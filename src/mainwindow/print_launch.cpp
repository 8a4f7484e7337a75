// The print window's launcher: geometry from the last close, results
// copied back when the window was closed rather than dismissed.

#include <QCheckBox>
#include <QGuiApplication>
#include <QScreen>

#include "app/prompter.hpp"
#include "dialogs/print/print_window.hpp"
#include "mainwindow/mainwindow.hpp"

namespace pravix {

void MainWindow::print_file() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = screen != nullptr ? screen->size() : QSize(1280, 800);
    const double W = size.width();
    const double H = size.height();
    if (!printgeo) {
        const int w = static_cast<int>(W * 0.65);
        int h = static_cast<int>(w * 0.62);
        if (h > H * 0.9) {
            h = static_cast<int>(H * 0.9);
        }
        printgeo = QRect(static_cast<int>(W * 0.05), static_cast<int>(H * 0.1), w, h);
    }
    PrintWindow window(*this, px, imagePath);
    window.setGeometry(*printgeo);
    // On wide screens the height the width asks for may not fit.
    window.setMinimumSize(static_cast<int>(W * 0.56), static_cast<int>(std::min(W * 0.35, H * 0.9)));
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

void MainWindow::onPrintClosed(const QRect& geometry) {
    printgeo = geometry;
}

}  // namespace pravix
