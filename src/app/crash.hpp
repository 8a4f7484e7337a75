#pragma once
// The one boundary that keeps exceptions from unwinding through Qt. Every
// slot, lambda, event handler and timer callback runs inside `guarded` (or
// is wrapped by `guard`); what escapes is reported to the crash handler,
// which logs it and shows one box at a time. The event loop then goes on.

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace pravix {

// What the crash handler knows of an error that nothing caught.
struct CrashReport {
    std::string kind;     // "ValueError", "std::out_of_range", ...
    std::string message;  // the error's own text
    std::string where;    // the handler it escaped from, when known
    bool value_error = false;

    // The log's and the box's detail text: the context, then "Kind: message".
    std::string full_report() const;
};

// Describes an exception (kind, message) without rethrowing it outward.
CrashReport describe_exception(std::exception_ptr error, std::string_view where = {});

// Hands an error that escaped a handler to the crash handler. Never throws.
// Safe from any thread: the box is shown on the GUI thread.
void report_uncaught(std::exception_ptr error, std::string_view where = {}) noexcept;

// Logs an error raised where no caller can receive it (clean-up); no box.
void report_unraisable(std::exception_ptr error, std::string_view object) noexcept;

// Logs at critical level and shows the label or the crash box, however the
// error was caught.
void handle_unhandled_exception(const CrashReport& report) noexcept;

// True while a crash box is being decided on or shown.
bool handling_unhandled_exception() noexcept;

// Installs std::set_terminate so that a terminating error is logged first.
void install_terminate_handler();

// Runs f; an exception that escapes it goes to report_uncaught.
template <class F>
void guarded(std::string_view where, F&& f) noexcept {
    try {
        std::forward<F>(f)();
    } catch (...) {
        report_uncaught(std::current_exception(), where);
    }
}

namespace detail {

template <class F, class Tuple, std::size_t... I>
constexpr bool invocable_with_prefix(std::index_sequence<I...>) {
    return std::is_invocable_v<F&, std::tuple_element_t<I, Tuple>...>;
}

// Calls f with the longest leading run of args that it accepts: a handler
// receives the signal's arguments from the left, as many as it takes.
template <std::size_t N, class F, class Tuple>
void call_leading(F& f, Tuple& args) {
    if constexpr (invocable_with_prefix<F, Tuple>(std::make_index_sequence<N>{})) {
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            f(std::get<I>(args)...);
        }
        (std::make_index_sequence<N>{});
    } else {
        static_assert(N > 0, "the handler accepts none of the signal's arguments");
        if constexpr (N > 0) {
            call_leading<N - 1>(f, args);
        }
    }
}

}  // namespace detail

// Wraps a handler for QObject::connect or QTimer: the result takes any
// arguments, forwards the leading ones the handler accepts, and reports
// whatever escapes. `where` must outlive the connection (a literal).
template <class F>
auto guard(const char* where, F f) {
    return [where, f = std::move(f)](auto&&... args) mutable noexcept {
        try {
            auto tuple = std::forward_as_tuple(args...);
            detail::call_leading<sizeof...(args)>(f, tuple);
        } catch (...) {
            report_uncaught(std::current_exception(), where);
        }
    };
}

}  // namespace pravix
