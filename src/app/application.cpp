#include "app/application.hpp"

#include <QFileOpenEvent>
#include <QStringList>
#include <exception>
#include <string>

#include "core/log/log.hpp"

namespace pravix {

namespace {

// Nothing may unwind into Qt's event loop: a receiver's failure is logged.
template <typename F>
void guarded(const char* where, F&& f) noexcept {
    try {
        f();
    } catch (const std::exception& e) {
        log::app().error(std::string(where) + ": " + e.what());
    } catch (...) {
        log::app().error(std::string(where) + ": unknown error");
    }
}

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

void Application::emit_request(const QUrl& file_url) {
#if defined(Q_OS_MACOS)
    Q_EMIT openFileRequest(file_url);
#else
    Q_EMIT openFileRequest(file_url.isLocalFile() ? file_url.toLocalFile() : file_url.toString());
#endif
}

bool Application::event(QEvent* event) {
    if (event->type() == QEvent::FileOpen) {
        const QUrl file_url = static_cast<QFileOpenEvent*>(event)->url();
        guarded("file-open request", [&] { emit_request(file_url); });
        url = file_url;
        return true;
    }
    return QApplication::event(event);
}

void Application::emit_signals_after_start() {
    guarded("start-up file request", [&] {
#if defined(Q_OS_WIN) || defined(Q_OS_LINUX)
        const QStringList args = QCoreApplication::arguments();
        if (args.size() > 1) {
            Q_EMIT openFileRequest(args.at(1));
        }
#elif defined(Q_OS_MACOS)
        if (url) {
            Q_EMIT openFileRequest(*url);
        }
#endif
    });
}

}  // namespace pravix
