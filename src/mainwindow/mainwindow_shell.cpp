// The shell's members of the main window: events and closing, settings,
// recent files, About/Licence/help, file dialog helpers and status messages.

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileOpenEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSplitter>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>

#include "../forms/ui_mainwindow.h"
#include "app/crash.hpp"
#include "app/file_dialogs.hpp"
#include "app/prompter.hpp"
#include "app/recent_files.hpp"
#include "app/settings.hpp"
#include "controller/project_controller.hpp"
#include "core/log/log.hpp"
#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"
#include "dialogs/help_window.hpp"
#include "mainwindow/mainwindow.hpp"
#include "mainwindow/settings_choice.hpp"

namespace pravix {

namespace {

// Runs the window's life around the fitting and graphing: closing, settings, the recent files
// menu, message boxes and the residual and histogram switches. Closing follows a strict path:
// question, optional save, removal of temporary files, settings, then perhaps a new instance, and
// a refusal on the way keeps the window open. save_settings and load_settings mirror each other
// through AppSettings, so a new setting needs a line in both. Questions go through prompter(), and
// the answer is compared with the box's own buttons. Opening and saving projects is passed on to
// project.
QString decimal(long long v) {
    return QString::fromStdString(num::repr(std::int64_t{v}));
}

QFont box_font(int px) {
    QFont f(QStringLiteral("Tahoma"));
    // QFont refuses pixel sizes of zero or less, hence the floor of 1.
    f.setPixelSize(std::max(1, px));
    return f;
}

// Used when no rectangle is stored or the stored one touches no screen.
const QRect kDefaultGeometry(20, 40, 1020, 720);

// A stored window rectangle is used only when it lies on a screen.
bool on_some_screen(const QRect& r) {
    if (!r.isValid() || r.width() <= 0 || r.height() <= 0) {
        return false;
    }
    for (const QScreen* s : QGuiApplication::screens()) {
        // A partial overlap is enough. A window stored at x 3000 is refused once just one screen
        // 1920 wide is left, so it can't open out of reach.
        if (s->availableGeometry().intersects(r)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// ---- file dialog helpers ----------------------------------------------------

QStringList MainWindow::_mounted_volume_paths() {
    return filedialogs::mounted_volume_paths();
}

QString MainWindow::_preferred_file_dialog_path() const {
    // path is the folder kept between sessions: save_settings stores it and load_settings brings
    // it back.
    return filedialogs::preferred_path(path);
}

QList<QUrl> MainWindow::_file_dialog_sidebar_urls() const {
    return filedialogs::sidebar_urls(QDir::homePath());
}

bool MainWindow::_use_custom_file_dialog() {
    return filedialogs::use_custom_dialog();
}

// ---- events and closing ---------------------------------------------------

bool MainWindow::event(QEvent* event) {
    if (event->type() == QEvent::FileOpen) {
        guarded("MainWindow::event", [event] {
            QMessageBox box;
            box.setText(static_cast<QFileOpenEvent*>(event)->file());
            box.setIcon(QMessageBox::Warning);
            box.setStandardButtons(QMessageBox::Ok);
            prompter().ask(box);
        });
    }
    // The event still goes to the base class after the message, whatever its type.
    return QMainWindow::event(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Becomes true only at the end of the guarded body, so each early return, and an exception
    // caught on the way, counts as a refusal to close.
    bool close = false;
    guarded("MainWindow::closeEvent", [&] {
        if (needsave || modified) {
            QMessageBox box(this);
            box.setWindowTitle(QStringLiteral("Pravix"));
            box.setText(QStringLiteral("Data Changed\nSave Project Before Closing?"));
            box.setStandardButtons(QMessageBox::Save | QMessageBox::Close);
            // Escape and the title-bar button keep the window open, unsaved.
            QPushButton* keep = box.addButton(QMessageBox::Cancel);
            keep->hide();
            // Close has the reject role, so without this explicit choice Escape could be taken as
            // Close and drop the changes.
            box.setEscapeButton(keep);
            box.setIcon(QMessageBox::Question);
            QFont f;
            f.setPixelSize(std::max(1, px));
            box.setFont(f);
            QAbstractButton* answer = prompter().ask(box);
            if (answer == box.button(QMessageBox::Save)) {
                // A save that fails or is called off also stops the close, so the unsaved work
                // stays in the window.
                if (!save_project_for_close()) {
                    return;
                }
            } else if (answer != box.button(QMessageBox::Close)) {
                return;
            }
        }
        // Reached only once the close is decided, because a window that stays open may still need
        // these files.
        remove_per_line_files();
        // During a reset to defaults, saving would write the current values back over it.
        if (!resetting_defaults) {
            save_settings();
        }
        close = true;
    });
    if (!close) {
        event->ignore();
        relaunch_on_close = false;  // one instance stays
        return;
    }
    QMainWindow::closeEvent(event);
    // The base class has the last word on the event, so a new instance starts only if the close
    // was really accepted.
    if (event->isAccepted() && relaunch_on_close) {
        // Cleared before the attempt, so a failed start isn't repeated by the next ordinary close.
        relaunch_on_close = false;
        QString program = QCoreApplication::applicationFilePath();
        if (program.isEmpty()) {
            // value(0) gives an empty string for an empty list, where plain indexing would be out
            // of range.
            program = QCoreApplication::arguments().value(0);
        }
        // The new instance gets this one's command line without the program.
        const QStringList arguments = relaunch_arguments_from(QCoreApplication::arguments());
        // relaunch_starter, when set, replaces the real process start. startDetached lets the new
        // instance outlive this one.
        const bool started = relaunch_starter ? relaunch_starter(program, arguments)
                                              : QProcess::startDetached(program, arguments);
        if (!started) {
            // This instance stays, and writes its settings at its next close.
            event->ignore();
            resetting_defaults = false;
            // Thrown inside guarded so that this failure takes the same route as errors from other
            // handlers.
            guarded("relaunch", [] { throw RuntimeError("Failed to relaunch after resetting settings"); });
        }
    }
}

void MainWindow::quit_app() {
    close();
}

bool MainWindow::save_project_for_close() {
    return project->save_project(true);
}

QString MainWindow::private_data_folder() {
    // The folder is created at the first call and shared by later ones. pxt_dir_ owns it, and
    // QTemporaryDir by default deletes the folder with its contents when destroyed.
    if (!pxt_dir_) {
        pxt_dir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/pravix-XXXXXX"));
        if (!pxt_dir_->isValid()) {
            // Dropping the invalid object lets the next call try again, where keeping it would
            // return a useless path.
            pxt_dir_.reset();
            throw OSError("Could not create a private temporary folder");
        }
    }
    return pxt_dir_->path();
}

void MainWindow::remove_per_line_files() {
    // Only files this process wrote, in its own folder, are deleted.
    const QString folder = pxt_dir_ ? QDir::cleanPath(pxt_dir_->path()) + QLatin1Char('/') : QString();
    while (!pxtlist.isEmpty()) {
        // Entries leave the list even when skipped or not deletable, so the loop ends and none is
        // tried twice.
        const QString file = pxtlist.takeFirst();
        // Cleaning resolves ".." before the comparison: "/tmp/pravix-ab/../x" becomes "/tmp/x" and
        // fails the prefix test.
        const QString clean = QDir::cleanPath(file);
        if (folder.isEmpty() || !clean.startsWith(folder)) {
            log::app().warning("Not deleting " + file.toStdString() + ": not a file of this session");
            continue;
        }
        // A file that is already gone is no failure and leaves no warning.
        if (QFile::exists(clean) && !QFile::remove(clean)) {
            log::app().warning("Could not delete " + file.toStdString());
        }
    }
}

// ---- result panes and status messages -------------------------------------

void MainWindow::tab_show() {
    // Text of blanks or line breaks alone counts as empty. The tab is made visible before it is
    // selected, and the first tab takes over when it is hidden.
    if (!ui->textEdit_3->toPlainText().trimmed().isEmpty()) {
        ui->tabWidget->setTabVisible(1, true);
        ui->tabWidget->setCurrentIndex(1);
    } else {
        ui->tabWidget->setTabVisible(1, false);
        ui->tabWidget->setCurrentIndex(0);
    }
}

void MainWindow::timed_text(const QString& txt, double tim) {
    messages_->show(txt, tim);
}

void MainWindow::resids_changed() {
    // Checked means hidden, so the text names what the next click does. A maximum height of 0
    // collapses the frame; otherwise px 12 allows 99 to 210. update_main calls this again after px
    // changes.
    if (ui->residsButton->isChecked()) {
        ui->residsButton->setText(QStringLiteral("Show Residuals"));
        ui->res_frame->setMinimumHeight(0);
        ui->res_frame->setMaximumHeight(0);
    } else {
        ui->residsButton->setText(QStringLiteral("Hide Residuals"));
        ui->res_frame->setMinimumHeight(7 * px + 15);
        ui->res_frame->setMaximumHeight(15 * px + 30);
    }
    // In the combined view the residual view is cleared on both branches, whether the frame was
    // shown or hidden.
    if (view_mode == VIEW_MODE_BOTH) {
        _clear_residual_view();
    }
}

void MainWindow::hist_changed() {
    // Checked means shown here, the reverse of the residuals button.
    ui->histButton->setText(ui->histButton->isChecked() ? QStringLiteral("Hide Histogram")
                                                        : QStringLiteral("Show Histogram"));
    hist_plot();
}

// ---- About, Licence and help ------------------------------------------------

void MainWindow::about_box() {
    QMessageBox box;
    box.setFont(box_font(px));
    box.setWindowTitle(QStringLiteral("About Pravix"));
    box.setTextFormat(Qt::RichText);
    box.setText(
        QStringLiteral(
            "<div align=\"center\"><b><u>Pravix - Curve Fitting and Graphing for x-y Data</u></b><br><br>"
            "Version ") +
        QStringLiteral("0.1.0") +
        QStringLiteral("<br><br>Built with Qt, QCustomPlot, Eigen, MINPACK, FFTW and Boost<br><br><br>"
                       "Copyright &copy; 2026 the Pravix developers<br><br></div>"));
    QPushButton* licence = box.addButton(QStringLiteral("License"), QMessageBox::YesRole);
    box.addButton(QMessageBox::Close);
    QAbstractButton* answer = prompter().ask(box);
    // The licence opens after the About box has returned, so the two are never stacked.
    if (answer != nullptr && answer == licence) {
        licence_box();
    }
}

void MainWindow::licence_box() {
    QMessageBox box;
    box.setFont(box_font(px));
    box.setWindowTitle(QStringLiteral("Licence"));
    box.setTextFormat(Qt::RichText);
    box.setText(QStringLiteral(
        "<div align=\"center\"><b><u>Pravix &ndash; Curve Fitting and Graphing for x-y Data</u></b><br><br>"
        "Copyright &copy; 2026 the Pravix developers. All rights reserved.<br><br></div>"
        "<div align=\"left\"><br><br>"
        "1. Pravix is free of charge for personal, educational, research, institutional and commercial use."
        "<br><br>"
        "2. It may be copied and passed on only whole and unchanged, in the form in which it is distributed, "
        "together with the copyright notice and this licence.<br><br>"
        "3. Changing it, analysing its internal workings, making derivative works and passing on changed "
        "versions are not allowed, except where the law does not permit such restrictions.<br><br>"
        "4. Pravix is licensed, not sold; all intellectual property rights stay with the copyright holder."
        "<br><br>"
        "5. It is provided as is, without warranty of any kind, including accuracy, fitness for a particular "
        "purpose or uninterrupted operation.<br><br>"
        "6. As far as the law permits, the copyright holder is not liable for any loss, damage, claim or "
        "expense arising from its use, misuse or inability to use it, including incorrect results, loss of "
        "data or profits and consequential loss.<br><br>"
        "7. You alone are responsible for checking its results and for decisions and actions based on them."
        "<br><br>"
        "8. Nothing in this licence excludes or limits a liability that cannot lawfully be excluded or "
        "limited.<br><br></div>"));
    // The sizes follow px: 12 gives labels at least 560 wide and buttons 72 wide with 12 pixel
    // text. The LL suffix makes the products long long, as decimal expects.
    box.setStyleSheet(QStringLiteral("QLabel{min-width:") + decimal(200 + 30LL * px) +
                      QStringLiteral("px} QPushButton{ width:") + decimal(6LL * px) +
                      QStringLiteral("px; font-size: ") + decimal(px) + QStringLiteral("px}"));
    box.addButton(QMessageBox::Close);
    prompter().ask(box);
}

void MainWindow::show_help_guide() {
    // The guide lives on the stack with this window as its parent. It is destroyed on return and
    // leaves the parent's child list, so it isn't deleted twice.
    HelpWindow guide(px, this);
    prompter().run(guide);
}

// ---- recent files -----------------------------------------------------------

void MainWindow::file_list(const QString& file) {
    // The menu is rebuilt only when add_recent_file returns true.
    if (add_recent_file(recentfiles, file)) {
        menu_bar();
    }
}

void MainWindow::menu_bar() {
    // Clearing also deletes the actions the menu owns, and their connections go with them.
    recent->clear();
    // Walks backwards, so the last entry in the list comes first in the menu: a, b, c is shown as
    // c, b, a.
    for (auto it = recentfiles.crbegin(); it != recentfiles.crend(); ++it) {
        const QString file = *it;
        QAction* action = recent->addAction(file);
        // The handler holds its own copy of the name and stays valid when recentfiles changes
        // later.
        connect(action, &QAction::triggered, this, guard("recent file", [this, file] { open_recent(file); }));
    }
}

void MainWindow::open_recent(const QString& file) {
    project->open_file(OPEN_FROM_RECENT, file);
}

void MainWindow::handle_open_file_request(const QString& file) {
    project->handle_open_file_request(file);
}

void MainWindow::handle_open_file_request(const QUrl& url) {
    project->handle_open_file_request(url);
}

// ---- window settings --------------------------------------------------------

void MainWindow::save_settings() {
    settings::AppSettings a;
    // geometry() leaves out the window frame, as setGeometry does in load_settings, so the window
    // doesn't creep between sessions.
    a.window_geometry = geometry();
    const QList<int> s1 = ui->splitter->sizes();
    const QList<int> s2 = ui->splitter_2->sizes();
    a.splitter_sizes = std::vector<int>(s1.begin(), s1.end());
    a.splitter_sizes_2 = std::vector<int>(s2.begin(), s2.end());
    a.folder = path;
    // The slider itself holds the font size; load_settings writes it back there.
    a.font_size = slider->value();
    a.font_ratios = fontratios;
    a.left_margin = lmargin;
    a.right_margin = rmargin;
    a.recent_files = recentfiles;
    a.res_font = resfont;
    a.cust_font = custfont;
    a.residual_marker_size = resid_marker_size;
    a.dpi_scale = dpiscale;
    a.line_width = linesize;
    a.marker_scale = marker_scale;
    a.minor_line_weight = minor_line_weight;
    settings::save_app_settings(a);
}

void MainWindow::load_settings() {
    // Stays true while values are put in place one by one, and drops just before the single replot
    // at the end.
    plotoff = true;
    const settings::AppSettings a =
        settings::load_app_settings(QDir::homePath(), resfont, custfont, static_cast<int>(lwidth1.size()));
    // A stored value of another type is not converted; the default rectangle is used instead.
    const bool rect_stored = a.window_geometry.typeId() == QMetaType::QRect;
    const QRect stored = rect_stored ? a.window_geometry.toRect() : QRect();
    setGeometry(rect_stored && on_some_screen(stored) ? stored : kDefaultGeometry);
    // Both lists must be present, otherwise the splitters keep the sizes they have.
    if (a.splitter_sizes && a.splitter_sizes_2) {
        ui->splitter->setSizes(QList<int>(a.splitter_sizes->begin(), a.splitter_sizes->end()));
        ui->splitter_2->setSizes(QList<int>(a.splitter_sizes_2->begin(), a.splitter_sizes_2->end()));
    }
    path = a.folder;
    // setValue emits valueChanged if the value differs, so connected slots can run in the middle
    // of loading.
    slider->setValue(a.font_size);
    fontratios = a.font_ratios;
    lmargin = a.left_margin;
    rmargin = a.right_margin;
    for (FitData& d : dsets) {
        // The datasets get the value filtered by _safe_extension_factor, while lmargin keeps the
        // one loaded, which save_settings writes back.
        d.left_margin = _safe_extension_factor(lmargin);
        d.right_margin = _safe_extension_factor(rmargin);
    }
    recentfiles = a.recent_files;
    QFont f(QStringLiteral("Tahoma"));
    resfont = a.res_font;
    // resfont is a percentage of dpix, cut to whole pixels: 96 and 12 give 11.52, so 11. The floor
    // of 1 keeps the size valid for QFont.
    f.setPixelSize(std::max(1, static_cast<int>(dpix * resfont / 100.0)));
    for (QTextEdit* t : {ui->textEdit, ui->textEdit_2, ui->textEdit_3}) {
        t->setFont(f);
        t->repaint();
    }
    custfont = a.cust_font;
    f.setPixelSize(std::max(1, static_cast<int>(dpix * custfont / 100.0)));
    ui->fnBox->setFont(f);
    ui->fnBox->repaint();
    resid_marker_size = a.residual_marker_size;
    marker_scale = a.marker_scale;
    minor_line_weight = a.minor_line_weight;
    // The slider stands one above the stored line width, so a width of 1 puts it at 2.
    slider2->setValue(a.line_width + 1);
    // Called directly because setValue emits nothing when the slider already stands at that value.
    slider2_changed(true);
    plotoff = false;
    replot(true);
}

}  // namespace pravix
