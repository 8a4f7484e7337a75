// Model evaluation over 10^6 x values against hand-written loops of the same
// expressions, on 1, 8 and 15 threads, beside a plain copy of the same
// arrays on as many threads: the rate of memory traffic the machine allows.

#include <benchmark/benchmark.h>

#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/formula/model.hpp"
#include "core/formula/pfunctions.hpp"
#include "core/formula/warnings.hpp"
#include "core/numerics/parallel_chunks.hpp"
#include "core/text/number_text.hpp"

using namespace pravix::formula;

namespace {

constexpr std::size_t kPoints = 1'000'000;

const std::vector<double>& xs() {
    static const std::vector<double> x = [] {
        std::vector<double> v(kPoints);
        for (std::size_t i = 0; i < kPoints; ++i) {
            v[i] = -10.0 + 20.0 * static_cast<double>(i) / static_cast<double>(kPoints - 1);
        }
        return v;
    }();
    return x;
}

const std::vector<double> kGaussParams{1.0, 1.5, -3.0, 2.0, 0.7, 0.0, 0.5, 2.5, 4.0, 0.1};
const std::vector<double> kSineParams{1.2, 0.8, 0.3, 0.5};

Model gauss_model() {
    return eval_lambda_src(parse_definition(gen_gauss(3))->source);
}

// x read and the result written: 16 bytes per point.
void set_rate(benchmark::State& state) {
    const double points = static_cast<double>(state.iterations()) * static_cast<double>(kPoints);
    state.counters["ns/point"] = benchmark::Counter(
        points, benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    state.counters["GB/s"] = benchmark::Counter(points * 16.0 * 1e-9, benchmark::Counter::kIsRate);
}

// The benchmark's body runs with the pool at state.range(0) threads.
int threads_of(const benchmark::State& state) {
    return static_cast<int>(state.range(0));
}

// The same arrays copied x -> out in the chunks the evaluation uses.
void BM_Copy(benchmark::State& state) {
    const pravix::numerics::ParallelThreadsScope threads(threads_of(state));
    const auto& x = xs();
    std::vector<double> out(kPoints);
    constexpr std::size_t kChunk = 8192;
    for (auto _ : state) {
        pravix::numerics::parallel_chunks((kPoints + kChunk - 1) / kChunk, [&](std::size_t c) {
            const std::size_t first = c * kChunk;
            const std::size_t last = std::min(kPoints, first + kChunk);
            std::copy(x.begin() + static_cast<std::ptrdiff_t>(first),
                      x.begin() + static_cast<std::ptrdiff_t>(last),
                      out.begin() + static_cast<std::ptrdiff_t>(first));
        });
        benchmark::DoNotOptimize(out.data());
    }
    set_rate(state);
}

void BM_Gauss3_Model(benchmark::State& state) {
    const pravix::numerics::ParallelThreadsScope threads(threads_of(state));
    const Model m = gauss_model();
    std::vector<double> out(kPoints);
    for (auto _ : state) {
        m(xs(), kGaussParams, out);
        benchmark::DoNotOptimize(out.data());
    }
    set_rate(state);
}

void BM_Gauss3_ModelWithWarningCapture(benchmark::State& state) {
    const pravix::numerics::ParallelThreadsScope threads(threads_of(state));
    const Model m = gauss_model();
    std::vector<double> out(kPoints);
    WarningCapture capture;
    for (auto _ : state) {
        m(xs(), kGaussParams, out);
        benchmark::DoNotOptimize(out.data());
    }
    set_rate(state);
}

void BM_Gauss3_HandWritten(benchmark::State& state) {
    const auto& x = xs();
    const auto& p = kGaussParams;
    std::vector<double> out(kPoints);
    for (auto _ : state) {
        const double k = 4 * std::log(2.0);
        const double c0 = -(k / (p[1] * p[1]));
        const double c1 = -(k / (p[4] * p[4]));
        const double c2 = -(k / (p[7] * p[7]));
        for (std::size_t i = 0; i < kPoints; ++i) {
            const double d0 = x[i] - p[2];
            const double d1 = x[i] - p[5];
            const double d2 = x[i] - p[8];
            out[i] = p[0] * std::exp(c0 * (d0 * d0)) + p[3] * std::exp(c1 * (d1 * d1)) +
                     p[6] * std::exp(c2 * (d2 * d2)) + p[9];
        }
        benchmark::DoNotOptimize(out.data());
    }
    set_rate(state);
}

// One call on a short array, as a solver makes many: the per-call cost.
void BM_Gauss3_Model_100Points(benchmark::State& state) {
    const Model m = gauss_model();
    const std::vector<double> x(xs().begin(), xs().begin() + 100);
    std::vector<double> out(x.size());
    for (auto _ : state) {
        m(x, kGaussParams, out);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_Sine_Model(benchmark::State& state) {
    const pravix::numerics::ParallelThreadsScope threads(threads_of(state));
    const Model m = build_function_model("a*sin(b*x+c)+d", {"a", "b", "c", "d"}).first;
    std::vector<double> out(kPoints);
    for (auto _ : state) {
        m(xs(), kSineParams, out);
        benchmark::DoNotOptimize(out.data());
    }
    set_rate(state);
}

// One chunk of the pool (32 blocks of 256 points), its arrays in cache: the
// evaluator's own speed without the memory traffic.
constexpr std::size_t kChunkPoints = 8192;

void BM_Gauss3_Model_OneChunk(benchmark::State& state) {
    const Model m = gauss_model();
    const std::vector<double> x(xs().begin(), xs().begin() + kChunkPoints);
    std::vector<double> out(x.size());
    for (auto _ : state) {
        m(x, kGaussParams, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ns/point"] = benchmark::Counter(static_cast<double>(state.iterations()) * kChunkPoints,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                    benchmark::Counter::kIs1000);
}

void BM_Sine_Model_OneChunk(benchmark::State& state) {
    const Model m = build_function_model("a*sin(b*x+c)+d", {"a", "b", "c", "d"}).first;
    const std::vector<double> x(xs().begin(), xs().begin() + kChunkPoints);
    std::vector<double> out(x.size());
    for (auto _ : state) {
        m(x, kSineParams, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ns/point"] = benchmark::Counter(static_cast<double>(state.iterations()) * kChunkPoints,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                    benchmark::Counter::kIs1000);
}

void BM_Sine_HandWritten(benchmark::State& state) {
    const auto& x = xs();
    const auto& p = kSineParams;
    std::vector<double> out(kPoints);
    for (auto _ : state) {
        for (std::size_t i = 0; i < kPoints; ++i) {
            out[i] = p[0] * std::sin(p[1] * x[i] + p[2]) + p[3];
        }
        benchmark::DoNotOptimize(out.data());
    }
    set_rate(state);
}

std::string commit() {
    std::string out = "unknown";
    const std::string cmd =
        std::string("git -C '") + PRAVIX_SOURCE_DIR + "' rev-parse --short HEAD 2>/dev/null";
    if (FILE* f = popen(cmd.c_str(), "r")) {
        char buf[64] = {};
        if (std::fgets(buf, sizeof buf, f) != nullptr) {
            out = buf;
            while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
                out.pop_back();
            }
        }
        pclose(f);
    }
    return out;
}

}  // namespace

BENCHMARK(BM_Copy)->Arg(1)->Arg(8)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Gauss3_Model)->Arg(1)->Arg(8)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Gauss3_ModelWithWarningCapture)
    ->Arg(1)
    ->Arg(8)
    ->Arg(15)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Gauss3_HandWritten)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Gauss3_Model_100Points)->UseRealTime();
BENCHMARK(BM_Sine_Model)->Arg(1)->Arg(8)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Gauss3_Model_OneChunk)->UseRealTime();
BENCHMARK(BM_Sine_Model_OneChunk)->UseRealTime();
BENCHMARK(BM_Sine_HandWritten)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::AddCustomContext("pravix_commit", commit());
#ifdef NDEBUG
    benchmark::AddCustomContext("pravix_build_type", "Release");
#else
    benchmark::AddCustomContext("pravix_build_type", "Debug");
#endif
    benchmark::AddCustomContext("qt_version", qVersion());
    benchmark::AddCustomContext("points", pravix::num::repr(static_cast<std::int64_t>(kPoints)));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
