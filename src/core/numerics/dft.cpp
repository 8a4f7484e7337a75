/*
 * Computes the full complex spectrum of real samples with FFTW's real-to-complex transform, which
 * yields just the first n / 2 + 1 bins; the others are mirrored from those. dft_magnitudes builds
 * on dft, while dft_frequencies finds the matching bin positions without FFTW. Making and
 * destroying a plan share one process-wide mutex, and the transform itself runs outside it.
 */
#include "core/numerics/dft.hpp"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

#include "core/text/errors.hpp"

namespace pravix::numerics {

namespace {
// FFTW's planner is not thread-safe.
std::mutex& planner_mutex() {
    static std::mutex m;
    return m;
}

struct FftwFree {
    void operator()(void* p) const { fftw_free(p); }
};
}  // namespace

std::vector<std::complex<double>> dft(std::span<const double> y) {
    const std::size_t n = y.size();
    std::vector<std::complex<double>> out(n);
    if (n == 0) {
        return out;
    }
    // FFTW takes the length as an int, so a longer input is refused before the cast below could
    // change it.
    if (n > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw ValueError("too many values for the Fourier transform");
    }
    const std::size_t half = n / 2 + 1;
    std::unique_ptr<double, FftwFree> in(static_cast<double*>(fftw_malloc(sizeof(double) * n)));
    std::unique_ptr<fftw_complex, FftwFree> spec(
        static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * half)));
    if (!in || !spec) {
        throw std::bad_alloc();
    }
    fftw_plan plan = nullptr;
    {
        std::lock_guard<std::mutex> lock(planner_mutex());
        plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), in.get(), spec.get(), FFTW_ESTIMATE);
    }
    if (plan == nullptr) {
        throw std::bad_alloc();
    }
    std::copy(y.begin(), y.end(), in.get());
    fftw_execute(plan);
    {
        std::lock_guard<std::mutex> lock(planner_mutex());
        fftw_destroy_plan(plan);
    }
    for (std::size_t k = 0; k < half; ++k) {
        out[k] = {spec.get()[k][0], spec.get()[k][1]};
    }
    // For n = 5, half is 3, and bins 3 and 4 are the conjugates of bins 2 and 1.
    for (std::size_t k = half; k < n; ++k) {
        out[k] = std::conj(out[n - k]);
    }
    return out;
}

Array dft_magnitudes(std::span<const double> y) {
    const auto spectrum = dft(y);
    Array out(spectrum.size());
    for (std::size_t k = 0; k < spectrum.size(); ++k) {
        out[k] = std::abs(spectrum[k]);
    }
    return out;
}

Array dft_frequencies(std::size_t n, double spacing) {
    Array out(n);
    if (n == 0) {
        return out;
    }
    const double scale = 1.0 / (static_cast<double>(n) * spacing);
    // n = 5 gives the indices 0, 1, 2, -2, -1 and n = 4 gives 0, 1, -2, -1: the middle bin of an
    // even length counts as negative.
    const std::size_t positive = (n - 1) / 2 + 1;
    for (std::size_t k = 0; k < n; ++k) {
        const double idx =
            k < positive ? static_cast<double>(k) : static_cast<double>(k) - static_cast<double>(n);
        out[k] = idx * scale;
    }
    return out;
}

}  // namespace pravix::numerics
