// Pointer motion over the main graph of a shown main window holding a
// line of 10^6 points:
//   track: the crosshair follows the data (overlay layer only);
//   free: the free crosshair;
//   drag: a limit line is dragged (the whole graph is redrawn per motion).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <memory>

#include "app/prompter.hpp"
#include "app/settings.hpp"
#include "mainwindow/mainwindow.hpp"

namespace {

using namespace pravix;

// Times single pointer motions by calling the main window's mouse handlers directly with
// ready-made events, not through Qt's event queue. Each benchmark builds its own Scene, a shown
// window with one drawn line, chooses a cursor or presses on a limit line, and then moves x a
// little per iteration. The settings file and the prompter must be set up before the window and
// released after it.
constexpr std::size_t kPoints = 1'000'000;

struct Scene {
    QTemporaryDir dir;
    std::unique_ptr<ScopedPrompter> prompts;
    std::unique_ptr<MainWindow> w;

    Scene() {
        settings::set_settings_file(dir.filePath(QStringLiteral("settings.ini")));
        prompts = std::make_unique<ScopedPrompter>(std::make_unique<ScriptedPrompter>());
        w = std::make_unique<MainWindow>();
        Array x(kPoints), y(kPoints);
        for (std::size_t i = 0; i < kPoints; ++i) {
            x[i] = 10.0 * static_cast<double>(i) / static_cast<double>(kPoints - 1);
            y[i] = std::sin(x[i]) + 0.1 * std::sin(37.0 * x[i]);
        }
        // Copied here first, because set_data below takes the arrays by move.
        w->dsets[0].x = x;
        w->dsets[0].y = y;
        w->line1.set_data(std::move(x), std::move(y));
        w->line1.set_linestyle("-");
        w->canvas1->add_line(w->line1);
        w->resize(1280, 900);
        w->show();
        // Lets the pending show and resize events run before the limits are set and the first draw
        // is made.
        QApplication::processEvents();
        w->canvas1->set_xlim(0.0, 10.0);
        w->canvas1->set_ylim(-1.5, 1.5);
        w->canvas1->draw();
    }
    // Takes the window down before the prompter, then clears the settings path while the temporary
    // directory still exists; dir goes last, as the first member.
    ~Scene() {
        w.reset();
        prompts.reset();
        settings::set_settings_file(QString());
    }
    // Gives data coordinates directly, so no pixel position is needed; y2 takes the same value as
    // y.
    static plot::CanvasEvent at(double x, double y = 0.0) {
        plot::CanvasEvent e;
        e.in_axes = true;
        e.x = x;
        e.y = y;
        e.y2 = y;
        e.button = Qt::LeftButton;
        return e;
    }
};

void BM_CrosshairTrackData(benchmark::State& state) {
    Scene s;
    s.w->pick_cursor(2, true);
    double x = 0.0;
    for (auto _ : state) {
        // A new position on each motion. The sweep takes 770 steps to about 10.01 and then starts
        // again at 0.
        x = x >= 10.0 ? 0.0 : x + 0.013;
        s.w->mouse_move(Scene::at(x));
    }
}
BENCHMARK(BM_CrosshairTrackData)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_CrosshairFree(benchmark::State& state) {
    Scene s;
    s.w->pick_cursor(1, true);
    double x = 0.0;
    for (auto _ : state) {
        x = x >= 10.0 ? 0.0 : x + 0.013;
        s.w->mouse_move(Scene::at(x, 0.5));
    }
}
BENCHMARK(BM_CrosshairFree)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_LimitLineDrag(benchmark::State& state) {
    Scene s;
    s.w->dsets[0].vlines = true;
    s.w->lowline.set_vertical(1.0);
    s.w->highline.set_vertical(9.0);
    s.w->lowline.set_linestyle(":");
    // Pressed exactly at the lower limit line's x, before the loop, so that the motions that
    // follow drag it.
    s.w->on_press(Scene::at(1.0));
    double x = 1.0;
    for (auto _ : state) {
        // Sweeps from 1 to about 8 in steps of 0.01, so the dragged line never reaches the upper
        // one at 9.
        x = x >= 8.0 ? 1.0 : x + 0.01;
        s.w->mouse_move(Scene::at(x));
    }
    state.counters["motions_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LimitLineDrag)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    // Must precede QApplication, which picks its platform on construction; a value set by the user
    // wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::AddCustomContext("qt_version", qVersion());
    benchmark::AddCustomContext("qpa_platform", QGuiApplication::platformName().toStdString());
    benchmark::AddCustomContext("scene", "main window 1280x900, one line of 10^6 points");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
