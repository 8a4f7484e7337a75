#pragma once
// Scalar values of formula evaluation and their arithmetic: plain numbers
// (exact integers and doubles, failing on division by zero and power
// overflow) and IEEE values (doubles that never fail).

// GCC 12 reports a false maybe-uninitialized inside cpp_int's small-value storage.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/multiprecision/cpp_int.hpp>
#pragma GCC diagnostic pop
#include <cmath>
#include <string>

#include "core/formula/ast.hpp"
#include "core/formula/functions.hpp"

namespace pravix::formula::detail {

using BigInt = boost::multiprecision::cpp_int;

// Exact integers beyond this many bits end with an overflow failure.
inline constexpr unsigned kMaxIntBits = 1u << 14;

struct Scalar {
    enum class Kind : unsigned char {
        integer,  // plain exact integer
        plain,    // plain double
        ieee,     // IEEE double
        func,     // a function of the table used as a value
        vector,   // the parameter vector of the orthogonal-distance form
        array,    // an array value (lives in the array program)
    };
    Kind kind = Kind::plain;
    double d = 0.0;
    FuncId func = FuncId::sin;
    int input = -1;  // vector / array argument index
    BigInt i;

    static Scalar make_plain(double v) {
        Scalar s;
        s.d = v;
        return s;
    }
    static Scalar make_ieee(double v) {
        Scalar s;
        s.kind = Kind::ieee;
        s.d = v;
        return s;
    }
    static Scalar make_int(BigInt v) {
        Scalar s;
        s.kind = Kind::integer;
        s.i = std::move(v);
        return s;
    }
    bool is_number() const { return kind == Kind::integer || kind == Kind::plain || kind == Kind::ieee; }
};

// "int", "float", "function", ...: for type failure messages.
std::string type_name(const Scalar& s);

// Correctly rounded a / b (b != 0), ties to even. OverflowError with
// `overflow_message` when the quotient is too large for a double.
double ratio_to_double(const BigInt& a, const BigInt& b, const char* overflow_message);

// The nearest double of an exact integer; OverflowError when too large.
double int_to_double(const BigInt& a);

// The value of a number as a double (integers rounded); TypeError for a
// value that is not a number.
double number_value(const Scalar& s);

// Binary operation `op` (Add ... Pow) between two scalar numbers with the
// plain rules when both are plain and the IEEE rules otherwise.
Scalar binary(NodeKind op, const Scalar& a, const Scalar& b);

// Unary minus or plus.
Scalar unary(NodeKind op, const Scalar& a);

// The IEEE value of a table function at `v`.
double apply_function(FuncId f, double v) noexcept;

// Floor division and remainder with the divisor's sign (both rules; a zero
// divisor gives +-inf or NaN here, the plain rules test it before).
double floor_divide(double a, double b) noexcept;
double remainder(double a, double b) noexcept;

// The name an operation's warnings carry ("add", "power", "exp").
const char* op_name(NodeKind op) noexcept;
const char* function_op_name(FuncId f) noexcept;

// Uniform double on [0, 1) from a generator seeded unpredictably once.
double random_uniform();

}  // namespace pravix::formula::detail
