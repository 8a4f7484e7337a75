/*
 * Runs exp, sin and cos over arrays through a table of kernels suited to the processor. The first
 * use of choice() probes the processor, fills the table for the sets it supports and selects the
 * widest; later calls read the selected index, which set_vector_isa can change. Each kernel joins
 * map_bands to a vector type and a vector function, and is handed a C library wrapper for the
 * lanes that fit no band. The SSE2 kernels are defined here, the wider ones in units built for
 * their own instruction sets.
 */
#include "core/formula/fast_math.hpp"

#include <sleef.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/formula/fast_math_simd.hpp"

namespace pravix::formula::detail {

namespace simd {

namespace {

// SSE2 has no quiet ordered comparison, so the range test is on the bits:
// for doubles of one sign their order is that of the magnitudes.
struct Sse2 {
    using Vec = __m128d;
    static constexpr std::size_t kWidth = 2;
    // Magnitude bits m allowed: m - lo <= span (unsigned), for each sign.
    struct Range {
        std::uint64_t pos_lo, pos_span;  // x >= 0
        std::uint64_t neg_lo, neg_span;  // x < 0
    };
    static std::uint64_t bits(double v) {
        std::uint64_t u;
        std::memcpy(&u, &v, sizeof u);
        return u;
    }
    static Range range(double lo, double hi) {
        // An empty side: lo = ~0 and span 0 admit no magnitude (all < 2^63).
        Range r{~std::uint64_t{0}, 0, ~std::uint64_t{0}, 0};
        if (hi >= 0.0) {
            r.pos_lo = bits(std::max(lo, 0.0));
            r.pos_span = bits(hi) - r.pos_lo;
        }
        if (lo <= 0.0) {
            // Subtracting from 0.0 keeps a zero bound at +0.0; unary minus would give -0.0, whose
            // sign bit would put the bound at 2^63. For [-708, 708] both sides become magnitudes
            // from 0 to bits(708).
            r.neg_lo = bits(0.0 - std::min(hi, 0.0));
            r.neg_span = bits(0.0 - lo) - r.neg_lo;
        }
        return r;
    }
    static Vec load(const double* p) { return _mm_loadu_pd(p); }
    static void store(double* p, Vec v) { _mm_storeu_pd(p, v); }
    template <bool kMagnitude>
    static unsigned in_range(Vec x, const Range& r) {
        double v[2];
        _mm_storeu_pd(v, x);
        unsigned ok = 0;
        for (unsigned l = 0; l < 2; ++l) {
            const std::uint64_t b = bits(v[l]);
            const std::uint64_t mag = b & 0x7fffffffffffffffULL;
            const bool negative = !kMagnitude && (b >> 63) != 0;
            const std::uint64_t lo = negative ? r.neg_lo : r.pos_lo;
            const std::uint64_t span = negative ? r.neg_span : r.pos_span;
            // One unsigned compare tests both ends: a magnitude below lo wraps round to at least
            // 2^63, more than a span between finite bounds. NaN and the infinities have larger
            // magnitude bits than finite numbers, so they fail too.
            ok |= static_cast<unsigned>(mag - lo <= span) << l;
        }
        return ok;
    }
    static Vec blend(Vec x, unsigned ok, double fill) {
        // _mm_set_epi64x takes the high lane first, hence bit 1 before bit 0. With ok = 1, lane 0
        // keeps x and lane 1 gets fill.
        const __m128d keep =
            _mm_castsi128_pd(_mm_set_epi64x((ok & 2U) != 0 ? -1 : 0, (ok & 1U) != 0 ? -1 : 0));
        return _mm_or_pd(_mm_and_pd(keep, x), _mm_andnot_pd(keep, _mm_set1_pd(fill)));
    }
};

struct ExpV {
    static __m128d apply(__m128d x, std::size_t) { return exp_in_range<__m128d, __m128i>(x); }
};
// Below 15 sin_cos_small, from there SLEEF's SSE2 variants by name: its
// Sleef_sind2_u10 would run an FMA one on a processor with FMA.
struct SinV {
    static __m128d apply(__m128d x, std::size_t band) {
        return band == 0 ? sin_cos_small<__m128d, __m128i, false>(x) : Sleef_sind2_u10sse2(x);
    }
};
struct CosV {
    static __m128d apply(__m128d x, std::size_t band) {
        return band == 0 ? sin_cos_small<__m128d, __m128i, true>(x) : Sleef_cosd2_u10sse2(x);
    }
};

void exp2v(const double* a, double* o, std::size_t n, Exact exact) {
    map_bands<Sse2, ExpV, false>(a, o, n, exact, kExpBands);
}

// For {1, 20} no band holds both lanes, so map_mixed works {1, 1} in band 0 and {15, 20} in band
// 1, and takes one lane from each.
void sin2v(const double* a, double* o, std::size_t n, Exact exact) {
    map_bands<Sse2, SinV, true>(a, o, n, exact, kTrigBands);
}

void cos2v(const double* a, double* o, std::size_t n, Exact exact) {
    map_bands<Sse2, CosV, true>(a, o, n, exact, kTrigBands);
}

}  // namespace

Kernels sse2_kernels() {
    return {exp2v, sin2v, cos2v};
}

}  // namespace simd

namespace {

struct Choice {
    // Indexed by the value of VectorIsa, so the order here must be that of the enumerators. A set
    // the processor lacks keeps null kernels and must not be selected.
    simd::Kernels sets[3];
    std::atomic<int> current{0};

    Choice() {
        __builtin_cpu_init();
        // The wider sets' code, even their tables, is built for their
        // instruction set: not touched unless the processor has it.
        sets[0] = simd::sse2_kernels();
        if (vector_isa_supported(VectorIsa::avx2)) {
            sets[1] = simd::avx2_kernels();
            current.store(1, std::memory_order_relaxed);
        }
        if (vector_isa_supported(VectorIsa::avx512)) {
            sets[2] = simd::avx512_kernels();
            current.store(2, std::memory_order_relaxed);
        }
    }
};

Choice& choice() {
    static Choice c;
    return c;
}

const simd::Kernels& kernels() {
    Choice& c = choice();
    // Relaxed order is enough: the sets are written only while the static is constructed, which
    // finishes before choice() returns to any thread, and afterwards only the index changes.
    return c.sets[c.current.load(std::memory_order_relaxed)];
}

double exact_exp(double x) {
    return std::exp(x);
}

double exact_sin(double x) {
    return std::sin(x);
}

double exact_cos(double x) {
    return std::cos(x);
}

}  // namespace

std::string_view vector_isa_name(VectorIsa isa) noexcept {
    switch (isa) {
        case VectorIsa::sse2:
            return "SSE2";
        case VectorIsa::avx2:
            return "AVX2";
        case VectorIsa::avx512:
            return "AVX-512";
    }
    return "?";
}

bool vector_isa_supported(VectorIsa isa) noexcept {
    switch (isa) {
        case VectorIsa::sse2:
            return true;
        case VectorIsa::avx2:
            // The AVX2 unit is built with -mfma as well, so AVX2 alone does not qualify.
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        case VectorIsa::avx512:
            return __builtin_cpu_supports("avx512f");
    }
    return false;
}

VectorIsa vector_isa() noexcept {
    return static_cast<VectorIsa>(choice().current.load(std::memory_order_relaxed));
}

bool set_vector_isa(VectorIsa isa) noexcept {
    // Refusing here keeps the index off null kernels; a value that is no enumerator is refused
    // too, and the set in use stays.
    if (!vector_isa_supported(isa)) {
        return false;
    }
    choice().current.store(static_cast<int>(isa), std::memory_order_relaxed);
    return true;
}

void exp_block(const double* a, double* o, std::size_t n) {
    kernels().exp(a, o, n, exact_exp);
}

void sin_block(const double* a, double* o, std::size_t n) {
    kernels().sin(a, o, n, exact_sin);
}

void cos_block(const double* a, double* o, std::size_t n) {
    kernels().cos(a, o, n, exact_cos);
}

}  // namespace pravix::formula::detail
