// Reading data files the whole road into arrays (load, header search, column
// extraction):
// - 10^6 rows x 4 columns of 17-digit numbers with a header row (about
//   80 MB), as CSV and as TSV;
// - 10^6 rows x 10 columns of short numbers (small integers and short
//   decimals, a survey table's rows repeated; about 37 MB) as CSV, four
//   columns taken.
// Each runs on the thread counts given as its argument.
//
// Counters: bytes_per_second over the file's size, and peak_rss_per_file,
// the process's peak resident memory during one read divided by the file's
// size.
//
// PRAVIX_BENCH_KEEP_FILES=1 keeps the files in the temporary folder, for the
// peer measurement in bench/peers/dataimport_peers.py.

#include <benchmark/benchmark.h>

#include <QtGlobal>

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/numerics/parallel_chunks.hpp"
#include "core/text/number_text.hpp"
#include "project/dataimport/data_import.hpp"

namespace {

using namespace pravix::dataimport;

constexpr int kRows = 1'000'000;
constexpr int kCols = 4;
constexpr int kShortCols = 10;

std::filesystem::path temp_file(const char* name) {
    return std::filesystem::temp_directory_path() / name;
}

std::filesystem::path data_file(char delimiter) {
    const auto path =
        temp_file(delimiter == ',' ? "pravix-bench-dataimport.csv" : "pravix-bench-dataimport.tsv");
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

// A survey table of visits, coinsurance logs, indicators and health scores:
// 20190 rows of small integers and short decimals, repeated to 10^6 rows.
std::filesystem::path short_number_file() {
    const auto path = temp_file("pravix-bench-dataimport-short.csv");
    if (std::filesystem::exists(path)) {
        return path;
    }
    std::mt19937_64 rng(20190);
    auto pick = [&rng](std::initializer_list<const char*> texts) {
        return std::data(texts)[rng() % texts.size()];
    };
    auto small_int = [&rng](int below) {
        return pravix::num::repr(static_cast<std::int64_t>(rng() % below));
    };
    std::string block;
    constexpr int kBlockRows = 20190;
    for (int r = 0; r < kBlockRows; ++r) {
        const std::array<std::string, kShortCols> cells = {
            rng() % 3 == 0 ? "0" : small_int(12),
            pick({"0", "2.302585", "3.258096", "3.912023", "4.61512"}),
            small_int(2),
            pick({"0", "4.564348", "6.907755", "5.537334", "6.2"}),
            pick({"0", "6.907755", "8.294049", "0", "7.1"}),
            pick({"0", "0.1", "0.25", "1", "1.0986"}),
            pick({"13.73189", "0", "5", "10.5", "17.2", "6.9"}),
            small_int(2),
            small_int(2),
            rng() % 8 == 0 ? "1" : "0",
        };
        for (int c = 0; c < kShortCols; ++c) {
            block += cells[static_cast<std::size_t>(c)];
            block += c + 1 < kShortCols ? ',' : '\n';
        }
    }
    std::ofstream out(path, std::ios::binary);
    out << "mdvis,lncoins,idp,lpi,fmde,physlm,disea,hlthg,hlthf,hlthp\n";
    for (int r = 0; r < kRows; r += kBlockRows) {
        if (r + kBlockRows <= kRows) {
            out << block;
            continue;
        }
        // The last, partial block: its first rows.
        std::size_t at = 0;
        for (int k = r; k < kRows; ++k) {
            at = block.find('\n', at) + 1;
        }
        out << block.substr(0, at);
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

void read_path(benchmark::State& state, const std::filesystem::path& path, std::size_t rows) {
    pravix::numerics::set_parallel_threads(static_cast<int>(state.range(0)));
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
        if (cols.xdata.size() != rows || cols.ydata.size() != rows) {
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
    state.counters["threads"] = static_cast<double>(state.range(0));
}

void BM_ReadCsv(benchmark::State& state) {
    read_path(state, data_file(','), kRows);
}
void BM_ReadTsv(benchmark::State& state) {
    read_path(state, data_file('\t'), kRows);
}
void BM_ReadShortNumbers(benchmark::State& state) {
    read_path(state, short_number_file(), kRows);
}

// A 5-row file, the size of a typed-in table: no threads.
void BM_ReadSmallFile(benchmark::State& state) {
    const std::string bytes = "x,y,sy\n1,2.5,0.1\n2,3.5,0.1\n3,4.25,0.2\n4,5,0.2\n5,6.125,0.1\n";
    for (auto _ : state) {
        RawLoad load = load_raw_data_table_from_bytes(bytes, "small.csv", false);
        const HeaderSearch header = find_header_row(*load.table);
        ExtractedColumns cols =
            extract_columns(*load.table, ColumnChoice{0, 1, 2, std::nullopt}, header.headrow.value_or(-1));
        benchmark::DoNotOptimize(cols.xdata.data());
    }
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

BENCHMARK(BM_ReadCsv)->Unit(benchmark::kMillisecond)->Iterations(7)->Arg(1)->Arg(8)->Arg(15);
BENCHMARK(BM_ReadTsv)->Unit(benchmark::kMillisecond)->Iterations(7)->Arg(8)->Arg(15);
BENCHMARK(BM_ReadShortNumbers)->Unit(benchmark::kMillisecond)->Iterations(7)->Arg(1)->Arg(8)->Arg(15);
BENCHMARK(BM_ReadSmallFile);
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
    const char* keep = std::getenv("PRAVIX_BENCH_KEEP_FILES");
    if (keep == nullptr || std::string_view(keep) != "1") {
        std::error_code ec;
        for (const char* name : {"pravix-bench-dataimport.csv", "pravix-bench-dataimport.tsv",
                                 "pravix-bench-dataimport-short.csv"}) {
            std::filesystem::remove(temp_file(name), ec);
        }
    }
    return 0;
}
