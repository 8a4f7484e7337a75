#pragma once
// Vectorised exp, sin and cos over blocks of doubles, each result within
// one unit in the last place of the correctly rounded value, with the C
// library's special values and floating-point flags, for the widest
// instruction set the processor has; every set gives the same bits on
// every processor. exp, and sin and cos below 15, are the program's own
// (fast_math_simd.hpp): exp measured faster than SLEEF's, sin and cos
// faster than SLEEF's variants without FMA and as fast as its FMA ones, all
// as accurate. sin and cos from 15 on are SLEEF's variants without fused
// multiply-adds, named for each set: SLEEF's own choice by processor takes
// its FMA variants where the processor has FMA, which round otherwise.

#include <cstddef>
#include <string_view>

// Three copies of a kernel, one built for each vector set of VectorIsa:
// name_sse2 (the baseline), name_avx2 and name_avx512, each the always-inline
// function name_body compiled for its set, and name_copies, the three in the
// order of VectorIsa, for vector_set_copy. Each gives the bits of the others
// only where a * b + c is not contracted into one rounding, and
// target("avx512f") enables FMA: the core library, which holds every use,
// is built with -ffp-contract=off (a ctest checks its objects for fused
// multiply-adds); code built with contraction gets copies that round
// otherwise.
#define PRAVIX_VECTOR_SET_COPIES(ret, name, params, args)         \
    ret name##_sse2 params {                                      \
        return name##_body args;                                  \
    }                                                             \
    __attribute__((target("avx2"))) ret name##_avx2 params {      \
        return name##_body args;                                  \
    }                                                             \
    __attribute__((target("avx512f"))) ret name##_avx512 params { \
        return name##_body args;                                  \
    }                                                             \
    constexpr decltype(&name##_sse2) name##_copies[] = {name##_sse2, name##_avx2, name##_avx512};

namespace pravix::formula::detail {

void exp_block(const double* a, double* o, std::size_t n);
void sin_block(const double* a, double* o, std::size_t n);
void cos_block(const double* a, double* o, std::size_t n);

// The instruction sets the vector functions are built for, narrowest first.
enum class VectorIsa : unsigned char { sse2, avx2, avx512 };

std::string_view vector_isa_name(VectorIsa isa) noexcept;
// Whether this processor runs `isa`.
bool vector_isa_supported(VectorIsa isa) noexcept;
// The set in use: the widest supported one, unless set otherwise.
VectorIsa vector_isa() noexcept;
// Uses `isa` from now on (when supported; returns whether it was). For
// tests that compare the sets on one machine.
bool set_vector_isa(VectorIsa isa) noexcept;

// The copy of a kernel for the set in use, from PRAVIX_VECTOR_SET_COPIES.
template <class F>
F vector_set_copy(const F (&copies)[3]) noexcept {
    return copies[static_cast<unsigned>(vector_isa())];
}

}  // namespace pravix::formula::detail
