// One tick of the spline smoothing window on the real main window: the
// refit for the slider's factor, the fit and residual curves, the results
// pane and both redraws. Offscreen, with every box answered at once.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QSlider>
#include <QTemporaryDir>

#include <cmath>
#include <memory>
#include <random>

#include "../forms/ui_mainwindow.h"
#include "app/prompter.hpp"
#include "app/settings.hpp"
#include "dialogs/spline/spline_run.hpp"
#include "dialogs/spline/spline_window.hpp"
#include "mainwindow/mainwindow.hpp"
#include "mainwindow/spline_launch.hpp"

#ifndef PRAVIX_GIT_COMMIT
#define PRAVIX_GIT_COMMIT "unknown"
#endif

namespace {

using namespace pravix;

// A sine with noise of deviation sigma: the noise's own sum of squares is
// about n * sigma^2, and a factor far below it asks for nearly one knot per
// point.
void fill_line(MainWindow& w, std::size_t n, double sigma) {
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, sigma);
    Array x(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = 20.0 * static_cast<double>(i) / static_cast<double>(n - 1);
        y[i] = std::sin(x[i]) + noise(rng);
    }
    w.dsets[0].x = std::move(x);
    w.dsets[0].y = std::move(y);
    w.dsets[0].coeffs = {100.0};
    w.c_line = 0;
    w.lowlim_n = 0;
    w.highlim_n = static_cast<int>(n);
    w.ui->PreChoose->clear();
    w.ui->PreChoose->addItems({QStringLiteral("Linear"), QStringLiteral("Quadratic"), QStringLiteral("Cubic"),
                               QStringLiteral("Quartic"), QStringLiteral("Quintic")});
    w.ui->PreChoose->setCurrentIndex(2);
    w.info = "spline(x)";
    w.letters = std::vector<std::string>{"s"};
    w.plotoff = false;
}

// Arguments: the number of points, the smoothing factor and the noise's
// deviation in thousandths.
void BM_SplineSliderTick(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const double factor = static_cast<double>(state.range(1));
    auto w = std::make_unique<MainWindow>();
    fill_line(*w, n, static_cast<double>(state.range(2)) / 1000.0);
    MainWindowSplineHost host(*w);
    SplineWindow window(spline_setup(*w), host, false, w->px);
    window.slider->setMinimum(-600);
    window.slider->setValue(dialogs::slider_from_factor(factor));
    for (auto _ : state) {
        window.fit_spline();
        benchmark::DoNotOptimize(w->fitline.y().data());
    }
    state.counters["grid"] = static_cast<double>(w->fitline.x().size());
    window.timer->stop();
}
BENCHMARK(BM_SplineSliderTick)
    ->Args({5000, 10, 30})
    ->Args({5000, 50, 30})
    ->Args({5000, 10, 100})
    ->Args({5000, 50, 100})
    ->Args({5000, 1000, 100})
    ->Args({100000, 1000, 100})
    ->Args({100000, 10000, 100})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QTemporaryDir dir;
    pravix::settings::set_settings_file(dir.filePath(QStringLiteral("settings.ini")));
    pravix::ScopedPrompter prompter(std::make_unique<pravix::ScriptedPrompter>());
    benchmark::AddCustomContext("commit", PRAVIX_GIT_COMMIT);
#ifdef NDEBUG
    benchmark::AddCustomContext("build", "Release");
#else
    benchmark::AddCustomContext("build", "Debug");
#endif
    benchmark::AddCustomContext("qt", qVersion());
    benchmark::AddCustomContext("qpa_platform", QGuiApplication::platformName().toStdString());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    pravix::settings::set_settings_file(QString());
    return 0;
}
