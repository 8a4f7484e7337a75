/*
 * Shows a copy of the main window's graph on a canvas of its own, lets the user adjust axis and
 * tick sizes there, and prints or exports the result. The constructor takes over the style values,
 * has get_plot build the copy and fills the sliders, and connects them last, so that filling them
 * does not count as user input. After that the slider handlers store the new values and redraw the
 * canvas. Printing renders the canvas to an image and paints it on a page; exporting renders it on
 * this thread and writes the file on another.
 */
#include "dialogs/print/print_window.hpp"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <cmath>
#include <exception>
#include <system_error>
#include <thread>

#include "../forms/ui_mainwindow.h"
#include "app/crash.hpp"
#include "app/prompter.hpp"
#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"
#include "dialogs/print/print_geometry.hpp"
#include "mainwindow/mainwindow.hpp"
#include "mainwindow/scope_guards.hpp"
#include "plot/figure_export.hpp"
#include "plot/font_size.hpp"
#include "plot/graph_canvas.hpp"
#include "plot/style_text.hpp"

namespace pravix {

namespace {

// The small offset catches products that fall just short of a whole number: 0.29 * 100 is
// 28.999999999999996 in binary and would otherwise give 28, not 29.
int truncated(double v) {
    return static_cast<int>(std::trunc(v + 1e-9));
}

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Lines are matched by tag and not by address, because the callers compare snapshot copies with
// the main window's own records. A tag of 0 matches nothing, not even itself.
bool same_line(const plot::LineRecord& a, const plot::LineRecord& b) {
    return a.tag() != 0 && a.tag() == b.tag();
}

bool contains_line(const std::vector<plot::LineRecord>& lines, const plot::LineRecord& line) {
    for (const plot::LineRecord& l : lines) {
        if (same_line(l, line)) {
            return true;
        }
    }
    return false;
}

// Copies the records, so that get_plot can work with fixed indices and does not hold the source
// canvas's pointers.
std::vector<plot::LineRecord> snapshot(const plot::GraphCanvas& c, plot::AxesId axes) {
    std::vector<plot::LineRecord> out;
    for (const plot::LineRecord* l : c.lines(axes)) {
        out.push_back(*l);
    }
    return out;
}

// A line without an edge colour of its own uses its line colour.
plot::ColourSpec edge_colour(const plot::LineRecord& line) {
    return line.markeredgecolor().empty() ? line.color() : line.markeredgecolor();
}

// An absent array becomes a null pointer, which is how an error bar record leaves out one
// direction.
plot::SharedArray shared(const OptArray& a) {
    return a ? plot::share(*a) : nullptr;
}

// The wait cursor until the returned guard's scope ends.
auto wait_cursor() {
    // Qt stacks override cursors, so this call needs exactly one matching restore. The guard also
    // makes it when an exception leaves the scope.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    return ScopeExit([] { QGuiApplication::restoreOverrideCursor(); });
}

// Runs `work` on a thread of its own while this thread's event loop keeps
// the windows painted (mouse and keys wait until it is done); what `work`
// throws is thrown here.
void run_beside_event_loop(const std::function<void()>& work) {
    // The worker uses loop and failure by reference, so neither may go out of scope before the
    // join below.
    QEventLoop loop;
    std::exception_ptr failure;
    std::thread worker;
    try {
        worker = std::thread([&] {
            // An exception leaving a thread's function would end the program, so it is stored and
            // rethrown on the calling thread.
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            // Queued, so that it also works when the work ends before exec has started: the event
            // waits and stops the loop once it runs. A direct quit at that moment would be lost.
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        // Reached when the thread cannot be started. A system_error thrown by the work on the
        // worker lands in failure instead, so the work is not run twice.
        work();  // no thread to be had: done here
        return;
    }
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Joining first makes the worker's write to failure visible here.
    worker.join();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace

// ---- format chooser ---------------------------------------------------------

CustomInputDialog::CustomInputDialog(QWidget* parent, const QString& title, const QString& label_text,
                                     const QStringList& options, int default_index, int px)
    : QDialog(parent) {
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    label = new QLabel(label_text, this);
    layout->addWidget(label);
    comboBox = new QComboBox(this);
    comboBox->addItems(options);
    comboBox->setCurrentIndex(default_index);
    layout->addWidget(comboBox);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttonBox);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(px);
    setFont(f);
}

// Returns the whole entry, such as "Portable Network Graphics (*.png)". export_figure passes it to
// format_code and also uses it as the filter of the save dialog.
QString CustomInputDialog::selected_option() const {
    return comboBox->currentText();
}

// ---- the window -------------------------------------------------------------

std::function<std::unique_ptr<QPrinter>()>& PrintWindow::printer_factory() {
    // Handed out by reference to a static, so assigning another function changes the device that
    // later calls of printer() use.
    static std::function<std::unique_ptr<QPrinter>()> f = [] {
        return std::make_unique<QPrinter>(QPrinter::HighResolution);
    };
    return f;
}

PrintWindow::PrintWindow(MainWindow& m, int px_unit, const QString& iPath)
    : QDialog(nullptr), main(m), imagePath(iPath), px(px_unit) {
    setupUi(this);
    setWindowTitle(QStringLiteral(" Pravix - Print"));
    // Working copies: the sliders change these members, not the main window's values.
    axisLine = main.axisThick;
    tick_width = main.tickThick;
    tick_length = main.tickLength;
    tick_length_from_slider = main.tickLengthFromSlider;
    checkBox->setChecked(main.fullBox);
    font = QFont(QStringLiteral("Tahoma"));
    font.setPixelSize(px);
    connect(printButton, &QPushButton::clicked, this, guard("print", [this] { printer(); }));
    connect(exportButton, &QPushButton::clicked, this, guard("export", [this] { show_save_options(); }));
    connect(cancelButton, &QPushButton::clicked, this, guard("print close", [this] { closeDialog(); }));
    xformatter = QSharedPointer<plot::ScalarTicker>::create(-3, 4);
    yformatter = QSharedPointer<plot::ScalarTicker>::create(-3, 4);
    tformatter = QSharedPointer<plot::ScalarTicker>::create(-3, 4);
    // Has to exist before get_plot and the set_ methods below, which draw on it.
    canvas = new plot::GraphCanvas(80.0, this);
    canvas->setObjectName(QStringLiteral("printCanvas"));
    mpl4a->addWidget(canvas);
    for (QSlider* s : {axisSlider, tickSlider, tickwidSlider}) {
        s->setSingleStep(1);
        s->setPageStep(1);
    }
    // Sliders count in tenths: 1 to 50 stands for 0.1 to 5.0, 1 to 200 for 0.1 to 20.0. The ranges
    // come before set_values because QSlider clamps to its range: with the default maximum of 99,
    // a tick length of 12 (120) would be cut to 99.
    axisSlider->setRange(1, 50);
    tickSlider->setRange(1, 200);
    tickwidSlider->setRange(1, 50);
    get_plot();
    set_values();
    set_window();
    remove_box();
    // false applies the values taken from the main window unrounded: an axis thickness of 0.85 is
    // drawn as 0.85 although its slider stands at 8.
    set_Line(false);
    set_tickParas(false);
    // Connected after set_values. Earlier, setting the tick length slider would have run
    // set_tickParas(true), which would read the thickness slider before it was filled and mark the
    // length as coming from the slider.
    connect(axisSlider, &QSlider::valueChanged, this, guard("axis slider", [this] {
                set_Line(true);
                axisEdit->setText(QString::number(axisSlider->value()));
            }));
    // This field shows the real length, 8.5 for slider position 85; the two thickness fields show
    // the slider's own number.
    connect(tickSlider, &QSlider::valueChanged, this, guard("tick slider", [this] {
                set_tickParas(true);
                tickEdit->setText(qs(num::fixed(tickSlider->value() / 10.0, 1)));
            }));
    connect(tickwidSlider, &QSlider::valueChanged, this, guard("tick width slider", [this] {
                set_tickParas(true);
                tickwidEdit->setText(QString::number(tickwidSlider->value()));
            }));
    // clicked is emitted for user actions and not for setChecked, so code can set the box without
    // a redraw.
    connect(checkBox, &QCheckBox::clicked, this, guard("full frame", [this] { remove_box(); }));
}

PrintWindow::~PrintWindow() = default;

// The geometry is sent before accept hides the window, so the receiver gets the place the user
// left it in.
void PrintWindow::closeDialog() {
    Q_EMIT dialogClosed(geometry());
    accept();
}

// Closing through the title bar reports the geometry and accepts just as the Close button does. If
// the window is already hidden, the event goes straight to QDialog.
void PrintWindow::closeEvent(QCloseEvent* event) {
    if (isVisible()) {
        Q_EMIT dialogClosed(geometry());
        accept();
    }
    QDialog::closeEvent(event);
}

// Each record lives on the heap behind a unique_ptr, so its address stays fixed while lines_
// grows. get_plot relies on this: it collects such addresses for the legend while it adds further
// lines.
plot::LineRecord& PrintWindow::keep(plot::LineRecord line) {
    lines_.push_back(std::make_unique<plot::LineRecord>(std::move(line)));
    return *lines_.back();
}

// Takes over data, style and label. Tag, kind and axes are not carried over, so the caller has to
// set the axes before adding the line.
plot::LineRecord PrintWindow::get_line(const plot::LineRecord& src) {
    plot::LineRecord out;
    out.set_data(src.shared_x(), src.shared_y());
    out.set_color(src.color());
    out.set_linestyle(src.linestyle());
    out.set_linewidth(src.linewidth());
    out.set_marker(src.marker());
    out.set_markersize(src.markersize());
    out.set_markerfacecolor(src.markerfacecolor());
    out.set_markeredgecolor(src.markeredgecolor());
    out.set_label(src.label());
    return out;
}

// Builds a vertical line instead of copying data points. The position comes from the line itself,
// else from its first x value, else it is 0.
void PrintWindow::copy_vline(plot::AxesId ax, const plot::LineRecord& line) {
    plot::LineRecord v;
    v.set_vertical(line.position().value_or(line.x().empty() ? 0.0 : line.x()[0]));
    v.set_color(line.color());
    v.set_linestyle(line.linestyle());
    v.set_linewidth(line.linewidth());
    v.set_marker(line.marker());
    v.set_markersize(line.markersize());
    v.set_markerfacecolor(line.markerfacecolor());
    v.set_markeredgecolor(line.markeredgecolor());
    v.set_label(line.label());
    v.set_axes(ax);
    canvas->add_line(keep(std::move(v)));
}

// Rebuilds the graph in a fixed order: texts, data lines, limit lines, the twin axis line, error
// bars, legend, and at the end the axis ranges. The legend has to wait until the lines are copied,
// since it refers to the copies and not to the originals. Source lines are found by their index in
// main_lines, which copy_of shares.
void PrintWindow::get_plot() {
    const plot::GraphCanvas& source = *main.canvas1;
    const std::vector<plot::LineRecord> main_lines = snapshot(source, plot::AxesId::main);
    const std::vector<plot::LineRecord> twin_lines = snapshot(source, plot::AxesId::twin);
    const int v = main.slider != nullptr ? main.slider->value() : 10;
    // Font size for one kind of text: index 0 is the title, 1 the tick labels, 2 the legend beside
    // a twin axis. If the table has no such entry, the plain size v is used.
    const auto ratio = [&](std::size_t i) {
        return i < main.fontratios.size() ? plot::font_points(v, main.fontratios[i]) : v;
    };
    canvas->set_title(source.title(), ratio(0));
    canvas->set_xlabel(source.xlabel(), v);
    canvas->set_ylabel(source.ylabel(), v);
    canvas->set_tick_font_size(ratio(1));

    const plot::LineRecord* limits[] = {&main.lowline, &main.highline, &main.lowline2, &main.highline2};
    // The copy of each line of the main axes (null: not copied), so that the
    // legend lists the copies in the order the graph's legend lists them.
    std::vector<const plot::LineRecord*> copy_of(main_lines.size(), nullptr);
    const auto add_copy = [&](const plot::LineRecord& src, plot::AxesId axes) -> const plot::LineRecord* {
        plot::LineRecord copy = get_line(src);
        copy.set_axes(axes);
        plot::LineRecord& kept = keep(std::move(copy));
        canvas->add_line(kept);
        return &kept;
    };
    for (std::size_t i = 0; i < main_lines.size(); ++i) {
        const plot::LineRecord& l = main_lines[i];
        bool is_limit = false;
        for (const plot::LineRecord* lim : limits) {
            is_limit = is_limit || same_line(l, *lim);
        }
        // Crosshairs and other straight lines are not part of the graph's copy.
        if (!is_limit && l.kind() == plot::LineKind::series) {
            copy_of[i] = add_copy(l, plot::AxesId::main);
        }
    }
    // Limit lines are added after the series, but each copy is stored at its source index. With
    // data, lowline and fit in the graph, the canvas receives data, fit, lowline, while the legend
    // still reads data, lowline, fit.
    for (const plot::LineRecord* lim : limits) {
        for (std::size_t i = 0; i < main_lines.size(); ++i) {
            if (same_line(main_lines[i], *lim)) {
                copy_vline(plot::AxesId::main, *lim);
                // The record copy_vline has just stored.
                copy_of[i] = lines_.back().get();
                break;
            }
        }
    }
    std::vector<const plot::LineRecord*> legend_lines;
    std::vector<std::string> legend_labels;
    // A line is listed if it was copied, its label is fit for a legend and the main window lists
    // it too. Lines and labels are appended together, so both vectors stay in step.
    const auto in_legend = [&](const plot::LineRecord& src, const plot::LineRecord* copy) {
        if (copy != nullptr && plot::legend_label_ok(src.label()) && main._line_in_legend(src)) {
            legend_lines.push_back(copy);
            legend_labels.push_back(src.label());
        }
    };
    for (std::size_t i = 0; i < main_lines.size(); ++i) {
        in_legend(main_lines[i], copy_of[i]);
    }
    // intline may exist without being on the graph, so the twin axis appears only if its line is
    // found among the drawn ones.
    if (main.intline && contains_line(twin_lines, *main.intline)) {
        twinax1 = true;
        canvas->set_twin_visible(true);
        canvas->set_twin_ylabel(main.derivAxisLabel, v);
        // The copy is made while the arguments are evaluated, so the line is drawn even when
        // in_legend leaves it out.
        in_legend(*main.intline, add_copy(*main.intline, plot::AxesId::twin));
    }

    // linesize is clamped to 0..13, and at() throws if the table is shorter than that. Caps are
    // twice the line width: a width of 1.5 gives caps of 3.
    const double lwidth2 = main.lwidth2.at(static_cast<std::size_t>(std::clamp(main.linesize, 0, 13)));
    const double capsz = lwidth2 * 2;
    for (const int n : main._visible_dataset_indices()) {
        // The code below tells just two datasets apart, so other indices are skipped.
        if (n < 0 || n > 1) {
            continue;
        }
        const FitData& d = main.dsets[static_cast<std::size_t>(n)];
        const plot::ColourSpec col = edge_colour(n == 1 ? main.line2 : main.line1);
        // Without x or y nothing is added; a missing xe or ye merely leaves that direction out.
        const auto bars = [&](const OptArray& x, const OptArray& y, const OptArray& xe, const OptArray& ye,
                              const plot::ColourSpec& colour) {
            if (!x || !y) {
                return;
            }
            plot::ErrorBarRecord r;
            r.x = plot::share(*x);
            r.y = plot::share(*y);
            r.xerr = shared(xe);
            r.yerr = shared(ye);
            r.color = colour;
            r.linewidth = lwidth2;
            r.capsize = capsz;
            r.capthick = lwidth2;
            canvas->add_errorbars(r);
        };
        // Bars on d.x need a weighting flag as well as errs_bounds[2]; those on d.exx below need
        // only the latter and the array itself.
        if (d.x && d.errs_bounds[2] && (d.is_ywted || d.is_xwted)) {
            bars(d.x, d.y, d.xweights, d.yweights, col);
        }
        if (d.errs_bounds[2] && d.exx) {
            const std::optional<plot::LineRecord>& ex = n == 1 ? main.exline2 : main.exline;
            plot::ColourSpec excluded_color = "black";
            // Black remains when there is no such line, or when its colour is empty or "none" and
            // the bars would not show.
            if (ex && !ex->color().empty() && ex->color().text() != "none") {
                excluded_color = ex->color();
            }
            bars(d.exx, d.exy, d.exxweights, d.exyweights, excluded_color);
        }
    }

    if (main.legendck != nullptr && main.legendck->isChecked() && !legend_lines.empty()) {
        legend_entries = legend_labels;
        if (!twinax1) {
            canvas->make_legend(legend_lines, legend_labels, 10.0);
        } else {
            canvas->set_ticker(canvas->axis_y(plot::AxesId::twin), tformatter);
            canvas->set_offset_text_position(canvas->axis_y(plot::AxesId::twin), QPointF(1.04, 0.5));
            canvas->make_legend(legend_lines, legend_labels, ratio(2));
        }
    }
    // The ranges come from the source graph and not from the copied data, so a zoomed view looks
    // the same here.
    const auto [x0, x1] = source.xlim();
    const auto [y0, y1] = source.ylim();
    canvas->set_xlim(x0, x1);
    canvas->set_ylim(y0, y1);
    if (twinax1) {
        const auto [t0, t1] = source.ylim(plot::AxesId::twin);
        canvas->set_ylim(t0, t1, plot::AxesId::twin);
    }
    canvas->set_ticker(canvas->axis_x(), xformatter);
    canvas->set_ticker(canvas->axis_y(), yformatter);
    canvas->draw();
}

void PrintWindow::set_values() {
    axisSlider->setValue(truncated(axisLine * 10));
    tickSlider->setValue(truncated(tick_length * 10));
    tickwidSlider->setValue(truncated(tick_width * 10));
    axisEdit->setText(QString::number(truncated(axisLine * 10)));
    tickwidEdit->setText(QString::number(truncated(tick_width * 10)));
    // A whole-number length shows as such (8); one from the slider with its decimal.
    if (tick_length_from_slider) {
        tickEdit->setText(qs(num::repr(tick_length)));
    } else {
        tickEdit->setText(qs(num::repr(static_cast<std::int64_t>(std::trunc(tick_length)))));
    }
}

void PrintWindow::set_Line(bool slider) {
    if (slider) {
        axisLine = axisSlider->value() / 10.0;
    }
    canvas->set_frame(axisLine, checkBox->isChecked());
    canvas->draw();
}

// Both sliders are read whichever one moved, so the other value also becomes what its slider
// shows: a thickness of 0.85 turns into 0.8 when the length is changed. From then on the length
// counts as set by slider.
void PrintWindow::set_tickParas(bool slider) {
    if (slider) {
        tick_width = tickwidSlider->value() / 10.0;
        tick_length = tickSlider->value() / 10.0;
        tick_length_from_slider = true;
    }
    canvas->set_tick_params(tick_width, tick_length);
    canvas->draw();
}

void PrintWindow::remove_box() {
    // The right frame line stays while the secondary axis is shown.
    canvas->set_frame(axisLine, checkBox->isChecked());
    canvas->draw();
}

void PrintWindow::printer() {
    // Rendering sits in a lambda so that the wait cursor is gone before the print dialog opens.
    const QImage image = [this] {
        const auto wait = wait_cursor();
        return plot::render_image(*canvas, 600.0, plot::ExportOptions{600.0, true});
    }();
    std::unique_ptr<QPrinter> device = printer_factory()();
    // Set before the dialog runs, so that it opens with A4 landscape as the proposal.
    device->setPageSize(QPageSize(QPageSize::A4));
    device->setPageOrientation(QPageLayout::Landscape);
    QPrintDialog dialog(device.get(), this);
    if (prompter().run(dialog) != QDialog::Accepted) {
        return;
    }
    // Tested after the dialog, so cancelling stays silent even if rendering gave no image.
    if (image.isNull()) {
        throw RuntimeError("The graph could not be drawn for printing.");
    }
    // Read after the dialog, because the printer, paper or resolution chosen there changes the
    // page.
    const QRectF page = device->pageRect(QPrinter::DevicePixel);
    const PrintPagePlacement at = print_page_placement(QSizeF(image.size()), page.size());
    QPainter painter;
    if (!painter.begin(device.get())) {
        throw RuntimeError("The printer could not start the page.");
    }
    // The order matters: translating first keeps tx and ty in device pixels. With tx 100 and scale
    // 1.8, image x 10 lands at 118; scaling first would put it at 198.
    painter.translate(at.tx, at.ty);
    painter.scale(at.scale, at.scale);
    painter.drawImage(QPoint(0, 0), image);
    painter.end();
}

QStringList PrintWindow::export_formats() {
    QStringList formats{
        QStringLiteral("Encapsulated Postcript (*.eps)"),
        QStringLiteral("Joint Photographic Experts Group (*.jpg)"),
        QStringLiteral("Portable Network Graphics (*.png)"),
        QStringLiteral("Portable Document Format (*.pdf)"),
        QStringLiteral("Postscript (*.ps)"),
        QStringLiteral("Raw RBGA bitmap (*.raw)"),
        QStringLiteral("Scalable Vector Graphics (*.svg)"),
        QStringLiteral("Tagged Image File Format (*.tiff)"),
        QStringLiteral("WebP Image Format (*.webp)"),
    };
    // One engine found is enough, and the break keeps the entry from being added twice. Inserting
    // at 2 moves the later entries down, so index 3, which show_save_options preselects, is PNG
    // with this entry and PDF without it.
    for (const char* engine : {"xelatex", "pdflatex", "lualatex"}) {
        if (!QStandardPaths::findExecutable(QString::fromLatin1(engine)).isEmpty()) {
            formats.insert(2, QStringLiteral("PGF code for LaTeX (*.pgf)"));
            break;
        }
    }
    return formats;
}

// Takes what follows the first dot and drops the closing bracket: "... (*.png)" gives "png)" and
// then "png". An entry therefore must not have a dot in its description; without any dot the
// result is empty.
QString PrintWindow::format_code(const QString& choice) {
    const QStringList pieces = choice.split(QLatin1Char('.'));
    if (pieces.size() < 2) {
        return {};
    }
    QString code = pieces[1];
    code.chop(1);
    return code.toLower();
}

void PrintWindow::show_save_options() {
    CustomInputDialog chooser(this, QStringLiteral("Select File Format"),
                              QStringLiteral("Choose a file format to save your graph:"), export_formats(), 3,
                              px);
    if (prompter().run(chooser) == QDialog::Accepted) {
        export_figure(chooser.selected_option());
    }
}

void PrintWindow::export_figure(const QString& choice) {
    // The format follows the chosen entry, not the ending of the file name the user types.
    const QString code = format_code(choice);
    const QString proposed = imagePath + QStringLiteral("/MyPlot.") + code;
    const QString name = prompter().save_file(this, QStringLiteral("Save Image File"), proposed, choice);
    if (name.isEmpty()) {
        return;
    }
    // Kept as the starting folder for the next export, even if this one fails.
    imagePath = QFileInfo(name).path();
    try {
        const std::optional<plot::ExportFormat> format = plot::export_format(code.toStdString());
        if (!format) {
            throw ValueError("Format '" + code.toStdString() + "' is not supported");
        }
        // Drawn here (the canvas is this thread's), encoded and written on a
        // thread of its own while the window keeps painting.
        const auto wait = wait_cursor();
        // figure outlives the worker's use of it, because run_beside_event_loop returns only after
        // the work is done. An exception from writing arrives here too, and the wait cursor is
        // restored before the message box opens.
        const plot::RenderedFigure figure =
            plot::render_figure(*canvas, *format, plot::ExportOptions{600.0, false});
        run_beside_event_loop([&] { plot::write_figure(figure, name); });
    } catch (const Error& e) {
        QMessageBox box(this);
        box.setWindowTitle(QStringLiteral("Export Error"));
        // Plain text shows characters such as < in a message as they are, instead of reading them
        // as markup.
        box.setTextFormat(Qt::PlainText);
        box.setText(QStringLiteral("Export failed:\n") + QString::fromStdString(e.what()));
        box.setIcon(QMessageBox::Warning);
        box.setFont(font);
        prompter().ask(box);
    }
}

// Sizes are multiples of px and replace those set by the form. With px 16, buttons become 128 x
// 40, sliders 64 x 40, edit fields 40 x 32 and the panel 160 wide.
void PrintWindow::set_window() {
    const auto size = [this](double w, double h) { return QSize(truncated(w * px), truncated(h * px)); };
    for (QPushButton* b : {printButton, exportButton, cancelButton}) {
        b->setFixedSize(size(8, 2.5));
        b->setFont(font);
    }
    for (QSlider* s : {axisSlider, tickSlider, tickwidSlider}) {
        s->setFixedSize(size(4, 2.5));
    }
    for (QLineEdit* e : {axisEdit, tickEdit, tickwidEdit}) {
        e->setFixedSize(size(2.5, 2));
        e->setFont(font);
    }
    for (QLabel* l : {axisLabel, tickLabel, tickwidLabel}) {
        l->setFont(font);
    }
    checkBox->setFixedSize(size(7, 2));
    checkBox->setFont(font);
    frame->setFixedWidth(truncated(10.0 * px));
}

}  // namespace pravix
