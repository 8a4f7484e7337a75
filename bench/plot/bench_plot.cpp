// Redraw times of the graph scenes, offscreen at 1280x800.
//   scene 1: a 10^6-point fit line, 10^5 data markers with sigma-Y error
//            bars and a legend;
//   scene 2: two 10^6-point lines (Full Graph);
//   overlay: a crosshair move (only the overlay layer is redrawn).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include <QApplication>

#include "plot/graph_canvas.hpp"

namespace {

using namespace pravix;
using namespace pravix::plot;

// Each benchmark gets a canvas of its own, so no lines or limits carry over from one scene to
// another. The size and the 80 dpi are repeated as text in main's scene_size and must be changed
// there too.
std::unique_ptr<GraphCanvas> make_canvas() {
    auto c = std::make_unique<GraphCanvas>(80.0);
    c->resize(1280, 800);
    c->show();
    return c;
}

// Both ends are included: linspace(0, 10, 5) gives 0, 2.5, 5, 7.5, 10. n must be at least 2, since
// n = 1 divides zero by zero.
Array linspace(double a, double b, std::size_t n) {
    Array x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = a + (b - a) * static_cast<double>(i) / static_cast<double>(n - 1);
    return x;
}

void scene1(GraphCanvas& c) {
    const Array fx = linspace(0, 10, 1'000'000);
    Array fy(fx.size());
    for (std::size_t i = 0; i < fx.size(); ++i)
        fy[i] = std::exp(-0.3 * fx[i]) * std::cos(3 * fx[i]);
    const Array x = linspace(0, 10, 100'000);
    Array y(x.size()), e(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        // The scatter comes from a fast sine of the index instead of a random generator, so it
        // stays within 0.05 of the curve and is the same on each run.
        y[i] = std::exp(-0.3 * x[i]) * std::cos(3 * x[i]) + 0.05 * std::sin(7919.0 * static_cast<double>(i));
        e[i] = 0.03;
    }
    LineRecord data(x, y);
    data.set_label("$Data$");
    data.set_color("b");
    data.set_linestyle("");
    data.set_marker(std::string("o"));
    data.set_markersize(7);
    LineRecord fit(fx, fy);
    fit.set_label("$Fit$");
    fit.set_color("r");
    fit.set_linewidth(2.4);
    c.add_line(data);
    c.add_line(fit);
    ErrorBarRecord bars;
    // The bars take x and y from the data line's record, so bars and markers sit at the same
    // points.
    bars.x = data.shared_x();
    bars.y = data.shared_y();
    bars.yerr = share(e);
    bars.color = "b";
    bars.linewidth = 2;
    bars.capsize = 4;
    bars.capthick = 2;
    c.add_errorbars(bars);
    c.set_xlabel("$X$", 12);
    c.set_ylabel("$Y$", 12);
    // The legend is made after both lines are added, because it takes the canvas's lines; the
    // labels follow the order of adding, data first and then fit.
    c.make_legend(c.lines(), {"$Data$", "$Fit$"}, 9);
    c.set_xlim(-0.5, 10.5);
    c.autoscale_y(AxesId::main, 0.05);
}

void scene2(GraphCanvas& c) {
    const Array x = linspace(0, 10, 1'000'000);
    Array y1(x.size()), y2(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        // The ripple goes through about 1590 periods over the range, more than the canvas has
        // pixel columns, so the line fills a band instead of showing single waves.
        y1[i] = std::sin(x[i]) + 0.1 * std::sin(997.0 * x[i]);
        y2[i] = std::cos(x[i]);
    }
    LineRecord a(x, y1), b(x, y2);
    a.set_color("r");
    b.set_color("m");
    a.set_linewidth(2.4);
    b.set_linewidth(2.4);
    c.add_line(a);
    c.add_line(b);
    c.set_xlim(-0.5, 10.5);
    c.autoscale_y(AxesId::main, 0.05);
}

void BM_Scene1Redraw(benchmark::State& state) {
    auto c = make_canvas();
    // The first draw is left out of the timing, so the loop measures repeated redraws of an
    // unchanged scene.
    scene1(*c);
    c->draw();
    for (auto _ : state)
        c->draw();
}
BENCHMARK(BM_Scene1Redraw)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Scene2Redraw(benchmark::State& state) {
    auto c = make_canvas();
    scene2(*c);
    c->draw();
    for (auto _ : state)
        c->draw();
}
BENCHMARK(BM_Scene2Redraw)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A whole replot cycle as the main window does it: clear, re-add, draw.
void BM_Scene1Rebuild(benchmark::State& state) {
    auto c = make_canvas();
    for (auto _ : state) {
        // Clearing is not timed. The timed part covers scene1 as a whole, including the
        // computation of its 1.1 million points, and then the draw.
        state.PauseTiming();
        c->clear_axes();
        state.ResumeTiming();
        scene1(*c);
        c->draw();
    }
}
BENCHMARK(BM_Scene1Rebuild)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CrosshairMove(benchmark::State& state) {
    auto c = make_canvas();
    scene1(*c);
    LineRecord h, v;
    h.set_horizontal(0.0);
    v.set_vertical(5.0);
    h.set_color("k");
    v.set_color("k");
    c->add_line(h, Layer::overlay);
    c->add_line(v, Layer::overlay);
    // One full draw puts the heavy scene on the canvas first; the loop then redraws the overlay
    // with its two lines at y = 0 and x = 5.
    c->draw();
    for (auto _ : state)
        c->draw_overlay();
}
BENCHMARK(BM_CrosshairMove)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::AddCustomContext("qt_version", qVersion());
    // The platform name is known only once the application exists. The context entries are added
    // before the run because the report prints them in its header.
    benchmark::AddCustomContext("qpa_platform", QGuiApplication::platformName().toStdString());
#ifdef NDEBUG
    benchmark::AddCustomContext("build_type", "Release");
#else
    benchmark::AddCustomContext("build_type", "Debug");
#endif
    benchmark::AddCustomContext("scene_size", "1280x800 at 80 dpi");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
