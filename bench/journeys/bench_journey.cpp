// Journey 1 at 10^6 points through the real window: load a data file (x, y
// and a sigma-y column the column dialog leaves unmapped), fit "a*x+b", Save
// As a project, open it again in a new window.
// Each step is timed once per journey beside the component it stands on,
// run in the same journey on the same data and after the same idle time:
// the data-file read (table, header search, columns), the fit engine on the
// window's own request, the project writer (rows from the arrays, then the
// archive) and the project reader.
// The *_x counters are the ratios step / components: Save As is a write
// and a read-back, reopening a read and a refit, each the ratio of the
// medians of five journeys.
// The longest gap between ticks of a 5 ms timer while the window redraws,
// tracks the cursor and switches views is reported too, per event and over
// all (outside the fit and the file reads), the longest of the journeys.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../forms/ui_mainwindow.h"
#include "app/prompter.hpp"
#include "app/settings.hpp"
#include "controller/project_controller.hpp"
#include "core/fit/fit.hpp"
#include "core/text/number_text.hpp"
#include "core/workflow/fit_workflow.hpp"
#include "mainwindow/mainwindow.hpp"
#include "project/archive_writer.hpp"
#include "project/dataimport/data_import.hpp"
#include "project/dataset_rows.hpp"
#include "project/project_format.hpp"

namespace {

using namespace pravix;

constexpr std::size_t kPoints = 1'000'000;
// Journeys per run: each time is their median (a pause, their longest).
constexpr int kJourneys = 5;

QString write_data(const QTemporaryDir& dir) {
    std::string text;
    text.reserve(kPoints * 40);
    for (std::size_t i = 0; i < kPoints; ++i) {
        const double x = 10.0 * static_cast<double>(i) / static_cast<double>(kPoints);
        const double y = 2.0 * x + 1.0 + 0.05 * std::sin(91.0 * x);
        text += num::repr(x);
        text += '\t';
        text += num::repr(y);
        text += '\t';
        text += num::repr(0.05 + 0.01 * std::cos(7.0 * x));
        text += '\n';
    }
    const QString path = dir.filePath(QStringLiteral("line.txt"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text.data(), static_cast<qint64>(text.size()));
    return path;
}

// Freed memory handed back to the system, so that the window's step and
// its component both start on fresh pages (the one run first would
// otherwise leave warm pages to the other).
void release_memory() {
    malloc_trim(0);
}

double seconds(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) * 1e-9;
}

// Runs the event loop for `ms` milliseconds.
void wait_ms(int ms) {
    QElapsedTimer t;
    release_memory();
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// The idle time before each step and each component, so that both start
// alike: the pool's threads asleep again, as they are when a user acts.
constexpr int kIdleMs = 50;

// The data-file read alone: table, header search, x and y as the window maps them.
double read_component(const QString& path) {
    QElapsedTimer t;
    wait_ms(kIdleMs);
    t.start();
    dataimport::RawLoad load = dataimport::load_raw_data_table(path.toStdString(), false);
    const dataimport::HeaderSearch header = dataimport::find_header_row(*load.table);
    const dataimport::ExtractedColumns cols = dataimport::extract_columns(
        *load.table, dataimport::ColumnChoice{0, 1, std::nullopt, std::nullopt}, header.headrow.value_or(-1));
    benchmark::DoNotOptimize(cols.xdata.data());
    return seconds(t);
}

// The fit engine alone on the request the window builds for its fit.
double fit_component(MainWindow& w) {
    workflow::FitPanelState panel;
    panel.fit_type = w.ui->fitType->currentIndex();
    panel.sigma_mode_index = w.ui->sigmaBox->currentIndex();
    panel.y_weighted = w.ui->yweightck->isChecked();
    panel.x_weighted = w.ui->xweightck->isChecked();
    panel.compare_enabled = w.ui->compck->isChecked();
    panel.prediction_text = w.ui->predBox->currentText().toStdString();
    panel.show_prediction_bounds = w.ui->predck->isChecked();
    panel.show_functional_bounds = w.ui->funck->isChecked();
    panel.scalefit = w.scalefit;
    const workflow::ModelChoice model{w.ui->PreChoose->currentText().toStdString(), w.fn, w.odrfn,
                                      w.letters.value_or(std::vector<std::string>{}), w.info};
    std::array<FitData, 2> lines{w.dsets[0], w.dsets[1]};
    QElapsedTimer t;
    wait_ms(kIdleMs);
    t.start();
    const FitRequest request = workflow::build_fit_request(lines, 0, model, panel, w.lowlim_n, w.highlim_n);
    const fit::Fit run(request, lines, {.line_width = 1.0, .unwtd_label = "Unweighted"});
    benchmark::DoNotOptimize(run.result);
    return seconds(t);
}

// The project writer alone on the window's arrays: rows, then the archive.
double save_component(const FitData& line, const QString& path) {
    QElapsedTimer t;
    wait_ms(kIdleMs);
    t.start();
    project::ProjectModel model;
    model.primary.data.data_lines = project::dataset_data_lines(line.x, line.y, line.yweights, line.xweights);
    project::write_project_file(path.toStdString(), model);
    return seconds(t);
}

// The project reader alone.
double load_component(const QString& path) {
    QElapsedTimer t;
    wait_ms(kIdleMs);
    t.start();
    const project::ProjectModel model = project::load_project_model(path.toStdString());
    benchmark::DoNotOptimize(model.primary.data.data_lines.text().data());
    return seconds(t);
}

// The longest pause of the event loop while `work` runs its steps.
double longest_gap_ms(const std::function<void()>& work) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 worst = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    tick.start();
    last = clock.elapsed();
    work();
    wait_ms(20);
    return static_cast<double>(worst);
}

void BM_Journey1(benchmark::State& state) {
    QTemporaryDir dir;
    settings::set_settings_file(dir.filePath(QStringLiteral("settings.ini")));
    const QString data = write_data(dir);
    // The first large read of a process is slower (fresh pages, cold caches)
    // whichever code makes it: one untimed read first.
    read_component(data);
    const QString project = dir.filePath(QStringLiteral("run.pxp"));
    const QString bare = dir.filePath(QStringLiteral("bare.pxp"));
    for (auto _ : state) {
        std::map<std::string, std::vector<double>> runs;
        for (int journey = 0; journey < kJourneys; ++journey) {
            std::map<std::string, double> run;
            auto prompts = std::make_unique<ScriptedPrompter>(
                [](QMessageBox& box) { return ScriptedPrompter::button_by_text(box, QStringLiteral("Yes")); },
                [](QDialog& d) {
                    // The column dialog as it opens: x and y, no sigma-y.
                    d.accept();
                    return int(QDialog::Accepted);
                });
            ScriptedPrompter* p = prompts.get();
            ScopedPrompter scope(std::move(prompts));
            QFile::remove(project);
            auto w = std::make_unique<MainWindow>();
            w->resize(1600, 1000);
            w->show();
            wait_ms(kIdleMs);
            QElapsedTimer t;

            p->file_answers = {data};
            t.start();
            w->ui->actionOpen->trigger();
            run["load_s"] = seconds(t);
            run["read_component_s"] = read_component(data);

            w->ui->fnChoose->setCurrentIndex(1);  // Linear: a*x+b
            // Each step starts from an idle window: the paints the choice
            // queued run first, as they would before a user could click.
            wait_ms(kIdleMs);
            t.restart();
            w->ui->fitButton->click();
            run["fit_s"] = seconds(t);
            run["fit_component_s"] = fit_component(*w);

            const double redraw = longest_gap_ms([&] { w->replot(true); });
            const double cursor = longest_gap_ms([&] {
                const QPointF at = w->canvas1->rect().center();
                QMouseEvent move(QEvent::MouseMove, at, w->canvas1->mapToGlobal(at), Qt::NoButton,
                                 Qt::NoButton, Qt::NoModifier);
                QCoreApplication::sendEvent(w->canvas1, &move);
            });
            const double full = longest_gap_ms([&] { w->ui->lineSelector->setCurrentIndex(2); });
            const double primary = longest_gap_ms([&] { w->ui->lineSelector->setCurrentIndex(0); });
            run["gap_redraw_ms"] = redraw;
            run["gap_cursor_ms"] = cursor;
            run["gap_full_graph_ms"] = full;
            run["gap_primary_ms"] = primary;
            run["max_gap_ms"] = std::max({redraw, cursor, full, primary});

            p->file_answers = {project};
            wait_ms(kIdleMs);
            t.restart();
            w->project->save_project(true);
            run["save_s"] = seconds(t);
            run["save_component_s"] = save_component(w->dsets[0], bare);
            w->needsave = false;
            w.reset();

            auto again = std::make_unique<MainWindow>();
            again->resize(1600, 1000);
            again->show();
            wait_ms(kIdleMs);
            t.restart();
            again->project->open_file(OPEN_FROM_RECENT, project);
            run["reopen_s"] = seconds(t);
            run["load_component_s"] = load_component(project);
            again->needsave = false;
            for (const auto& [name, value] : run) {
                runs[name].push_back(value);
            }
        }
        // Pauses: the longest of all journeys; times: the median.
        for (auto& [name, values] : runs) {
            std::sort(values.begin(), values.end());
            state.counters[name] = name.ends_with("_ms") ? values.back() : values[values.size() / 2];
        }
        // Each step's median against its components' medians: Save As
        // writes the project and reads it back (the refit takes the kept
        // outcome); reopening reads it and refits in a window that has not
        // fitted yet.
        const auto c = [&](const char* name) { return static_cast<double>(state.counters[name]); };
        state.counters["load_x"] = c("load_s") / c("read_component_s");
        state.counters["fit_x"] = c("fit_s") / c("fit_component_s");
        state.counters["save_x"] = c("save_s") / (c("save_component_s") + c("load_component_s"));
        state.counters["reopen_x"] = c("reopen_s") / (c("load_component_s") + c("fit_component_s"));
    }
    settings::set_settings_file(QString());
}
BENCHMARK(BM_Journey1)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::AddCustomContext("points", "1000000 (x, y, sigma-y)");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
