#include "app/application.hpp"

#include <QFileOpenEvent>
#include <QIcon>
#include <QStringList>
#include <exception>
#include <string>

#include "app/crash.hpp"

// The icon is a resource of a static library, so it is registered by hand
// (outside any namespace, as Qt's macro needs).
static void register_icon_resource() {
    Q_INIT_RESOURCE(pravix_icons);
}

namespace pravix {

const QString kWindowIconPath = QStringLiteral(":/icons/pravix.svg");

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    register_icon_resource();
    setWindowIcon(QIcon(kWindowIconPath));
}

bool Application::notify(QObject* receiver, QEvent* event) {
    // Backstop: a handler that let an exception escape is reported, never
    // unwound through the event loop.
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        report_uncaught(std::current_exception(), "notify");
        return false;
    }
}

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
