/*
 * Brings the process up, runs the event loop and takes the window down again. Logging and the
 * terminate handler come first, so that later failures can be reported; then come the application
 * object, its style and fonts, and last the window, which the factory may build only once the
 * application exists. File requests and messages reach the window through the callbacks in
 * StartedWindow. Exceptions during start-up end in exit status 1.
 */
#include "app/startup.hpp"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QStyleFactory>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <type_traits>

#include "app/application.hpp"
#include "app/crash.hpp"
#include "app/linux_integration.hpp"
#include "app/log_file.hpp"
#include "core/log/log.hpp"

namespace pravix {

namespace {

// The form is laid out for Tahoma; Debian ships a metric-compatible one
// outside fontconfig's folders, so it is registered by hand when present.
void register_form_fonts() {
    for (const char* path : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"}) {
        const QString file = QString::fromUtf8(path);
        if (QFile::exists(file)) {
            QFontDatabase::addApplicationFont(file);
        } else {
            // A missing font is only logged, and start-up goes on.
            log::app().warning(
                std::string("font file ") + path +
                " is not installed (Debian package fonts-wine); the form is drawn in a substitute face");
        }
    }
}

}  // namespace

void set_signal_rules() {
    std::signal(SIGINT, SIG_DFL);
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

int run_application(int argc, char* argv[], const WindowFactory& make_window) {
    // Before any application object: the rounding policy, the log and the
    // handlers for errors that nothing catches.
    try {
        QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Floor);
        applog::setup_logging();
        install_terminate_handler();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pravix: %s\n", e.what());
        return 1;
    }

    // QApplication keeps a reference to argc, so the variable must outlive the application object.
    static int app_argc = 0;
    app_argc = argc;
    std::unique_ptr<Application> app;
    // Declared after `app`, so an early return destroys the window first. The lambdas below hold
    // it by reference, which works because the event loop runs inside this function.
    StartedWindow started;
    try {
        app = std::make_unique<Application>(app_argc, argv);
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
        register_form_fonts();
        started = make_window();
        QWidget* w = started.window.get();
        QObject::connect(app.get(), &Application::openFileRequest, w,
                         guard("openFileRequest", [&started](const auto& file) {
                             if constexpr (std::is_same_v<std::decay_t<decltype(file)>, QUrl>) {
                                 started.open_url(file);
                             } else {
                                 started.open_path(file);
                             }
                         }));
        Application* a = app.get();
        // A zero timer fires only once the event loop runs, by which time openFileRequest is
        // connected.
        QTimer::singleShot(0, a, guard("emit_signals_after_start", [a] { a->emit_signals_after_start(); }));
        w->show();
        QTimer::singleShot(0, w, guard("maybe_offer", [w, &started] {
                               desktop::maybe_offer(w, [&started](const QString& m) { started.message(m); });
                           }));
    } catch (...) {
        report_uncaught(std::current_exception(), "start-up");
        return 1;
    }
    const int status = QApplication::exec();
    // Widgets must be gone before the application object is destroyed at the end of this function.
    started.window.reset();
    return status;
}

}  // namespace pravix
