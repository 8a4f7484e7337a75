// Reading a data file of 10^6 rows x 4 columns of 17-digit numbers with a
// header row (about 80 MB), as CSV and as TSV: load, header search and
// column extraction, the whole road of a data file into arrays.
//
// Counters: bytes_per_second over the file's size, and peak_rss_per_file,
// the process's peak resident memory during one read divided by the file's
// size.

#include <benchmark/benchmark.h>

#include <QtGlobal>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/text/number_text.hpp"
#include "project/dataimport/qvdataimport.hpp"

namespace {

using namespace pravix::dataimport;

constexpr int kRows = 1'000'000;
constexpr int kCols = 4;

std::filesystem::path data_file(char delimiter) {
    const auto path = std::filesystem::temp_directory_path() /
                      (delimiter == ',' ? "pravix-bench-dataimport.csv" : "pravix-bench-dataimport.tsv");
    if (std::filesystem::exists(path)) {
        return path;  // left by an earlier run
    }
    std::ofstream out(path, std::ios::binary);
    const char d[2] = {delimiter, '\0'};
    out << "time" << d << "signal" << d << "sigma_y" << d << "sigma_x\n";
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::string line;
    for (int r = 0; r < kRows; ++r) {
        line.clear();
        for (int c = 0; c < kCols; ++c) {
            if (c > 0) {
                line += delimiter;
            }
            line += pravix::num::fixed(u(rng), 17);  // 0.xxxxxxxxxxxxxxxxx: 17 digits
        }
        line += '\n';
        out << line;
    }
    return path;
}

// Peak resident memory of the process in bytes, and its reset.
std::size_t peak_rss() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) {
        return 0;
    }
    char buf[256];
    std::size_t kb = 0;
    while (std::fgets(buf, sizeof buf, f) != nullptr) {
        const std::string_view line(buf);
        if (line.starts_with("VmHWM:")) {
            std::string_view digits = pravix::num::trim(line.substr(6));
            digits = digits.substr(0, digits.find(' '));
            kb = static_cast<std::size_t>(pravix::num::parse_int(digits).value_or(0));
        }
    }
    std::fclose(f);
    return kb * 1024;
}

void reset_peak_rss() {
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

void read_file(benchmark::State& state, char delimiter) {
    const auto path = data_file(delimiter);
    const auto size = static_cast<double>(std::filesystem::file_size(path));
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        reset_peak_rss();
        state.ResumeTiming();
        RawLoad load = load_raw_data_table(path, false);
        if (load.message) {
            state.SkipWithError(load.message->c_str());
            return;
        }
        const HeaderSearch header = find_header_row(*load.table);
        ExtractedColumns cols =
            extract_columns(*load.table, ColumnChoice{0, 1, 2, 3}, header.headrow.value_or(-1));
        benchmark::DoNotOptimize(cols.xdata.data());
        if (cols.xdata.size() != static_cast<std::size_t>(kRows) || !cols.has_xerr) {
            state.SkipWithError("wrong column size");
            return;
        }
        state.PauseTiming();
        load = RawLoad{};
        cols = ExtractedColumns{};
        peak = std::max(peak, static_cast<double>(peak_rss()));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(size) * state.iterations());
    state.counters["file_MB"] = size / 1e6;
    state.counters["peak_rss_per_file"] = peak / size;
}

void BM_ReadCsv(benchmark::State& state) {
    read_file(state, ',');
}
void BM_ReadTsv(benchmark::State& state) {
    read_file(state, '\t');
}

// 4096 texts of 17-digit numbers.
std::vector<std::string> number_texts() {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<std::string> texts;
    for (int i = 0; i < 4096; ++i) {
        texts.push_back(pravix::num::fixed(u(rng), 17));
    }
    return texts;
}

// The shared number parser alone, on the same kind of text.
void BM_ParseDouble(benchmark::State& state) {
    const std::vector<std::string> texts = number_texts();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pravix::num::parse_double(texts[i++ & 4095]));
    }
    state.SetItemsProcessed(state.iterations());
}

// std::from_chars alone, the floor under the shared parser.
void BM_FromChars(benchmark::State& state) {
    const std::vector<std::string> texts = number_texts();
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string& t = texts[i++ & 4095];
        double v = 0;
        std::from_chars(t.data(), t.data() + t.size(), v);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ReadCsv)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadTsv)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ParseDouble);
BENCHMARK(BM_FromChars);

}  // namespace

int main(int argc, char** argv) {
    benchmark::AddCustomContext("commit", PRAVIX_BENCH_COMMIT);
    benchmark::AddCustomContext("build_type", PRAVIX_BENCH_BUILD_TYPE);
    benchmark::AddCustomContext("qt", qVersion());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove(std::filesystem::temp_directory_path() / "pravix-bench-dataimport.csv", ec);
    std::filesystem::remove(std::filesystem::temp_directory_path() / "pravix-bench-dataimport.tsv", ec);
    return 0;
}
