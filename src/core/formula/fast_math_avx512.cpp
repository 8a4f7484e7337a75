// Built with -mavx512f: called only on processors that have it.

#include <sleef.h>

#include "core/formula/fast_math_simd.hpp"

namespace pravix::formula::detail::simd {

namespace {

struct Avx512 {
    using Vec = __m512d;
    static constexpr std::size_t kWidth = 8;
    struct Range {
        __m512d lo;
        __m512d hi;
    };
    static Range range(double lo, double hi) { return {_mm512_set1_pd(lo), _mm512_set1_pd(hi)}; }
    static Vec load(const double* p) { return _mm512_loadu_pd(p); }
    static void store(double* p, Vec v) { _mm512_storeu_pd(p, v); }
    template <bool kMagnitude>
    static unsigned in_range(Vec x, const Range& r) {
        // _mm512_abs_pd needs only AVX-512F, whereas _mm512_and_pd would need AVX-512DQ, which
        // vector_isa_supported does not ask for.
        const Vec v = kMagnitude ? _mm512_abs_pd(x) : x;
        // The compares give one bit per lane directly, lane 0 lowest, so no movemask is needed.
        // NaN fails both.
        return _mm512_cmp_pd_mask(v, r.lo, _CMP_GE_OQ) & _mm512_cmp_pd_mask(v, r.hi, _CMP_LE_OQ);
    }
    static Vec blend(Vec x, unsigned ok, double fill) {
        // The mask picks the last operand where its bit is set, so x must come after the fill.
        // With ok = 0xFE only lane 0 gets fill.
        return _mm512_mask_blend_pd(static_cast<__mmask8>(ok), _mm512_set1_pd(fill), x);
    }
};

struct ExpV {
    static __m512d apply(__m512d x, std::size_t) { return exp_in_range<__m512d, __m512i>(x); }
};
// Below 15 sin_cos_small, from there SLEEF's AVX-512 variants without FMA,
// which round as the SSE2 ones do.
struct SinV {
    static __m512d apply(__m512d x, std::size_t band) {
        return band == 0 ? sin_cos_small<__m512d, __m512i, false>(x) : Sleef_sind8_u10avx512fnofma(x);
    }
};
struct CosV {
    static __m512d apply(__m512d x, std::size_t band) {
        return band == 0 ? sin_cos_small<__m512d, __m512i, true>(x) : Sleef_cosd8_u10avx512fnofma(x);
    }
};

// Thirteen elements make one vector of eight and a tail of five, with lanes = 31; the three
// padding lanes count as in range and their results are dropped.
void exp8(const double* a, double* o, std::size_t n, Exact exact) {
    map_bands<Avx512, ExpV, false>(a, o, n, exact, kExpBands);
}

void sin8(const double* a, double* o, std::size_t n, Exact exact) {
    map_bands<Avx512, SinV, true>(a, o, n, exact, kTrigBands);
}

void cos8(const double* a, double* o, std::size_t n, Exact exact) {
    map_bands<Avx512, CosV, true>(a, o, n, exact, kTrigBands);
}

}  // namespace

Kernels avx512_kernels() {
    // The order must follow the fields of Kernels: exp, sin, cos.
    return {exp8, sin8, cos8};
}

}  // namespace pravix::formula::detail::simd
