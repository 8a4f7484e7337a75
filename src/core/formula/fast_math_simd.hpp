#pragma once
// The per-instruction-set halves of fast_math: each kernel maps a vector
// function (exp_in_range, sin_cos_small, SLEEF's sin and cos) over an
// array, handing the elements outside its range (NaN, infinities, exp's
// results that would overflow or be subnormal) to `exact`, the C library's
// function, which also raises the real floating-point flags. In range the
// vector functions raise none; outside it they are given an argument in
// range instead, so they raise none there either.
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

// sin(x), or cos(x) with kCos, for |x| < 15 over a vector (V: doubles, VI:
// as many 64-bit integers), without fused multiply-adds. |x| = q pi/2 + r,
// q the nearest integer to |x| 2/pi, with pi/2 in three parts of 49, 49 and
// 53 bits: q c1 and q c2 are exact for q <= 10, so is |x| - q c1 (the two
// lie within a factor of two), and the next difference is split into its
// rounded value and its exact error, so that r = rh + rl carries pi/2 to
// about 150 bits. sin(r) and cos(r) come from their Taylor series to r^17
// and r^16 (the rest is below 2^-58 of the result) by Estrin's scheme, the
// leading terms added last; the quadrant picks one and its sign, and sin
// takes x's sign. Within 0.87 units in the last place of the exact value
// (6.4 million arguments against 60 digits, 2.6 million of them next to the
// quadrants' edges), and on AVX2 a little faster than SLEEF's FMA variant.
template <class V, class VI, bool kCos>
inline V sin_cos_small(V x) {
    constexpr double kShift = 0x1.8p52;  // adding it rounds to an integer
    constexpr double k2OverPi = 0.6366197723675814;
    constexpr double kC1 = 1.5707963267948948;     // 49 bits
    constexpr double kC2 = 1.837589179357618e-15;  // the next 49
    constexpr double kC3 = 8.4784276603689e-32;
    const VI sign = reinterpret_cast<VI>(x) & (VI{} + static_cast<long long>(0x8000000000000000ULL));
    const V a = reinterpret_cast<V>(reinterpret_cast<VI>(x) ^ sign);
    const V shift = V{} + kShift;
    const V qs = a * k2OverPi + shift;
    const V q = qs - shift;
    VI quadrant = reinterpret_cast<VI>(qs) - reinterpret_cast<VI>(shift);
    if constexpr (kCos) {
        quadrant = quadrant + 1;  // cos(x) = sin(x + pi/2)
    }
    const V t = a - q * kC1;
    const V u = q * kC2;
    const V rh = t - u;
    const V back = rh - t;
    const V rl = ((t - (rh - back)) - (u + back)) - q * kC3;
    const V z = rh * rh;
    const V z2 = z * z;
    const V z4 = z2 * z2;
    const V s01 = (V{} - 1.0 / 6.0) + z * (1.0 / 120.0);
    const V s23 = (V{} - 1.0 / 5040.0) + z * (1.0 / 362880.0);
    const V s45 = (V{} - 1.0 / 39916800.0) + z * (1.0 / 6227020800.0);
    const V s67 = (V{} - 1.0 / 1307674368000.0) + z * (1.0 / 355687428096000.0);
    const V s = (s01 + z2 * s23) + z4 * (s45 + z2 * s67);
    // sin(rh + rl) = rh + rh^3 S(z) + rl cos(rh).
    const V sin_r = rh + ((rh * z) * s + rl * (1.0 - 0.5 * z));
    const V c01 = (V{} + 1.0 / 24.0) + z * (-1.0 / 720.0);
    const V c23 = (V{} + 1.0 / 40320.0) + z * (-1.0 / 3628800.0);
    const V c45 = (V{} + 1.0 / 479001600.0) + z * (-1.0 / 87178291200.0);
    const V c = (c01 + z2 * c23) + z4 * (c45 + z2 * (1.0 / 20922789888000.0));
    // cos(rh + rl) = w + (1 - w - z/2) + z^2 C(z) - rl sin(rh), w = 1 - z/2
    // rounded and its rounding error exact.
    const V half = 0.5 * z;
    const V w = 1.0 - half;
    const V cos_r = w + (((1.0 - w) - half) + (z2 * c - rh * rl));
    const VI odd = -(quadrant & 1);
    VI r = (reinterpret_cast<VI>(sin_r) & ~odd) | (reinterpret_cast<VI>(cos_r) & odd);
    r ^= (quadrant & 2) << 62;
    if constexpr (!kCos) {
        r ^= sign;  // sin is odd
    }
    return reinterpret_cast<V>(r);
}

// A band of arguments that a vector function works one way: [lo, hi], of
// the magnitude when kMagnitude. A vector whose lanes lie in different bands
// is worked once per band, the other lanes set to the band's `fill`.
struct Band {
    double lo;
    double hi;
    double fill;
};

// exp_in_range is the same for every lane: one band.
inline constexpr Band kExpBands[] = {{kExpLo, kExpHi, 1.0}};

// sin and cos below 15 are sin_cos_small's. From there they are SLEEF
// 3.5's (u10), which reduce the arguments of a whole vector one of three
// ways, by its largest magnitude: below 15, below 1e14, and with the long
// reduction from there (NaN and the infinities go to `exact` here). A
// lane's value depends on the way, so the bands keep each way's arguments
// in vectors of their own; F::apply(x, k) works band k.
inline constexpr double kTrigMedium = 15.0;
inline constexpr double kTrigLong = 1e14;
inline constexpr Band kTrigBands[] = {
    {0.0, 14.999999999999998, 1.0},
    {kTrigMedium, 99999999999999.984, kTrigMedium},
    {kTrigLong, kTrigMax, kTrigLong},
};

// F::apply of a vector x with lanes in several bands, or outside all, into
// out: once per band, the other lanes set to its fill. `lanes`: the lanes
// that hold arguments.
template <class T, class F, bool kMagnitude, std::size_t kBands>
[[gnu::noinline]] void map_mixed(typename T::Vec x, double* out, unsigned lanes, Exact exact,
                                 const Band (&bands)[kBands], const typename T::Range (&ranges)[kBands]) {
    constexpr std::size_t w = T::kWidth;
    constexpr unsigned all = (1U << w) - 1;
    double keep[w];
    T::store(keep, x);
    unsigned done = 0;
    for (std::size_t k = 0; k < kBands; ++k) {
        const unsigned in_band = T::template in_range<kMagnitude>(x, ranges[k]) & lanes;
        if (in_band == all) {
            T::store(out, F::apply(x, k));
            return;
        }
        if (in_band == 0) {
            continue;
        }
        double part[w];
        T::store(part, F::apply(T::blend(x, in_band, bands[k].fill), k));
        for (std::size_t l = 0; l < w; ++l) {
            if ((in_band >> l & 1U) != 0) {
                out[l] = part[l];
            }
        }
        done |= in_band;
    }
    for (std::size_t l = 0; l < w; ++l) {
        if (((lanes & ~done) >> l & 1U) != 0) {
            out[l] = exact(keep[l]);
        }
    }
}

// Maps `F::apply` over a[0, n) into o (which may alias a), so that each
// value depends on its own argument only: one element gives what it gives
// within an array. `T` gives the vector type of one instruction set:
// kWidth, load, store, range, in_range (a bit per lane whose argument, or
// its magnitude when kMagnitude, lies in [lo, hi]) and blend (x where the
// bit is set, else `fill`). Arguments in no band go to `exact`.
template <class T, class F, bool kMagnitude, std::size_t kBands>
void map_bands(const double* a, double* o, std::size_t n, Exact exact, const Band (&bands)[kBands]) {
    using V = typename T::Vec;
    constexpr std::size_t w = T::kWidth;
    constexpr unsigned all = (1U << w) - 1;
    typename T::Range ranges[kBands];
    for (std::size_t k = 0; k < kBands; ++k) {
        ranges[k] = T::range(bands[k].lo, bands[k].hi);
    }
    // `lanes`: the lanes that hold arguments (all but in the last vector).
    const auto one_vector = [&](const double* in, double* out, unsigned lanes) {
        const V x = T::load(in);
        const unsigned ok = T::template in_range<kMagnitude>(x, ranges[0]) | (all & ~lanes);
        if (ok == all) {
            T::store(out, F::apply(x, 0));
            return;
        }
        if constexpr (kBands > 1) {
            for (std::size_t k = 1; k < kBands; ++k) {
                if ((T::template in_range<kMagnitude>(x, ranges[k]) & lanes) == all) {
                    T::store(out, F::apply(x, k));
                    return;
                }
            }
            map_mixed<T, F, kMagnitude>(x, out, lanes, exact, bands, ranges);
        } else {
            // Inline, which measured faster for exp.
            double keep[w];
            T::store(keep, x);
            T::store(out, F::apply(T::blend(x, ok, bands[0].fill), 0));
            for (std::size_t l = 0; l < w; ++l) {
                if ((ok >> l & 1U) == 0) {
                    out[l] = exact(keep[l]);
                }
            }
        }
    };
    std::size_t i = 0;
    for (; i + w <= n; i += w) {
        one_vector(a + i, o + i, all);
    }
    if (i < n) {
        // The last few through a vector padded with an argument of the
        // first band.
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
