// The print window over a real main window: form sizes, slider scaling,
// the ways it closes, the graph copy, export (and why one fails) and printing
// to a file.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "../support/file_size_limit.hpp"

#include "app/prompter.hpp"
#include "app/settings.hpp"
#include "core/text/errors.hpp"
#include "dialogs/print/print_geometry.hpp"
#include "dialogs/print/print_window.hpp"
#include "mainwindow/graph_roles.hpp"
#include "mainwindow/mainwindow.hpp"
#include "plot/graph_canvas.hpp"
#include "plot/plottables.hpp"

namespace pravix {
namespace {

// Gives each test its own settings file, a scripted prompter and a real MainWindow. Dialogs that
// reach the prompter go to dialog_, which is looked up at each call, so a test can change the
// user's answer midway; while it is empty they are rejected.
class PrintWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        settings::set_settings_file(dir_.filePath(QStringLiteral("settings.ini")));
        auto p = std::make_unique<ScriptedPrompter>(ScriptedPrompter::BoxAnswer{}, [this](QDialog& d) {
            return dialog_ ? dialog_(d) : QDialog::Rejected;
        });
        // Ownership moves into scope_ on the next line, so this plain pointer is good only until
        // TearDown resets scope_.
        prompts_ = p.get();
        scope_ = std::make_unique<ScopedPrompter>(std::move(p));
        // Built last, so that its construction already meets the temporary settings file and the
        // scripted prompter.
        main_ = std::make_unique<MainWindow>();
    }
    void TearDown() override {
        // Undone in reverse order: the window goes while the prompter still stands. The printer
        // factory is shared state behind a reference, so a test that replaced it would otherwise
        // change the tests after it.
        main_.reset();
        scope_.reset();
        settings::set_settings_file(QString());
        PrintWindow::printer_factory() = [] { return std::make_unique<QPrinter>(QPrinter::HighResolution); };
    }

    // A main graph with Line 1 data and fit, its limit lines and sigma-y bars.
    void fill_graph() {
        MainWindow& m = *main_;
        FitData& d = m.dsets[0];
        // The points lie on y = 2x + 1, so the two-point fit line from (0,1) to (4,9) passes
        // through each of them. The limits at 0.5 and 3.5 leave x = 1, 2 and 3 between them.
        d.x = Array{0, 1, 2, 3, 4};
        d.y = Array{1, 3, 5, 7, 9};
        d.yweights = Array{0.1, 0.1, 0.2, 0.2, 0.3};
        d.is_ywted = true;
        d.errs_bounds[2] = true;
        m.line1.set_data(*d.x, *d.y);
        m.line1.set_marker(std::string("o"));
        m.line1.set_markeredgecolor("g");
        m.fitline.set_data(Array{0, 4}, Array{1, 9});
        m.fitline.set_tag(graph_tag::fitline);
        m.lowline.set_tag(graph_tag::lowline);
        m.highline.set_tag(graph_tag::highline);
        m.lowline.set_vertical(0.5);
        m.highline.set_vertical(3.5);
        m.canvas1->clear_axes(true);
        m.canvas1->add_line(m.line1);
        m.canvas1->add_line(m.fitline);
        m.canvas1->add_line(m.lowline);
        m.canvas1->add_line(m.highline);
        m.canvas1->set_title("$Title$", 12);
        m.canvas1->set_xlim(-1, 5);
        m.canvas1->set_ylim(0, 10);
    }

    // Declared first and so destroyed last: the settings file lives in this folder.
    QTemporaryDir dir_;
    ScriptedPrompter* prompts_ = nullptr;
    std::function<int(QDialog&)> dialog_;
    std::unique_ptr<ScopedPrompter> scope_;
    std::unique_ptr<MainWindow> main_;
};

TEST(PrintForm, BuildsThePanelInItsOwnSizes) {
    QDialog d;
    print_form::Ui_Dialog ui;
    ui.setupUi(&d);
    EXPECT_EQ(d.objectName(), QStringLiteral("Dialog"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Dialog"));
    EXPECT_EQ(ui.frame->minimumWidth(), 140);
    EXPECT_EQ(ui.frame->maximumHeight(), 2000);
    // Only the even rows stretch. Row 8 has the largest share, 80 of 310.
    const int stretches[] = {40, 0, 40, 0, 10, 0, 20, 0, 80, 0, 20, 0, 60, 0, 40};
    for (int row = 0; row < 15; ++row) {
        EXPECT_EQ(ui.gridLayout_5->rowStretch(row), stretches[row]) << row;
    }
    EXPECT_EQ(ui.axisLabel->minimumHeight(), 40);
    EXPECT_EQ(ui.tickSlider->maximumSize(), QSize(50, 25));
    EXPECT_EQ(ui.tickEdit->minimumSize(), QSize(35, 25));
    EXPECT_EQ(ui.checkBox->text(), QStringLiteral("Full Frame"));
    EXPECT_EQ(ui.exportButton->text(), QStringLiteral("Export To File"));
    EXPECT_FALSE(ui.checkBox->isChecked());
    // A dialog that already has a name must keep it; setupUi gives the name "Dialog" only to an
    // unnamed one.
    QDialog named;
    named.setObjectName(QStringLiteral("mine"));
    print_form::Ui_Dialog ui2;
    ui2.setupUi(&named);
    EXPECT_EQ(named.objectName(), QStringLiteral("mine"));
}

TEST_F(PrintWindowTest, SizesFollowPx) {
    // The odd size checks the rounding: 2.5 * 9 = 22.5 must be cut to 22, while 2.5 * 10 is
    // exactly 25.
    for (int px : {10, 9}) {
        SCOPED_TRACE(px);
        PrintWindow w(*main_, px, QDir::homePath());
        EXPECT_EQ(w.windowTitle(), QStringLiteral(" Pravix - Print"));
        EXPECT_EQ(w.printButton->size(), QSize(8 * px, static_cast<int>(2.5 * px)));
        EXPECT_EQ(w.axisSlider->size(), QSize(4 * px, static_cast<int>(2.5 * px)));
        EXPECT_EQ(w.tickEdit->size(), QSize(static_cast<int>(2.5 * px), 2 * px));
        EXPECT_EQ(w.checkBox->size(), QSize(7 * px, 2 * px));
        EXPECT_EQ(w.frame->width(), 10 * px);
        EXPECT_EQ(w.tickLabel->font().pixelSize(), px);
        EXPECT_EQ(w.tickLabel->font().family(), QStringLiteral("Tahoma"));
    }
}

TEST_F(PrintWindowTest, SlidersScaleTenthsOfAPoint) {
    PrintWindow w(*main_, 10, QDir::homePath());
    EXPECT_EQ(w.axisSlider->value(), 20);
    EXPECT_EQ(w.tickSlider->value(), 80);
    EXPECT_EQ(w.tickwidSlider->value(), 20);
    // The axis and tick-width boxes show the raw slider number, 20 for 2.0 points. The tick-length
    // box shows points instead: it opens with "8" for slider value 80 and reads "8.0" once the
    // slider has written it.
    EXPECT_EQ(w.axisEdit->text(), QStringLiteral("20"));
    EXPECT_EQ(w.tickEdit->text(), QStringLiteral("8"));
    EXPECT_EQ(w.tickwidEdit->text(), QStringLiteral("20"));
    EXPECT_TRUE(w.checkBox->isChecked());
    w.tickSlider->setValue(125);
    EXPECT_DOUBLE_EQ(w.tick_length, 12.5);
    EXPECT_EQ(w.tickEdit->text(), QStringLiteral("12.5"));
    EXPECT_DOUBLE_EQ(w.tick_width, 2.0);
    w.axisSlider->setValue(5);
    EXPECT_DOUBLE_EQ(w.axisLine, 0.5);
    EXPECT_EQ(w.axisEdit->text(), QStringLiteral("5"));
    w.tickEdit->setText(QStringLiteral("99"));  // never read
    w.tickSlider->setValue(80);
    EXPECT_EQ(w.tickEdit->text(), QStringLiteral("8.0"));
    // Dividing by ten and multiplying back may land just below the whole number, which truncation
    // would turn into the number before it. The added 1e-9 prevents that for each slider value
    // from 1 to 200.
    for (int v = 1; v <= 200; ++v) {
        EXPECT_EQ(static_cast<int>(std::trunc(v / 10.0 * 10 + 1e-9)), v);
    }
}

TEST_F(PrintWindowTest, CloseAndTitleBarCloseReportOnceEscapeNever) {
    {
        // Each way of closing gets a fresh window, so the signal count starts at zero and the
        // result is not left over from an earlier close.
        PrintWindow w(*main_, 10, QDir::homePath());
        QSignalSpy closed(&w, &PrintWindow::dialogClosed);
        w.show();
        QTest::mouseClick(w.cancelButton, Qt::LeftButton);
        EXPECT_EQ(closed.count(), 1);
        EXPECT_EQ(w.result(), QDialog::Accepted);
    }
    {
        PrintWindow w(*main_, 10, QDir::homePath());
        QSignalSpy closed(&w, &PrintWindow::dialogClosed);
        w.show();
        // A plain QDialog ends as Rejected when its window is closed; here the title bar must
        // count as Accepted, just like the button.
        w.close();
        EXPECT_EQ(closed.count(), 1);
        EXPECT_EQ(w.result(), QDialog::Accepted);
    }
    {
        PrintWindow w(*main_, 10, QDir::homePath());
        QSignalSpy closed(&w, &PrintWindow::dialogClosed);
        w.show();
        // QDialog turns Escape into reject(), which must not emit dialogClosed.
        QTest::keyClick(&w, Qt::Key_Escape);
        EXPECT_EQ(closed.count(), 0);
        EXPECT_EQ(w.result(), QDialog::Rejected);
    }
}

TEST_F(PrintWindowTest, LauncherCopiesResultsOnlyWhenClosed) {
    // print_file hands its dialog to the prompter, so this function plays the user: it changes two
    // controls, ends the dialog and returns its result. The cast to a reference throws if any
    // other dialog turns up.
    dialog_ = [](QDialog& d) {
        auto& w = dynamic_cast<PrintWindow&>(d);
        w.tickSlider->setValue(125);
        w.checkBox->setChecked(false);
        w.closeDialog();
        return w.result();
    };
    main_->print_file();
    EXPECT_DOUBLE_EQ(main_->tickLength, 12.5);
    EXPECT_FALSE(main_->fullBox);
    ASSERT_TRUE(main_->printgeo.has_value());
    const QRect first = *main_->printgeo;
    // The second dialog must open with what the first one left, 12.5 and no full frame. It then
    // moves the axis slider to 40, which is 4.0 points, and rejects, so the main window must still
    // hold 2.0 and the first geometry.
    dialog_ = [](QDialog& d) {
        auto& w = dynamic_cast<PrintWindow&>(d);
        EXPECT_EQ(w.tickEdit->text(), QStringLiteral("12.5"));
        EXPECT_FALSE(w.checkBox->isChecked());
        w.axisSlider->setValue(40);
        w.reject();
        return w.result();
    };
    main_->print_file();
    EXPECT_DOUBLE_EQ(main_->axisThick, 2.0);
    EXPECT_EQ(*main_->printgeo, first);
}

TEST_F(PrintWindowTest, GraphCopySkipsLimitLinesAsSeriesAndDrawsBars) {
    fill_graph();
    PrintWindow w(*main_, 10, QDir::homePath());
    // fill_graph adds four lines: data and fit count as series, the two limits as vertical lines.
    int series = 0;
    int vertical = 0;
    for (const plot::LineRecord* l : w.canvas->lines()) {
        (l->kind() == plot::LineKind::vertical ? vertical : series) += 1;
    }
    EXPECT_EQ(series, 2);
    EXPECT_EQ(vertical, 2);
    int bars = 0;
    for (int i = 0; i < w.canvas->plottableCount(); ++i) {
        // The canvas may hold plottables of other kinds, and the cast yields null for those. The
        // bars take the green of the markers' edge, and xerr is null because fill_graph supplies
        // weights for y alone.
        if (const auto* b = qobject_cast<const plot::ErrorBarPlottable*>(w.canvas->plottable(i))) {
            ++bars;
            EXPECT_EQ(b->record().color, plot::ColourSpec("g"));
            EXPECT_DOUBLE_EQ(b->record().capsize, 4.0);
            EXPECT_EQ(b->record().xerr, nullptr);
        }
    }
    EXPECT_EQ(bars, 1);
    EXPECT_EQ(w.canvas->xlim(), (std::pair<double, double>(-1, 5)));
    EXPECT_EQ(w.canvas->ylim(), (std::pair<double, double>(0, 10)));
    EXPECT_EQ(w.canvas->title(), "$Title$");
    EXPECT_FALSE(w.twinax1);
}

TEST_F(PrintWindowTest, LegendLeavesOutEntriesTheUserHid) {
    fill_graph();
    main_->legendck->setChecked(true);
    // Set before the print window is built, because the entries are read right after its
    // construction with no redraw between.
    main_->plot_state.fit_line.legend_visible = false;
    PrintWindow w(*main_, 10, QDir::homePath());
    EXPECT_EQ(w.legend_entries, (std::vector<std::string>{"$Data$"}));
    EXPECT_TRUE(w.canvas->has_legend());
}

TEST_F(PrintWindowTest, LegendListsWhatTheGraphsLegendLists) {
    MainWindow& m = *main_;
    const Array x{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    m.dsets[0].x = x;
    m.dsets[0].y = Array{1, 3, 5, 7, 9, 11, 13, 15, 17, 19};
    m.fitline.set_data(x, Array{1, 3, 5, 7, 9, 11, 13, 15, 17, 19});
    m.dsets[0].fitted_flag = true;
    m.dsets[0].vlines = true;
    m.dsets[0].vlabel = "Fit limits";
    m.lowline.set_vertical(0.5);
    m.highline.set_vertical(8.5);
    m.legendck->setChecked(true);
    // The expected labels are in legend order: data, limits, fit. The two limit lines share one
    // entry, so "Fit limits" appears once.
    struct Case {
        const char* what;
        bool hide_fit;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"limit lines shown", false, {"$Data$", "Fit limits", "$Fit$"}},
        {"the fit hidden by the user", true, {"$Data$", "Fit limits"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m.plot_state.fit_line.legend_visible = !c.hide_fit;
        // The main graph's legend must be rebuilt after the flag changes and before the print
        // window is made, since the two lists are compared with each other as well as with the
        // expected one.
        m.replot(true);
        const std::vector<std::string> graph = m.canvas1->legend_labels();
        EXPECT_EQ(graph, c.expected);
        PrintWindow w(m, 10, QDir::homePath());
        EXPECT_EQ(w.canvas->legend_labels(), graph);
        EXPECT_EQ(w.legend_entries, graph);
    }
}

TEST_F(PrintWindowTest, ExportOffersFormatsAndWritesTheChosenOne) {
    QTemporaryDir bin;
    // The search for a LaTeX engine depends on PATH, so the test points it at an empty folder and
    // later puts the old value back.
    const QByteArray old_path = qgetenv("PATH");
    QStringList seen;
    int preselected = -1;
    dialog_ = [&](QDialog& d) {
        auto* chooser = dynamic_cast<CustomInputDialog*>(&d);
        if (chooser == nullptr) {
            return int(QDialog::Rejected);
        }
        // The list and the preselected entry are recorded before the choice is changed to PNG, so
        // the checks see what the window offered and not what the test picked.
        seen.clear();
        for (int i = 0; i < chooser->comboBox->count(); ++i) {
            seen << chooser->comboBox->itemText(i);
        }
        preselected = chooser->comboBox->currentIndex();
        chooser->comboBox->setCurrentText(QStringLiteral("Portable Network Graphics (*.png)"));
        return int(QDialog::Accepted);
    };
    fill_graph();
    PrintWindow w(*main_, 10, dir_.path());

    // No LaTeX: nine entries, PDF preselected.
    qputenv("PATH", bin.path().toUtf8());
    // The file name ends in .svg although PNG is chosen: the format must follow the choice in the
    // list and not the extension.
    prompts_->file_answers = {dir_.filePath(QStringLiteral("graph.svg"))};
    w.show_save_options();
    EXPECT_EQ(seen.size(), 9);
    EXPECT_EQ(seen[preselected], QStringLiteral("Portable Document Format (*.pdf)"));
    ASSERT_EQ(prompts_->file_requests.size(), 1U);
    EXPECT_EQ(prompts_->file_requests[0].dir, dir_.path() + QStringLiteral("/MyPlot.png"));
    EXPECT_EQ(prompts_->file_requests[0].filter, QStringLiteral("Portable Network Graphics (*.png)"));
    QFile out(dir_.filePath(QStringLiteral("graph.svg")));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    // A PNG file starts with byte 0x89 and the letters PNG. The hex escape ends by itself at P,
    // which is not a hex digit.
    EXPECT_TRUE(out.read(8).startsWith("\x89PNG"));

    // A LaTeX engine (never run): ten entries, PNG preselected.
    {
        QFile stub(bin.filePath(QStringLiteral("lualatex")));
        ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
        stub.write("#!/bin/sh\nexit 1\n");
        stub.close();
        // Without execute permission the file would not count as a program on PATH. Its presence
        // alone adds the tenth entry and moves the preselection from PDF to PNG.
        stub.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    prompts_->file_answers = {QString()};  // cancelled: nothing written
    w.show_save_options();
    qputenv("PATH", old_path);
    EXPECT_EQ(seen.size(), 10);
    EXPECT_EQ(seen[2], QStringLiteral("PGF code for LaTeX (*.pgf)"));
    EXPECT_EQ(seen[preselected], QStringLiteral("Portable Network Graphics (*.png)"));
    // The cancelled save must leave the folder of the earlier export in place.
    EXPECT_EQ(w.imagePath, dir_.path());
}

TEST_F(PrintWindowTest, ExportOfAMillionPointsShowsTheWaitCursorAndKeepsTheLoopRunning) {
    MainWindow& m = *main_;
    const std::size_t n = 1'000'000;
    Array x(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
        // x advances by 0.00001 per point, so the fast term moves about 0.08 radians each time and
        // one wave takes about 79 points. That gives the export some 12,600 waves to draw across
        // the range from 0 to 10.
        x[i] = 10.0 * static_cast<double>(i) / static_cast<double>(n);
        y[i] = std::sin(x[i]) + 0.3 * std::sin(7919.0 * x[i]);
    }
    m.dsets[0].x = x;
    m.dsets[0].y = y;
    m.replot(true);
    PrintWindow w(m, 10, dir_.path());
    w.canvas->resize(922, 622);  // 6915 x 4665 pixels at 600 dpi
    w.canvas->draw();
    // Ticks of the window's event loop during the export, and the cursor each saw.
    int ticks = 0;
    int waiting = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++ticks;
        const QCursor* c = QGuiApplication::overrideCursor();
        waiting += c != nullptr && c->shape() == Qt::WaitCursor ? 1 : 0;
    });
    // Between start and stop only export_figure can run the event loop, so a single tick proves
    // that events were handled during the export.
    tick.start();
    const QString path = dir_.filePath(QStringLiteral("big.png"));
    prompts_->file_answers = {path};
    w.export_figure(QStringLiteral("Portable Network Graphics (*.png)"));
    tick.stop();
    EXPECT_GT(ticks, 0);
    // Equal counts mean that the wait cursor was up at the first tick and still there at the last.
    // The null check after it shows that the export took the cursor down again.
    EXPECT_EQ(waiting, ticks);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(prompts_->boxes.empty());
    const QImage out(path);
    // The image is 7.5 times the canvas each way: 922 * 7.5 = 6915 and 622 * 7.5 = 4665.
    EXPECT_EQ(out.size(), QSize(6915, 4665));
}

TEST_F(PrintWindowTest, ExportFailureShowsTheErrorAndKeepsTheNewFolder) {
    PrintWindow w(*main_, 10, QDir::homePath());
    const QString missing = dir_.filePath(QStringLiteral("no/such/folder/plot.png"));
    prompts_->file_answers = {missing};
    w.export_figure(QStringLiteral("Portable Network Graphics (*.png)"));
    ASSERT_EQ(prompts_->boxes.size(), 1U);
    EXPECT_EQ(prompts_->boxes[0].title, QStringLiteral("Export Error"));
    EXPECT_TRUE(prompts_->boxes[0].text.startsWith(QStringLiteral("Export failed:\n")));
    // The folder is remembered from the user's choice, even though it does not exist and the write
    // failed.
    EXPECT_EQ(w.imagePath, dir_.filePath(QStringLiteral("no/such/folder")));
    // format_code takes the bare extension out of a list entry.
    EXPECT_EQ(PrintWindow::format_code(QStringLiteral("Raw RBGA bitmap (*.raw)")), QStringLiteral("raw"));
    CustomInputDialog defaults;
    EXPECT_EQ(defaults.windowTitle(), QStringLiteral("Select File Format"));
    EXPECT_EQ(defaults.label->text(), QStringLiteral("Choose a file format to save your graph:"));
    EXPECT_EQ(defaults.selected_option(), QString());
    EXPECT_EQ(defaults.font().pixelSize(), 12);
}

// A tmpfs of `bytes` mounted on `folder` while it lives (only where this
// process may mount).
class SmallTmpfs {
public:
    SmallTmpfs(const QString& folder, int bytes) : path_(QFile::encodeName(folder)) {
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
        // Mounting fails without the privilege for it. The object then stays unmounted and its
        // destructor does nothing, so callers must check mounted() before relying on the size
        // limit.
        mounted_ = ::mount("pravix-test", path_.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                           options.constData()) == 0;
    }
    ~SmallTmpfs() {
        // A detached unmount takes the folder out of the tree at once, even if something still
        // holds a file open there.
        if (mounted_) {
            ::umount2(path_.constData(), MNT_DETACH);
        }
    }
    // A copy would unmount the same folder twice.
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    bool mounted() const { return mounted_; }

private:
    QByteArray path_;
    bool mounted_ = false;
};

// Fills the file system holding `path` with one file until a write fails.
int fill_up(const QString& path) {
    QFile f(path);
    // Unbuffered, so that a full disk shows up in write() itself and not later, when a buffer is
    // flushed. A file that cannot be opened returns 0, which the caller takes as not filled.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return 0;
    }
    // At most 64 such blocks fit into the 256 KiB file system of the full-disk case, so the loop
    // is short there.
    const QByteArray block(4096, 'f');
    while (f.write(block) == block.size()) {
    }
    // Returns 1 when the loop ended with a recorded error and 0 when it ended without one.
    return f.error() == QFileDevice::NoError ? 0 : 1;
}

// Folder permissions in force for this thread and the threads it starts
// while this lives, even for root (whose override is dropped meanwhile).
class NoPermissionOverride {
public:
    NoPermissionOverride() {
        // Other users have no root override to drop; ok_ stays false and the destructor restores
        // nothing.
        if (::geteuid() != 0) {
            return;
        }
        // Version 3 of the capability interface spreads the sets over two structures of 32 bits
        // each, so both arrays need two elements. CAP_DAC_OVERRIDE lies in the first.
        ok_ = ::syscall(SYS_capget, &header_, saved_) == 0;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        // Only the effective bit is cleared. The permitted bit stays, and that is what lets the
        // destructor raise the capability again.
        lowered[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        ok_ = ok_ && ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~NoPermissionOverride() {
        if (ok_) {
            ::syscall(SYS_capset, &header_, saved_);
        }
    }
    NoPermissionOverride(const NoPermissionOverride&) = delete;
    NoPermissionOverride& operator=(const NoPermissionOverride&) = delete;

private:
    // A pid of 0 means the calling thread, so construction and destruction must happen on the same
    // thread.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool ok_ = false;
};

// An export that cannot be written, through the window: its box names the
// cause as the system words it, the old file keeps its bytes and nothing is
// left beside it. Each cause with an image of the program's own encoder, one
// of Qt's writers and a PostScript conversion.
TEST_F(PrintWindowTest, ExportFailureNamesTheSystemsCauseAndKeepsTheOldFile) {
    fill_graph();
    PrintWindow w(*main_, 10, dir_.path());
    w.canvas->resize(400, 300);
    w.canvas->draw();
    struct Cause {
        const char* name;
        // The system's text for this errno must end the box's message. ENOSPC also marks the cause
        // that needs a file system of its own.
        int err;
        // Prepares `folder` (the old file already in it) and returns what
        // must live during the export; false when it cannot be had here.
        std::function<bool(const QString& folder, std::shared_ptr<void>& scope)> prepare;
    };
    const Cause causes[] = {
        {"file-size limit", EFBIG,
         [](const QString&, std::shared_ptr<void>& scope) {
             // The limit is kept alive through scope until the export is over.
             scope = std::make_shared<testing::FileSizeLimit>(4096);
             return true;
         }},
        {"full disk", ENOSPC,
         [](const QString& folder, std::shared_ptr<void>&) {
             // The filler is written before the folder is listed, so it is part of the expected
             // contents and not a leftover.
             return fill_up(folder + QStringLiteral("/filler")) == 1;
         }},
        {"folder not writable", EACCES,
         [](const QString& folder, std::shared_ptr<void>& scope) {
             // Without write permission on the folder no file can be created or renamed in it. The
             // old file itself stays writable, so writing straight over it would not give the
             // expected EACCES.
             QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
             scope = std::make_shared<NoPermissionOverride>();
             return true;
         }},
    };
    const QString choices[] = {
        QStringLiteral("Portable Network Graphics (*.png)"),
        QStringLiteral("Joint Photographic Experts Group (*.jpg)"),
        QStringLiteral("Encapsulated Postcript (*.eps)"),
    };
    QStringList not_run;
    int n = 0;
    for (const Cause& cause : causes) {
        for (const QString& choice : choices) {
            SCOPED_TRACE(std::string(cause.name) + ", " + choice.toStdString());
            // Three causes with three formats use case1 to case9, so no export meets the files of
            // another.
            const QString folder = dir_.filePath(QStringLiteral("case%1").arg(++n));
            ASSERT_TRUE(QDir().mkpath(folder));
            // Declared before the files opened further down, so those are closed before the
            // unmount at the end of the pass.
            std::unique_ptr<SmallTmpfs> disk;
            if (cause.err == ENOSPC) {
                // Mounted before the old file is written, since a later mount would hide that
                // file.
                disk = std::make_unique<SmallTmpfs>(folder, 256 * 1024);
                if (!disk->mounted()) {
                    not_run << QString::fromLatin1(cause.name);
                    continue;
                }
            }
            const QString path = folder + QStringLiteral("/plot.") + PrintWindow::format_code(choice);
            {
                // The inner block closes the file, so its three bytes are written out before the
                // disk is filled or the folder locked.
                QFile old(path);
                ASSERT_TRUE(old.open(QIODevice::WriteOnly));
                old.write("old");
            }
            std::shared_ptr<void> scope;
            ASSERT_TRUE(cause.prepare(folder, scope));
            // Listed after prepare and compared again after the export. Hidden entries count too,
            // so a temporary file left behind under a dotted name is noticed.
            const QStringList before =
                QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            prompts_->boxes.clear();
            prompts_->file_answers = {path};
            w.export_figure(choice);
            // The restriction ends before the checks, so that it hits the export and not the
            // test's own file access.
            scope.reset();
            // Write permission comes back before the first assertion that could leave the test,
            // because the temporary folder could not be emptied without it.
            QFile::setPermissions(folder,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

            ASSERT_EQ(prompts_->boxes.size(), 1U);
            EXPECT_EQ(prompts_->boxes[0].title, QStringLiteral("Export Error"));
            const QString text = prompts_->boxes[0].text;
            EXPECT_TRUE(text.startsWith(QStringLiteral("Export failed:\n"))) << text.toStdString();
            // For EFBIG in an English locale the message ends with ": File too large".
            EXPECT_TRUE(
                text.endsWith(QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(cause.err))))
                << text.toStdString();
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::ReadOnly));
            EXPECT_EQ(old.readAll(), QByteArray("old"));
            EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        }
    }
    // Skipping waits until the end, so the causes that need no mount are still checked where
    // mounting is not allowed.
    if (!not_run.isEmpty()) {
        GTEST_SKIP() << "no tmpfs could be mounted here: " << not_run.join(u',').toStdString() << " not run";
    }
}

TEST_F(PrintWindowTest, PrintsOnePageThroughTheSeam) {
    fill_graph();
    const QString pdf = dir_.filePath(QStringLiteral("print.pdf"));
    // The path is captured by value because the factory outlives this function's variables, until
    // TearDown replaces it.
    PrintWindow::printer_factory() = [pdf] {
        auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setOutputFileName(pdf);
        return p;
    };
    PrintWindow w(*main_, 10, dir_.path());
    // The same window prints twice, so the first answer shows that a rejected print dialog leaves
    // no file and the second that an accepted one writes it.
    dialog_ = [](QDialog&) { return int(QDialog::Rejected); };
    w.printer();
    EXPECT_FALSE(QFile::exists(pdf));  // cancelled: nothing printed
    dialog_ = [](QDialog&) { return int(QDialog::Accepted); };
    w.printer();
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    // The character after "Page" is part of the pattern, so that the "/Type /Pages" node of the
    // page tree is not counted as a page.
    EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page "), 1);
}

TEST(PrintPagePlacement, CentresInThePrintableArea) {
    // The width allows 6600 / 6000 = 1.1 and the height 4800 / 4000 = 1.2. The smaller one times
    // 0.9 gives 0.99, and half of what is left over goes on each side: (6600 - 5940) / 2 = 330 and
    // (4800 - 3960) / 2 = 420.
    const PrintPagePlacement p = print_page_placement(QSizeF(6000, 4000), QSizeF(6600, 4800));
    EXPECT_DOUBLE_EQ(p.scale, 0.99);
    EXPECT_NEAR(p.tx, 330.0, 1e-9);
    EXPECT_NEAR(p.ty, 420.0, 1e-9);
    // A zero size on either side gives no usable scale, so it is refused with an exception.
    EXPECT_THROW(print_page_placement(QSizeF(0, 10), QSizeF(100, 100)), ValueError);
    EXPECT_THROW(print_page_placement(QSizeF(10, 10), QSizeF(0, 0)), ValueError);
}

}  // namespace
}  // namespace pravix
