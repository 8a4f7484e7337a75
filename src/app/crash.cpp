/*
 * Turns an escaped exception into a CrashReport, logs it and, where an application exists, shows
 * it in a message box on the GUI thread. report_uncaught builds the report through
 * describe_exception and hands it to handle_unhandled_exception, which writes the log entry before
 * it tries to claim g_handling. The caller that wins the flag either runs show_box at once or
 * queues it to the application's thread, and show_box gives the flag back. report_unraisable and
 * the terminate handler share the description step but only log.
 */
#include "app/crash.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QRegularExpression>
#include <QThread>

#include <cxxabi.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <typeinfo>

#include "app/log_file.hpp"
#include "app/prompter.hpp"
#include "core/log/log.hpp"
#include "core/text/errors.hpp"

namespace pravix {

namespace {

// Held from the moment a report claims the box until that box closes, including the time a queued
// box waits for the GUI thread. It is atomic because reports may come from several threads.
std::atomic<bool> g_handling{false};

std::string demangle(const char* name) {
    int status = 0;
    // __cxa_demangle allocates its result with malloc, so the pointer releases it with std::free.
    // A name it cannot decode is returned unchanged; "St12out_of_range" becomes
    // "std::out_of_range".
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                               std::free);
    return (status == 0 && out) ? std::string(out.get()) : std::string(name);
}

// The program's own kinds by name; other exceptions by their C++ type.
std::string kind_of(const std::exception& e) {
    // The first match wins and dynamic_cast also accepts derived classes, so a kind that derives
    // from another one tested here has to be tested before its base.
    if (dynamic_cast<const ValueError*>(&e)) {
        return "ValueError";
    }
    if (dynamic_cast<const TypeError*>(&e)) {
        return "TypeError";
    }
    if (dynamic_cast<const IndexError*>(&e)) {
        return "IndexError";
    }
    if (dynamic_cast<const KeyError*>(&e)) {
        return "KeyError";
    }
    if (dynamic_cast<const OverflowError*>(&e)) {
        return "OverflowError";
    }
    if (dynamic_cast<const ZeroDivisionError*>(&e)) {
        return "ZeroDivisionError";
    }
    if (dynamic_cast<const ArithmeticError*>(&e)) {
        return "ArithmeticError";
    }
    if (dynamic_cast<const SyntaxError*>(&e)) {
        return "SyntaxError";
    }
    if (dynamic_cast<const NameError*>(&e)) {
        return "NameError";
    }
    if (dynamic_cast<const RuntimeError*>(&e)) {
        return "RuntimeError";
    }
    if (dynamic_cast<const OSError*>(&e)) {
        return "OSError";
    }
    if (dynamic_cast<const std::bad_alloc*>(&e)) {
        return "MemoryError";
    }
    // typeid on a reference to a polymorphic object gives the type actually thrown, not
    // std::exception.
    return demangle(typeid(e).name());
}

// One box, on the GUI thread; the guard flag is cleared on every way out.
void show_box(const CrashReport& report) {
    // Declared ahead of the early return below: the caller has already claimed the flag, and
    // leaving it set would keep every later report in the log only.
    struct Reset {
        ~Reset() { g_handling.store(false); }
    } reset;
    if (QApplication::instance() == nullptr) {
        return;
    }
    const QString path = applog::log_file_path();
    const QString message = QString::fromStdString(report.message);
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Pravix"));
    if (report.value_error && message.contains(QStringLiteral("Parse"))) {
        // Lines as a line break ends them: a final break opens no new line.
        QStringList lines = message.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
        // Splitting "Parse failed\n" gives "Parse failed" and an empty string. Dropping the latter
        // leaves one line, so the whole message is shown; "Parse failed\n$x^$" shows just "$x^$".
        if (lines.size() > 1 && lines.back().isEmpty()) {
            lines.removeLast();
        }
        const QString shown = lines.size() > 1 ? lines.at(1) : message;
        box.setText(QStringLiteral("Error in Label: ") + shown);
        box.setInformativeText(QStringLiteral("Details logged to:\n") + path);
        box.setStandardButtons(QMessageBox::Ok);
        box.setIcon(QMessageBox::Warning);
    } else {
        box.setText(QStringLiteral("An unexpected error occurred"));
        box.setInformativeText(message + QStringLiteral("\n\nDetails logged to:\n") + path);
        box.setDetailedText(QString::fromStdString(report.full_report()));
        box.setStandardButtons(QMessageBox::Ok);
        box.setIcon(QMessageBox::Critical);
    }
    prompter().ask(box);
}

}  // namespace

// With where "notify", kind "ValueError" and message "bad" the text is "In notify", a line break,
// then "ValueError: bad". An empty where drops the first line, an empty message the colon.
std::string CrashReport::full_report() const {
    std::string out;
    if (!where.empty()) {
        out += "In " + where + "\n";
    }
    out += kind;
    if (!message.empty()) {
        out += ": " + message;
    }
    return out;
}

CrashReport describe_exception(std::exception_ptr error, std::string_view where) {
    CrashReport r;
    r.where = std::string(where);
    // Rethrowing a null exception_ptr is undefined, so it is answered here.
    if (!error) {
        r.kind = "UnknownError";
        return r;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        r.kind = kind_of(e);
        r.message = e.what();
        r.value_error = dynamic_cast<const ValueError*>(&e) != nullptr;
    } catch (...) {
        r.kind = "unknown exception";
    }
    return r;
}

void handle_unhandled_exception(const CrashReport& report) noexcept {
    try {
        applog::setup_logging();
        log::app().critical("Unhandled exception\n" + report.full_report());
        bool expected = false;
        // The exchange succeeds for one thread only, even when several report at the same moment.
        if (!g_handling.compare_exchange_strong(expected, true)) {
            return;  // a box is open: this one is in the log only
        }
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) {
            // No show_box call will follow on this path, so the flag is released here.
            g_handling.store(false);
            return;
        }
        if (QThread::currentThread() == app->thread()) {
            show_box(report);
        } else {
            // The report is captured by value because the queued call runs after this function has
            // returned. The lambda catches everything itself, since an exception leaving a
            // noexcept function would terminate the program.
            QMetaObject::invokeMethod(
                app,
                [report]() noexcept {
                    try {
                        show_box(report);
                    } catch (...) {
                        g_handling.store(false);
                    }
                },
                Qt::QueuedConnection);
        }
    } catch (...) {
        g_handling.store(false);
    }
}

void report_uncaught(std::exception_ptr error, std::string_view where) noexcept {
    try {
        handle_unhandled_exception(describe_exception(error, where));
    } catch (...) {
        g_handling.store(false);
    }
}

void report_unraisable(std::exception_ptr error, std::string_view object) noexcept {
    try {
        applog::setup_logging();
        const CrashReport r = describe_exception(error);
        log::app().error("Unraisable exception in " + std::string(object) + "\n" + r.full_report());
    } catch (...) {
        // Nothing more can be done here.
    }
}

bool handling_unhandled_exception() noexcept {
    return g_handling.load();
}

void install_terminate_handler() {
    std::set_terminate([] {
        try {
            // This is null when terminate was called with no exception in flight; the log then
            // says "UnknownError".
            const std::exception_ptr e = std::current_exception();
            const CrashReport r = describe_exception(e, "terminate");
            log::app().critical("Unhandled exception\n" + r.full_report());
        } catch (...) {
        }
        // A terminate handler must not return.
        std::abort();
    });
}

}  // namespace pravix
