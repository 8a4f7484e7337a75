#pragma once
// Vectorised exp, sin and cos over blocks of doubles, each result within
// one unit in the last place of the correctly rounded value, with the C
// library's special values and floating-point flags, for the widest
// instruction set the processor has. sin and cos are SLEEF's; exp is this
// file's own, which measured faster than SLEEF's and is as accurate.

#include <cstddef>
#include <string_view>

// Kernels built for several instruction sets, the one for the machine chosen
// when the program loads. Not under ThreadSanitizer: it would instrument the
// chooser, which runs before the sanitizer is set up.
#if defined(__SANITIZE_THREAD__)
#define PRAVIX_KERNEL_CLONES
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PRAVIX_KERNEL_CLONES
#endif
#endif
#ifndef PRAVIX_KERNEL_CLONES
#define PRAVIX_KERNEL_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#endif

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

}  // namespace pravix::formula::detail
