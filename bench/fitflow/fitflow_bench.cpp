// The window's fit run against the engine alone on the same data: a
// two-parameter model on 1e6 points with y weights, both bands and the
// comparison curve; and the spectral start-value estimate on 1e6 points.

#include <benchmark/benchmark.h>

#include <QtCore/qglobal.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>

#include "../forms/ui_mainwindow.h"
#include "app/prompter.hpp"
#include "core/fit/fit.hpp"
#include "core/workflow/fit_workflow.hpp"
#include "mainwindow/mainwindow.hpp"

namespace {

using namespace pravix;

// Two of the benchmarks fit the same data from identically loaded windows: one calls the window's
// own run, the other hands the engine a request made from the window's datasets and functions. The
// difference is the cost of the window around the engine. The data are generated once and copied
// into each window. The spectral estimate stands apart, with a noise-free sine of its own. main
// creates the application and installs the scripted prompter before windows are built.
constexpr std::size_t kPoints = 1000000;

struct Data {
    Array x, y, sigma;
};

// The lambda runs on the first call only; later windows copy from the same arrays.
const Data& decay() {
    static const Data d = [] {
        Data out;
        out.x.resize(kPoints);
        out.y.resize(kPoints);
        out.sigma.resize(kPoints);
        std::mt19937_64 rng(20261226);
        std::normal_distribution<double> noise(0.0, 1.0);
        for (std::size_t i = 0; i < kPoints; ++i) {
            out.x[i] = 10.0 * static_cast<double>(i) / static_cast<double>(kPoints - 1);
            const double y = 4.0 * std::exp(-0.7 * out.x[i]);
            // Sigma follows the noise-free y, so the noise does not affect the weights. At x = 0,
            // y is 4 and sigma 0.06; at x = 10 it is close to the floor of 0.02.
            out.sigma[i] = 0.02 + 0.01 * y;
            out.y[i] = y + out.sigma[i] * noise(rng);
        }
        return out;
    }();
    return d;
}

// A window holding the data with the custom model and every option on.
std::unique_ptr<MainWindow> loaded_window() {
    auto w = std::make_unique<MainWindow>();
    const Data& d = decay();
    // The source is const, so these are copies, and the window may change its data without
    // touching the shared set.
    w->dsets[0].x = d.x;
    w->dsets[0].y = d.y;
    w->dsets[0].yweights = d.sigma;
    w->dsets[0].is_ywted = true;
    w->line1.set_data(d.x, d.y);
    w->dataflag = true;
    w->nofit = false;
    w->set_lims(true, false);
    w->set_function("a*exp(-b*x)");
    // One start value for each of a and b, set after the function so that set_function cannot
    // overwrite them.
    w->dsets[0].coeffs = {std::int64_t{1}, std::int64_t{1}};
    w->dsets[0].nparams = 2;
    w->weight_checked();
    for (QCheckBox* box : {w->ui->yweightck, w->ui->compck, w->ui->predck, w->ui->funck}) {
        // Signals are held back for each box in turn, so that ticking four boxes does not run
        // their handlers four times. The single checkbox_changed call after the loop brings the
        // window up to date.
        const QSignalBlocker b(box);
        box->setChecked(true);
    }
    w->checkbox_changed();
    w->ui->predBox->blockSignals(true);
    // The level picked here has to agree with prediction_text in engine_alone, or the two timings
    // cover different bands.
    w->ui->predBox->setCurrentIndex(1);
    w->ui->predBox->blockSignals(false);
    return w;
}

void window_run_fit(benchmark::State& state) {
    auto w = loaded_window();
    for (auto _ : state) {
        w->run_fit(false);
        // A run that lost a band or the comparison curve would look faster, so all the parts are
        // required.
        if (!w->dsets[0].fitted_flag || !w->pbandl || !w->fbandl || !w->compline) {
            state.SkipWithError("the fit did not succeed");
            break;
        }
    }
    state.counters["points"] = static_cast<double>(kPoints);
}

void engine_alone(benchmark::State& state) {
    auto w = loaded_window();
    // The panel is filled by hand to mirror the boxes ticked in loaded_window. An option changed
    // in one place must be changed in the other to keep the comparison fair.
    workflow::FitPanelState panel;
    panel.y_weighted = true;
    panel.compare_enabled = true;
    panel.custom_function_enabled = true;
    panel.prediction_text = "95% Confidence";
    panel.show_prediction_bounds = true;
    panel.show_functional_bounds = true;
    const workflow::ModelChoice model{"a*exp(-b*x)", w->fn, w->odrfn, *w->letters, ""};
    // The request is built once, before the loop, so building it is not part of the engine's time.
    // It covers points 0 to kPoints.
    const FitRequest request =
        workflow::build_fit_request(w->dsets, 0, model, panel, 0, static_cast<std::int64_t>(kPoints));
    for (auto _ : state) {
        fit::Fit run(request, w->dsets, {.line_width = 1.0, .unwtd_label = "Unweighted"});
        if (!run.result.fitted || !run.result.bands || !run.result.comparison) {
            state.SkipWithError("the fit did not succeed");
            break;
        }
        benchmark::DoNotOptimize(run.result);
    }
    state.counters["points"] = static_cast<double>(kPoints);
}

void spectral_estimate(benchmark::State& state) {
    Array x(kPoints);
    Array y(kPoints);
    for (std::size_t i = 0; i < kPoints; ++i) {
        // x runs from 0 to 20 pi, so sin(5x) makes 50 full periods, and y swings between 1 and 5
        // around 3.
        x[i] = 20.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(kPoints - 1);
        y[i] = 3.0 + 2.0 * std::sin(5.0 * x[i]);
    }
    for (auto _ : state) {
        auto e = workflow::fft_estimate(x, y);
        benchmark::DoNotOptimize(e);
    }
    state.counters["points"] = static_cast<double>(kPoints);
}

BENCHMARK(window_run_fit)->Unit(benchmark::kMillisecond);
BENCHMARK(engine_alone)->Unit(benchmark::kMillisecond);
BENCHMARK(spectral_estimate)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // Declared after the application, so it is destroyed before it.
    pravix::ScopedPrompter quiet(std::make_unique<pravix::ScriptedPrompter>());
#ifdef PRAVIX_GIT_COMMIT
    benchmark::AddCustomContext("commit", PRAVIX_GIT_COMMIT);
#endif
#ifdef NDEBUG
    benchmark::AddCustomContext("build", "Release");
#else
    benchmark::AddCustomContext("build", "Debug");
#endif
    benchmark::AddCustomContext("qt", QT_VERSION_STR);
    benchmark::Initialize(&argc, argv);
    // Checked after Initialize has taken out its own flags, so a mistyped option stops the program
    // before the long runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
