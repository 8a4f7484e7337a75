// Math text: parse and layout of deep and long labels, and one keystroke's
// worth of preview work (parse + layout of a typical label).
#include <benchmark/benchmark.h>

#include <string>

#include <QApplication>

#include "core/text/errors.hpp"
#include "plot/math_text.hpp"

namespace {

using pravix::ValueError;
using pravix::plot::MathText;

// "$" + n copies of `unit` + `close` + "$".
std::string math(const std::string& unit, int n, const std::string& close = {}) {
    // For example, unit "a^{" with n = 2 and close "a}}" gives "$a^{a^{a}}$". Without a close, the
    // groups opened by the units stay open.
    std::string out = "$";
    for (int i = 0; i < n; ++i)
        out += unit;
    out += close;
    out += '$';
    return out;
}

void BM_DeepInputDrawnLiterally(benchmark::State& state) {
    // This opens 100000 groups and closes none. There is no catch here, unlike in the next
    // benchmark, so an exception from text_rect would end the run.
    const std::string text = math("a^{", 100000);
    for (auto _ : state)
        benchmark::DoNotOptimize(pravix::plot::text_rect(text, 12 + (state.iterations() % 2)));
}
BENCHMARK(BM_DeepInputDrawnLiterally)->Unit(benchmark::kMillisecond);

void BM_DeepInputRefused(benchmark::State& state) {
    const std::string text = math("a^{", 100000);
    for (auto _ : state) {
        // The time includes throwing and catching the error. Only ValueError is expected; another
        // exception type would escape and end the run.
        try {
            MathText::parse(text);
        } catch (const ValueError&) {
        }
    }
}
BENCHMARK(BM_DeepInputRefused)->Unit(benchmark::kMillisecond);

void BM_FlatScriptsLayout(benchmark::State& state) {
    // The 800 scripts stand side by side, so the label is long (4002 characters) but only one
    // level deep.
    const std::string text = math("a^{a}", 800);
    for (auto _ : state) {
        const MathText mt = MathText::parse(text);
        benchmark::DoNotOptimize(mt.path(20));
    }
}
BENCHMARK(BM_FlatScriptsLayout)->Unit(benchmark::kMillisecond);

void BM_NestedScriptsLayout(benchmark::State& state) {
    // The innermost "a" is followed by 90 braces, one for each group the 90 units open; the two
    // counts must change together.
    std::string close = "a";
    close.append(90, '}');
    const std::string text = math("a^{", 90, close);
    for (auto _ : state) {
        const MathText mt = MathText::parse(text);
        benchmark::DoNotOptimize(mt.path(20));
    }
}
BENCHMARK(BM_NestedScriptsLayout)->Unit(benchmark::kMillisecond);

void BM_TypicalLabel(benchmark::State& state) {
    const std::string text = "$\\frac{\\Delta I}{I_{0}} \\times 10^{-3}\\ (\\mu A)$";
    for (auto _ : state) {
        // Parsing stays inside the loop because a keystroke changes the text and needs both steps
        // again.
        const MathText mt = MathText::parse(text);
        benchmark::DoNotOptimize(mt.path(20));
    }
}
BENCHMARK(BM_TypicalLabel)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Qt's font classes need an application object, so it exists before the first layout and
    // outlives the benchmarks.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
