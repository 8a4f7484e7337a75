#pragma once
// The per-instruction-set halves of fast_math: each kernel maps a vector
// function (SLEEF's sin and cos, exp_in_range) over an array, handing the
// elements outside its range (NaN, infinities, exp's results that would
// overflow or be subnormal) to `exact`, the C library's function, which also
// raises the real floating-point flags. In range the vector functions raise
// none; outside it they are given 1.0 instead, so they raise none there
// either.
//
// Included by translation units built for different instruction sets:
// nothing here may define an inline function with external linkage.

#include <cstddef>

namespace pravix::formula::detail::simd {

using Exact = double (*)(double);
using Kernel = void (*)(const double* a, double* o, std::size_t n, Exact exact);

// exp's range: results stay normal and finite.
inline constexpr double kExpLo = -708.0;
inline constexpr double kExpHi = 708.0;
// sin's and cos's: every finite argument.
inline constexpr double kTrigMax = 1.7976931348623157e308;

struct Kernels {
    Kernel exp = nullptr;
    Kernel sin = nullptr;
    Kernel cos = nullptr;
};

// One set per instruction set; the AVX2 one needs FMA too.
Kernels sse2_kernels();
Kernels avx2_kernels();
Kernels avx512_kernels();

namespace {

// exp on [kExpLo, kExpHi] over a vector (V: doubles, VI: as many 64-bit
// integers): x = n ln2 + r, |r| <= ln2/2, Taylor to r^13, 2^n put into the
// exponent. Within one unit in the last place of the correctly rounded
// value, and a quarter faster than SLEEF's exp, so it stays.
template <class V, class VI>
inline V exp_in_range(V x) {
    constexpr double kShift = 0x1.8p52;  // adding it rounds to an integer
    constexpr double kLog2e = 1.4426950408889634;
    constexpr double kLn2Hi = 6.93147180369123816490e-01;  // 32 significant bits
    constexpr double kLn2Lo = 1.90821492927058770002e-10;
    const V shift = V{} + kShift;
    const V t = x * kLog2e + shift;
    const V kd = t - shift;
    const VI ki = reinterpret_cast<VI>(t) - reinterpret_cast<VI>(shift);
    const V r = (x - kd * kLn2Hi) - kd * kLn2Lo;
    V p = V{} + 1.0 / 6227020800.0;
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
    return reinterpret_cast<V>(reinterpret_cast<VI>(p) + (ki << 52));
}

// Maps `F::apply` over a[0, n) into o (which may alias a). `T` gives the
// vector type of one instruction set: kWidth, load, store, range, in_range (a
// bit per lane whose argument lies in [lo, hi], or its magnitude when
// kMagnitude) and blend (x where the bit is set, else `fill`).
//
// SLEEF 3.5 reduces the arguments of sin and cos a shorter way when all
// lanes of a vector lie below kTrigShort in magnitude; with kSplit the two
// kinds of argument go through separate vectors, so that each value depends
// on its argument alone (one element gives what it gives within an array).
inline constexpr double kTrigShort = 15.0;

template <class T, class F, bool kMagnitude, bool kSplit>
void map_range(const double* a, double* o, std::size_t n, Exact exact, double lo, double hi) {
    using V = typename T::Vec;
    constexpr std::size_t w = T::kWidth;
    constexpr unsigned all = (1U << w) - 1;
    const typename T::Range range = T::range(lo, hi);
    const typename T::Range short_range = T::range(0.0, 14.999999999999998);  // below kTrigShort
    const auto one_vector = [&](const double* in, double* out, unsigned lanes) {
        const V x = T::load(in);
        const unsigned ok = T::template in_range<kMagnitude>(x, range) | (all & ~lanes);
        unsigned small = all;
        if constexpr (kSplit) {
            small = T::template in_range<true>(x, short_range) | (all & ~lanes);
        }
        const unsigned big = ok & ~small;
        if (ok == all && (big == 0 || big == all)) {
            T::store(out, F::apply(x));
            return;
        }
        double keep[w];
        T::store(keep, x);
        if (big == 0) {
            T::store(out, F::apply(T::blend(x, ok, 1.0)));
        } else if ((ok & small) == 0) {
            T::store(out, F::apply(T::blend(x, ok, kTrigShort)));
        } else {
            double far[w];
            T::store(out, F::apply(T::blend(x, ok & small, 1.0)));
            T::store(far, F::apply(T::blend(x, big, kTrigShort)));
            for (std::size_t l = 0; l < w; ++l) {
                if ((big >> l & 1U) != 0) {
                    out[l] = far[l];
                }
            }
        }
        for (std::size_t l = 0; l < w; ++l) {
            if ((ok >> l & 1U) == 0) {
                out[l] = exact(keep[l]);
            }
        }
    };
    std::size_t i = 0;
    for (; i + w <= n; i += w) {
        one_vector(a + i, o + i, all);
    }
    if (i < n) {
        // The last few through a padded vector: each element's value does
        // not depend on where it stands.
        double buf[w];
        for (std::size_t l = 0; l < w; ++l) {
            buf[l] = i + l < n ? a[i + l] : 1.0;
        }
        one_vector(buf, buf, (1U << (n - i)) - 1);
        for (std::size_t l = 0; i + l < n; ++l) {
            o[i + l] = buf[l];
        }
    }
}

}  // namespace

}  // namespace pravix::formula::detail::simd
