#pragma once
// The one error type of project loading and saving. Every failure of reading
// or writing a project file reaches the caller as a ProjectError, so the
// controller can report any failed open as an unreadable file; the kind
// tells what went wrong and the message is ready to show.

#include "core/text/errors.hpp"

#include <filesystem>
#include <new>
#include <string>
#include <string_view>

namespace pravix::project {

enum class ProjectErrorKind { value, syntax, type, index, overflow, archive, io };

class ProjectError : public pravix::Error {
public:
    ProjectError(ProjectErrorKind kind, const std::string& message) : pravix::Error(message), kind_(kind) {}
    ProjectErrorKind kind() const noexcept { return kind_; }

private:
    ProjectErrorKind kind_;
};

// "value", "syntax", ... for logs and tests.
std::string_view kind_name(ProjectErrorKind kind) noexcept;

[[noreturn]] void raise(ProjectErrorKind kind, const std::string& message);
[[noreturn]] inline void value_error(const std::string& message) {
    raise(ProjectErrorKind::value, message);
}
[[noreturn]] inline void syntax_error(const std::string& message) {
    raise(ProjectErrorKind::syntax, message);
}
[[noreturn]] inline void type_error(const std::string& message) {
    raise(ProjectErrorKind::type, message);
}
[[noreturn]] inline void index_error(const std::string& message) {
    raise(ProjectErrorKind::index, message);
}
[[noreturn]] inline void overflow_error(const std::string& message) {
    raise(ProjectErrorKind::overflow, message);
}
[[noreturn]] inline void archive_error(const std::string& message) {
    raise(ProjectErrorKind::archive, message);
}
[[noreturn]] inline void io_error(const std::string& message) {
    raise(ProjectErrorKind::io, message);
}

// Runs `fn` and turns the core's error kinds it lets out into project
// errors of the matching kind, keeping the message; file-system errors
// become io errors and running out of memory a value error.
template <typename Fn>
decltype(auto) as_project_errors(Fn&& fn);

[[noreturn]] void rethrow_as_project_error();

template <typename Fn>
decltype(auto) as_project_errors(Fn&& fn) {
    try {
        return fn();
    } catch (const ProjectError&) {
        throw;
    } catch (const pravix::Error&) {
        rethrow_as_project_error();
    } catch (const std::filesystem::filesystem_error&) {
        rethrow_as_project_error();
    } catch (const std::bad_alloc&) {
        rethrow_as_project_error();
    }
}

}  // namespace pravix::project
