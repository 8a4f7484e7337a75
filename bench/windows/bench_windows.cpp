// The print window's outputs at 600 dpi from an 800 x 600 preview of a graph
// with a 10^5-point line; the print window's opening and its 600 dpi export
// (6915 x 4665 pixels) with 10^6 points, data and fit; and the label
// editor's keystroke preview and Write on a graph with a 10^6-point line.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>

#include "../forms/ui_mainwindow.h"
#include "app/prompter.hpp"
#include "app/settings.hpp"
#include "core/numerics/parallel_chunks.hpp"
#include "core/text/number_text.hpp"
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

// A 10^6-point data file loaded and fitted through the window, as a user
// does it: the data as markers and the fit line in the window's own styles.
struct FittedWindow {
    QTemporaryDir dir;
    std::unique_ptr<ScopedPrompter> prompts;
    std::unique_ptr<MainWindow> w;
    // scatter: y uniform over [-0.5, 0.5) instead of a noisy sine.
    explicit FittedWindow(std::size_t n, bool scatter = false) {
        settings::set_settings_file(dir.filePath(QStringLiteral("settings.ini")));
        std::string text;
        text.reserve(n * 40);
        std::uint64_t state = 12345;
        for (std::size_t i = 0; i < n; ++i) {
            const double x = 10.0 * static_cast<double>(i) / static_cast<double>(n);
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            const double u = static_cast<double>(state >> 11) * 0x1.0p-53 - 0.5;
            text += num::repr(x);
            text += '\t';
            text += num::repr(scatter ? u : std::sin(x) + 0.4 * u);
            text += '\n';
        }
        const QString data = dir.filePath(QStringLiteral("data.txt"));
        QFile f(data);
        f.open(QIODevice::WriteOnly);
        f.write(text.data(), static_cast<qint64>(text.size()));
        f.close();
        auto p = std::make_unique<ScriptedPrompter>(
            [](QMessageBox& box) { return ScriptedPrompter::button_by_text(box, QStringLiteral("Yes")); },
            [](QDialog& d) {
                d.accept();
                return int(QDialog::Accepted);
            });
        p->file_answers = {data};
        prompts = std::make_unique<ScopedPrompter>(std::move(p));
        w = std::make_unique<MainWindow>();
        w->resize(1600, 1000);
        w->show();
        w->ui->actionOpen->trigger();
        w->ui->fnChoose->setCurrentIndex(1);  // Linear: a*x+b
        w->ui->fitButton->click();
        QCoreApplication::processEvents();
    }
};

// Opening the print window at the size it first takes on a 1920 x 1080
// screen, through its first paint (the events its showing queues). Graph:
// 0 the noisy sine, 1 the scatter, 2 the noisy sine with sigma-y bars.
void BM_PrintWindowOpenMillion(benchmark::State& state) {
    FittedWindow win(1'000'000, state.range(1) == 1);
    if (state.range(1) == 2) {
        FitData& d = win.w->dsets[0];
        d.yweights = Array(d.x->size(), 0.05);
        d.is_ywted = true;
        d.errs_bounds[2] = true;
        win.w->replot(true);
    }
    const numerics::ParallelThreadsScope threads(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        PrintWindow print(*win.w, 10, win.dir.path());
        print.setGeometry(QRect(96, 108, 1248, 773));
        print.show();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        state.PauseTiming();
        print.hide();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PrintWindowOpenMillion)
    ->ArgNames({"threads", "graph"})
    ->Args({15, 0})
    ->Args({8, 0})
    ->Args({15, 1})
    ->Args({8, 1})
    ->Args({15, 2})
    ->Args({8, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The print window's export of that graph at 600 dpi, 6915 x 4665 pixels,
// to the file.
void BM_PrintWindowExportMillion(benchmark::State& state) {
    FittedWindow win(1'000'000);
    const numerics::ParallelThreadsScope threads(static_cast<int>(state.range(1)));
    PrintWindow print(*win.w, 10, win.dir.path());
    print.canvas->resize(922, 622);
    print.canvas->draw();
    const auto format = static_cast<plot::ExportFormat>(state.range(0));
    const QString path = win.dir.filePath(QStringLiteral("out"));
    for (auto _ : state)
        plot::export_figure(*print.canvas, path, format, plot::ExportOptions{600.0, false});
}
BENCHMARK(BM_PrintWindowExportMillion)
    ->ArgNames({"format", "threads"})
    ->Args({static_cast<int>(plot::ExportFormat::png), 15})
    ->Args({static_cast<int>(plot::ExportFormat::png), 8})
    ->Args({static_cast<int>(plot::ExportFormat::pdf), 15})
    ->Args({static_cast<int>(plot::ExportFormat::pdf), 8})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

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
