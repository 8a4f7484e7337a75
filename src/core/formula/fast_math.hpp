#pragma once
// Vectorised exp, sin and cos over blocks of doubles, within about one unit
// in the last place of the C library's results, with the same special
// values and floating-point flags.

#include <cstddef>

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

}  // namespace pravix::formula::detail
