// Model evaluation over 10^6 x values against hand-written loops of the same
// expressions, on 1, 8 and 15 threads, beside a plain copy of the same
// arrays on as many threads: the rate of memory traffic the machine allows.
// BM_FusedAgainstUnfused sets the two ways of evaluating element-wise runs
// side by side on each vector set the processor has.

#include <benchmark/benchmark.h>

#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/formula/fast_math.hpp"
#include "core/formula/model.hpp"
#include "core/formula/pfunctions.hpp"
#include "core/formula/program.hpp"
#include "core/formula/warnings.hpp"
#include "core/numerics/parallel_chunks.hpp"
#include "core/text/number_text.hpp"

using namespace pravix::formula;
namespace detail = pravix::formula::detail;

namespace {

// Times model evaluation under several conditions and reports each as time per point, memory rate
// or speedup. A Model is built once before the timed loop, from generated source or from an
// expression, then called with the shared x values, a parameter vector and an output vector that
// is already at full size. Benchmarks that take a thread count hold a ParallelThreadsScope for
// their whole body, and set_rate turns iterations into rates on the assumption of kPoints per
// iteration. main records the build context before the benchmarks run.
constexpr std::size_t kPoints = 1'000'000;

// Filled on the first call and returned by reference, so later callers share one array. Dividing
// by kPoints - 1 puts both ends on the grid: i = 0 gives -10 and i = 999999 gives -10 + 20 = 10.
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

// Three groups of height, width and centre, then a constant offset, in the order
// BM_Gauss3_HandWritten reads them. The first peak has height 1.0, width 1.5 and centre -3.0.
const std::vector<double> kGaussParams{1.0, 1.5, -3.0, 2.0, 0.7, 0.0, 0.5, 2.5, 4.0, 0.1};
// In the order a, b, c, d of a*sin(b*x+c)+d. For x from -10 to 10 the sine's argument runs from
// 0.8 * -10 + 0.3 = -7.7 to 8.3.
const std::vector<double> kSineParams{1.2, 0.8, 0.3, 0.5};

// The parse result is dereferenced directly, so this relies on parse_definition accepting what
// gen_gauss writes.
Model gauss_model() {
    return eval_lambda_src(parse_definition(gen_gauss(3))->source);
}

// x read and the result written: 16 bytes per point.
void set_rate(benchmark::State& state) {
    // Holds only for benchmarks that go over all kPoints once per iteration; the ones on shorter
    // arrays set their own counter or none.
    const double points = static_cast<double>(state.iterations()) * static_cast<double>(kPoints);
    // kIsRate divides the points by the elapsed seconds and kInvert flips that to seconds per
    // point. One pass of 10^6 points in 1 ms gives 1e-9, printed with the n prefix.
    state.counters["ns/point"] = benchmark::Counter(
        points, benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    // The same 1 ms pass moves 16e6 bytes, that is 0.016 GB in 0.001 s, or 16 GB/s.
    state.counters["GB/s"] = benchmark::Counter(points * 16.0 * 1e-9, benchmark::Counter::kIsRate);
}

// The benchmark's body runs with the pool at state.range(0) threads.
int threads_of(const benchmark::State& state) {
    // Needs a benchmark registered with Arg; one registered without arguments has no range(0) to
    // read.
    return static_cast<int>(state.range(0));
}

// The same arrays copied x -> out in the chunks the evaluation uses.
void BM_Copy(benchmark::State& state) {
    const pravix::numerics::ParallelThreadsScope threads(threads_of(state));
    const auto& x = xs();
    std::vector<double> out(kPoints);
    constexpr std::size_t kChunk = 8192;
    for (auto _ : state) {
        // The chunk count is rounded up so the tail is copied too: (1000000 + 8191) / 8192 = 123
        // chunks, of which the last holds 576 points. No two chunks overlap, so threads write to
        // separate parts of out.
        pravix::numerics::parallel_chunks((kPoints + kChunk - 1) / kChunk, [&](std::size_t c) {
            const std::size_t first = c * kChunk;
            const std::size_t last = std::min(kPoints, first + kChunk);
            std::copy(x.begin() + static_cast<std::ptrdiff_t>(first),
                      x.begin() + static_cast<std::ptrdiff_t>(last),
                      out.begin() + static_cast<std::ptrdiff_t>(first));
        });
        // Marks the output as used, so the compiler can't drop the copying as dead work.
        benchmark::DoNotOptimize(out.data());
    }
    set_rate(state);
}

void BM_Gauss3_Model(benchmark::State& state) {
    const pravix::numerics::ParallelThreadsScope threads(threads_of(state));
    // Built ahead of the loop, which keeps parsing and building out of the time.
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
    // Stays alive through the whole loop. Everything else matches BM_Gauss3_Model, so the
    // difference between the two is what an active capture costs.
    WarningCapture capture;
    for (auto _ : state) {
        m(xs(), kGaussParams, out);
        benchmark::DoNotOptimize(out.data());
    }
    set_rate(state);
}

// Runs on the calling thread alone, so its counterpart is the model at one thread.
void BM_Gauss3_HandWritten(benchmark::State& state) {
    const auto& x = xs();
    const auto& p = kGaussParams;
    std::vector<double> out(kPoints);
    for (auto _ : state) {
        // With 4 ln 2 as the factor, p[1], p[4] and p[7] are full widths at half height. For p[1]
        // = 1.5, c0 is about -1.232; at a distance of 0.75 the exponent is -0.693 and the term
        // falls to half of p[0].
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
    // No ParallelThreadsScope here, so the pool keeps its current setting. set_rate is left out
    // because it would count 10^6 points per call instead of 100.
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
    // The name list fixes the order in which the model takes its parameters, so it has to match
    // kSineParams.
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
    // The first 8192 grid values, which cover only x from -10 to about -9.836.
    const std::vector<double> x(xs().begin(), xs().begin() + kChunkPoints);
    std::vector<double> out(x.size());
    for (auto _ : state) {
        m(x, kGaussParams, out);
        benchmark::DoNotOptimize(out.data());
    }
    // The same unit as in set_rate, but counted with kChunkPoints, the points one iteration really
    // evaluates.
    state.counters["ns/point"] = benchmark::Counter(static_cast<double>(state.iterations()) * kChunkPoints,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                    benchmark::Counter::kIs1000);
}

void BM_Sine_Model_OneChunk(benchmark::State& state) {
    const Model m = build_function_model("a*sin(b*x+c)+d", {"a", "b", "c", "d"}).first;
    // On this slice the sine's argument stays between -7.7 and about -7.57, far narrower than in
    // BM_Sine_Model.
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

// The same expression and parameters as BM_Sine_Model, on the calling thread alone.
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

// The formulas of BM_FusedAgainstUnfused, by its first argument.
struct PathFormula {
    const char* name;
    std::string src;
    std::vector<double> p;
};

// The position in this table is the benchmark's first argument, so a new entry also needs its
// index in the ArgsProduct list at the registration. Parameters follow the order of the lambda's
// arguments after x. Horner's form with these values gives, at x = 2, the steps 0, 0.25, 2.5 and
// finally 2.
const std::vector<PathFormula>& path_formulas() {
    static const std::vector<PathFormula> f{
        {"3 Gaussians", parse_definition(gen_gauss(3))->source, kGaussParams},
        {"sine", "lambda x, a, b, c, d : a*np.sin(b*x+c)+d", kSineParams},
        // The program's own polynomial (powers through pow) and the same in
        // Horner's form (arithmetic only: one fused run).
        {"polynomial", parse_definition(gen_poly(4))->source, {0.5, -1.0, 0.25, 2.0, -3.0}},
        {"polynomial, Horner",
         "lambda x, a, b, c, d, e : (((a*x+b)*x+c)*x+d)*x+e",
         {0.5, -1.0, 0.25, 2.0, -3.0}},
    };
    return f;
}

// One thread, the vector set of the second argument (0 SSE2, 1 AVX2, 2
// AVX-512): each iteration evaluates the formula fused and one operation at
// a time (no warning capture), in alternating order; the time shown is the
// pair's. "speedup" is the unfused time over the fused one, summed over the
// iterations.
void BM_FusedAgainstUnfused(benchmark::State& state) {
    const auto isa = static_cast<detail::VectorIsa>(state.range(1));
    // Checked before any setting is changed, so this early return has nothing to restore.
    if (!detail::vector_isa_supported(isa)) {
        state.SkipWithError("vector set not on this processor");
        return;
    }
    const PathFormula& f = path_formulas()[static_cast<std::size_t>(state.range(0))];
    const pravix::numerics::ParallelThreadsScope threads(1);
    // The vector set outlives this function, so the current one is kept and put back after the
    // loop for the benchmarks that follow.
    const detail::VectorIsa saved = detail::vector_isa();
    detail::set_vector_isa(isa);
    const Model m = eval_lambda_src(f.src);
    std::vector<double> out(kPoints);
    using Clock = std::chrono::steady_clock;
    const auto timed = [&](bool fused) {
        // Switched before the clock starts, so only the evaluation is timed.
        detail::set_fusing(fused);
        const auto t0 = Clock::now();
        m(xs(), f.p, out);
        benchmark::DoNotOptimize(out.data());
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    double fused = 0.0;
    double unfused = 0.0;
    // Swapping the order each time spreads any advantage of running second over both ways: in 40
    // iterations each goes first 20 times.
    bool fused_first = true;
    for (auto _ : state) {
        double a = 0.0;
        double b = 0.0;
        if (fused_first) {
            a = timed(true);
            b = timed(false);
        } else {
            b = timed(false);
            a = timed(true);
        }
        fused_first = !fused_first;
        fused += a;
        unfused += b;
        // The registration uses UseManualTime, so this value is the only time the library sees for
        // the iteration.
        state.SetIterationTime(a + b);
    }
    // Set to true rather than to a saved value: later benchmarks run fused whatever was set
    // before.
    detail::set_fusing(true);
    detail::set_vector_isa(saved);
    const double n = static_cast<double>(state.iterations());
    // Mean per iteration in milliseconds: 0.08 s summed over 40 iterations gives 2 ms.
    state.counters["fused_ms"] = fused / n * 1e3;
    state.counters["unfused_ms"] = unfused / n * 1e3;
    // A ratio of sums, not a mean of ratios, so a single disturbed iteration weighs less: 0.12 s
    // against 0.08 s gives 1.5.
    state.counters["speedup"] = unfused / fused;
    state.SetLabel(std::string(f.name) + ", " + std::string(detail::vector_isa_name(isa)));
}

// Asks git for the short hash of the source directory. If the command can't start or prints
// nothing, as when git fails with its errors discarded, the result stays "unknown".
std::string commit() {
    std::string out = "unknown";
    const std::string cmd =
        std::string("git -C '") + PRAVIX_SOURCE_DIR + "' rev-parse --short HEAD 2>/dev/null";
    if (FILE* f = popen(cmd.c_str(), "r")) {
        char buf[64] = {};
        if (std::fgets(buf, sizeof buf, f) != nullptr) {
            out = buf;
            // fgets keeps the line end, which would otherwise go into the reported context.
            while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
                out.pop_back();
            }
        }
        pclose(f);
    }
    return out;
}

}  // namespace

// Much of the work is done on pool threads, so wall time is measured; the main thread's CPU time
// would miss their share. The rate counters use the same wall time.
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
// Four formulas by three vector sets make 12 runs. The fixed, even iteration count keeps the
// alternating order balanced.
BENCHMARK(BM_FusedAgainstUnfused)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(40);
BENCHMARK(BM_Sine_HandWritten)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    // Context is printed in the report's header, so it has to be added before the benchmarks run.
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
