#pragma once
// Scope guards of the main window and its controllers: each puts its flag,
// blocker or widget back on every way out, an exception included.

#include <QSignalBlocker>
#include <QWidget>

#include <utility>

namespace pravix {

// Runs a function when the scope ends.
template <typename Fn>
class ScopeExit {
public:
    explicit ScopeExit(Fn fn) : fn_(std::move(fn)) {}
    ~ScopeExit() { fn_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    Fn fn_;
};

// A flag raised for the scope; the end puts back what it was.
class FlagOn {
public:
    explicit FlagOn(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
    ~FlagOn() { flag_ = was_; }
    FlagOn(const FlagOn&) = delete;
    FlagOn& operator=(const FlagOn&) = delete;

private:
    bool& flag_;
    bool was_;
};

// Drawing suppressed from here until the scope ends (when armed); the end
// lowers the flag.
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

}  // namespace pravix
