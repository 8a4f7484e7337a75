// Built with -mavx2 -mfma: called only on processors that have both.

#include <sleef.h>

#include "core/formula/fast_math_simd.hpp"

namespace pravix::formula::detail::simd {

namespace {

struct Avx2 {
    using Vec = __m256d;
    static constexpr std::size_t kWidth = 4;
    struct Range {
        __m256d lo;
        __m256d hi;
    };
    static Range range(double lo, double hi) { return {_mm256_set1_pd(lo), _mm256_set1_pd(hi)}; }
    static Vec load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, Vec v) { _mm256_storeu_pd(p, v); }
    template <bool kMagnitude>
    static unsigned in_range(Vec x, const Range& r) {
        // -0.0 has only the sign bit set, so andnot clears the sign and leaves |x|.
        const Vec v = kMagnitude ? _mm256_andnot_pd(_mm256_set1_pd(-0.0), x) : x;
        // The OQ predicates are false for NaN and raise no invalid flag for a quiet one, so NaN
        // lanes reach exact with the flags untouched.
        const Vec ok = _mm256_and_pd(_mm256_cmp_pd(v, r.lo, _CMP_GE_OQ), _mm256_cmp_pd(v, r.hi, _CMP_LE_OQ));
        return static_cast<unsigned>(_mm256_movemask_pd(ok));
    }
    static Vec blend(Vec x, unsigned ok, double fill) {
        // Lane 0 holds 1 and lane 3 holds 8, as the arguments run from the high lane down. With ok
        // = 5 the masked lanes are {1, 0, 4, 0}; those equal to their bit become all ones, so
        // lanes 0 and 2 keep x and lanes 1 and 3 get fill.
        const __m256i bit = _mm256_set_epi64x(8, 4, 2, 1);
        const __m256i set = _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_set1_epi64x(ok), bit), bit);
        return _mm256_blendv_pd(_mm256_set1_pd(fill), x, _mm256_castsi256_pd(set));
    }
};

struct ExpV {
    static __m256d apply(__m256d x, std::size_t) { return exp_in_range<__m256d, __m256i>(x); }
};
// Below 15 sin_cos_small, from there SLEEF's AVX variants, without FMA,
// which round as the SSE2 ones do.
struct SinV {
    static __m256d apply(__m256d x, std::size_t band) {
        return band == 0 ? sin_cos_small<__m256d, __m256i, false>(x) : Sleef_sind4_u10avx(x);
    }
};
struct CosV {
    static __m256d apply(__m256d x, std::size_t band) {
        return band == 0 ? sin_cos_small<__m256d, __m256i, true>(x) : Sleef_cosd4_u10avx(x);
    }
};

// Six elements make one full vector and a tail of two, padded with 1.0 and passed with lanes = 3.
void exp4(const double* a, double* o, std::size_t n, Exact exact) {
    map_bands<Avx2, ExpV, false>(a, o, n, exact, kExpBands);
}

void sin4(const double* a, double* o, std::size_t n, Exact exact) {
    map_bands<Avx2, SinV, true>(a, o, n, exact, kTrigBands);
}

void cos4(const double* a, double* o, std::size_t n, Exact exact) {
    map_bands<Avx2, CosV, true>(a, o, n, exact, kTrigBands);
}

}  // namespace

Kernels avx2_kernels() {
    // Filled by position as exp, sin, cos; the kernels share one type, so a swapped pair would
    // still compile.
    return {exp4, sin4, cos4};
}

}  // namespace pravix::formula::detail::simd
