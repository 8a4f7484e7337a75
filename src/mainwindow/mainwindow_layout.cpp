// The layout pass: every size of the main window in multiples of px.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolTip>

#include "../forms/ui_mainwindow.h"
#include "mainwindow/mainwindow.hpp"

namespace pravix {

namespace {

// Gives the main window its fonts and its widget size limits, mostly as multiples of px, so
// running the pass again after px changes rescales the window. update_main sets the shared font
// first, then the limits of panes and ribbon controls, and last the toolbar, sliders and style
// sheets. When it isn't starting, it hides the window before the work and shows it again at the
// end. The toolbar, the recent menu, both sliders and canvas2 are used without a check, so they
// must exist before the first call.
constexpr int kNoLimit = 16777215;

// Equal minimum and maximum leave the layout no room to stretch or shrink the widget.
void fixed(QWidget* w, int width, int height) {
    w->setMinimumSize(width, height);
    w->setMaximumSize(width, height);
}

// Passing the same value for both limits of one dimension pins it while the other stays free. With
// px 12, ui->frame is always 120 high but at least 1080 wide.
void bounded(QWidget* w, int min_w, int min_h, int max_w, int max_h) {
    w->setMinimumSize(min_w, min_h);
    w->setMaximumSize(max_w, max_h);
}

}  // namespace

void MainWindow::update_main(bool starting) {
    if (!starting) {
        // showNormal ends a maximised or full-screen state first, because a plain resize is meant
        // for a normal window. Hiding then keeps the intermediate steps off the screen.
        showNormal();
        hide();
    }
    QFont base(QStringLiteral("Tahoma"));
    base.setPixelSize(px);
    QToolTip::setFont(base);
    setFont(base);

    // An action is not a widget and inherits no font from the window, so each one is set by hand.
    for (QAction* a :
         {ui->actionNew, ui->actionOpen, ui->actionOpen_Project, ui->actionQuit, ui->actionSave_Fit_Data,
          ui->actionSave_Residuals, ui->actionEdit_Data, ui->actionClear_Form, ui->actionClear_Line_2,
          ui->actionAbout_Pravix, ui->actionSave_Project, ui->actionSave_Project_As, ui->actionImport_Data,
          ui->actionGraph_Layout, ui->actionSettings, ui->actionBlank_Data_Form, ui->actionSave_Fit_Info,
          actionUserGuide}) {
        a->setFont(base);
    }
    for (QMenu* m : {ui->menuFile, ui->menuSave, ui->menuEdit, recent}) {
        m->setFont(base);
    }

    // Residual graph fonts, in points.
    canvas2->set_tick_font_size(static_cast<int>(0.8 * px));
    // The cast drops the fraction: px 12 gives 9 for the ticks and 10 for this label.
    canvas2->set_ylabel("Residuals", static_cast<int>(0.9 * px));

    setMinimumSize(94 * px, 53 * px);
    setMaximumSize(kNoLimit, kNoLimit);
    bounded(ui->frame, 90 * px, 10 * px, kNoLimit, 10 * px);
    ui->label->setFont(base);
    ui->label_2->setFont(base);

    ui->tabWidget->setStyleSheet(
        QStringLiteral("QTabWidget::pane { border: 0; margin: 0; padding: 0; }\n"
                       "QTabWidget::tab-bar { left: 0px; right: 0px; }  /* no side inset */"));
    ui->tabWidget->setDocumentMode(true);

    ui->textEdit->setMinimumSize(20 * px, 15 * px);
    ui->textEdit_3->setMinimumSize(20 * px, 15 * px);
    // Both limits are equal, so the height is fixed while the width follows the splitter. With px
    // 12 it is 99.
    ui->textEdit_2->setMinimumHeight(7 * px + 15);
    ui->textEdit_2->setMaximumHeight(7 * px + 15);
    for (QTextEdit* t : {ui->textEdit, ui->textEdit_3, ui->textEdit_2}) {
        // Eight spaces wide, measured in the font the pane has at this moment.
        t->setTabStopDistance(8 * QFontMetricsF(t->font()).horizontalAdvance(QLatin1Char(' ')));
    }

    for (QWidget* w : std::initializer_list<QWidget*>{ui->lineSelector, ui->xerrButton, ui->residsButton,
                                                      ui->histButton}) {
        fixed(w, 10 * px, 2 * px);
        w->setFont(base);
    }

    ui->res_frame->setMinimumWidth(60 * px);
    // The residual frame's height limits depend on px as well as on the button state, so they are
    // worked out again here.
    resids_changed();

    // QSplitter treats these as proportions of the space it has, here 6 to 1. Each pass replaces
    // the sizes load_settings or the user had set.
    ui->splitter->setSizes({600, 100});
    ui->splitter_2->setSizes({500, 100});

    // Ribbon controls, separators and their labels.
    for (QWidget* w :
         std::initializer_list<QWidget*>{ui->fitType, ui->fitOptions, ui->fitButton, ui->customchk}) {
        fixed(w, 14 * px, 2 * px);
        w->setFont(base);
    }
    fixed(ui->fnBox, 12 * px, 3 * px);
    ui->fnBox->setFont(base);
    fixed(ui->trialButton, 14 * px, 2 * px);
    ui->trialButton->setFont(base);
    bounded(ui->line, 900, 10, 4000, 15);
    // The separators keep a fixed width in pixels and scale in height alone: with px 12 they may
    // range from 72 to 120.
    bounded(ui->line_3, 3, 6 * px, 3, 120);
    bounded(ui->line_4, 7, 6 * px, 7, 120);
    for (QFrame* f : {ui->line_5, ui->line_6, ui->line_7, ui->line_8, ui->line_9, ui->line_10, ui->line_11}) {
        bounded(f, 3, 6 * px, 3, 120);
    }
    fixed(ui->sigmaBox, 11 * px, 2 * px);
    ui->sigmaBox->setFont(base);
    for (QCheckBox* c : {ui->yweightck, ui->compck, ui->errorck}) {
        bounded(c, 0, 2 * px, kNoLimit, 2 * px);
        c->setFont(base);
    }
    fixed(ui->predBox, 12 * px, 2 * px);
    ui->predBox->setFont(base);
    for (QCheckBox* c : {ui->predck, ui->funck, ui->xweightck}) {
        bounded(c, 7 * px, 2 * px, 14 * px, 2 * px);
        c->setFont(base);
    }
    fixed(ui->PreChoose, 11 * px, 2 * px);
    ui->PreChoose->setFont(base);
    bounded(ui->label_4, 0, 2 * px, 14 * px, 2 * px);
    ui->label_4->setFont(base);
    bounded(ui->label_3, 8 * px, 2 * px, 14 * px, 2 * px);
    ui->label_3->setFont(base);
    fixed(ui->fnChoose, 11 * px, 2 * px);
    ui->fnChoose->setFont(base);
    fixed(ui->xminBox, 7 * px, 2 * px);
    ui->xminBox->setFont(base);
    bounded(ui->resetButton, 7 * px, 2 * px, 14 * px, 2 * px);
    ui->resetButton->setFont(base);
    fixed(ui->xmaxBox, 7 * px, 2 * px);
    ui->xmaxBox->setFont(base);
    for (QWidget* w : std::initializer_list<QWidget*>{ui->label_5, ui->label_6, ui->limck}) {
        w->setFont(base);
    }

    const int icon = static_cast<int>(1.5 * px);
    toolbar->setIconSize(QSize(icon, icon));
    // Called after the icon size is set, so the buttons are updated against the new size.
    _update_graph_toolbar_buttons();

    for (QSlider* s : {slider, slider2}) {
        s->setMaximumWidth(4 * px);
        s->setMaximumHeight(2 * px);
    }
    for (QLineEdit* e : {slideval, slideval2}) {
        e->setFixedSize(2 * px, 2 * px);
    }

    // The current height is passed back unchanged, so this call asks for a new width alone.
    const int height_now = height();
    if (!starting) {
        resize(84 * px, height_now);
    }

    // The last rule names two states and so outranks the plain hover and checked rules; without it
    // a checked button would not darken under the mouse.
    ui->trialButton->setStyleSheet(
        QStringLiteral("QPushButton { background-color: none; }\n"
                       "QPushButton:hover { background-color: lightgray; }\n"
                       "QPushButton:checked { background-color: red; color: white; }\n"
                       "QPushButton:checked:hover { background-color: darkred; }"));
    ui->lineSelector->setStyleSheet(QString());
    if (!starting) {
        show();
    }
}

}  // namespace pravix
