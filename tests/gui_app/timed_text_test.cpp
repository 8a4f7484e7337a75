/*
 * Drives TimedText against a bare QTextEdit with a display time of 0.0, so the clearing timer
 * fires inside a single processEvents() call and no test waits on a clock. The timer tests call
 * show() first, then process events, then read the pane, and their results depend on that order.
 */
#include "app/timed_text.hpp"

#include <QCoreApplication>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <limits>

namespace pravix {
namespace {

TEST(TimedText, LaterMessageKeepsItsTimeWhenAnEarlierTimerFires) {
    QTextEdit pane;
    TimedText messages(&pane);
    messages.show(QStringLiteral("first"), 0.0);
    messages.show(QStringLiteral("second"));  // five seconds
    QCoreApplication::processEvents();        // the first timer fires
    EXPECT_EQ(pane.toPlainText(), QStringLiteral("second"));
}

TEST(TimedText, MessageClearsAfterItsTime) {
    QTextEdit pane;
    TimedText messages(&pane);
    messages.show(QStringLiteral("<b>bold</b> news"), 0.0);
    EXPECT_EQ(pane.toPlainText(), QStringLiteral("bold news"));  // shown as rich text
    QCoreApplication::processEvents();
    EXPECT_TRUE(pane.toPlainText().isEmpty());
}

TEST(TimedText, DirectTextAfterAMessageIsClearedByItsTimer) {
    QTextEdit pane;
    TimedText messages(&pane);
    messages.show(QStringLiteral("status"), 0.0);
    pane.setText(QStringLiteral("written directly"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(pane.toPlainText().isEmpty());
}

TEST(TimedText, OddDisplayTimesAreHarmless) {
    QTextEdit pane;
    TimedText messages(&pane);
    // Negative, huge and NaN times must still put the text up at once; no events run here, so just
    // that immediate effect is checked.
    for (double t : {-1.0, 1e300, std::numeric_limits<double>::quiet_NaN()}) {
        messages.show(QStringLiteral("x"), t);
        EXPECT_EQ(pane.toPlainText(), QStringLiteral("x"));
    }
}

}  // namespace
}  // namespace pravix
