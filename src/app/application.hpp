#pragma once
// The application object: turns desktop file-open events and the command
// line's file argument into one request signal.

#include <QApplication>
#include <QString>
#include <QUrl>
#include <optional>

namespace pravix {

// The program's icon (our own drawing), set as every window's icon.
extern const QString kWindowIconPath;

class Application : public QApplication {
    Q_OBJECT

public:
    // argc and argv must outlive the application (as for QApplication).
    Application(int& argc, char** argv);

    // The URL of the last file-open event; none until one arrives.
    std::optional<QUrl> url;

    // A file-open event emits openFileRequest and stores its URL; every
    // other event goes to QApplication.
    bool event(QEvent* event) override;

    // Reports an exception that escaped an event handler to the crash
    // handler instead of letting it unwind through Qt.
    bool notify(QObject* receiver, QEvent* event) override;

public Q_SLOTS:
    // Run once from a zero-delay timer after start: on Windows and Linux
    // requests the first command-line argument after the program name, on
    // macOS the URL of the last file-open event.
    void emit_signals_after_start();

Q_SIGNALS:
#if defined(Q_OS_MACOS)
    void openFileRequest(const QUrl& url);
#else
    void openFileRequest(const QString& path);
#endif

private:
    void emit_request(const QUrl& url);
};

}  // namespace pravix
