// Point removal and line switching on a 10^6-point line, in the real main
// window offscreen:
//   box delete: a box around 10% of the points, deleted (without the
//               controller's redraw and refit);
//   pick:       the points under a click and the one nearest to it;
//   switch:     Line 1 view <-> Full Graph (which redraws), against a
//               redraw alone.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>

#include <memory>

#include "../forms/ui_mainwindow.h"
#include "app/prompter.hpp"
#include "app/settings.hpp"
#include "mainwindow/mainwindow.hpp"

namespace {

using namespace pravix;

// Spacing of the points is 1/kPoints, so x runs from 0 up to 0.999999, and point 450000 lies at
// 0.45.
constexpr std::size_t kPoints = 1'000'000;

// Members are destroyed in reverse order, so the directory outlives the window whose settings file
// lies in it. The prompter is in place before the window is built and answers each message box
// with its OK button, so no modal dialog can stall a run.
struct Window {
    QTemporaryDir dir;
    ScopedPrompter prompts{std::make_unique<ScriptedPrompter>(
        [](QMessageBox& box) -> QAbstractButton* { return box.button(QMessageBox::Ok); })};
    std::unique_ptr<MainWindow> w;

    Window() {
        // The path is set before the window is constructed, so that the constructor already works
        // with the temporary settings file.
        settings::set_settings_file(dir.filePath(QStringLiteral("settings.ini")));
        w = std::make_unique<MainWindow>();
        w->resize(1280, 900);
        w->show();
        w->open_file_hook = [](int, const QString&) {};
        w->dataflag = true;
        fill(0);
        fill(1);
    }
    ~Window() {
        // The window goes first, while the settings still point into the temporary directory.
        w.reset();
        settings::set_settings_file(QString());
    }
    void fill(int line) {
        Array x(kPoints), y(kPoints);
        for (std::size_t i = 0; i < kPoints; ++i) {
            x[i] = static_cast<double>(i) / static_cast<double>(kPoints);
            y[i] = std::sin(40.0 * x[i]);
        }
        // The data set takes copies and the line record then takes the arrays by move, so this
        // order must stay: after the move x and y no longer hold the points.
        FitData& d = w->dsets[static_cast<std::size_t>(line)];
        d.x = x;
        d.y = y;
        d.delx.reset();
        d.dely.reset();
        (line == 0 ? w->line1 : w->line2).set_data(std::move(x), std::move(y));
    }
};

Window& window() {
    static Window win;
    return win;
}

void BM_BoxDelete(benchmark::State& state) {
    Window& win = window();
    plot::CanvasEvent low, high;
    // The box spans a tenth of the x range, and its height of -2 to 2 takes in the whole sine,
    // which stays within -1 to 1.
    low.x = 0.45;
    low.y = -2.0;
    high.x = 0.55;
    high.y = 2.0;
    for (auto _ : state) {
        // Each deletion shortens the data set, so the full line is restored, untimed, before the
        // next one.
        state.PauseTiming();
        win.fill(0);
        win.w->c_line = 0;
        win.w->exbox = false;
        state.ResumeTiming();
        win.w->line_select(low, high);
        benchmark::DoNotOptimize(win.w->dsets[0].delx);
    }
    // Points 450000 to 550000 are 100001 points with both edges counted, leaving 899999; if
    // rounding at an edge drops one, 900000 are left. Both sizes pass.
    if (win.w->dsets[0].x->size() != kPoints - kPoints / 10 - 1 &&
        win.w->dsets[0].x->size() != kPoints - kPoints / 10) {
        state.SkipWithError("box did not delete its points");
    }
}
BENCHMARK(BM_BoxDelete)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Pick(benchmark::State& state) {
    Window& win = window();
    win.fill(0);
    plot::GraphCanvas* c = win.w->canvas1;
    c->clear_axes();
    c->add_line(win.w->line1);
    c->set_xlim(0, 1);
    c->set_ylim(-1.2, 1.2);
    c->draw();
    const double x = 0.5;
    // The click is put on a point of the line, number 500000 at y = sin(20), about 0.91. It is
    // converted to pixels after the limits are set, since the conversion depends on them.
    const QPointF at(c->axis_x()->coordToPixel(x), c->axis_y()->coordToPixel(std::sin(40.0 * x)));
    std::size_t found = 0;
    for (auto _ : state) {
        for (const plot::PickEvent& e : c->pick_at(at)) {
            const Array& xs = *win.w->dsets[0].x;
            const Array& ys = *win.w->dsets[0].y;
            // Distances are compared in pixels, as the two axes have different scales, and left
            // squared because the order is the same without the root.
            const auto best = points::nearest(e.indices, [&](std::size_t p) {
                const double dx = c->axis_x()->coordToPixel(xs[p]) - at.x();
                const double dy = c->axis_y()->coordToPixel(ys[p]) - at.y();
                return dx * dx + dy * dy;
            });
            found += best ? 1 : 0;
        }
    }
    if (found == 0) {
        state.SkipWithError("the click picked nothing");
    }
}
BENCHMARK(BM_Pick)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_ReplotAlone(benchmark::State& state) {
    Window& win = window();
    win.fill(0);
    for (auto _ : state) {
        win.w->replot(true);
    }
}
BENCHMARK(BM_ReplotAlone)->Unit(benchmark::kMillisecond)->Iterations(10);

// Two switches per iteration: into Full Graph (which redraws) and back.
void BM_ViewSwitchRoundTrip(benchmark::State& state) {
    Window& win = window();
    win.fill(0);
    for (auto _ : state) {
        // A Qt selector signals only a change of index, so going to 2 and back to 0 makes both
        // calls real switches and leaves the selector at 0 for the next round.
        win.w->ui->lineSelector->setCurrentIndex(2);
        win.w->ui->lineSelector->setCurrentIndex(0);
    }
}
BENCHMARK(BM_ViewSwitchRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    // Qt reads this variable while constructing the application, so it must be set before that. A
    // platform already chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
