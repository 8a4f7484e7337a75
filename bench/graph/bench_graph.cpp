// The main window's redraw against the graph layer's own redraw of the same
// scene, offscreen: Full Graph with two 10^6-point lines with sigma-Y error
// bars, both fit curves (10^6 points each) and both band pairs of Line 1.
// Counters: the heap bytes a redraw holds at its peak beyond what was live
// before it (peak_extra_MiB), and what it allocates in all, against the data.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/prompter.hpp"
#include "app/settings.hpp"
#include "mainwindow/mainwindow.hpp"
#include "plot/plottables.hpp"

// ---- live heap bytes, for the peak a redraw adds --------------------------

namespace {
// Replaces the global operator new and delete to track live bytes and their peak, then times
// redraws of one large scene in two ways. Before each timed redraw a benchmark sets the peak to
// the live total and turns g_watch on; afterwards it reads how far the peak rose and how much was
// allocated. Memory taken straight from malloc is not counted. Window puts the shared Scene into a
// MainWindow, and BM_LayerRedraw takes its curves and canvas size from such a window. main must
// create the QApplication before any of this runs.
std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};
// Gates only g_count and g_bytes. The live total is kept at all times, because a block freed
// during a redraw may have been allocated long before it.
bool g_watch = false;
long long g_count = 0, g_bytes = 0;

// Sizes come from malloc_usable_size, the one figure also available when the block is freed, so
// additions and subtractions cancel exactly.
void note_alloc(void* p) {
    if (p == nullptr)
        return;
    // fetch_add returns the total before the addition, so the size is added again to get the new
    // one.
    const long long now = g_live.fetch_add(static_cast<long long>(malloc_usable_size(p))) +
                          static_cast<long long>(malloc_usable_size(p));
    long long peak = g_peak.load();
    // A failed exchange reloads peak, so the loop ends once another thread has stored a higher
    // value: with now = 120 and peak = 100, a rival's 130 makes the exchange fail and the test
    // then stops.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}
void note_free(void* p) {
    if (p != nullptr)
        g_live.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
}
}  // namespace

// Array new reaches this function too through its default form. g_bytes adds the requested size
// while the live total adds the usable one, so alloc_MiB and peak_extra_MiB count slightly
// different things.
void* operator new(std::size_t n) {
    if (g_watch) {
        ++g_count;
        g_bytes += n;
    }
    // malloc(0) may return null, which would look like a failure here, while operator new must
    // return a real pointer even for size 0.
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr)
        throw std::bad_alloc();
    note_alloc(p);
    return p;
}
void operator delete(void* p) noexcept {
    // Has to come before free, since the block's size can only be asked while it is still
    // allocated.
    note_free(p);
    std::free(p);
}
// The size passed in is ignored so that both forms subtract what note_alloc added.
void operator delete(void* p, std::size_t) noexcept {
    note_free(p);
    std::free(p);
}

namespace {

using namespace pravix;

constexpr std::size_t kPoints = 1'000'000;

// Both ends are included. n must be at least 2, because n - 1 is the divisor.
Array linspace(double a, double b, std::size_t n) {
    Array x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = a + (b - a) * static_cast<double>(i) / static_cast<double>(n - 1);
    return x;
}

struct Scene {
    Array x1, y1, e1, x2, y2, e2, fy1, fy2;
    Scene() : x1(linspace(0, 10, kPoints)), x2(linspace(0, 10, kPoints)) {
        y1.resize(kPoints);
        y2.resize(kPoints);
        fy1.resize(kPoints);
        fy2.resize(kPoints);
        e1.assign(kPoints, 0.05);
        e2.assign(kPoints, 0.08);
        for (std::size_t i = 0; i < kPoints; ++i) {
            fy1[i] = std::sin(x1[i]);
            fy2[i] = std::cos(x2[i]);
            // The sine of a large multiple of i acts as scatter within 0.05 of the curve and is
            // the same on every run, so runs draw the same picture.
            y1[i] = fy1[i] + 0.05 * std::sin(7919.0 * static_cast<double>(i));
            y2[i] = fy2[i] + 0.05 * std::sin(104729.0 * static_cast<double>(i));
        }
    }
    // Eight arrays of 8-byte values: 64e6 bytes, or about 61 MiB.
    double data_bytes() const { return 8.0 * 8.0 * static_cast<double>(kPoints); }
};

// Built on first use and then shared, so both benchmarks draw the same data.
const Scene& scene() {
    static const Scene s;
    return s;
}

plot::LineRecord curve(const Array& x, const Array& y, const char* colour, const char* style) {
    plot::LineRecord l(x, y);
    l.set_color(colour);
    l.set_linestyle(style);
    return l;
}

// A window showing the scene in Full Graph.
struct Window {
    // Declared first and so destroyed last: the directory with the settings file outlives the
    // window and the prompter.
    QTemporaryDir dir;
    std::unique_ptr<ScopedPrompter> prompts;
    std::unique_ptr<MainWindow> w;
    Window() {
        // Both the settings file and the prompter are in place before MainWindow is constructed,
        // so its constructor already runs with them.
        settings::set_settings_file(dir.filePath(QStringLiteral("settings.ini")));
        prompts = std::make_unique<ScopedPrompter>(std::make_unique<ScriptedPrompter>());
        w = std::make_unique<MainWindow>();
        w->resize(1600, 1000);
        w->show();
        const Scene& s = scene();
        for (int n = 0; n < 2; ++n) {
            // The data sets are filled by hand and marked as fitted; no fit runs, and the curves
            // assigned below stand in for its result.
            FitData& d = w->dsets[static_cast<std::size_t>(n)];
            d.x = n == 0 ? s.x1 : s.x2;
            d.y = n == 0 ? s.y1 : s.y2;
            d.yweights = n == 0 ? s.e1 : s.e2;
            d.is_ywted = true;
            d.errs_bounds[ERRS_ERROR_BARS] = true;
            d.fitted_flag = true;
        }
        w->line1.set_marker(std::string("o"));
        w->line2.set_marker(std::string("s"));
        w->fitline = curve(s.x1, s.fy1, "r", "-");
        w->fitline2 = curve(s.x2, s.fy2, "m", "-");
        // Both band pairs use the same limits, 0.1 either side of the first curve, so they lie on
        // top of each other and differ only in colour.
        Array lo(kPoints), hi(kPoints);
        for (std::size_t i = 0; i < kPoints; ++i) {
            lo[i] = s.fy1[i] - 0.1;
            hi[i] = s.fy1[i] + 0.1;
        }
        w->pbandl = curve(s.x1, lo, "g", "--");
        w->pbandu = curve(s.x1, hi, "g", "--");
        w->fbandl = curve(s.x1, lo, "k", "--");
        w->fbandu = curve(s.x1, hi, "k", "--");
        w->view_mode = VIEW_MODE_BOTH;
        w->legendck->setChecked(true);
        // Draws once here, so the first full redraw falls outside the timed loop.
        w->replot(true);
    }
};

void BM_WindowReplot(benchmark::State& state) {
    Window win;
    for (auto _ : state) {
        const long long before = g_live.load();
        // Starting the peak at the current total makes the later difference this redraw's own: 200
        // MiB before and a peak of 260 gives 60.
        g_peak = before;
        g_watch = true;
        win.w->replot(true);
        // Closed before the counters are written, so allocations made in storing them stay out of
        // g_count. Each iteration overwrites the counters, so the report shows the last one.
        g_watch = false;
        state.counters["allocs"] = static_cast<double>(g_count);
        state.counters["alloc_MiB"] = static_cast<double>(g_bytes) / 1048576.0;
        g_count = g_bytes = 0;
        state.counters["peak_extra_MiB"] = static_cast<double>(g_peak.load() - before) / (1024.0 * 1024.0);
    }
    state.counters["data_MiB"] = scene().data_bytes() / (1024.0 * 1024.0);
}
BENCHMARK(BM_WindowReplot)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The same scene on the graph layer alone, on a canvas of the main canvas'
// size: only its redraw is timed.
void BM_LayerRedraw(benchmark::State& state) {
    // Kept to the end of the benchmark, though only its canvas size and its curve and band records
    // are used.
    Window win;
    const QSize size = win.w->canvas1->size();
    plot::GraphCanvas c(80.0);
    c.resize(size);
    c.show();
    const Scene& s = scene();
    plot::LineRecord d1(s.x1, s.y1), d2(s.x2, s.y2);
    d1.set_color("b");
    // An empty line style leaves only the markers, as the data points are to be shown without a
    // joining line.
    d1.set_linestyle("");
    d1.set_marker(std::string("o"));
    d2.set_color("c");
    d2.set_linestyle("");
    d2.set_marker(std::string("s"));
    // The order matters: the loop below takes entries 0 and 1 as the data lines for the error
    // bars, and the four legend texts follow the first four entries.
    std::vector<plot::LineRecord> lines{d1,
                                        d2,
                                        win.w->fitline,
                                        win.w->fitline2,
                                        *win.w->pbandl,
                                        *win.w->pbandu,
                                        *win.w->fbandl,
                                        *win.w->fbandu};
    for (auto& l : lines)
        c.add_line(l);
    for (int n = 0; n < 2; ++n) {
        plot::ErrorBarRecord bars;
        bars.x = lines[static_cast<std::size_t>(n)].shared_x();
        bars.y = lines[static_cast<std::size_t>(n)].shared_y();
        bars.yerr = plot::share(n == 0 ? s.e1 : s.e2);
        bars.color = n == 0 ? "b" : "c";
        bars.linewidth = 2;
        bars.capsize = 4;
        bars.capthick = 2;
        c.add_errorbars(bars);
    }
    c.make_legend(c.lines(), {"$Data$", "$Data2$", "$Fit$", "$Fit2$"}, 9);
    c.set_xlim(-1, 11);
    c.autoscale_y(plot::AxesId::main, 0.05);
    // An untimed first draw, so the loop measures repeated redraws only.
    c.draw();
    for (auto _ : state) {
        const long long before = g_live.load();
        g_peak = before;
        g_watch = true;
        c.draw();
        g_watch = false;
        state.counters["allocs"] = static_cast<double>(g_count);
        state.counters["alloc_MiB"] = static_cast<double>(g_bytes) / 1048576.0;
        g_count = g_bytes = 0;
        state.counters["peak_extra_MiB"] = static_cast<double>(g_peak.load() - before) / (1024.0 * 1024.0);
    }
}
BENCHMARK(BM_LayerRedraw)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    // The platform plugin is chosen when QApplication is constructed, so this comes first. A value
    // already set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::AddCustomContext("qt_version", qVersion());
#ifdef PRAVIX_GIT_COMMIT
    benchmark::AddCustomContext("commit", PRAVIX_GIT_COMMIT);
#endif
#ifdef NDEBUG
    benchmark::AddCustomContext("build_type", "Release");
#else
    benchmark::AddCustomContext("build_type", "Debug");
#endif
    benchmark::AddCustomContext("scene", "Full Graph, 2 x 10^6 points with sigma-Y bars, 2 fits, 4 bands");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
