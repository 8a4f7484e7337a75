// Journey 1 at 10^6 points through the real window: load a data file, fit
// "a*x+b" with y weights, Save As a project, open it again in a new window.
// Each step is timed once per run; the longest gap between ticks of a 5 ms
// timer while the window redraws, switches views and tracks the cursor is
// reported too (outside the fit and the file reads).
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

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "../forms/ui_mainwindow.h"
#include "app/prompter.hpp"
#include "app/settings.hpp"
#include "controller/project_controller.hpp"
#include "core/text/number_text.hpp"
#include "mainwindow/mainwindow.hpp"

namespace {

using namespace pravix;

constexpr std::size_t kPoints = 1'000'000;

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

// Runs the event loop for `ms` milliseconds.
void wait_ms(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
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
    const QString project = dir.filePath(QStringLiteral("run.pxp"));
    for (auto _ : state) {
        auto prompts = std::make_unique<ScriptedPrompter>(
            [](QMessageBox& box) { return ScriptedPrompter::button_by_text(box, QStringLiteral("Yes")); },
            [](QDialog& d) {
                // The column dialog: x, y and sigma-y as the file holds them.
                d.accept();
                return int(QDialog::Accepted);
            });
        ScriptedPrompter* p = prompts.get();
        ScopedPrompter scope(std::move(prompts));
        QFile::remove(project);
        auto w = std::make_unique<MainWindow>();
        w->resize(1600, 1000);
        w->show();
        wait_ms(50);
        QElapsedTimer t;

        p->file_answers = {data};
        t.start();
        w->ui->actionOpen->trigger();
        state.counters["load_s"] = static_cast<double>(t.nsecsElapsed()) * 1e-9;

        w->ui->fnChoose->setCurrentIndex(1);  // Linear: a*x+b
        t.restart();
        w->ui->fitButton->click();
        state.counters["fit_s"] = static_cast<double>(t.nsecsElapsed()) * 1e-9;

        state.counters["max_gap_ms"] = longest_gap_ms([&] {
            w->replot(true);
            wait_ms(20);
            const QPointF at = w->canvas1->rect().center();
            QMouseEvent move(QEvent::MouseMove, at, w->canvas1->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(w->canvas1, &move);
            wait_ms(20);
            w->ui->lineSelector->setCurrentIndex(2);
            wait_ms(20);
            w->ui->lineSelector->setCurrentIndex(0);
            wait_ms(20);
        });

        p->file_answers = {project};
        t.restart();
        w->project->save_project(true);
        state.counters["save_s"] = static_cast<double>(t.nsecsElapsed()) * 1e-9;
        w->needsave = false;
        w.reset();

        auto again = std::make_unique<MainWindow>();
        again->resize(1600, 1000);
        again->show();
        t.restart();
        again->project->open_file(OPEN_FROM_RECENT, project);
        state.counters["reopen_s"] = static_cast<double>(t.nsecsElapsed()) * 1e-9;
        again->needsave = false;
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
