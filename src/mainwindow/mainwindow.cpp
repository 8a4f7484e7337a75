// Construction of the main window: the form, the central state, the graphs
// and the control row, the signal wiring, then layout and settings.

#include "mainwindow/mainwindow.hpp"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "../forms/ui_mainwindow.h"
#include "app/crash.hpp"
#include "app/settings.hpp"
#include "app/toolbar_style.hpp"
#include "controller/project_controller.hpp"
#include "core/formula/pfunctions.hpp"
#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"
#include "dialogs/hist_window.hpp"

namespace pravix {

namespace {

// Spreads n values evenly from lo to hi, both included. It divides by n - 1, so n must be at least
// 2; with 0, 1 and 100 the step is 1/99.
Array linspace(double lo, double hi, int n) {
    Array out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        out[static_cast<std::size_t>(i)] = lo + (hi - lo) * i / (n - 1);
    }
    if (n > 1) {
        // Rounding can leave the computed last value slightly off, so hi is stored exactly.
        out.back() = hi;
    }
    return out;
}

QString decimal(int v) {
    return QString::fromStdString(num::repr(std::int64_t{v}));
}

// Created without a parent; the layout it is added to hands it to the widget that holds the
// layout, which then deletes it.
QFrame* separator() {
    auto* f = new QFrame;
    f->setFrameShape(QFrame::VLine);
    f->setFrameShadow(QFrame::Sunken);
    f->setLineWidth(1);
    f->setMaximumHeight(25);
    return f;
}

}  // namespace

// The order matters throughout. The form comes first, then the placeholder data that build_graphs
// reads, then the canvases and the control row that connect_actions wires up. Settings are loaded
// once these exist, and the histogram window is added last.
MainWindow::MainWindow() : QMainWindow(nullptr), ui(std::make_unique<Ui::MainWindow>()) {
    // Style, form object, size unit.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        // A widget does not take ownership of the style it is given, so the window is made its
        // parent to have it deleted in time.
        fusion->setParent(this);
        setStyle(fusion);
    }
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) {
        throw RuntimeError("No screen to show the main window on");
    }
    dpix = screens.front()->physicalDotsPerInchX();
    // Written as a negated comparison so that NaN also ends up at 95, along with readings that are
    // too low.
    if (!(dpix >= 95.0)) {
        dpix = 95.0;
    }
    dpiscale = settings::load_dpi_scale(0.1);
    // px is the unit for widget and font sizes throughout the window. A dpix of 95 with a scale of
    // 0.1 gives 9.5, cut to 9. The floor of 1 keeps sizes from dropping to zero.
    px = std::max(1, static_cast<int>(dpix * dpiscale));

    // The form, its toolbar style, the title and the message pane.
    ui->setupUi(this);
    // A second Fusion instance, separate from the window's own, serves as the base of the toolbar
    // style. The toolbar is made the parent of that style for the same ownership reason.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        auto* panel = new ToolBarPanelStyle(fusion);
        panel->setParent(ui->mainToolBar);
        ui->mainToolBar->setStyle(panel);
    }
    hide();
    setWindowTitle(QStringLiteral("Pravix"));
    // Needs textEdit_2, which exists only after setupUi.
    messages_ = std::make_unique<TimedText>(ui->textEdit_2);

    // Central state (the rest is in the member initialisers).
    dsets[0].x = linspace(0.0, 1.0, 100);
    // One y for each of the 100 x values. These placeholders must be in place before build_graphs,
    // which dereferences both arrays for the residual line.
    dsets[0].y = Array(100, 0.0);
    dsets[0].filename.clear();
    dsets[static_cast<std::size_t>(c_line)].fitted_flag = false;
    path = QDir::homePath();
    imagePath = QDir::homePath();

    // Graphs, canvases, tool strip, formatters.
    build_graphs();
    // The control row under the main graph.
    build_control_row();

    // Fit panel.
    ui->xweightck->setEnabled(false);
    if (auto* model = qobject_cast<QStandardItemModel*>(ui->fitType->model())) {
        // Only the entry is disabled, not the box: the user cannot pick it, while
        // setCurrentIndex(2) still works when x errors are turned on.
        if (QStandardItem* item = model->item(2)) {
            item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
        }
    }
    ui->fitType->setToolTip(QStringLiteral(
        "Choose the fitting algorithm. Levenberg-Marquardt is fast for standard unconstrained "
        "fits,\nTrust Region handles bounds robustly, and ODR is used when x-errors are enabled."));
    // The clicked signal comes from the user alone, so the setChecked calls made when lines are
    // switched do not run set_xerror.
    connect(ui->xweightck, &QCheckBox::clicked, this, guard("xweightck", [this] { set_xerror(); }));
    sync_plot_state_from_artists();

    // The project controller, menus, buttons, boxes.
    project_owner_ = std::make_unique<ProjectController>(*this);
    // A plain alias; project_owner_ holds the object. The hooks below read this pointer when they
    // run, not now.
    project = project_owner_.get();
    save_project_hook = [this] { return project->save_project(false); };
    save_project_as_hook = [this] { return project->save_project(true); };
    open_file_hook = [this](int reopen, const QString& file) {
        // An empty file name stands for no file given and is passed on as nullopt.
        // _open_after_data_removal calls the hook this way.
        project->open_file(reopen, file.isEmpty() ? std::nullopt : std::optional<QString>(file));
    };
    recent = ui->menuFile->addMenu(QStringLiteral("&Open Recent"));
    // Wires canvas1, the toolbar, the selector and the scale-fit button, so it cannot run before
    // build_graphs and build_control_row have created them.
    connect_actions();

    _install_box_escape();

    // Selector, first drawing.
    slider_changed();
    // Drawing is switched off while this flag is set, so it is cleared before the first replot.
    plotoff = false;
    replot(true);

    // Persistent blockers; the preset list and the formula box.
    sigmablk = std::make_unique<QSignalBlocker>(ui->sigmaBox);
    // A QSignalBlocker blocks from the moment it is built. Releasing it at once lets the box work
    // normally, while the member stays available for blocking it again later.
    sigmablk->unblock();
    cusblk = std::make_unique<QSignalBlocker>(ui->customchk);
    cusblk->unblock();
    // This one stays active while the list is filled, since adding the first item to an empty
    // combo box changes its current index and would emit signals.
    preblk = std::make_unique<QSignalBlocker>(ui->PreChoose);
    if (const auto presets = formula::get_func_map("poly")) {
        for (std::size_t n = 0; n < presets->size(); ++n) {
            ui->PreChoose->addItem(QString::fromStdString((*presets)[n].first));
            // Names and tips share the index n, so the tip for an entry is looked up by its place
            // in the list. A preset without one gets an empty tip.
            const auto tip = formula::get_tip("poly", static_cast<int>(n));
            ui->PreChoose->setItemData(static_cast<int>(n),
                                       QString::fromStdString(tip.value_or(std::string())), Qt::ToolTipRole);
        }
    }
    preblk->unblock();
    fnblk = std::make_unique<QSignalBlocker>(ui->fnBox);
    // Setting the text can move the cursor, and cursor moves in fnBox run get_formula. The blocker
    // around it prevents that at start-up.
    ui->fnBox->setText(QString::fromStdString(customfn));
    fnblk->unblock();
    fchooseblk = std::make_unique<QSignalBlocker>(ui->fnChoose);
    fchooseblk->unblock();

    // The default function.
    {
        // The same function that swap_lines picks for a line without a stored fit. Its parts are
        // moved into the window, except the coefficients, which belong to the current dataset.
        FunctionDefinition d = from_fdef(formula::get_func("n=2 Polynomial"));
        fn = std::move(d.fn);
        odrfn = std::move(d.odrfn);
        plainfn = std::move(d.plainfn);
        dsets[static_cast<std::size_t>(c_line)].coeffs = std::move(d.coeffs);
        letters = std::move(d.letters);
        info = std::move(d.info);
    }

    // The tabs, the stored settings, the weights and the menu bar.
    ui->tabWidget->setTabPosition(QTabWidget::South);
    ui->tabWidget->setTabVisible(1, false);
    update_main(true);
    load_settings();
    weight_checked();
    menu_bar();

    // The residual histogram window; closing it unchecks the button.
    hist_form = new HistWindow(this, px);
    // Sized in px units: with px at 9 the window opens at 225 by 225 and can shrink to 180 in
    // height but not in width.
    hist_form->setGeometry(50, 100, 25 * px, 25 * px);
    hist_form->setMinimumHeight(20 * px);
    hist_form->setMinimumWidth(25 * px);
    // Unchecking the button emits toggled, so hist_changed runs as well when the window is closed
    // by its own controls.
    connect(hist_form, &HistWindow::dialogClosed, this,
            guard("histogram closed", [this] { ui->histButton->setChecked(false); }));
}

// Defined here because the unique_ptr members need the full types of the form and the project
// controller to delete them, and both are included above.
MainWindow::~MainWindow() = default;

// Sets the starting look of the line records and creates both canvases, the toolbar and the
// crosshair. The records are members of the window, so later code changes the same objects.
void MainWindow::build_graphs() {
    // Main graph: Line 1 data, titles, twin axes beneath the main axes.
    canvas1 = new plot::GraphCanvas(80.0, this);
    line1.set_color("b");
    line1.set_linestyle("");
    line1.set_label("$Data$");
    // Only the two data lines get a pick radius and a tag here. The tag is the line index plus
    // one, which ex_one_point compares with c_line + 1.
    line1.set_pick_radius(5.0);
    line1.set_tag(1);
    canvas1->set_title("", 12.0);
    canvas1->set_xlabel("$X$", 10.0);
    canvas1->set_ylabel("$Y$", 10.0);
    canvas1->set_twin_visible(false);
    canvas1->set_twin_ylabel("Secondary", 10.0);
    canvas1->set_twin_on_top(false);

    const auto limit_line = [](plot::LineRecord& l, double x, const char* colour) {
        l.set_vertical(x);
        l.set_color(colour);
        l.set_linestyle("");
    };
    limit_line(lowline, 0.0, "b");
    limit_line(highline, 1.0, "b");
    limit_line(lowline2, 0.0, "k");
    limit_line(highline2, 1.0, "k");
    fitline.set_color("r");
    fitline.set_linestyle("");
    fitline.set_label("$Fit$");
    line2.set_color("c");
    line2.set_linestyle("");
    line2.set_label("$Data2$");
    line2.set_pick_radius(5.0);
    line2.set_tag(2);
    fitline2.set_color("m");
    fitline2.set_linestyle("");
    fitline2.set_label("$Fit2$");

    // Residual graph, drawn from Line 1's placeholder points.
    canvas2 = new plot::GraphCanvas(70.0, this);
    canvas2->set_ylabel("Residuals", 10.0);
    residline.set_data(*dsets[0].x, *dsets[0].y);
    residline.set_linestyle("");
    residline.set_markersize(resid_marker_size);

    toolbar = new plot::NavigationTool(canvas1, this);
    // With px at 9 this is 13.5, cut to 13 pixels.
    const int icon = static_cast<int>(1.5 * px);
    toolbar->setIconSize(QSize(icon, icon));
    if (QLayout* l = toolbar->layout()) {
        l->setSpacing(4);
    }
    connect(toolbar, &plot::NavigationTool::saveClicked, this,
            guard("toolbar save", [this] { print_file(); }));
    connect(toolbar, &plot::NavigationTool::customizeClicked, this,
            guard("toolbar customize", [this] { open_figure_options(); }));
    connect(toolbar, &plot::NavigationTool::homeClicked, this,
            guard("toolbar home", [this] { clear_persistent_axis_limits_from_home(); }));

    // Each member gets a ticker of its own, so changing one later leaves the other three alone.
    xformatter = QSharedPointer<plot::ScalarTicker>::create(-3, 4);
    yformatter = QSharedPointer<plot::ScalarTicker>::create(-3, 4);
    y2formatter = QSharedPointer<plot::ScalarTicker>::create(-3, 4);
    tformatter = QSharedPointer<plot::ScalarTicker>::create(-3, 4);

    // Crosshair, black, 0.5 points.
    const auto cross = [](plot::LineRecord& l, bool horizontal, plot::AxesId axes) {
        if (horizontal) {
            l.set_horizontal(0.0);
        } else {
            l.set_vertical(0.0);
        }
        l.set_color("k");
        l.set_linewidth(0.5);
        l.set_axes(axes);
    };
    cross(xcross, true, plot::AxesId::main);
    cross(ycross, false, plot::AxesId::main);
    cross(twinxcross, true, plot::AxesId::twin);
    cross(twinycross, false, plot::AxesId::twin);

    // Borrowed from canvas1 and valid only as long as the canvas lives. The selector starts
    // disarmed, and trigger_box is what arms it.
    rs = &canvas1->selector();
    // The canvas keeps its context-menu event; its request opens the window's graph menu.
    connect(canvas1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // The position arrives in canvas coordinates, while a menu is placed in screen
        // coordinates.
        guarded("graph context menu", [&] { _run_context_menu(canvas1->mapToGlobal(pos)); });
    });
    rs->set_min_span(5.0, 5.0);
    rs->set_active(false);
    rs->set_visible(false);
}

// Creates the widgets, wires those that need it and only then lays them out. Start values are set
// before the signals are connected, so no handler runs on a half-built row.
void MainWindow::build_control_row() {
    const QString font_tip =
        QStringLiteral("Adjust all graph fonts, keeping the ratios from the Font sizes in Settings");
    const QString width_tip = QStringLiteral("Set the line width for all plotted data lines");

    slideval = new QLineEdit(this);
    slideval->setReadOnly(true);
    slideval->setFixedSize(2 * px, 2 * px);
    slideval->setAlignment(Qt::AlignCenter);
    slider = new QSlider(Qt::Horizontal, this);
    // The range lifts the slider from 0 to 8 before anything is connected to it. No handler sees
    // that change, which is why the constructor calls slider_changed itself.
    slider->setRange(8, 30);
    slider->setTickInterval(1);
    slider->setPageStep(1);
    slider->setMaximumWidth(3 * px);
    slider->setMaximumHeight(2 * px);
    slideval->setText(decimal(slider->minimum()));
    // Slots run in the order they were connected, so the number box is updated before
    // slider_changed starts.
    connect(slider, &QSlider::valueChanged, this,
            guard("slider echo", [this] { slideval->setText(decimal(slider->value())); }));
    connect(slider, &QSlider::valueChanged, this, guard("slider", [this] { slider_changed(); }));
    slider->setToolTip(font_tip);
    slideval->setToolTip(font_tip);

    slideval2 = new QLineEdit(this);
    slideval2->setReadOnly(true);
    slideval2->setFixedSize(2 * px, 2 * px);
    slider2 = new QSlider(Qt::Horizontal, this);
    slider2->setRange(1, 14);
    slider2->setTickInterval(1);
    slider2->setPageStep(1);
    slider2->setValue(7);
    slider2->setMaximumWidth(3 * px);
    slider2->setMaximumHeight(2 * px);
    // The value 7 was set before the connection below, so the box has to be filled by hand once.
    slideval2->setText(decimal(slider2->value()));
    slideval2->setAlignment(Qt::AlignCenter);
    connect(slider2, &QSlider::valueChanged, this,
            guard("slider2 echo", [this] { slideval2->setText(decimal(slider2->value())); }));
    connect(slider2, &QSlider::valueChanged, this,
            guard("slider2", [this](int value) { slider2_changed(value != 0); }));
    slider2->setToolTip(width_tip);
    slideval2->setToolTip(width_tip);

    legendck = new QPushButton(QStringLiteral("Legend"), this);
    legendck->setCheckable(true);
    legendck->setFixedWidth(static_cast<int>(6.5 * px));
    legendck->setToolTip(QStringLiteral("Show or hide the graph legend"));
    // The button's checked state goes straight to replot as its argument.
    connect(legendck, &QPushButton::clicked, this,
            guard("legend", [this](bool checked) { replot(checked); }));
    legendck->setChecked(false);

    scalefitbtn = new QToolButton(this);
    // Splits the button in two: the main part emits clicked, which connect_actions ties to
    // _toggle_scalefit, and the arrow opens the menu.
    scalefitbtn->setPopupMode(QToolButton::MenuButtonPopup);
    scalefitmenu = new QMenu(this);
    editExtensionAction = new QAction(this);
    scalefitmenu->addAction(editExtensionAction);
    connect(editExtensionAction, &QAction::triggered, this,
            guard("extension", [this] { edit_current_line_extension(); }));
    // Refreshes the button and its menu just before the menu opens, so that it matches the line
    // that is current then.
    connect(scalefitmenu, &QMenu::aboutToShow, this,
            guard("scalefit menu", [this] { _sync_scalefit_button_ui(); }));
    scalefitbtn->setMenu(scalefitmenu);
    _sync_scalefit_button_ui();

    graphsettingsbtn = new QPushButton(QString(QChar(0x2699)), this);
    graphsettingsbtn->setToolTip(QStringLiteral("Open graph settings"));
    connect(graphsettingsbtn, &QPushButton::clicked, this, guard("graph settings", [this] { set_fonts(); }));
    _update_graph_toolbar_buttons();

    ui->lineSelector->setToolTip(QStringLiteral(
        "Choose which plot view to use. Full Graph shows both datasets and locks line-specific controls."));
    ui->lineSelector->setEditable(false);
    // This signal also fires when code sets the index, which is why _sync_line_selector blocks the
    // selector while it works.
    connect(ui->lineSelector, &QComboBox::currentIndexChanged, this,
            guard("lineSelector", [this](int index) { line_selector_changed(index); }));
    _sync_line_selector();
    // Bound to clicked, so showing a line's stored x-error state does not count as the user
    // enabling it.
    connect(ui->xerrButton, &QPushButton::clicked, this,
            guard("xerrButton", [this](bool checked) { enable_xerr(checked); }));

    // The row, then the main canvas above it.
    auto* toollayout = new QHBoxLayout;
    toollayout->addSpacing(2);
    auto* font_label = new QLabel(QStringLiteral("Font\nSize"), this);
    font_label->setToolTip(
        QStringLiteral("Adjust all graph fonts, keeping the ratios from the Font Settings in Settings"));
    toollayout->addWidget(font_label);
    toollayout->addWidget(slider);
    toollayout->addWidget(slideval);
    toollayout->addSpacing(6);
    auto* width_label = new QLabel(QStringLiteral("Line\nWidth"), this);
    width_label->setToolTip(width_tip);
    toollayout->addWidget(width_label);
    toollayout->addWidget(slider2);
    toollayout->addWidget(slideval2);
    toollayout->addWidget(separator());
    toollayout->addWidget(legendck);
    toollayout->addSpacing(6);
    toollayout->addWidget(scalefitbtn);
    toollayout->addSpacing(6);
    toollayout->addWidget(graphsettingsbtn);
    toollayout->addSpacing(3);
    toollayout->addWidget(separator());
    toollayout->addWidget(toolbar);
    // The canvas goes in before the row, and this order decides which is on top.
    ui->mplvl->addWidget(canvas1);
    ui->mplvl->addLayout(toollayout);
    canvas1->draw();

    // The residual graph in its own pane.
    ui->mplvl2->addWidget(canvas2);
    canvas2->draw();
}

// Connects menus, buttons, boxes and canvas events to their handlers. The choice of signal
// matters: clicked, activated and textEdited come from the user only, while toggled, stateChanged
// and currentIndexChanged also fire when code changes a control.
void MainWindow::connect_actions() {
    // Each handler is wrapped by guard under a readable name, so a new menu action should go
    // through this helper too.
    auto on = [this](QAction* action, const char* where, auto handler) {
        connect(action, &QAction::triggered, this, guard(where, std::move(handler)));
    };
    // The menu actions.
    on(ui->actionOpen, "Load Data", [this] { project->open_file(OPEN_FROM_DIALOG, std::nullopt, false); });
    on(ui->actionNew, "New", [this] { new_form(); });
    // The last argument is what separates opening a project from loading data, which passes false.
    on(ui->actionOpen_Project, "Open Project",
       [this] { project->open_file(OPEN_FROM_DIALOG, std::nullopt, true); });
    on(ui->actionSave_Fit_Data, "Save Fit Data", [this] { project->save_fit_data(true); });
    // Integral and derivative share one call; false sets both apart from the fit data export.
    on(ui->actionSave_Integral_Data, "Save Integral Data", [this] { project->save_fit_data(false); });
    on(ui->actionSave_Derivative_Data, "Save Derivative Data", [this] { project->save_fit_data(false); });
    on(ui->actionSave_Fit_Info, "Save Fit Info", [this] { project->save_fit_info(); });
    on(ui->actionSave_Residuals, "Save Residuals", [this] { project->save_resids(); });
    on(ui->actionSave_Project, "Save Project", [this] { project->save_project(false); });
    on(ui->actionSave_Project_As, "Save Project As", [this] { project->save_project(true); });
    on(ui->actionImport_Data, "Import New Data", [this] { project->import_data(); });
    on(ui->actionBlank_Data_Form, "Blank Data Form", [this] { edit_data(true); });
    on(ui->actionEdit_Data, "Edit Data", [this] { edit_data(false); });
    on(ui->actionClear_Form, "Clear Form", [this] { reset_form(0); });
    on(ui->actionClear_Line_2, "Clear Line 2", [this] { clear_line2(true); });
    on(ui->actionQuit, "Quit", [this] { quit_app(); });
    on(ui->actionPrint, "Print", [this] { print_file(); });
    on(ui->actionGraph_Layout, "Label Editor", [this] { graph_layout(QStringLiteral("default")); });
    // The derivative and integral exports wait for their line.
    ui->actionSave_Integral_Data->setVisible(false);
    ui->actionSave_Derivative_Data->setVisible(false);

    // Buttons, range boxes, limits, Settings and About.
    connect(ui->fitButton, &QPushButton::clicked, this, guard("Run Fit", [this] { run_fit(false, true); }));
    connect(ui->resetButton, &QPushButton::clicked, this,
            guard("Reset Limits", [this] { set_lims(true, false); }));
    connect(ui->residsButton, &QPushButton::toggled, this,
            guard("residsButton", [this] { resids_changed(); }));
    // Uses toggled rather than clicked, so that closing the histogram window, which unchecks the
    // button from code, reaches hist_changed too.
    connect(ui->histButton, &QPushButton::toggled, this, guard("histButton", [this] { hist_changed(); }));
    // textEdited ignores setText, so writing restored limits into the boxes does not feed back
    // into set_lims.
    connect(ui->xminBox, &QLineEdit::textEdited, this, guard("xminBox", [this] { set_lims(false, true); }));
    connect(ui->xmaxBox, &QLineEdit::textEdited, this, guard("xmaxBox", [this] { set_lims(false, true); }));
    connect(ui->limck, &QCheckBox::clicked, this, guard("limck", [this] { show_limits(true); }));
    on(ui->actionSettings, "Settings", [this] { set_fonts(); });
    on(ui->actionAbout_Pravix, "About Pravix", [this] { about_box(); });

    // The help guide at the end of the Edit menu.
    actionUserGuide = new QAction(QStringLiteral("Pravix Guide"), this);
    actionUserGuide->setFont(ui->actionSettings->font());
    on(actionUserGuide, "Pravix Guide", [this] { show_help_guide(); });
    ui->menuEdit->addSeparator();
    ui->menuEdit->addAction(actionUserGuide);

    // Function choosers.
    ui->fnChoose->setToolTip(QStringLiteral(
        "Choose the function family or fitting class, such as polynomial, exponential, peaks, or spline."));
    connect(ui->fnChoose, &QComboBox::currentIndexChanged, this,
            guard("fnChoose", [this] { choose_fn(true); }));
    ui->PreChoose->setToolTip(QStringLiteral("Choose a specific function from the selected family."));
    // Connected ahead of get_params for the same signal, so the custom box is already unchecked
    // when the preset is read. activated also fires when the user picks the current entry again.
    connect(ui->PreChoose, &QComboBox::activated, this,
            guard("PreChoose uncheck", [this] { ui->customchk->setChecked(false); }));
    ui->fnBox->setToolTip(QStringLiteral("Click to open the custom function entry dialog."));
    // A cursor move stands in for a click in the box. The custom check is dropped first, then
    // get_formula runs.
    connect(ui->fnBox, &QTextEdit::cursorPositionChanged, this,
            guard("fnBox uncheck", [this] { ui->customchk->setChecked(false); }));
    connect(ui->fnBox, &QTextEdit::cursorPositionChanged, this, guard("fnBox", [this] { get_formula(); }));
    connect(ui->PreChoose, &QComboBox::activated, this,
            guard("PreChoose", [this] { get_params(false, false, ui->PreChoose->currentText()); }));

    // Initial indices before their handlers exist.
    ui->predBox->setCurrentIndex(3);
    ui->sigmaBox->setCurrentIndex(0);
    ui->sigmaBox->setEnabled(false);
    ui->sigmaBox->setToolTip(
        QStringLiteral("Relative weights use only the pattern of the sigma values.\nAbsolute weights treat "
                       "the sigma values as "
                       "true measurement errors."));
    ui->trialButton->setToolTip(
        QStringLiteral("Function Mode plots a function on Line 2 using the x-values from Line 1. It is "
                       "available only when Line "
                       "1 contains data and Line 2 is not already in use."));

    // The fit buttons, the option boxes and the scale-fit button.
    connect(ui->trialButton, &QPushButton::toggled, this,
            guard("trialButton", [this](bool checked) { trial_toggled(checked); }));
    connect(ui->customchk, &QCheckBox::stateChanged, this, guard("customchk", [this] { set_custom(); }));
    // A change made by code also starts a fit from here, so the box should be blocked when it is
    // set without wanting one.
    connect(ui->predBox, &QComboBox::currentIndexChanged, this, guard("predBox", [this] { run_fit(false); }));
    connect(ui->sigmaBox, &QComboBox::currentIndexChanged, this,
            guard("sigmaBox", [this] { run_fit(false); }));
    connect(ui->predck, &QCheckBox::clicked, this, guard("predck", [this] { run_fit(false); }));
    connect(ui->funck, &QCheckBox::clicked, this, guard("funck", [this] { run_fit(false); }));
    // The order of these two connections matters: the weights are brought up to date before the
    // fit that uses them.
    connect(ui->yweightck, &QCheckBox::clicked, this, guard("yweightck", [this] { weight_checked(); }));
    connect(ui->yweightck, &QCheckBox::clicked, this, guard("yweightck fit", [this] { run_fit(false); }));
    connect(ui->compck, &QCheckBox::clicked, this, guard("compck", [this] { run_fit(false); }));
    // Error bars need only a redraw, so no fit is run, unlike for the boxes connected just above.
    connect(ui->errorck, &QCheckBox::clicked, this, guard("errorck", [this] { replot(true); }));
    connect(scalefitbtn, &QToolButton::clicked, this, guard("scalefitbtn", [this] { _toggle_scalefit(); }));

    // Boxes off until there is data; the coefficient dialog button.
    ui->yweightck->setEnabled(false);
    ui->errorck->setEnabled(false);
    ui->compck->setEnabled(false);
    connect(ui->fitOptions, &QPushButton::clicked, this, guard("fitOptions", [this] { read_limits(); }));
    ui->fitOptions->setToolTip(QStringLiteral(
        "Open the coefficient dialog. In normal fitting mode this sets initial trial coefficients "
        "and limits\nfor the fitting algorithm. In Function Mode it sets the absolute function "
        "coefficients."));

    // Pane fonts.
    QFont pane(QStringLiteral("Tahoma"));
    // resfont is a percentage of dpix: 12 at a dpix of 95 gives 11.4, cut to 11. QFont needs a
    // pixel size above zero, hence the floor of 1.
    pane.setPixelSize(std::max(1, static_cast<int>(dpix * resfont / 100.0)));
    for (QTextEdit* t : {ui->textEdit, ui->textEdit_2, ui->textEdit_3}) {
        t->setFont(pane);
        t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    connect(ui->textEdit_3, &QTextEdit::textChanged, this, guard("textEdit_3", [this] { tab_show(); }));
    ui->fnBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // setFont copies the font, so reusing the object for the formula box leaves the three panes as
    // they are.
    pane.setPixelSize(std::max(1, static_cast<int>(dpix * custfont / 100.0)));
    ui->fnBox->setFont(pane);

    // The six option check boxes.
    for (QCheckBox* box : {ui->yweightck, ui->compck, ui->errorck, ui->predck, ui->funck, ui->xweightck}) {
        // Qt emits stateChanged before clicked, so on a user's click checkbox_changed runs ahead
        // of the fit and redraw handlers above, although it is connected later.
        connect(box, &QCheckBox::stateChanged, this, guard("option boxes", [this] { checkbox_changed(); }));
    }

    // Canvas events, the Line 2 pane's menu, crosshair moves.
    connect(canvas1, &plot::GraphCanvas::picked, this,
            guard("canvas pick", [this](const plot::PickEvent& e) { on_pick(e); }));
    connect(canvas1, &plot::GraphCanvas::pressed, this,
            guard("canvas press", [this](const plot::CanvasEvent& e) { on_press(e); }));
    connect(canvas1, &plot::GraphCanvas::released, this,
            guard("canvas release", [this](const plot::CanvasEvent& e) { on_release(e); }));
    ui->textEdit_3->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->textEdit_3, &QWidget::customContextMenuRequested, this,
            guard("textEdit_3 menu", [this](const QPoint& pos) { _show_context_menu(pos); }));
    gaussWatch = new GaussWatch(this);
    connect(gaussWatch, &GaussWatch::gaussClick, this, guard("gaussClick", [this] { get_gauss(); }));
    connect(canvas1, &plot::GraphCanvas::moved, this,
            guard("canvas motion", [this](const plot::CanvasEvent& e) { mouse_move(e); }));
    connect(toolbar, &plot::NavigationTool::zoomClicked, this,
            guard("toolbar zoom", [this] { zoom_toggle(); }));

    // The rectangle selector's callback.
    connect(rs, &plot::RectangleSelector::selected, this,
            guard("rectangle", [this](const plot::CanvasEvent& low, const plot::CanvasEvent& high) {
                // The selector delivers the low and high corners, which line_select takes as its
                // press and release points.
                line_select(low, high);
            }));
}

}  // namespace pravix
