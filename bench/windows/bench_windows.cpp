// The print window's outputs at 600 dpi from an 800 x 600 preview of a graph
// with a 10^5-point line, and the label editor's keystroke preview and
// Write on a graph with a 10^6-point line.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include <QApplication>
#include <QTemporaryDir>
#include <QTextEdit>

#include "app/prompter.hpp"
#include "app/settings.hpp"
#include "dialogs/labeleditor/label_editor_window.hpp"
#include "dialogs/print/print_window.hpp"
#include "mainwindow/mainwindow.hpp"
#include "plot/figure_export.hpp"
#include "plot/graph_canvas.hpp"

namespace {

using namespace pravix;

struct Window {
    QTemporaryDir dir;
    std::unique_ptr<ScopedPrompter> prompts;
    std::unique_ptr<MainWindow> w;
    explicit Window(std::size_t n) {
        settings::set_settings_file(dir.filePath(QStringLiteral("settings.ini")));
        prompts = std::make_unique<ScopedPrompter>(std::make_unique<ScriptedPrompter>());
        w = std::make_unique<MainWindow>();
        w->resize(1600, 1000);
        w->show();
        Array x(n), y(n);
        for (std::size_t i = 0; i < n; ++i) {
            x[i] = 10.0 * static_cast<double>(i) / static_cast<double>(n);
            y[i] = std::sin(x[i]) + 0.1 * std::cos(37.0 * x[i]);
        }
        w->dsets[0].x = x;
        w->dsets[0].y = y;
        w->line1.set_marker(std::string("o"));
        w->replot(true);
    }
};

void BM_PrintExport(benchmark::State& state) {
    Window win(100'000);
    PrintWindow print(*win.w, 10, win.dir.path());
    print.canvas->resize(800, 600);
    const auto format = static_cast<plot::ExportFormat>(state.range(0));
    const QString path = win.dir.filePath(QStringLiteral("out"));
    for (auto _ : state) {
        if (format == plot::ExportFormat::png && state.range(1) == 1) {
            // What printing renders: the tight 600 dpi image.
            benchmark::DoNotOptimize(
                plot::render_image(*print.canvas, 600.0, plot::ExportOptions{600.0, true}));
        } else {
            plot::export_figure(*print.canvas, path, format, plot::ExportOptions{600.0, false});
        }
    }
}
BENCHMARK(BM_PrintExport)
    ->Args({static_cast<int>(plot::ExportFormat::png), 0})
    ->Args({static_cast<int>(plot::ExportFormat::pdf), 0})
    ->Args({static_cast<int>(plot::ExportFormat::png), 1})
    ->ArgNames({"format", "print_image"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_LabelKeystroke(benchmark::State& state) {
    Window win(1'000'000);
    GraphWindow editor(*win.w, 10, QStringLiteral("default"));
    int i = 0;
    for (auto _ : state) {
        editor.textEdit->setPlainText(QStringLiteral("$\\alpha_{%1} + \\frac{x}{y}$").arg(i++));
    }
}
BENCHMARK(BM_LabelKeystroke)->Unit(benchmark::kMillisecond);

void BM_LabelWrite(benchmark::State& state) {
    Window win(1'000'000);
    GraphWindow editor(*win.w, 10, QStringLiteral("default"));
    int i = 0;
    for (auto _ : state) {
        editor.textEdit->setPlainText(QStringLiteral("$Title\\ %1$").arg(i++));
        editor.write_labels(true);
    }
}
BENCHMARK(BM_LabelWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::AddCustomContext("qt_version", qVersion());
#ifdef NDEBUG
    benchmark::AddCustomContext("build_type", "Release");
#else
    benchmark::AddCustomContext("build_type", "Debug");
#endif
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
