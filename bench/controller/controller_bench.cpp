// Opening a project of two lines of 10^6 points each (σY and σX) end to end
// through the project controller, beside the project load alone and the
// data reading of the same rows from memory. Peak memory of one open is
// measured as the rise of the resident peak against the rows' TSV size.

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "../support/project_rows.hpp"
#include "app/prompter.hpp"
#include "app/settings.hpp"
#include "controller/project_controller.hpp"
#include "mainwindow/mainwindow.hpp"
#include "project/archive_writer.hpp"
#include "project/dataimport/data_import.hpp"
#include "project/dataset_rows.hpp"
#include "project/project_format.hpp"

namespace {

using namespace pravix;
using namespace pravix::project;

// One shared project of two datasets is written to a temporary file once, and the text of its rows
// is kept in memory. The benchmarks then take the same numbers in at three depths: through a
// window's controller, through the model loader alone, and from the row text with no project
// around it. The first of them also makes one untimed open to measure memory. main names the
// platform, moves the settings to a temporary folder and creates the application before a window
// is built.
struct Fixture {
    QTemporaryDir dir;
    std::string path;
    std::string rows1, rows2;
    Fixture() {
        ProjectModel p;
        p.metadata.fitted = 1;
        p.primary.fitted_flag = true;
        p.primary.data.data_lines = bench::make_project_rows(1);
        p.secondary = DatasetModel{};
        p.secondary->second_dataset = true;
        p.secondary->fitted_flag = true;
        p.secondary->data.data_lines = bench::make_project_rows(2);
        rows1 = std::string(p.primary.data.data_lines.text());
        rows2 = std::string(p.secondary->data.data_lines.text());
        path = dir.filePath(QStringLiteral("bench.pxp")).toStdString();
        write_project_file(path, p);
    }
};

// Built on the first call, before that benchmark's timed loop starts, and reused afterwards. The
// temporary folder lives until the program exits, so the path stays valid for later benchmarks.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// One window serves all iterations, so from the second on an open replaces a project that is
// already loaded.
void BM_OpenProjectThroughController(benchmark::State& state) {
    Fixture& f = fixture();
    MainWindow window;
    ScopedPrompter quiet(std::make_unique<ScriptedPrompter>());
    for (auto _ : state) {
        window.project->open_file(OPEN_FROM_RECENT, QString::fromStdString(f.path));
    }
    const double tsv = static_cast<double>(f.rows1.size() + f.rows2.size());
    // Writing 5 makes Linux lower the recorded peak to the present resident size. The stream is a
    // temporary, closed at the end of this statement, so the reset has happened before the next
    // line reads memory.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = bench::status_kib("VmRSS");
    window.project->open_file(OPEN_FROM_RECENT, QString::fromStdString(f.path));
    // The readings are in KiB and the text sizes in bytes, hence the 1024: a rise of 300000 KiB
    // over 100000000 bytes of rows gives 3.072.
    state.counters["peak_rise_per_tsv"] =
        static_cast<double>(bench::status_kib("VmHWM") - before) * 1024.0 / tsv;
    state.counters["points"] = static_cast<double>(window.dsets[0].x->size() + window.dsets[1].x->size());
}
BENCHMARK(BM_OpenProjectThroughController)->Unit(benchmark::kMillisecond)->Iterations(3);

// The loaded model is a temporary, so the time includes freeing it.
void BM_LoadProjectModel(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        benchmark::DoNotOptimize(load_project_model(f.path));
    }
}
BENCHMARK(BM_LoadProjectModel)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadRowsFromMemory(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        for (const std::string* rows : {&f.rows1, &f.rows2}) {
            dataimport::RawLoad load = dataimport::load_raw_data_table_from_bytes(*rows, "bench.pxt", true);
            dataimport::HeaderSearch h = dataimport::find_header_row(*load.table);
            // Columns 2 and 3 of the four hold the y and x errors; the mapping's other members
            // keep their defaults.
            benchmark::DoNotOptimize(dataimport::extract_columns(
                *load.table, ColumnMapping{.yerr_col = 2, .xerr_col = 3, .total_cols = 4}, *h.headrow));
        }
    }
}
BENCHMARK(BM_ReadRowsFromMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // A platform chosen by the user is kept. This must precede QApplication, which reads the
    // variable when constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir home;
    settings::set_settings_file(home.filePath(QStringLiteral("settings.ini")));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
