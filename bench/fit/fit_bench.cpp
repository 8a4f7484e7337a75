// A whole fit run against the solver alone: Levenberg-Marquardt with y
// weights, both bands and the comparison curve, for a three-peak model on
// 2e4 points and a two-parameter model on 1e6 points.

#include <benchmark/benchmark.h>

#include <QtCore/qglobal.h>
#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "../support/competing_load.hpp"
#include "core/fit/fit.hpp"
#include "core/fit/fit_numerics.hpp"
#include "core/formula/model.hpp"
#include "core/formula/warnings.hpp"
#include "core/numerics/parallel_chunks.hpp"

namespace {

using namespace pravix;

// Two fixed problems are timed at three levels: a complete fit run, the bare pair of solves, and
// that pair inside a warning capture. Comparing the levels shows what a run spends around its
// solver and what the capture costs. Each problem bundles the compiled model, noisy data and start
// values; it is built once and then only read. The thread count, from main or from a benchmark's
// argument, is set before the timed loop.
struct Problem {
    std::string formula;
    std::vector<std::string> letters;
    std::vector<Number> start;
    Array x, y, sigma;
    ModelFunction function, odr_function;
};

// The data come from the model itself: it is evaluated at the true parameters, then noise is
// added. The values in truth and start must follow the order of letters, and n must be at least 2
// because the grid divides by n - 1.
Problem make_problem(const std::string& formula, std::vector<std::string> letters, const Array& truth,
                     std::vector<Number> start, double x0, double x1, std::size_t n) {
    Problem p;
    p.formula = formula;
    p.letters = std::move(letters);
    p.start = std::move(start);
    const auto model = formula::build_function_model(formula, p.letters).first;
    p.function = model.function();
    p.odr_function = formula::build_odr_model(formula, p.letters).first.odr_function();
    p.x.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Both ends are included: for 0 to 10 with 1000000 points, the first x is 0 and the last
        // is 10.
        p.x[i] = x0 + (x1 - x0) * static_cast<double>(i) / static_cast<double>(n - 1);
    }
    p.y.resize(n);
    p.function(p.x, truth, p.y);
    // A fixed seed gives the same noise in each run, so timings refer to the same data.
    std::mt19937_64 rng(20261221);
    std::normal_distribution<double> noise(0.0, 1.0);
    p.sigma.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Sigma is taken from y before the noise goes in, so the order of these two lines matters.
        // It never falls below 0.02, which keeps the weights finite: y = 4 gives 0.06, and y near
        // 0 gives about 0.02.
        p.sigma[i] = 0.02 + 0.01 * std::abs(p.y[i]);
        p.y[i] += p.sigma[i] * noise(rng);
    }
    return p;
}

// Ten parameters, with the start values set off from the true ones so that the solver has work to
// do: a1, for instance, starts at 2.5 against 3.0.
const Problem& three_gaussians() {
    static const Problem p =
        make_problem("a1*exp(-(x-b1)^2/(2*c1^2))+a2*exp(-(x-b2)^2/(2*c2^2))+a3*exp(-(x-b3)^2/(2*c3^2))+d",
                     {"a1", "b1", "c1", "a2", "b2", "c2", "a3", "b3", "c3", "d"},
                     {3.0, -2.0, 0.5, 5.0, 0.0, 0.8, 2.0, 2.5, 0.4, 0.3},
                     {2.5, -1.8, 0.6, 4.5, 0.2, 0.7, 2.2, 2.4, 0.5, 0.0}, -5.0, 5.0, 20000);
    return p;
}

const Problem& decay() {
    static const Problem p =
        make_problem("a*exp(-b*x)", {"a", "b"}, {4.0, 0.7}, {1.0, 1.0}, 0.0, 10.0, 1000000);
    return p;
}

// The arguments are positional and many neighbours are plain bools, so a swapped pair would still
// compile. Check the order against the constructor when changing it. The range runs from 0 to the
// number of points, so all data are fitted.
FitRequest make_request(const Problem& p) {
    return FitRequest(XYData{p.x, p.y}, p.formula, p.function, p.sigma, p.odr_function, std::nullopt,
                      p.letters, p.start, "", std::nullopt, 0, 0, static_cast<std::int64_t>(p.x.size()),
                      FIT_TYPE_LM, false, SIGMA_MODE_RELATIVE, true, false, true, true, "95% Confidence",
                      false, false, 10.0, 10.0, true, true);
}

void whole_run(benchmark::State& state, const Problem& p) {
    const FitRequest request = make_request(p);
    for (auto _ : state) {
        // New lines for each iteration, so no run starts from the results of the one before.
        std::array<FitData, 2> lines{};
        lines[0].errs_bounds[ERRS_PREDICTION] = true;
        lines[0].errs_bounds[ERRS_FUNCTIONAL] = true;
        fit::Fit run(
            request, lines,
            {.line_width = 1.0, .unwtd_label = "Unweighted", .custom_function = {}, .plain_function = {}});
        // Bands and comparison curve are checked too, since a run without them would be timed for
        // less work. After SkipWithError the loop has to be left by hand.
        if (!run.result.fitted || !run.result.bands || !run.result.comparison) {
            state.SkipWithError("the fit did not succeed");
            break;
        }
        benchmark::DoNotOptimize(run.result);
    }
    state.counters["points"] = static_cast<double>(p.x.size());
}

// The same on state.range(0) threads.
void whole_run_on(benchmark::State& state, const Problem& p) {
    // It needs a name to live until whole_run returns; an unnamed temporary would end on this
    // line.
    const numerics::ParallelThreadsScope threads(static_cast<int>(state.range(0)));
    whole_run(state, p);
}

// The weighted and the unweighted solve that a whole run contains.
void solver_only(benchmark::State& state, const Problem& p) {
    std::vector<double> p0;
    for (const Number& n : p.start) {
        // The start values are converted once, outside the timed loop, and both solves begin from
        // the same ones.
        p0.push_back(to_double(n));
    }
    for (auto _ : state) {
        auto weighted = fit::detail::curve_fit(p.function, p.x, p.y, p.sigma, p0, false, false, {}, {});
        // Empty braces in place of sigma make this the unweighted solve.
        auto unweighted = fit::detail::curve_fit(p.function, p.x, p.y, {}, p0, false, false, {}, {});
        benchmark::DoNotOptimize(weighted);
        benchmark::DoNotOptimize(unweighted);
    }
    state.counters["points"] = static_cast<double>(p.x.size());
}

// The same two solves inside the run-time warning capture, as the run does them.
void solver_with_capture(benchmark::State& state, const Problem& p) {
    std::vector<double> p0;
    for (const Number& n : p.start) {
        p0.push_back(to_double(n));
    }
    for (auto _ : state) {
        // Created inside the loop, so setting up and ending the capture are timed in each
        // iteration along with the solves.
        formula::WarningCapture capture;
        auto weighted = fit::detail::curve_fit(p.function, p.x, p.y, p.sigma, p0, false, false, {}, {});
        auto unweighted = fit::detail::curve_fit(p.function, p.x, p.y, {}, p0, false, false, {}, {});
        benchmark::DoNotOptimize(weighted);
        benchmark::DoNotOptimize(unweighted);
    }
    state.counters["points"] = static_cast<double>(p.x.size());
}

// Wall time is used because CPU time by default covers only the main thread and would miss work
// done on others. The problem in the macro is evaluated when the benchmark runs, not when it is
// registered, so a filtered-out one builds no data.
BENCHMARK_CAPTURE(whole_run, three_gaussians_2e4, three_gaussians())
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(whole_run_on, three_gaussians_2e4, three_gaussians())
    ->Arg(1)
    ->Arg(15)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(solver_only, three_gaussians_2e4, three_gaussians())
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(solver_with_capture, three_gaussians_2e4, three_gaussians())
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(whole_run, decay_1e6, decay())->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(solver_only, decay_1e6, decay())->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(solver_with_capture, decay_1e6, decay())->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // PRAVIX_BENCH_LOAD=cores: the run competes with one busy process per core.
    const pravix::bench::CompetingLoad load(pravix::bench::CompetingLoad::processes_from_environment());
    // The load object lives until main returns, so it spans all the benchmarks.
    benchmark::AddCustomContext("competing_load", std::to_string(load.processes()));
#ifdef PRAVIX_GIT_COMMIT
    benchmark::AddCustomContext("commit", PRAVIX_GIT_COMMIT);
#endif
#ifdef NDEBUG
    benchmark::AddCustomContext("build", "Release");
#else
    benchmark::AddCustomContext("build", "Debug");
#endif
    benchmark::AddCustomContext("qt", QT_VERSION_STR);
    // PRAVIX_THREADS=8 runs the splits on at most 8 threads.
    if (const char* threads = std::getenv("PRAVIX_THREADS")) {
        pravix::numerics::set_parallel_threads(std::atoi(threads));
    }
    // Read after the override above, so the report shows the count in force at the start.
    benchmark::AddCustomContext("threads", std::to_string(pravix::numerics::parallel_threads()));
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows from argv; whatever is left here is unknown and ends
    // the program with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
