// The data editor on 10^5 rows: opening it over a line, recalculating a
// column of formula cells, pasting a 10^5 x 4 block, saving the table and
// trimming blank rows.

#include <QApplication>
#include <QClipboard>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

#include "app/prompter.hpp"
#include "app/settings.hpp"
#include "core/text/number_text.hpp"
#include "dialogs/dataeditor/data_window.hpp"
#include "mainwindow/mainwindow.hpp"

namespace {

using pravix::dataeditor::DataWindow;
using pravix::dataeditor::SpreadsheetTable;

// Editor operations are timed on the real window class, with scripted answers wherever a box may
// appear. Where an operation changes the table, each iteration gets a new editor, built and
// destroyed with the clock paused, so that it starts from the same state. Recalculation keeps one
// editor throughout, and opening goes through the main window instead. A single temporary folder
// holds the saved table and the settings file, and main sets the latter before the benchmarks run.
constexpr int kRows = 100000;

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

// Answers every box with "Continue" or "Save" and every file choice with
// one name; runs no dialog.
std::unique_ptr<pravix::ScriptedPrompter> answering() {
    // "Continue" is tried first, so a box offering both buttons gets that one. With neither, the
    // result of the "Save" lookup is handed on as it is.
    auto p = std::make_unique<pravix::ScriptedPrompter>([](QMessageBox& box) -> QAbstractButton* {
        if (auto* b = pravix::ScriptedPrompter::button_by_text(box, QStringLiteral("Continue"))) {
            return b;
        }
        return pravix::ScriptedPrompter::button_by_text(box, QStringLiteral("Save"));
    });
    return p;
}

std::unique_ptr<DataWindow> editor() {
    return std::make_unique<DataWindow>(folder().path(), QString(), false,
                                        pravix::ColumnMapping{.total_cols = 0}, false, 9, std::nullopt);
}

// The row count is set first, because items can only be placed in rows that exist. The one extra
// row stays blank. The table takes ownership of the items; row 1500, for example, holds 1.5 and
// sin(1.5).
void fill_xy(DataWindow& w) {
    w.table->setRowCount(kRows + 1);
    for (int r = 0; r < kRows; ++r) {
        w.table->setItem(r, 0, new QTableWidgetItem(DataWindow::format_xy_value(0.001 * r)));
        w.table->setItem(r, 1, new QTableWidgetItem(DataWindow::format_xy_value(std::sin(0.001 * r))));
    }
}

void BM_OpenEditorOverALine(benchmark::State& state) {
    pravix::ScopedPrompter scope(answering());
    pravix::MainWindow mw;
    pravix::FitData& line = mw.dsets[0];
    line.x = pravix::Array(kRows);
    line.y = pravix::Array(kRows);
    line.yweights = pravix::Array(kRows, 0.5);
    for (int i = 0; i < kRows; ++i) {
        (*line.x)[static_cast<std::size_t>(i)] = 0.001 * i;
        (*line.y)[static_cast<std::size_t>(i)] = std::sin(0.001 * i);
    }
    mw.dataflag = true;
    for (auto _ : state) {
        mw.edit_data(false);  // built, filled, run (rejected at once) and released
    }
}

void BM_RecalcFormulaColumn(benchmark::State& state) {
    auto w = editor();
    fill_xy(*w);
    {
        // This object ends with the braces, so it is gone before recalculation is timed.
        const auto block = w->table->_block();
        for (int r = 0; r < kRows; ++r) {
            auto* it = new QTableWidgetItem();
            // The formula is stored under its own role and the cell is given no text here. Row
            // 1000 has x = 1 and y = 0.8415, so its formula comes to 2 + sin(0.8415), about 2.746.
            it->setData(SpreadsheetTable::FORMULA_ROLE, QStringLiteral("2*x+sin(y)"));
            w->table->setItem(r, 2, it);
        }
    }
    for (auto _ : state) {
        w->table->recalc_all();
    }
    benchmark::DoNotOptimize(w->table->_text(kRows - 1, 2));
}

void BM_PasteBlock(benchmark::State& state) {
    pravix::ScopedPrompter scope(answering());
    QString block;
    // Room for 48 characters a row, 4.8 million in all, so that appending seldom has to move the
    // text.
    block.reserve(kRows * 48);
    for (int r = 0; r < kRows; ++r) {
        block += QString::fromStdString(pravix::num::repr(0.001 * r)) + QLatin1Char('\t') +
                 QString::fromStdString(pravix::num::repr(std::sin(0.001 * r))) +
                 QStringLiteral("\t0.5\t0.25\n");
    }
    // Tabs part the cells and newlines the rows. The clipboard is filled once, outside the loop,
    // and serves every paste.
    QApplication::clipboard()->setText(block);
    for (auto _ : state) {
        state.PauseTiming();
        auto w = editor();
        // The current cell is put at the top left in the untimed part, so each paste has the same
        // starting point in a new editor.
        w->table->setCurrentCell(0, 0);
        state.ResumeTiming();
        w->paste_selection();
        state.PauseTiming();
        // Released with the clock stopped, so freeing the pasted cells is not counted as pasting.
        w.reset();
        state.ResumeTiming();
    }
}

void BM_SaveTable(benchmark::State& state) {
    auto prompter = answering();
    // The plain pointer is taken before ownership moves into the scope, as the loop still has to
    // add answers. It may be used only while the scope lives.
    auto* raw = prompter.get();
    pravix::ScopedPrompter scope(std::move(prompter));
    for (auto _ : state) {
        state.PauseTiming();
        auto w = editor();
        fill_xy(*w);
        // One answer is added for each save. They all name the same file, so later iterations save
        // over an existing one.
        raw->file_answers << folder().filePath(QStringLiteral("bench.txt"));
        state.ResumeTiming();
        w->save_close(false);
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
}

void BM_TrimEveryOtherRowBlank(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto w = editor();
        // Of 200000 rows the even ones get a value and the odd ones stay blank, the last row,
        // 199999, included. No two blank rows touch, so they cannot be removed as one run.
        w->table->setRowCount(2 * kRows);
        for (int r = 0; r < kRows; ++r) {
            w->table->setItem(2 * r, 0, new QTableWidgetItem(QStringLiteral("1.0")));
        }
        state.ResumeTiming();
        w->trim_table(false);
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
}

// The fixed count also bounds the untimed work: a count chosen from measured time would repeat the
// costly paused setup as often as the iterations.
BENCHMARK(BM_OpenEditorOverALine)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RecalcFormulaColumn)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PasteBlock)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveTable)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TrimEveryOtherRowBlank)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    pravix::settings::set_settings_file(folder().filePath(QStringLiteral("settings.ini")));
    // The commit and build type are macros with no fallback here, so the build has to define them.
    benchmark::AddCustomContext("commit", PRAVIX_BENCH_COMMIT);
    benchmark::AddCustomContext("build_type", PRAVIX_BENCH_BUILD_TYPE);
    benchmark::AddCustomContext("qt", qVersion());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
