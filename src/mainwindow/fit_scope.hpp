#pragma once
// Scope guards of the fit workflow: each puts its flag back on every way
// out, an exception included.

#include <QSignalBlocker>
#include <QWidget>

namespace pravix {

// Releases a reusable blocker at the end of the scope.
class Unblock {
public:
    explicit Unblock(QSignalBlocker& blocker) : blocker_(blocker) {}
    ~Unblock() { blocker_.unblock(); }
    Unblock(const Unblock&) = delete;
    Unblock& operator=(const Unblock&) = delete;

private:
    QSignalBlocker& blocker_;
};

// Window updates off for the scope.
class UpdatesOff {
public:
    explicit UpdatesOff(QWidget* w) : w_(w) { w_->setUpdatesEnabled(false); }
    ~UpdatesOff() { w_->setUpdatesEnabled(true); }
    UpdatesOff(const UpdatesOff&) = delete;
    UpdatesOff& operator=(const UpdatesOff&) = delete;

private:
    QWidget* w_;
};

// Drawing suppressed from here until the scope ends (when armed).
class ArmedPlotOff {
public:
    ArmedPlotOff(bool& flag, bool arm) : flag_(flag), armed_(arm) {
        if (armed_) {
            flag_ = true;
        }
    }
    ~ArmedPlotOff() {
        if (armed_) {
            flag_ = false;
        }
    }
    ArmedPlotOff(const ArmedPlotOff&) = delete;
    ArmedPlotOff& operator=(const ArmedPlotOff&) = delete;

private:
    bool& flag_;
    bool armed_;
};

}  // namespace pravix
