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

#include "app/application.hpp"
#include "app/crash.hpp"
#include "app/linux_integration.hpp"
#include "app/log_file.hpp"
#include "mainwindow/mainwindow.hpp"

namespace pravix {

namespace {

// The form is laid out for Tahoma; Debian ships a metric-compatible one
// outside fontconfig's folders, so it is registered by hand when present.
void register_form_fonts() {
    for (const char* path : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"}) {
        const QString file = QString::fromUtf8(path);
        if (QFile::exists(file)) {
            QFontDatabase::addApplicationFont(file);
        }
    }
}

}  // namespace

int run_application(int argc, char* argv[]) {
    // Before any application object: the rounding policy, the log and the
    // handlers for errors that nothing catches.
    try {
        QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Floor);
        applog::setup_logging();
        install_terminate_handler();
        std::signal(SIGINT, SIG_DFL);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pravix: %s\n", e.what());
        return 1;
    }

    static int app_argc = 0;
    app_argc = argc;
    std::unique_ptr<Application> app;
    std::unique_ptr<MainWindow> window;
    try {
        app = std::make_unique<Application>(app_argc, argv);
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
        register_form_fonts();
        window = std::make_unique<MainWindow>();
        MainWindow* w = window.get();
        QObject::connect(
            app.get(), &Application::openFileRequest, w,
            guard("openFileRequest", [w](const auto& file) { w->handle_open_file_request(file); }));
        Application* a = app.get();
        QTimer::singleShot(0, a, guard("emit_signals_after_start", [a] { a->emit_signals_after_start(); }));
        window->show();
        QTimer::singleShot(0, w, guard("maybe_offer", [w] {
                               desktop::maybe_offer(w, [w](const QString& m) { w->timed_text(m); });
                           }));
    } catch (...) {
        report_uncaught(std::current_exception(), "start-up");
        return 1;
    }
    const int status = QApplication::exec();
    window.reset();
    return status;
}

}  // namespace pravix
