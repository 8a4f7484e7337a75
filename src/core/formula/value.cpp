/*
 * Implements the arithmetic behind formula evaluation under two sets of rules. An operation with
 * at least one IEEE operand yields an IEEE result, where a zero divisor gives an infinity or NaN;
 * otherwise two integers stay exact where possible, and other plain pairs are computed as doubles
 * that throw on zero divisors and power overflow. The processor's floating-point flags are shared
 * state: plain operations clear what they raised, while IEEE operations hand theirs to the active
 * warning capture. Exact integers are bounded in size, checked before the costly operation runs.
 */
#include "core/formula/value.hpp"

#include <cstdint>
#include <limits>
#include <mutex>
#include <numbers>
#include <random>

#include "core/formula/fast_math.hpp"
#include "core/formula/warnings.hpp"
#include "core/text/errors.hpp"

namespace pravix::formula::detail {

namespace {

// Keeps a computed double from being moved across the flag test.
inline void fp_barrier(double& v) {
    // Forces the value into memory at this point, so the operation producing it has already raised
    // its flags when they are read or cleared.
    asm volatile("" : "+m"(v));
}

// Length of the magnitude in bits, so 8 and -8 both give 4. Zero is handled apart because msb has
// no answer for it, and abs is needed because msb rejects negative values.
unsigned bit_length(const BigInt& v) {
    return v == 0 ? 0u : static_cast<unsigned>(boost::multiprecision::msb(abs(v))) + 1u;
}

void check_bits(unsigned bits) {
    if (bits > kMaxIntBits) {
        throw OverflowError("exact integer result too large");
    }
}

const char* op_symbol(NodeKind op) {
    switch (op) {
        case NodeKind::Add:
            return "+";
        case NodeKind::Sub:
            return "-";
        case NodeKind::Mult:
            return "*";
        case NodeKind::Div:
            return "/";
        case NodeKind::FloorDiv:
            return "//";
        case NodeKind::Mod:
            return "%";
        case NodeKind::Pow:
            return "** or pow()";
        default:
            return "?";
    }
}

// The finite test matters: floor(inf) equals inf and would otherwise count as integral.
bool is_integral(double v) {
    return std::isfinite(v) && std::floor(v) == v;
}

// Python's float power for two plain doubles.
double plain_pow(double a, double b) {
    // 0.0 ** -inf is inf; only a finite negative power of zero fails.
    if (a == 0.0 && b < 0.0 && std::isfinite(b)) {
        throw ZeroDivisionError("0.0 cannot be raised to a negative power");
    }
    // Catches cases such as (-8.0) ** 0.5, which have no real result. Infinite operands are left
    // to std::pow, which defines them.
    if (a < 0.0 && std::isfinite(a) && std::isfinite(b) && !is_integral(b)) {
        throw ValueError("negative number cannot be raised to a fractional power");
    }
    double r = std::pow(a, b);
    fp_barrier(r);
    // Clears the flags of this plain operation so that a later IEEE operation does not report them
    // as its own.
    drop_fp_flags();
    // An infinity is a failure only when it arises from finite operands: 10.0 ** 400 throws, inf
    // ** 2 stays inf.
    if (std::isinf(r) && std::isfinite(a) && std::isfinite(b)) {
        throw OverflowError("Numerical result out of range");
    }
    return r;
}

Scalar int_binary(NodeKind op, const BigInt& a, const BigInt& b) {
    switch (op) {
        case NodeKind::Add:
        case NodeKind::Sub:
            // A sum or difference is at most one bit longer than its longer operand.
            check_bits(std::max(bit_length(a), bit_length(b)) + 1);
            return Scalar::make_int(op == NodeKind::Add ? BigInt(a + b) : BigInt(a - b));
        case NodeKind::Mult:
            // A product never needs more bits than both operands together: 3 * 3 = 9 takes 2 + 2 =
            // 4.
            check_bits(bit_length(a) + bit_length(b));
            return Scalar::make_int(a * b);
        case NodeKind::Div:
            if (b == 0) {
                throw ZeroDivisionError("division by zero");
            }
            return Scalar::make_plain(ratio_to_double(a, b, "integer division result too large for a float"));
        case NodeKind::FloorDiv:
        case NodeKind::Mod: {
            if (b == 0) {
                throw ZeroDivisionError(op == NodeKind::Mod ? "integer modulo by zero"
                                                            : "integer division or modulo by zero");
            }
            BigInt q = a / b;
            BigInt r = a % b;
            // cpp_int division truncates toward zero, but floor division is wanted, with the
            // remainder taking the divisor's sign. For -7 and 2, q = -3 and r = -1 become q = -4
            // and r = 1.
            if (r != 0 && ((r < 0) != (b < 0))) {
                q -= 1;
                r += b;
            }
            return Scalar::make_int(op == NodeKind::Mod ? r : q);
        }
        case NodeKind::Pow: {
            // A negative exponent leaves the integers: 2 ** -1 is the plain double 0.5.
            if (b < 0) {
                if (a == 0) {
                    throw ZeroDivisionError("0.0 cannot be raised to a negative power");
                }
                return Scalar::make_plain(plain_pow(int_to_double(a), int_to_double(b)));
            }
            // Bases 0, 1 and -1 never grow, so they are answered before the exponent limit and
            // accept an exponent of any size. 0 ** 0 gives 1.
            if (a == 0 || a == 1) {
                return Scalar::make_int(b == 0 ? BigInt(1) : a);
            }
            if (a == -1) {
                return Scalar::make_int((b % 2 == 0) ? BigInt(1) : BigInt(-1));
            }
            // From here |a| >= 2, so an exponent above the limit must give a result above it too.
            // The test also guarantees that the conversion to unsigned fits.
            if (b > kMaxIntBits) {
                throw OverflowError("exact integer result too large");
            }
            const auto e = b.convert_to<unsigned>();
            const unsigned base_bits = bit_length(a);
            // Uses the smallest size the power can have, since |a| >= 2^(base_bits - 1). 2 **
            // 16383 gives 1 * 16383 + 1 = 16384 and passes; 2 ** 16384 is refused. The 64-bit cast
            // keeps the product from wrapping.
            if (static_cast<std::uint64_t>(base_bits - 1) * e + 1 > kMaxIntBits) {
                throw OverflowError("exact integer result too large");
            }
            return Scalar::make_int(boost::multiprecision::pow(a, e));
        }
        default:
            throw TypeError("unsupported operation");
    }
}

// Plain rules for doubles: a zero divisor throws, but overflow in the basic operations does not,
// so 1e308 * 10 returns inf. Only powers turn overflow into a failure, inside plain_pow.
Scalar double_plain_binary(NodeKind op, double a, double b) {
    double r = 0.0;
    switch (op) {
        case NodeKind::Add:
            r = a + b;
            break;
        case NodeKind::Sub:
            r = a - b;
            break;
        case NodeKind::Mult:
            r = a * b;
            break;
        case NodeKind::Div:
            if (b == 0.0) {
                throw ZeroDivisionError("float division by zero");
            }
            r = a / b;
            break;
        case NodeKind::FloorDiv:
            if (b == 0.0) {
                throw ZeroDivisionError("float floor division by zero");
            }
            r = floor_divide(a, b);
            break;
        case NodeKind::Mod:
            if (b == 0.0) {
                throw ZeroDivisionError("float modulo by zero");
            }
            r = remainder(a, b);
            break;
        case NodeKind::Pow:
            return Scalar::make_plain(plain_pow(a, b));
        default:
            throw TypeError("unsupported operation");
    }
    fp_barrier(r);
    drop_fp_flags();
    return Scalar::make_plain(r);
}

double ieee_binary(NodeKind op, double a, double b) noexcept {
    switch (op) {
        case NodeKind::Add:
            return a + b;
        case NodeKind::Sub:
            return a - b;
        case NodeKind::Mult:
            return a * b;
        case NodeKind::Div:
            return a / b;
        case NodeKind::FloorDiv:
            return floor_divide(a, b);
        case NodeKind::Mod:
            return remainder(a, b);
        case NodeKind::Pow:
            return b == 2.0 ? a * a : std::pow(a, b);
        default:
            return std::numeric_limits<double>::quiet_NaN();
    }
}

}  // namespace

std::string type_name(const Scalar& s) {
    switch (s.kind) {
        case Scalar::Kind::integer:
            return "int";
        case Scalar::Kind::plain:
        case Scalar::Kind::ieee:
            return "float";
        case Scalar::Kind::func:
            return "function";
        case Scalar::Kind::vector:
        case Scalar::Kind::array:
            return "array";
    }
    return "?";
}

double ratio_to_double(const BigInt& a_in, const BigInt& b_in, const char* overflow_message) {
    // With a zero numerator the divisor alone sets the sign, so 0 / -5 gives -0.0.
    const bool neg = (a_in < 0) != (b_in < 0);
    const BigInt a = abs(a_in);
    const BigInt b = abs(b_in);
    if (a == 0) {
        return neg ? -0.0 : 0.0;
    }
    const unsigned na = bit_length(a);
    const unsigned nb = bit_length(b);
    // Both values are exact as doubles here, so the single hardware division is already correctly
    // rounded.
    if (na <= 53 && nb <= 53) {
        const double q = a.convert_to<double>() / b.convert_to<double>();
        return neg ? -q : q;
    }
    // Scale so that the integer quotient has 55 or 56 bits, then round once.
    const long s = static_cast<long>(na) - static_cast<long>(nb) - 55;
    BigInt num = a;
    BigInt den = b;
    // Shifts whichever side needs to grow, so no bit is lost. For 2^60 / 3 the lengths are 61 and
    // 2, s = 4 and den = 48; the quotient has 55 bits and its leading bit stands for 2^58.
    if (s >= 0) {
        den <<= static_cast<unsigned>(s);
    } else {
        num <<= static_cast<unsigned>(-s);
    }
    BigInt q;
    BigInt r;
    boost::multiprecision::divide_qr(num, den, q, r);
    // Records that the true quotient lies above q, which later tells an exact tie from a value
    // just past it.
    const bool sticky = r != 0;
    const long nq = static_cast<long>(bit_length(q));
    const long top = nq - 1 + s;  // exponent of the leading bit
    if (top > 1023) {
        throw OverflowError(overflow_message);
    }
    // Normal results keep 53 bits. Below 2^-1022 doubles lose one bit of precision per power of
    // two, so top = -1030 keeps 45. Rounding straight to that width avoids a second rounding in
    // ldexp.
    const long keep = top >= -1022 ? 53 : 53 - (-1022 - top);
    const long drop = nq - keep;
    // The value is below half the smallest subnormal, so it rounds to a signed zero. keep == 0
    // must continue, as it can still round up to that subnormal.
    if (keep < 0) {
        return neg ? -0.0 : 0.0;
    }
    BigInt mant = q >> static_cast<unsigned>(drop);
    const BigInt rest = q - (mant << static_cast<unsigned>(drop));
    // The shift is valid because q has at least 55 bits and at most 53 are kept, so drop is at
    // least 2.
    const BigInt half = BigInt(1) << static_cast<unsigned>(drop - 1);
    // Rounds up above the midpoint, or on it when the remainder was nonzero or the kept part is
    // odd. A carry to 2^53 is harmless, since that is still exact as a double.
    if (rest > half || (rest == half && (sticky || (mant & 1) != 0))) {
        mant += 1;
    }
    const double v = std::ldexp(mant.convert_to<double>(), static_cast<int>(drop + s));
    // Rounding up can carry a value just below 2^1024 past the largest double, which the test on
    // `top` cannot see.
    if (std::isinf(v)) {
        throw OverflowError(overflow_message);
    }
    return neg ? -v : v;
}

double int_to_double(const BigInt& a) {
    if (bit_length(a) <= 53) {
        return a.convert_to<double>();
    }
    return ratio_to_double(a, BigInt(1), "int too large to convert to float");
}

double number_value(const Scalar& s) {
    switch (s.kind) {
        case Scalar::Kind::integer:
            return int_to_double(s.i);
        case Scalar::Kind::plain:
        case Scalar::Kind::ieee:
            return s.d;
        default:
            throw TypeError("must be real number, not " + type_name(s));
    }
}

Scalar binary(NodeKind op, const Scalar& a, const Scalar& b) {
    if (!a.is_number() || !b.is_number()) {
        throw TypeError(std::string("unsupported operand type(s) for ") + op_symbol(op) + ": '" +
                        type_name(a) + "' and '" + type_name(b) + "'");
    }
    if (a.kind == Scalar::Kind::ieee || b.kind == Scalar::Kind::ieee) {
        // An exact integer operand is rounded to a double first, and one beyond the double range
        // throws OverflowError here even though the other operand is IEEE.
        const double x = number_value(a);
        const double y = number_value(b);
        double r = ieee_binary(op, x, y);
        fp_barrier(r);
        // Flags are inspected only while a capture is active; the operation name labels any
        // warning.
        if (active_capture() != nullptr) {
            take_fp_flags(op_name(op));
        }
        return Scalar::make_ieee(r);
    }
    if (a.kind == Scalar::Kind::integer && b.kind == Scalar::Kind::integer) {
        return int_binary(op, a.i, b.i);
    }
    return double_plain_binary(op, number_value(a), number_value(b));
}

Scalar unary(NodeKind op, const Scalar& a) {
    if (!a.is_number()) {
        throw TypeError(std::string("bad operand type for unary ") + (op == NodeKind::USub ? "-" : "+") +
                        ": '" + type_name(a) + "'");
    }
    if (op == NodeKind::UAdd) {
        return a;
    }
    if (a.kind == Scalar::Kind::integer) {
        return Scalar::make_int(-a.i);
    }
    // Copying first keeps the kind, so a plain value stays plain and an IEEE value stays IEEE.
    Scalar r = a;
    r.d = -a.d;
    return r;
}

// Derives the quotient from fmod's exact remainder instead of flooring a / b, whose rounding could
// cross an integer. For -7 and 2, mod = -1 and div = -3; the signs differ, so the result is -4.
double floor_divide(double a, double b) noexcept {
    if (b == 0.0) {
        return a / b;
    }
    double mod = std::fmod(a, b);
    double div = (a - mod) / b;
    if (mod != 0.0) {
        // isless is a quiet comparison: a NaN does not raise the invalid flag, which could
        // otherwise surface as a warning.
        if (std::isless(b, 0.0) != std::isless(mod, 0.0)) {
            div -= 1.0;
        }
    }
    if (div != 0.0) {
        double floordiv = std::floor(div);
        // div should be a whole number but may round to slightly below it; floor would then lose a
        // whole unit, and this restores it.
        if (std::isgreater(div - floordiv, 0.5)) {
            floordiv += 1.0;
        }
        return floordiv;
    }
    // A zero quotient still carries the sign of the true one.
    return std::copysign(0.0, a / b);
}

// Moves fmod's result, which has the dividend's sign, to the divisor's: -7 and 2 give -1 + 2 = 1.
// A zero remainder also takes the divisor's sign, so 4 and -2 give -0.0. A zero divisor returns
// fmod's NaN.
double remainder(double a, double b) noexcept {
    double mod = std::fmod(a, b);
    if (b == 0.0) {
        return mod;
    }
    if (mod != 0.0) {
        if (std::isless(b, 0.0) != std::isless(mod, 0.0)) {
            mod += b;
        }
    } else {
        mod = std::copysign(0.0, b);
    }
    return mod;
}

double apply_function(FuncId f, double v) noexcept {
    switch (f) {
        case FuncId::arcsinh:
            return std::asinh(v);
        case FuncId::arccosh:
            return std::acosh(v);
        case FuncId::arctanh:
            return std::atanh(v);
        case FuncId::arcsin:
            return std::asin(v);
        case FuncId::arccos:
            return std::acos(v);
        case FuncId::arctan:
            return std::atan(v);
        case FuncId::sinh:
            return std::sinh(v);
        case FuncId::cosh:
            return std::cosh(v);
        case FuncId::tanh:
            return std::tanh(v);
        case FuncId::sinc: {
            // The limit at zero, where the quotient below would be 0 / 0.
            if (v == 0.0) {
                return 1.0;
            }
            const double y = std::numbers::pi * v;
            return std::sin(y) / y;
        }
        case FuncId::sin:
            // Sine, cosine and exp run the block routines in place on a single element; switching
            // one to its std counterpart could change the last bits of results.
            sin_block(&v, &v, 1);
            return v;
        case FuncId::cos:
            cos_block(&v, &v, 1);
            return v;
        case FuncId::tan:
            return std::tan(v);
        case FuncId::log10:
            return std::log10(v);
        case FuncId::log:
        case FuncId::ln:
            return std::log(v);
        case FuncId::exp:
            exp_block(&v, &v, 1);
            return v;
        case FuncId::sqrt:
            return std::sqrt(v);
        case FuncId::abs:
            return std::fabs(v);
        // These two are not functions of v, so they end in the NaN below.
        case FuncId::pi:
        case FuncId::rand:
            break;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

const char* op_name(NodeKind op) noexcept {
    switch (op) {
        case NodeKind::Add:
            return "add";
        case NodeKind::Sub:
            return "subtract";
        case NodeKind::Mult:
            return "multiply";
        case NodeKind::Div:
            return "divide";
        case NodeKind::FloorDiv:
            return "floor_divide";
        case NodeKind::Mod:
            return "remainder";
        case NodeKind::Pow:
            return "power";
        case NodeKind::USub:
            return "negative";
        default:
            return "operation";
    }
}

const char* function_op_name(FuncId f) noexcept {
    switch (f) {
        case FuncId::abs:
            return "absolute";
        case FuncId::ln:
            return "log";
        default:
            // Indexes by enum value, so the table must keep the order of FuncId, and its names
            // must be null-terminated because the caller gets a bare C string.
            return function_table()[static_cast<std::size_t>(f)].name.data();
    }
}

double random_uniform() {
    static std::mutex mutex;
    static std::mt19937_64 engine{[] {
        std::random_device rd;
        std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
        return std::mt19937_64(seq);
    }()};
    // The engine is shared by all callers and each draw changes its state, so draws are
    // serialised.
    std::lock_guard lock(mutex);
    // Keeps the top 53 of 64 bits, as many as a double holds exactly. The largest result is (2^53
    // - 1) / 2^53, so 1 is never returned.
    return static_cast<double>(engine() >> 11) * 0x1.0p-53;
}

}  // namespace pravix::formula::detail
