#pragma once
// Capture of the run-time warnings of formula evaluation ("overflow
// encountered in exp", "divide by zero encountered in divide", "invalid
// value encountered in sqrt", ...).

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pravix::formula {

// While alive, collects on this thread one entry per warning text with the
// number of times it occurred: one occurrence per operation of an
// evaluation whose IEEE arithmetic raised the condition (an operation over
// a whole array counts once). Entries are kept in order of first
// occurrence. Captures nest: the innermost one collects. Without a capture
// evaluation does not look at the floating-point flags at all.
class WarningCapture {
public:
    WarningCapture();
    ~WarningCapture();
    WarningCapture(const WarningCapture&) = delete;
    WarningCapture& operator=(const WarningCapture&) = delete;

    // (message, count) in order of first occurrence.
    const std::vector<std::pair<std::string, std::size_t>>& entries() const { return entries_; }
    std::size_t total() const;
    bool empty() const { return entries_.empty(); }
    void clear() { entries_.clear(); }

    // Adds one occurrence of `message`.
    void add(std::string_view message);

private:
    std::vector<std::pair<std::string, std::size_t>> entries_;
    WarningCapture* previous_ = nullptr;
};

namespace detail {

// The innermost capture of this thread, or nullptr.
WarningCapture* active_capture() noexcept;

// Clears the divide-by-zero, overflow and invalid flags.
void clear_fp_flags() noexcept;

// Records the flags raised since the last clear as warnings of operation
// `op` ("exp", "divide") in the active capture and clears them. Returns
// quickly when no flag is set.
void take_fp_flags(std::string_view op);

// Clears raised flags without recording them (plain arithmetic).
void drop_fp_flags() noexcept;

// Returns the raised flags and clears them.
int take_raised_flags() noexcept;

// Records `flags` (as from take_raised_flags) as warnings of `op`.
void record_fp_flags(int flags, std::string_view op);

}  // namespace detail

}  // namespace pravix::formula
