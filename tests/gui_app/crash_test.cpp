/*
 * Checks what a user sees and what the log keeps when an exception reaches the crash handlers
 * inside a running Qt application. The fixture replaces the log sink and the prompter, so message
 * boxes are recorded and answered with OK instead of waiting for a person. Errors enter directly
 * through report_uncaught and report_unraisable, or through callbacks wrapped in guard. From there
 * a test compares the recorded boxes with the log records.
 */
#include "app/crash.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include "qt_printers.hpp"

#include <string>
#include <thread>
#include <vector>

#include "app/log_file.hpp"
#include "app/prompter.hpp"
#include "core/log/log.hpp"
#include "core/text/errors.hpp"

namespace pravix {
namespace {

class CrashBoxes : public ::testing::Test {
protected:
    void SetUp() override {
        old_sink_ = log::set_sink([this](log::Level level, std::string_view, std::string_view msg) {
            records_.push_back(std::string(log::level_name(level)) + " " + std::string(msg));
        });
        // Runs in place of showing a box: it calls the test's hook, if one is set, while the box
        // counts as open, then presses OK.
        auto p = std::make_unique<ScriptedPrompter>([this](QMessageBox& box) -> QAbstractButton* {
            if (during_box_) {
                during_box_();
            }
            return box.button(QMessageBox::Ok);
        });
        // Taken before the move, since scope_ owns the prompter from the next line on. The pointer
        // is valid until TearDown resets scope_.
        boxes_ = p.get();
        scope_ = std::make_unique<ScopedPrompter>(std::move(p));
    }
    // The sink captures this fixture, so the old one must be back before the fixture is destroyed.
    void TearDown() override {
        scope_.reset();
        log::set_sink(std::move(old_sink_));
    }

    std::vector<std::string> records_;
    ScriptedPrompter* boxes_ = nullptr;
    // Lets a test act while a box is open; empty means do nothing.
    std::function<void()> during_box_;

private:
    log::Sink old_sink_;
    std::unique_ptr<ScopedPrompter> scope_;
};

// A ValueError whose text contains Parse, with a capital P, counts as a label error and gets a
// warning; the rest get the critical box. The label shown is the second line of the message, so
// "\n$x^$\nParse error at 3\n" gives $x^$. With no second line, or an empty one, the whole message
// is shown, its line break included. Windows line ends must not leave a stray carriage return in
// the label.
TEST_F(CrashBoxes, ChoosesTheBoxByKindAndText) {
    const QString path = applog::log_file_path();
    const struct {
        const char* name;
        std::exception_ptr error;
        QString text;
        QMessageBox::Icon icon;
        QString informative;
    } cases[] = {
        {"label error on its second line", std::make_exception_ptr(ValueError("\n$x^$\nParse error at 3\n")),
         QStringLiteral("Error in Label: $x^$"), QMessageBox::Warning,
         QStringLiteral("Details logged to:\n") + path},
        {"one-line label error", std::make_exception_ptr(ValueError("Parse error")),
         QStringLiteral("Error in Label: Parse error"), QMessageBox::Warning,
         QStringLiteral("Details logged to:\n") + path},
        {"label error ending in a line break", std::make_exception_ptr(ValueError("Parse error\n")),
         QStringLiteral("Error in Label: Parse error\n"), QMessageBox::Warning,
         QStringLiteral("Details logged to:\n") + path},
        {"label on the second of Windows lines", std::make_exception_ptr(ValueError("Parse\r\n$a_$\r\n")),
         QStringLiteral("Error in Label: $a_$"), QMessageBox::Warning,
         QStringLiteral("Details logged to:\n") + path},
        {"lower-case parse", std::make_exception_ptr(ValueError("cannot parse")),
         QStringLiteral("An unexpected error occurred"), QMessageBox::Critical,
         QStringLiteral("cannot parse\n\nDetails logged to:\n") + path},
        {"other kind with Parse", std::make_exception_ptr(TypeError("Parse")),
         QStringLiteral("An unexpected error occurred"), QMessageBox::Critical,
         QStringLiteral("Parse\n\nDetails logged to:\n") + path},
        {"foreign exception", std::make_exception_ptr(std::runtime_error("boom")),
         QStringLiteral("An unexpected error occurred"), QMessageBox::Critical,
         QStringLiteral("boom\n\nDetails logged to:\n") + path},
    };
    for (const auto& c : cases) {
        // The prompter keeps boxes from earlier cases; clearing makes the count below that of this
        // case alone.
        boxes_->boxes.clear();
        report_uncaught(c.error, "test");
        ASSERT_EQ(boxes_->boxes.size(), 1u) << c.name;
        const BoxRecord& b = boxes_->boxes[0];
        EXPECT_EQ(b.title, QStringLiteral("Pravix")) << c.name;
        EXPECT_EQ(b.text, c.text) << c.name;
        EXPECT_EQ(b.icon, static_cast<int>(c.icon)) << c.name;
        EXPECT_EQ(b.informative, c.informative) << c.name;
        EXPECT_EQ(b.buttons.value(0), QStringLiteral("OK")) << c.name;
        EXPECT_FALSE(b.has_parent) << c.name;
        EXPECT_EQ(b.font_pixel_size, -1) << c.name;  // the application font
    }
    // The flag must be down again after the last box, or later errors would look nested.
    EXPECT_FALSE(handling_unhandled_exception());
}

// The critical box and the log carry the same report; the log puts its level and a heading before
// it.
TEST_F(CrashBoxes, CriticalBoxCarriesTheReportAsDetail) {
    report_uncaught(std::make_exception_ptr(IndexError("list index out of range")), "MainWindow::replot");
    ASSERT_EQ(boxes_->boxes.size(), 1u);
    EXPECT_EQ(boxes_->boxes[0].detailed,
              QStringLiteral("In MainWindow::replot\nIndexError: list index out of range"));
    ASSERT_FALSE(records_.empty());
    EXPECT_EQ(records_.back(),
              "CRITICAL Unhandled exception\nIn MainWindow::replot\nIndexError: list index out of range");
}

TEST_F(CrashBoxes, OneBoxAtATime) {
    during_box_ = [this] {
        // Clears the hook on its first run, so the third error's box opens without another report
        // inside it.
        during_box_ = nullptr;
        report_uncaught(std::make_exception_ptr(RuntimeError("second")), "while the box is open");
    };
    report_uncaught(std::make_exception_ptr(RuntimeError("first")), "handler");
    // The error raised while the first box was open is logged after it but gets no box, neither at
    // once nor later.
    EXPECT_EQ(boxes_->boxes.size(), 1u);
    ASSERT_GE(records_.size(), 2u);
    EXPECT_NE(records_[records_.size() - 2].find("RuntimeError: first"), std::string::npos);
    EXPECT_NE(records_.back().find("RuntimeError: second"), std::string::npos);
    // Once closed, the next error gets its box again.
    report_uncaught(std::make_exception_ptr(RuntimeError("third")), "handler");
    EXPECT_EQ(boxes_->boxes.size(), 2u);
}

TEST_F(CrashBoxes, ErrorOfAnotherThreadIsLoggedThereAndShownOnTheGuiThread) {
    std::thread worker(
        [] { report_uncaught(std::make_exception_ptr(RuntimeError("in a library thread")), "worker"); });
    // Joining first means that the worker has finished writing to records_ before this thread
    // reads it.
    worker.join();
    EXPECT_NE(records_.back().find("RuntimeError: in a library thread"), std::string::npos);
    EXPECT_TRUE(boxes_->boxes.empty());  // no widget outside the GUI thread
    // The box was queued for the GUI thread, so it appears once the event loop runs.
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes_->boxes.size(), 1u);
    EXPECT_FALSE(handling_unhandled_exception());
}

TEST_F(CrashBoxes, UnraisableShowsNoBox) {
    report_unraisable(std::make_exception_ptr(OSError("gone")), "pxt cleanup");
    EXPECT_TRUE(boxes_->boxes.empty());
    EXPECT_EQ(records_.back(), "ERROR Unraisable exception in pxt cleanup\nOSError: gone");
}

// A guarded callable may take fewer arguments than the signal sends: toggled passes a bool, which
// the second handler leaves out. An exception in a handler becomes a box and does not travel up
// through setChecked.
TEST_F(CrashBoxes, GuardForwardsLeadingArgumentsAndStopsExceptions) {
    QCheckBox box;
    std::vector<int> seen;
    QObject::connect(&box, &QCheckBox::toggled, &box,
                     guard("toggled with bool", [&](bool checked) { seen.push_back(checked ? 1 : 0); }));
    QObject::connect(&box, &QCheckBox::toggled, &box,
                     guard("toggled without args", [&] { seen.push_back(7); }));
    QObject::connect(&box, &QCheckBox::stateChanged, &box,
                     guard("throws", [](int) { throw ValueError("handler failed"); }));
    box.setChecked(true);
    // Handlers run in the order they were connected: 1 for checked, then 7.
    EXPECT_EQ(seen, (std::vector<int>{1, 7}));
    ASSERT_EQ(boxes_->boxes.size(), 1u);
    // Compares the first line alone, as the place of the log follows it.
    EXPECT_EQ(boxes_->boxes[0].informative.section(QLatin1Char('\n'), 0, 0),
              QStringLiteral("handler failed"));
}

// The loop ends through the second timer, so reaching the checks shows that the error in the first
// did not stop later events.
TEST_F(CrashBoxes, TimerCallbackErrorsLetTheLoopGoOn) {
    bool later_ran = false;
    QTimer::singleShot(0, guard("timer", [] { throw std::logic_error("timer failed"); }));
    QTimer::singleShot(0, guard("timer 2", [&] {
                           later_ran = true;
                           QCoreApplication::quit();
                       }));
    QCoreApplication::exec();
    EXPECT_TRUE(later_ran);
    ASSERT_EQ(boxes_->boxes.size(), 1u);
    EXPECT_TRUE(boxes_->boxes[0].detailed.endsWith(QStringLiteral("std::logic_error: timer failed")));
}

}  // namespace
}  // namespace pravix
