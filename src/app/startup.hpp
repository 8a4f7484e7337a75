#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

namespace pravix {

// What the composition above the shell hands it: the window to show and
// where files handed over by the command line or the desktop go.
struct StartedWindow {
    std::unique_ptr<QWidget> window;
    std::function<void(const QString& path)> open_path;
    std::function<void(const QUrl& url)> open_url;
    std::function<void(const QString& message)> message;
};

using WindowFactory = std::function<StartedWindow()>;

// The process's signal rules, set first thing in main: Ctrl+C ends the
// program at once, and a write past the file-size limit (ulimit -f) fails
// with EFBIG, which the writers report, instead of killing the program.
void set_signal_rules();

// Runs the program from the command line to the end of the event loop and
// returns the process's exit status (1 when start-up fails). The window is
// built by `make_window` once the application object exists.
int run_application(int argc, char* argv[], const WindowFactory& make_window);

}  // namespace pravix
