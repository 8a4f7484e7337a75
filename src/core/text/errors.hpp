#pragma once
// The error kinds the core raises. Callers pick their messages by kind, and
// every error carries its exact, ready-to-show text.

#include <stdexcept>
#include <string>

namespace pravix {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

// A value of the right kind but unusable (bad literal, bad formula, ...).
class ValueError : public Error {
public:
    using Error::Error;
};

// A value of the wrong kind.
class TypeError : public Error {
public:
    using Error::Error;
};

class IndexError : public Error {
public:
    using Error::Error;
};

class KeyError : public Error {
public:
    using Error::Error;
};

class ArithmeticError : public Error {
public:
    using Error::Error;
};

class OverflowError : public ArithmeticError {
public:
    using ArithmeticError::ArithmeticError;
};

class ZeroDivisionError : public ArithmeticError {
public:
    using ArithmeticError::ArithmeticError;
};

class SyntaxError : public Error {
public:
    using Error::Error;
};

class NameError : public Error {
public:
    using Error::Error;
};

// A numerical routine that could not finish (no convergence, singular system).
class RuntimeError : public Error {
public:
    using Error::Error;
};

// A file-system failure (open, read, write, rename).
class OSError : public Error {
public:
    using Error::Error;
};

}  // namespace pravix
