/*
 * Gives error kinds their names, throws ProjectError, and translates the exception being handled
 * into one. The inline helpers of the header all end in raise(), and as_project_errors calls the
 * translation from its catch blocks.
 */
#include "project/project_error.hpp"

#include <exception>

namespace pravix::project {

std::string_view kind_name(ProjectErrorKind kind) noexcept {
    switch (kind) {
        case ProjectErrorKind::value:
            return "value";
        case ProjectErrorKind::syntax:
            return "syntax";
        case ProjectErrorKind::type:
            return "type";
        case ProjectErrorKind::index:
            return "index";
        case ProjectErrorKind::overflow:
            return "overflow";
        case ProjectErrorKind::archive:
            return "archive";
        case ProjectErrorKind::io:
            return "io";
    }
    // Reached only by a number outside the enumerators, which a cast can produce.
    return "value";
}

void raise(ProjectErrorKind kind, const std::string& message) {
    throw ProjectError(kind, message);
}

// Call only inside a catch block: the bare throw needs a current exception and ends the program
// without one.
void rethrow_as_project_error() {
    try {
        throw;
    } catch (const ProjectError&) {
        throw;
    } catch (const pravix::SyntaxError& e) {
        syntax_error(e.message());
    } catch (const pravix::TypeError& e) {
        type_error(e.message());
    } catch (const pravix::IndexError& e) {
        index_error(e.message());
    } catch (const pravix::KeyError& e) {
        index_error(e.message());
    } catch (const pravix::OverflowError& e) {
        overflow_error(e.message());
    } catch (const pravix::OSError& e) {
        io_error(e.message());
    } catch (const pravix::Error& e) {
        value_error(e.message());
    } catch (const std::filesystem::filesystem_error& e) {
        io_error(e.what());
    } catch (const std::bad_alloc&) {
        value_error("Not enough memory to read the project");
    }
}

}  // namespace pravix::project
