#pragma once
// Vectorised exp, sin and cos over blocks of doubles, within about one unit
// in the last place of the C library's results, with the same special
// values and floating-point flags.

#include <cstddef>

namespace pravix::formula::detail {

void exp_block(const double* a, double* o, std::size_t n);
void sin_block(const double* a, double* o, std::size_t n);
void cos_block(const double* a, double* o, std::size_t n);

}  // namespace pravix::formula::detail
