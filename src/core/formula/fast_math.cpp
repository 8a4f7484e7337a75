#include "core/formula/fast_math.hpp"

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>

// Branch-free kernels the compiler vectorises, with a pass that hands
// arguments outside the fast range (and NaN, infinities) to the C library.
// Flags raised by the fast pass on such arguments are dropped; the library
// raises the real ones. In range the fast pass raises none.

namespace pravix::formula::detail {

namespace {

inline std::uint64_t bits(double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

inline double from_bits(std::uint64_t u) {
    double v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

constexpr double kShift = 0x1.8p52;  // adding it rounds to an integer
constexpr double kLog2e = 1.4426950408889634;
constexpr double kLn2Hi = 6.93147180369123816490e-01;  // 32 significant bits
constexpr double kLn2Lo = 1.90821492927058770002e-10;
constexpr double kTwoOverPi = 6.36619772367581382433e-01;
constexpr double kPio2_1 = 1.57079632673412561417e+00;  // 33 significant bits each
constexpr double kPio2_2 = 6.07710050630396597660e-11;
constexpr double kPio2_3 = 2.02226624871116645580e-21;
constexpr double kPio2_3t = 8.47842766036889956997e-32;  // the rest of pi/2

constexpr double kExpLimit = 708.0;
constexpr double kTrigMax = 1.0e5;

inline void drop_flags() {
    constexpr int kFlags = FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID;
    if (std::fetestexcept(kFlags) != 0) {
        std::feclearexcept(kFlags);
    }
}

// exp on [-kExpLimit, kExpLimit]: x = n ln2 + r, |r| <= ln2/2, Taylor to r^13.
PRAVIX_KERNEL_CLONES void exp_fast(const double* a, double* o, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const double x = a[i];
        const double t = x * kLog2e + kShift;
        const double kd = t - kShift;
        const std::uint64_t ki = bits(t) - bits(kShift);
        const double r = (x - kd * kLn2Hi) - kd * kLn2Lo;
        double p = 1.0 / 6227020800.0;
        p = p * r + 1.0 / 479001600.0;
        p = p * r + 1.0 / 39916800.0;
        p = p * r + 1.0 / 3628800.0;
        p = p * r + 1.0 / 362880.0;
        p = p * r + 1.0 / 40320.0;
        p = p * r + 1.0 / 5040.0;
        p = p * r + 1.0 / 720.0;
        p = p * r + 1.0 / 120.0;
        p = p * r + 1.0 / 24.0;
        p = p * r + 1.0 / 6.0;
        p = p * r + 0.5;
        p = p * r + 1.0;
        p = p * r + 1.0;
        o[i] = from_bits(bits(p) + (ki << 52));
    }
}

// sin (shift 0) or cos (shift 1) on |x| <= kTrigMax: x = n pi/2 + r.
PRAVIX_KERNEL_CLONES void trig_fast(const double* a, double* o, std::size_t n, std::uint64_t shift) {
    for (std::size_t i = 0; i < n; ++i) {
        const double x = a[i];
        const double t = x * kTwoOverPi + kShift;
        const double kd = t - kShift;
        const std::uint64_t q = bits(t) - bits(kShift) + shift;
        // Without the tail, r near a multiple of pi/2 loses up to 17 bits.
        const double r = (((x - kd * kPio2_1) - kd * kPio2_2) - kd * kPio2_3) - kd * kPio2_3t;
        const double z = r * r;
        double s = 1.0 / 1307674368000.0;
        s = s * z - 1.0 / 6227020800.0;
        s = s * z + 1.0 / 39916800.0;
        s = s * z - 1.0 / 362880.0;
        s = s * z + 1.0 / 5040.0;
        s = s * z - 1.0 / 120.0;
        s = s * z + 1.0 / 6.0;
        const double sin_r = r - (r * z) * s;
        double c = 1.0 / 20922789888000.0;
        c = c * z - 1.0 / 87178291200.0;
        c = c * z + 1.0 / 479001600.0;
        c = c * z - 1.0 / 3628800.0;
        c = c * z + 1.0 / 40320.0;
        c = c * z - 1.0 / 720.0;
        c = c * z + 1.0 / 24.0;
        const double cos_r = 1.0 - 0.5 * z + (z * z) * c;
        const std::uint64_t use_cos = 0 - (q & 1);
        const std::uint64_t v = (bits(sin_r) & ~use_cos) | (bits(cos_r) & use_cos);
        o[i] = from_bits(v ^ ((q & 2) << 62));
    }
}

constexpr std::uint64_t kAbs = 0x7fffffffffffffffULL;

// True when the magnitude bits of some element lie outside [lo, hi].
PRAVIX_KERNEL_CLONES bool any_outside(const double* a, std::size_t n, std::int64_t lo, std::int64_t hi) {
    std::int64_t any = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto ab = static_cast<std::int64_t>(bits(a[i]) & kAbs);
        any |= static_cast<std::int64_t>(ab < lo) | static_cast<std::int64_t>(ab > hi);
    }
    return any != 0;
}

// Runs `fast` over chunks of a copy of the input (the output may alias it),
// then gives the arguments whose magnitude bits lie outside [lo, hi] (NaN
// and infinities included) to `exact`. The range test is integer-only, so it
// raises no flag and vectorises.
template <class Fast, class Exact>
void run_blocks(const double* a, double* o, std::size_t n, Fast fast, std::uint64_t lo, std::uint64_t hi,
                Exact exact) {
    constexpr std::size_t kChunk = 256;
    double copy[kChunk];
    for (std::size_t off = 0; off < n; off += kChunk) {
        const std::size_t m = n - off < kChunk ? n - off : kChunk;
        const double* in = a + off;
        double* out = o + off;
        if (in == out) {
            std::memcpy(copy, in, m * sizeof(double));
            in = copy;
        }
        fast(in, out, m);
        if (!any_outside(in, m, static_cast<std::int64_t>(lo), static_cast<std::int64_t>(hi))) {
            continue;
        }
        drop_flags();
        for (std::size_t i = 0; i < m; ++i) {
            const auto ab = static_cast<std::int64_t>(bits(in[i]) & kAbs);
            if (ab < static_cast<std::int64_t>(lo) || ab > static_cast<std::int64_t>(hi)) {
                out[i] = exact(in[i]);
            }
        }
    }
}

}  // namespace

void exp_block(const double* a, double* o, std::size_t n) {
    run_blocks(
        a, o, n, [](const double* x, double* y, std::size_t m) { exp_fast(x, y, m); }, 0, bits(kExpLimit),
        [](double x) { return std::exp(x); });
}

void sin_block(const double* a, double* o, std::size_t n) {
    // Zero goes to the library too, which keeps its sign.
    run_blocks(
        a, o, n, [](const double* x, double* y, std::size_t m) { trig_fast(x, y, m, 0); }, 1, bits(kTrigMax),
        [](double x) { return std::sin(x); });
}

void cos_block(const double* a, double* o, std::size_t n) {
    run_blocks(
        a, o, n, [](const double* x, double* y, std::size_t m) { trig_fast(x, y, m, 1); }, 0, bits(kTrigMax),
        [](double x) { return std::cos(x); });
}

}  // namespace pravix::formula::detail
