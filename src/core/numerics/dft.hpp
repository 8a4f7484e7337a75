#pragma once
// Discrete Fourier transform of real data of any length (FFTW, no padding).

#include <complex>
#include <span>
#include <vector>

#include "core/model/types.hpp"

namespace pravix::numerics {

// Y_k = sum_j y_j exp(-2 pi i j k / n) for all n bins k = 0 .. n-1, in the
// standard order (the upper half holds the negative frequencies, filled by
// conjugate symmetry). Thread-safe.
std::vector<std::complex<double>> dft(std::span<const double> y);

// |Y_k| for all n bins.
Array dft_magnitudes(std::span<const double> y);

// Frequencies of the n bins for sample spacing d: k / (n d) for
// k = 0 .. (n - 1) / 2, then (k - n) / (n d).
Array dft_frequencies(std::size_t n, double spacing);

}  // namespace pravix::numerics
