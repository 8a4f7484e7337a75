/*
 * Shows a message in the pane and clears it by a one-shot timer, with a counter that tells
 * outdated timers apart.
 */
#include "app/timed_text.hpp"

#include <QTextEdit>
#include <QTimer>

#include <cmath>
#include <limits>

#include "app/crash.hpp"

namespace pravix {

TimedText::TimedText(QTextEdit* pane) : pane_(pane) {}

void TimedText::show(const QString& txt, double seconds) {
    if (!pane_) {
        return;
    }
    double ms = seconds * 1000.0;
    if (!std::isfinite(ms) || ms < 0.0) {
        ms = 0.0;
    }
    ms = std::min(ms, static_cast<double>(std::numeric_limits<int>::max()));
    pane_->setText(txt);
    pane_->repaint();
    // After two quick messages the first timer holds 1 while generation_ is 2, so it clears
    // nothing.
    const std::uint64_t mine = ++generation_;
    QTimer::singleShot(static_cast<int>(ms), pane_, guard("timed_text clear", [this, mine, pane = pane_] {
                           if (pane && generation_ == mine) {
                               pane->clear();
                           }
                       }));
}

}  // namespace pravix
