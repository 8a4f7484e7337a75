// Full-window paints held over a flow of steps: each step that asks for one
// while a hold is on leaves it owed, and the last hold's end paints once.

#include "mainwindow/mainwindow.hpp"

namespace pravix {

MainWindow::PaintHold::PaintHold(MainWindow& w, bool quiet) : w_(w), quiet_(quiet) {
    ++w_.paint_holds;
    if (quiet_ && w_.quiet_paint_holds++ == 0) {
        w_.canvas1->set_paint_held(true);
        w_.canvas2->set_paint_held(true);
    }
}

MainWindow::PaintHold::~PaintHold() {
    if (quiet_ && --w_.quiet_paint_holds == 0) {
        w_.canvas1->set_paint_held(false);
        w_.canvas2->set_paint_held(false);
        w_.paint_owed = true;
    }
    if (--w_.paint_holds > 0 || !w_.paint_owed)
        return;
    w_.paint_owed = false;
    w_.repaint();
}

void MainWindow::repaint_window() {
    if (paint_holds > 0) {
        paint_owed = true;
        return;
    }
    repaint();
}

void MainWindow::repaint_widget(QWidget* part) {
    if (paint_holds > 0) {
        paint_owed = true;
        return;
    }
    part->repaint();
}

}  // namespace pravix
