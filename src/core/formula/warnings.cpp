/*
 * Keeps a per-thread chain of warning collectors, linked through previous_, and turns raised
 * floating-point flags into counted texts in the innermost one. The flags are sticky, so they must
 * be taken or dropped after each operation; one left standing is credited to the next operation
 * that takes them.
 */
#include "core/formula/warnings.hpp"

#include <cfenv>

namespace pravix::formula {

namespace {

thread_local WarningCapture* t_active = nullptr;
constexpr int kFlags = FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID;

}  // namespace

WarningCapture::WarningCapture() : previous_(t_active) {
    t_active = this;
    // Flags raised before the capture began would otherwise count as warnings of its first
    // operation.
    detail::clear_fp_flags();
}

WarningCapture::~WarningCapture() {
    // Correct only when captures end in reverse order of creation, on the thread that made them.
    t_active = previous_;
}

std::size_t WarningCapture::total() const {
    std::size_t n = 0;
    for (const auto& e : entries_) {
        n += e.second;
    }
    return n;
}

void WarningCapture::add(std::string_view message) {
    for (auto& e : entries_) {
        if (e.first == message) {
            ++e.second;
            return;
        }
    }
    entries_.emplace_back(std::string(message), 1);
}

namespace detail {

WarningCapture* active_capture() noexcept {
    return t_active;
}

void clear_fp_flags() noexcept {
    std::feclearexcept(kFlags);
}

int take_raised_flags() noexcept {
    const int raised = std::fetestexcept(kFlags);
    if (raised != 0) {
        std::feclearexcept(kFlags);
    }
    return raised;
}

// One operation can add several entries: FE_DIVBYZERO and FE_INVALID raised together by "divide"
// add one "divide by zero" and one "invalid value" text.
void record_fp_flags(int raised, std::string_view op) {
    WarningCapture* cap = t_active;
    if (cap == nullptr || raised == 0) {
        return;
    }
    const std::string suffix = std::string(" encountered in ") + std::string(op);
    if (raised & FE_DIVBYZERO) {
        cap->add("divide by zero" + suffix);
    }
    if (raised & FE_OVERFLOW) {
        cap->add("overflow" + suffix);
    }
    if (raised & FE_INVALID) {
        cap->add("invalid value" + suffix);
    }
}

void take_fp_flags(std::string_view op) {
    const int raised = take_raised_flags();
    if (raised != 0) {
        record_fp_flags(raised, op);
    }
}

void drop_fp_flags() noexcept {
    if (std::fetestexcept(kFlags) != 0) {
        std::feclearexcept(kFlags);
    }
}

}  // namespace detail

}  // namespace pravix::formula
