// The controller object, its file dialogs, the questions and tests of the
// open flow, and the hand-over of files from the command line or desktop.

#include "controller/project_controller.hpp"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "app/crash.hpp"
#include "app/prompter.hpp"
#include "core/text/number_text.hpp"
#include "mainwindow/mainwindow.hpp"
#include "mainwindow/scope_guards.hpp"
#include "project/project_error.hpp"
#include "project/project_format.hpp"

namespace pravix {

namespace {

// Gates the questions in _prompt_open_target_for_line2: an open from any other origin goes on
// without asking about a data file's target.
bool is_dialog_or_recent(int reopen) {
    return reopen == OPEN_FROM_DIALOG || reopen == OPEN_FROM_RECENT;
}

}  // namespace

ProjectController::ProjectController(MainWindow& main_window) : main(main_window) {}

// Cuts the last extension from the final path component only. The dot must lie beyond the last
// separator of either kind and beyond any dots that lead the file name. For "/a.b/file", start and
// lead are 5 and the last dot is at 2, so the path comes back unchanged; "run.1.txt" gives
// "run.1", and ".pxp" stays whole.
QString without_extension(const QString& path) {
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const qsizetype start = slash + 1;
    qsizetype lead = start;
    while (lead < path.size() && path[lead] == QLatin1Char('.')) {
        ++lead;
    }
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // Also covers a path without any dot, where dot is -1 and lead is at least 0.
    if (dot < lead) {
        return path;
    }
    return path.left(dot);
}

// Writes one row per point, x and y separated by a tab, each row ended by a newline. Rows stop at
// the shorter array, so 5 x values and 3 y values give 3 rows; an empty array gives empty text.
std::string two_column_text(const Array& x, const Array& y) {
    const auto number = [](double v) -> std::string {
        // Non-finite values get fixed spellings here, so only finite numbers reach
        // num::scientific.
        if (std::isnan(v)) {
            return "nan";
        }
        if (std::isinf(v)) {
            return v > 0 ? "inf" : "-inf";
        }
        return num::scientific(v, 18);
    };
    std::string out;
    const std::size_t n = std::min(x.size(), y.size());
    // Only a capacity estimate to spare reallocations; longer rows still fit because the string
    // grows.
    out.reserve(n * 52);
    for (std::size_t i = 0; i < n; ++i) {
        out += number(x[i]);
        out += '\t';
        out += number(y[i]);
        out += '\n';
    }
    return out;
}

// ---- file dialogs -------------------------------------------------------------

namespace {

// The program's own dialog (macOS): one existing file to open, or any name
// to save, with the sidebar of useful places.
std::pair<QString, QString> own_file_dialog(MainWindow& main, const QString& caption,
                                            const QString& directory, const QString& filters, bool save) {
    QFileDialog dialog(&main, caption, directory);
    // The sidebar set below is a feature of Qt's own dialog, not of the platform's native one.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Callers pass one string with ";;" between filters, the form the native branch takes, while
    // setNameFilters needs a list.
    dialog.setNameFilters(filters.split(QStringLiteral(";;")));
    dialog.setSidebarUrls(main._file_dialog_sidebar_urls());
    // A cancel gives two empty strings, the same result as the prompter branch of both callers, so
    // an empty path alone tells of a cancel.
    if (prompter().run(dialog) != QDialog::Accepted) {
        return {};
    }
    const QStringList files = dialog.selectedFiles();
    return {files.isEmpty() ? QString() : files.front(), dialog.selectedNameFilter()};
}

}  // namespace

std::pair<QString, QString> ProjectController::_show_open_file_dialog(const QString& caption,
                                                                      const QString& directory,
                                                                      const QString& filters) {
    if (MainWindow::_use_custom_file_dialog()) {
        return own_file_dialog(main, caption, directory, filters, false);
    }
    QString selected;
    const QString path = prompter().open_file(&main, caption, directory, filters, &selected);
    // The filter is dropped with an empty path, whatever the dialog left in it.
    return {path, path.isEmpty() ? QString() : selected};
}

std::pair<QString, QString> ProjectController::_show_save_file_dialog(const QString& caption,
                                                                      const QString& directory,
                                                                      const QString& filters) {
    if (MainWindow::_use_custom_file_dialog()) {
        return own_file_dialog(main, caption, directory, filters, true);
    }
    QString selected;
    const QString path = prompter().save_file(&main, caption, directory, filters, &selected);
    return {path, path.isEmpty() ? QString() : selected};
}

// ---- targets and tests --------------------------------------------------------

bool ProjectController::_line1_open_replacement_target() const {
    return main.view_mode == VIEW_MODE_LINE1 && main.c_line == 0 && main._line2_has_content();
}

bool ProjectController::_line2_open_import_target() const {
    return main.view_mode == VIEW_MODE_LINE2 && main.c_line == 1 && main.dsets[1].x.has_value();
}

// Judges by the name alone, ignoring case, and never touches the disk: "fit.PXP" has the stem
// "fit" and the rest ".PXP", which matches once lowered. A missing path or a file named just
// ".pxp" is no project.
bool ProjectController::_is_project_path(const std::optional<QString>& openpath) {
    if (!openpath || openpath->isEmpty()) {
        return false;
    }
    const QString stem = without_extension(*openpath);
    if (stem.size() == openpath->size()) {
        return false;
    }
    return openpath->mid(stem.size()).toLower() == QStringLiteral(".pxp");
}

// Returns the message to show, or nullopt when the file exists and its format is one of the two
// known ones. An unknown format and an exception during detection end in the same message.
std::optional<QString> ProjectController::_project_open_error(const QString& openpath) {
    if (!QFileInfo::exists(openpath)) {
        return QStringLiteral("File not found - it may have been moved, renamed or deleted");
    }
    try {
        const std::string_view format = project::detect_project_format(openpath.toStdString());
        if (format == project::LEGACY_PROJECT_FORMAT || format == project::NATIVE_PROJECT_FORMAT) {
            return std::nullopt;
        }
    } catch (const Error&) {
        // A damaged archive is a file that cannot be opened.
    } catch (const std::exception&) {
    }
    return QStringLiteral("File failed to open - Wrong file type or corrupt data");
}

// The order of the filters decides which one the dialog offers first. A cancel returns an empty
// string, on which open_file stops.
QString ProjectController::_prompt_for_open_path(bool prefer_project) {
    const QString proj = main.tr("Project Files(*.pxp)");
    const QString text = main.tr("Text Files(*.txt *.csv)");
    const QString all = main.tr("All Files(*)");
    const QStringList order = prefer_project ? QStringList{proj, text, all} : QStringList{text, proj, all};
    return _show_open_file_dialog(main.tr("Load File"), main._preferred_file_dialog_path(),
                                  order.join(QStringLiteral(";;")))
        .first;
}

// Returns true when the open may go on: nothing was unsaved, the save succeeded, or the user chose
// Continue. The flags are cleared in the last two cases; open_file puts them back if it then opens
// nothing and no save was made.
bool ProjectController::_prompt_save_before_open() {
    if (!main.needsave && !main.modified) {
        return true;
    }
    // Without a project name there is no file to write to, so the save has to ask for one.
    const bool saveas = main.projname.empty();
    QMessageBox box(&main);
    box.setWindowTitle(QStringLiteral("Pravix"));
    box.setText(saveas ? QStringLiteral("Save As Project Before Continuing?")
                       : QStringLiteral("Save Project Before Continuing?"));
    box.setIcon(QMessageBox::Warning);
    box.setFont(main.font());
    box.setStandardButtons(QMessageBox::Save | QMessageBox::Cancel);
    QPushButton* go_on = box.addButton(QStringLiteral("Continue"), QMessageBox::AcceptRole);
    box.setDefaultButton(go_on);
    box.setEscapeButton(box.button(QMessageBox::Cancel));
    QAbstractButton* answer = prompter().ask(box);
    if (answer != nullptr && answer == box.button(QMessageBox::Save)) {
        // The current line is noted before save_project runs. The swap follows a failed save as
        // well, so the return on failure has to stay below it.
        const bool line2 = main.c_line != 0;
        const bool saved = save_project(saveas);
        if (line2) {
            main.swap_lines();
        }
        if (!saved) {
            return false;
        }
    } else if (answer == nullptr || answer != go_on) {
        // Cancel, Escape and a box closed without an answer all stop the open and leave the flags
        // untouched.
        return false;
    }
    main.modified = false;
    main.needsave = false;
    return true;
}

std::string ProjectController::_prompt_open_target_for_line2(bool is_project, bool mod_proj_line2, int reopen,
                                                             bool mod_line1_replace) {
    QString message;
    bool offer_new = false;
    if (is_project && mod_proj_line2) {
        message = QStringLiteral("About to open a project file.\n Did you intend this?");
    } else if (mod_line1_replace && !is_project && is_dialog_or_recent(reopen)) {
        message = QStringLiteral("'Continue' to replace the Primary Line or\n'New' to open as a new file");
        offer_new = true;
    } else if (mod_proj_line2 && !is_project && is_dialog_or_recent(reopen)) {
        message = QStringLiteral("'Continue' to open as Line 2 or\n'New' to open as a new file");
        offer_new = true;
    } else {
        return "continue";
    }
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Pravix"));
    box.setText(message);
    box.setIcon(QMessageBox::Question);
    box.addButton(QStringLiteral("Continue"), QMessageBox::AcceptRole);
    QPushButton* abort = box.addButton(QStringLiteral("Abort"), QMessageBox::RejectRole);
    QPushButton* fresh =
        offer_new ? box.addButton(QStringLiteral("New"), QMessageBox::DestructiveRole) : nullptr;
    box.setEscapeButton(abort);
    QAbstractButton* answer = prompter().ask(box);
    if (answer == nullptr || answer == abort) {
        return "abort";
    }
    // The button is null when New was not offered.
    if (fresh != nullptr && answer == fresh) {
        return "new";
    }
    return "continue";
}

// ---- hand-over ------------------------------------------------------------------

void ProjectController::handle_open_file_request(const QString& file) {
    // The recent-list origin makes open_file take the given path without a dialog, yet still ask
    // about unsaved changes. It leaves the recent-files list alone for that origin, so the entry
    // is added here, even when the open was refused.
    open_file(OPEN_FROM_RECENT, file);
    main.file_list(file);
}

void ProjectController::handle_open_file_request(const QUrl& url) {
    // A desktop event and the start-up hand-over can carry the same file in
    // one pass of the event loop: it is opened once.
    if (url.isEmpty() || !url.isLocalFile() || url == last_requested_url_) {
        return;
    }
    // Set before the open, so that a repeat arriving while the open runs the event loop is already
    // turned away.
    last_requested_url_ = url;
    // Armed once the open has returned, on every exit path: the open runs
    // the event loop itself (redraws), and a timer armed before it would
    // fire there and let the second request of the same pass through.
    const ScopeExit arm([this] {
        // The zero timer fires on a later pass of the event loop, after which the same file can be
        // requested again. With main as its context, the timer does not fire once the window is
        // destroyed.
        QTimer::singleShot(0, &main, guard("open request pass", [this] { last_requested_url_.clear(); }));
    });
    handle_open_file_request(url.toLocalFile());
}

}  // namespace pravix
