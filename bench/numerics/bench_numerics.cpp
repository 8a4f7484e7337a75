// Speed of the numerical kernels on fixed-seed problems: least squares (LM,
// TRF) on a Gaussian plus offset, ODR on an exponential with x errors and a
// cubic smoothing spline, and a data file's read followed by its fit. The least-squares rows take the number
// of threads as their second argument; the others run on one. One row measures the CPU time the pool's
// helpers take while the calling thread works alone.

#include <benchmark/benchmark.h>

#include <Eigen/Core>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../support/competing_load.hpp"
#include "../support/process_cpu.hpp"
#include "core/formula/fast_math.hpp"
#include "core/formula/model.hpp"
#include "core/numerics/least_squares.hpp"
#include "core/numerics/odr.hpp"
#include "core/numerics/parallel_chunks.hpp"
#include "core/numerics/smoothing_spline.hpp"
#include "core/text/number_text.hpp"
#include "project/dataimport/data_import.hpp"

namespace {

using namespace pravix::numerics;

struct Problem {
    std::vector<double> x, y, sx, sy;
};

// The models evaluate as the formula module does, a block of points at a
// time: the argument of exp, the vectorised exp over the block, the rest.
constexpr std::size_t kBlock = 256;

void gaussian(std::span<const double> x, std::span<const double> p, std::span<double> out) {
    const double inv = 1.0 / p[2];
    for (std::size_t off = 0; off < x.size(); off += kBlock) {
        const std::size_t len = std::min(kBlock, x.size() - off);
        double* o = out.data() + off;
        for (std::size_t i = 0; i < len; ++i) {
            const double z = (x[off + i] - p[1]) * inv;
            o[i] = -0.5 * z * z;
        }
        pravix::formula::detail::exp_block(o, o, len);
        for (std::size_t i = 0; i < len; ++i) {
            o[i] = p[0] * o[i] + p[3];
        }
    }
}

void exponential(std::span<const double> x, std::span<const double> p, std::span<double> out) {
    for (std::size_t off = 0; off < x.size(); off += kBlock) {
        const std::size_t len = std::min(kBlock, x.size() - off);
        double* o = out.data() + off;
        for (std::size_t i = 0; i < len; ++i) {
            o[i] = p[1] * x[off + i];
        }
        pravix::formula::detail::exp_block(o, o, len);
        for (std::size_t i = 0; i < len; ++i) {
            o[i] *= p[0];
        }
    }
}

const Problem& gaussian_problem(std::size_t n) {
    static std::vector<std::pair<std::size_t, Problem>> cache;
    for (auto& [size, p] : cache) {
        if (size == n) {
            return p;
        }
    }
    Problem p;
    std::mt19937_64 gen(20261221);
    std::normal_distribution<double> noise(0.0, 0.1);
    const double truth[4] = {5.0, 1.0, 2.0, 0.5};
    p.x.resize(n);
    p.y.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        p.x[i] = -10.0 + 20.0 * static_cast<double>(i) / static_cast<double>(n - 1);
    }
    gaussian(p.x, truth, p.y);
    for (double& v : p.y) {
        v += noise(gen);
    }
    cache.emplace_back(n, std::move(p));
    return cache.back().second;
}

const Problem& exponential_problem(std::size_t n) {
    static std::vector<std::pair<std::size_t, Problem>> cache;
    for (auto& [size, p] : cache) {
        if (size == n) {
            return p;
        }
    }
    Problem p;
    std::mt19937_64 gen(7);
    std::normal_distribution<double> nx(0.0, 0.05), ny(0.0, 0.1);
    for (std::size_t i = 0; i < n; ++i) {
        const double xt = 5.0 * static_cast<double>(i) / static_cast<double>(n - 1);
        p.x.push_back(xt + nx(gen));
        p.y.push_back(1.5 * std::exp(0.4 * xt) + ny(gen));
        p.sx.push_back(0.05);
        p.sy.push_back(0.1);
    }
    cache.emplace_back(n, std::move(p));
    return cache.back().second;
}

const Problem& spline_problem(std::size_t n) {
    static std::vector<std::pair<std::size_t, Problem>> cache;
    for (auto& [size, p] : cache) {
        if (size == n) {
            return p;
        }
    }
    Problem p;
    std::mt19937_64 gen(11);
    std::normal_distribution<double> noise(0.0, 0.1);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = 10.0 * static_cast<double>(i) / static_cast<double>(n - 1);
        p.x.push_back(x);
        p.y.push_back(std::sin(x) + 0.5 * std::sin(3.0 * x) + noise(gen));
    }
    cache.emplace_back(n, std::move(p));
    return cache.back().second;
}

const std::vector<double> kGaussStart = {4.0, 0.5, 2.6, 0.3};

// The pool runs at state.range(1) threads while a benchmark runs.
int threads_of(const benchmark::State& state) {
    return static_cast<int>(state.range(1));
}

void sizes_and_threads(benchmark::internal::Benchmark* b) {
    b->Args({1000, 15})
        ->Args({100000, 1})
        ->Args({100000, 15})
        ->Args({1000000, 1})
        ->Args({1000000, 8})
        ->Args({1000000, 15});
}

// LM and TRF on the Gaussian problem with the model `f`.
void gaussian_lm(benchmark::State& state, const pravix::ModelFunction& f) {
    const ParallelThreadsScope threads(threads_of(state));
    const Problem& p = gaussian_problem(static_cast<std::size_t>(state.range(0)));
    int evals = 0;
    for (auto _ : state) {
        const auto r = levenberg_marquardt(f, CurveFitData{p.x, p.y, {}}, kGaussStart, false);
        evals = r.evaluations;
        benchmark::DoNotOptimize(r.params.data());
    }
    state.counters["model_evals"] = evals;
    state.counters["threads"] = parallel_threads();  // what the pool gave of those asked
}

void gaussian_trf(benchmark::State& state, const pravix::ModelFunction& f) {
    const ParallelThreadsScope threads(threads_of(state));
    const Problem& p = gaussian_problem(static_cast<std::size_t>(state.range(0)));
    const std::vector<double> lo = {0.0, -5.0, 0.1, -std::numeric_limits<double>::infinity()};
    const std::vector<double> hi = {10.0, 5.0, 10.0, std::numeric_limits<double>::infinity()};
    int evals = 0;
    for (auto _ : state) {
        const auto r = trust_region_reflective(f, CurveFitData{p.x, p.y, {}}, kGaussStart, lo, hi, false);
        evals = r.evaluations;
        benchmark::DoNotOptimize(r.params.data());
    }
    state.counters["model_evals"] = evals;
    state.counters["threads"] = parallel_threads();
}

void BM_GaussianLM(benchmark::State& state) {
    gaussian_lm(state, gaussian);
}

void BM_GaussianTRF(benchmark::State& state) {
    gaussian_trf(state, gaussian);
}

// The same fits with the model a user types, as the formula module
// compiles it (its evaluation splits long arrays over the pool as well).
const pravix::ModelFunction& formula_gaussian() {
    static const pravix::ModelFunction f =
        pravix::formula::build_function_model("a*exp(-0.5*((x-b)/c)^2)+d", {"a", "b", "c", "d"})
            .first.function();
    return f;
}

void BM_GaussianLM_Formula(benchmark::State& state) {
    gaussian_lm(state, formula_gaussian());
}

void BM_GaussianTRF_Formula(benchmark::State& state) {
    gaussian_trf(state, formula_gaussian());
}

// One evaluation of the formula model over all points, as a fit's passes
// take it.
void BM_GaussianEval_Formula(benchmark::State& state) {
    const ParallelThreadsScope threads(threads_of(state));
    const Problem& p = gaussian_problem(static_cast<std::size_t>(state.range(0)));
    std::vector<double> out(p.x.size());
    for (auto _ : state) {
        formula_gaussian()(p.x, kGaussStart, out);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_ExponentialODR(benchmark::State& state) {
    const Problem& p = exponential_problem(static_cast<std::size_t>(state.range(0)));
    const std::vector<double> b0 = {1.0, 0.3};
    int iters = 0;
    int evals = 0;
    for (auto _ : state) {
        const auto r = orthogonal_distance_regression(exponential, OdrData{p.x, p.y, p.sy, p.sx, {}}, b0);
        iters = r.iterations;
        evals = r.evaluations;
        benchmark::DoNotOptimize(r.beta.data());
    }
    state.counters["iterations"] = iters;
    state.counters["model_evals"] = evals;
}

void BM_CubicSpline(benchmark::State& state) {
    const Problem& p = spline_problem(static_cast<std::size_t>(state.range(0)));
    const double s = 0.01 * static_cast<double>(p.x.size());  // n times the noise variance
    std::size_t knots = 0;
    for (auto _ : state) {
        SmoothingSpline sp(p.x, p.y, 3, s);
        knots = sp.knots().size();
        benchmark::DoNotOptimize(sp.coefficients().data());
    }
    state.counters["knots"] = static_cast<double>(knots);
}

// A factor a fifth of the noise's sum of squares: knots for nearly every
// point, the worst case of the smoothing-parameter search.
void BM_CubicSplineManyKnots(benchmark::State& state) {
    const Problem& p = spline_problem(static_cast<std::size_t>(state.range(0)));
    const double s = 0.002 * static_cast<double>(p.x.size());
    std::size_t knots = 0;
    for (auto _ : state) {
        SmoothingSpline sp(p.x, p.y, 3, s);
        knots = sp.knots().size();
        benchmark::DoNotOptimize(sp.coefficients().data());
    }
    state.counters["knots"] = static_cast<double>(knots);
}

// A data file of the Gaussian problem's points, written once.
std::filesystem::path gaussian_file(std::size_t n) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("pravix_bench_gauss_" + std::to_string(n) + ".txt");
    if (!std::filesystem::exists(path)) {
        const Problem& p = gaussian_problem(n);
        std::string text = "x y\n";
        for (std::size_t i = 0; i < n; ++i) {
            text += pravix::num::repr(p.x[i]) + ' ' + pravix::num::repr(p.y[i]) + '\n';
        }
        std::ofstream(path, std::ios::binary) << text;
    }
    return path;
}

// The program's way from a data file to a fit: the file read and its
// columns converted on the pool, then LM on the formula model, with the
// pool as the read left it (not set again in between). fit_ms is the fit's
// share of each round.
void BM_ReadThenFit(benchmark::State& state) {
    const ParallelThreadsScope threads(threads_of(state));
    const std::filesystem::path path = gaussian_file(static_cast<std::size_t>(state.range(0)));
    double fit_s = 0.0;
    for (auto _ : state) {
        pravix::dataimport::RawLoad load = pravix::dataimport::load_raw_data_table(path, false);
        if (load.message) {
            state.SkipWithError(load.message->c_str());
            return;
        }
        const pravix::dataimport::HeaderSearch header = pravix::dataimport::find_header_row(*load.table);
        const pravix::dataimport::ExtractedColumns cols = pravix::dataimport::extract_columns(
            *load.table, pravix::dataimport::ColumnChoice{}, header.headrow.value_or(-1));
        const auto fit_from = std::chrono::steady_clock::now();
        const auto r = levenberg_marquardt(formula_gaussian(), CurveFitData{cols.xdata, cols.ydata, {}},
                                           kGaussStart, false);
        fit_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - fit_from).count();
        benchmark::DoNotOptimize(r.params.data());
    }
    state.counters["fit_ms"] = benchmark::Counter(1e3 * fit_s, benchmark::Counter::kAvgIterations);
}

// The calling thread works alone for range(0) microseconds, then hands a
// short split to the pool, as a reader does that inflates one stream and
// checks its blocks on all cores. cpu_per_wall is the process's CPU time
// over the wall time (1 is one busy core); idle_cpu_ms the CPU time of the
// whole process in the 200 ms after the last split.
void BM_OneThreadPhaseCpu(benchmark::State& state) {
    const ParallelThreadsScope threads(threads_of(state));
    const auto gap = std::chrono::microseconds(state.range(0));
    const auto chunks = static_cast<std::size_t>(threads_of(state));
    std::vector<double> sums(chunks);
    constexpr int kRounds = 50;
    double serial = 0.0;
    const auto work_alone = [&] {
        const auto until = std::chrono::steady_clock::now() + gap;
        while (std::chrono::steady_clock::now() < until) {
            for (int k = 0; k < 64; ++k) {
                serial = std::sqrt(serial + 1.0);
            }
        }
    };
    parallel_chunks(chunks, [&](std::size_t) {});  // the helpers exist
    const double cpu0 = pravix::bench::process_cpu_seconds();
    const auto wall0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int r = 0; r < kRounds; ++r) {
            work_alone();
            parallel_chunks(chunks, [&](std::size_t c) {
                double s = 0.0;
                for (int k = 1; k < 2000; ++k) {
                    s += 1.0 / static_cast<double>(k);
                }
                sums[c] = s;
            });
        }
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = pravix::bench::process_cpu_seconds() - cpu0;
    const double idle0 = pravix::bench::process_cpu_seconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    state.counters["cpu_per_wall"] = cpu / wall;
    state.counters["idle_cpu_ms"] = 1e3 * (pravix::bench::process_cpu_seconds() - idle0);
    benchmark::DoNotOptimize(serial);
    benchmark::DoNotOptimize(sums.data());
}

BENCHMARK(BM_GaussianLM)->Apply(sizes_and_threads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GaussianTRF)->Apply(sizes_and_threads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GaussianLM_Formula)->Apply(sizes_and_threads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GaussianTRF_Formula)->Apply(sizes_and_threads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GaussianEval_Formula)
    ->Args({100000, 1})
    ->Args({100000, 15})
    ->Args({1000000, 1})
    ->Args({1000000, 15})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ReadThenFit)
    ->Args({1000000, 1})
    ->Args({1000000, 15})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ExponentialODR)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CubicSpline)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CubicSplineManyKnots)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneThreadPhaseCpu)
    ->Args({500, 15})
    ->Args({5000, 15})
    ->Args({500, 8})
    ->Args({5000, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // PRAVIX_BENCH_LOAD=cores: the run competes with one busy process per core.
    const pravix::bench::CompetingLoad load(pravix::bench::CompetingLoad::processes_from_environment());
    benchmark::AddCustomContext("competing_load", std::to_string(load.processes()));
    benchmark::AddCustomContext("pravix_commit", PRAVIX_BENCH_COMMIT);
    benchmark::AddCustomContext("build_type", PRAVIX_BENCH_BUILD_TYPE);
    benchmark::AddCustomContext("compiler", PRAVIX_BENCH_COMPILER);
    benchmark::AddCustomContext("eigen", pravix::num::repr(std::int64_t{EIGEN_WORLD_VERSION}) + "." +
                                             pravix::num::repr(std::int64_t{EIGEN_MAJOR_VERSION}) + "." +
                                             pravix::num::repr(std::int64_t{EIGEN_MINOR_VERSION}));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
