// The vector exp, sin and cos over one block-sized array of arguments, on
// each instruction set this processor runs (forced in turn), for arguments
// in one reduction band of sin and cos (small: below 15, medium: below 1e14,
// long: beyond) and for a mix of small and medium ones.

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/formula/fast_math.hpp"

using namespace pravix::formula::detail;

namespace {

constexpr std::size_t kPoints = 8192;

enum Fn : int { kExp, kSin, kCos };
enum Args : int { kSmall, kMedium, kLong, kMixed };

std::vector<double> arguments(int kind) {
    std::vector<double> x(kPoints);
    for (std::size_t i = 0; i < kPoints; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(kPoints);
        switch (kind) {
            case kSmall:
                x[i] = -7.7 + 16.0 * t;  // the bench's sine model
                break;
            case kMedium:
                x[i] = 20.0 + 980.0 * t;
                break;
            case kLong:
                x[i] = 1e14 * (1.0 + 9.0 * t);
                break;
            default:
                x[i] = -50.0 + 100.0 * t;
                break;
        }
    }
    return x;
}

void BM_VectorMath(benchmark::State& state) {
    const auto isa = static_cast<VectorIsa>(state.range(0));
    const auto fn = static_cast<int>(state.range(1));
    const VectorIsa saved = vector_isa();
    if (!set_vector_isa(isa)) {
        state.SkipWithError("instruction set not supported here");
        return;
    }
    const std::vector<double> x = arguments(static_cast<int>(state.range(2)));
    std::vector<double> y(kPoints);
    for (auto _ : state) {
        switch (fn) {
            case kExp:
                exp_block(x.data(), y.data(), kPoints);
                break;
            case kSin:
                sin_block(x.data(), y.data(), kPoints);
                break;
            default:
                cos_block(x.data(), y.data(), kPoints);
                break;
        }
        benchmark::DoNotOptimize(y.data());
    }
    set_vector_isa(saved);
    state.SetLabel(std::string(vector_isa_name(isa)));
    state.counters["ns/value"] = benchmark::Counter(static_cast<double>(state.iterations()) * kPoints,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                    benchmark::Counter::kIs1000);
}

// Arguments: instruction set (0 SSE2, 1 AVX2, 2 AVX-512), function (0 exp,
// 1 sin, 2 cos), arguments (0 small, 1 medium, 2 long, 3 mixed).
BENCHMARK(BM_VectorMath)
    ->ArgsProduct({{0, 1, 2}, {kExp}, {kSmall}})
    ->ArgsProduct({{0, 1, 2}, {kSin, kCos}, {kSmall, kMedium, kLong, kMixed}});

}  // namespace

BENCHMARK_MAIN();
