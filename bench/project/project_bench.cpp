// Save and load of a project with 10^6 points in each line (σY and σX
// present), beside baselines that only deflate (save) or inflate (load) the
// same TSV bytes with zlib at the same level. Peak memory of one save and
// one load is measured in child processes against the inflated TSV size.

#include "project/archive_writer.hpp"
#include "project/dataset_rows.hpp"
#include "project/project_format.hpp"

#include <benchmark/benchmark.h>
#include <zlib.h>
#include <QtGlobal>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace pravix;
using namespace pravix::project;

constexpr std::size_t kPoints = 1'000'000;

Rows make_rows(unsigned seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Array x(kPoints), y(kPoints), sy(kPoints), sx(kPoints);
    for (std::size_t i = 0; i < kPoints; ++i) {
        x[i] = static_cast<double>(i) * 0.001;
        y[i] = 100.0 * std::sin(x[i]) + noise(rng);
        sy[i] = 0.1 + unit(rng);
        sx[i] = 0.01 * unit(rng);
    }
    return dataset_data_lines(x, y, sy, sx);
}

ProjectModel make_project() {
    ProjectModel p;
    p.primary.data.data_lines = make_rows(1);
    p.secondary = DatasetModel{};
    p.secondary->second_dataset = true;
    p.secondary->data.data_lines = make_rows(2);
    return p;
}

std::filesystem::path bench_file(const char* name) {
    return std::filesystem::temp_directory_path() / name;
}

struct Fixture {
    ProjectModel project = make_project();
    std::string tsv1 = detail::dataset_lines_to_tsv(project.primary.data.data_lines);
    std::string tsv2 = detail::dataset_lines_to_tsv(project.secondary->data.data_lines);
    std::string deflated1;
    std::string deflated2;
};

std::string raw_deflate(const std::string& in) {
    z_stream z{};
    deflateInit2(&z, kProjectDeflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, in.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::size_t raw_inflate(const std::string& in, std::string& out) {
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    inflate(&z, Z_FINISH);
    const std::size_t n = z.total_out;
    inflateEnd(&z);
    return n;
}

Fixture& fixture() {
    static Fixture f = [] {
        Fixture g;
        g.deflated1 = raw_deflate(g.tsv1);
        g.deflated2 = raw_deflate(g.tsv2);
        return g;
    }();
    return f;
}

void BM_SaveProject(benchmark::State& state) {
    Fixture& f = fixture();
    const auto path = bench_file("pravix-bench-save.pxp");
    for (auto _ : state) {
        write_project_file(path, f.project);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (f.tsv1.size() + f.tsv2.size())));
    // The file against one zlib stream per entry at the same level.
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
    state.counters["single_stream_bytes"] = static_cast<double>(f.deflated1.size() + f.deflated2.size());
    std::filesystem::remove(path);
}

void BM_SaveBaselineDeflate(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        benchmark::DoNotOptimize(raw_deflate(f.tsv1));
        benchmark::DoNotOptimize(raw_deflate(f.tsv2));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (f.tsv1.size() + f.tsv2.size())));
}

void BM_LoadProject(benchmark::State& state) {
    Fixture& f = fixture();
    const auto path = bench_file("pravix-bench-load.pxp");
    write_project_file(path, f.project);
    for (auto _ : state) {
        std::optional<ProjectModel> model = load_project_model(path);
        benchmark::DoNotOptimize(model);
        state.PauseTiming();  // freeing the model is the caller's, later
        model.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (f.tsv1.size() + f.tsv2.size())));
    std::filesystem::remove(path);
}

void BM_LoadBaselineInflate(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        std::string out1(f.tsv1.size(), '\0');
        std::string out2(f.tsv2.size(), '\0');
        benchmark::DoNotOptimize(raw_inflate(f.deflated1, out1));
        benchmark::DoNotOptimize(raw_inflate(f.deflated2, out2));
        state.PauseTiming();
        out1 = std::string();
        out2 = std::string();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (f.tsv1.size() + f.tsv2.size())));
}

BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveBaselineDeflate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadProject)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadBaselineInflate)->Unit(benchmark::kMillisecond)->Iterations(5);

// Peak resident memory (KiB) of a child process that runs `fn`.
template <typename Fn>
long child_peak_kib(Fn fn) {
    int fds[2];
    if (pipe(fds) != 0) {
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        fn();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const long kib = usage.ru_maxrss;
        const ssize_t written = write(fds[1], &kib, sizeof kib);
        _exit(written == static_cast<ssize_t>(sizeof kib) ? 0 : 1);
    }
    close(fds[1]);
    long kib = -1;
    if (read(fds[0], &kib, sizeof kib) != static_cast<ssize_t>(sizeof kib)) {
        kib = -1;
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return kib;
}

std::string commit() {
    std::string out;
    if (FILE* p = popen("git -C " PRAVIX_SOURCE_DIR " rev-parse --short HEAD 2>/dev/null", "r")) {
        char buf[64];
        while (fgets(buf, sizeof buf, p) != nullptr) {
            out += buf;
        }
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out.empty() ? "unknown" : out;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::AddCustomContext("commit", commit());
#ifdef NDEBUG
    benchmark::AddCustomContext("build_type", "Release");
#else
    benchmark::AddCustomContext("build_type", "Debug");
#endif
    benchmark::AddCustomContext("qt_version", qVersion());
    benchmark::AddCustomContext("points_per_line", std::to_string(kPoints));

    // Memory first, from a lean parent: one save, then one load.
    const auto path = bench_file("pravix-bench-memory.pxp");
    std::size_t tsv_bytes = 0;
    {
        ProjectModel p = make_project();
        tsv_bytes =
            detail::tsv_size(p.primary.data.data_lines) + detail::tsv_size(p.secondary->data.data_lines);
    }
    const long save_kib = child_peak_kib([&] {
        ProjectModel p = make_project();
        write_project_file(path, p);
    });
    const long load_kib = child_peak_kib([&] { benchmark::DoNotOptimize(load_project_model(path)); });
    std::filesystem::remove(path);
    const double tsv_kib = static_cast<double>(tsv_bytes) / 1024.0;
    benchmark::AddCustomContext("inflated_tsv_MiB", std::to_string(tsv_kib / 1024.0));
    benchmark::AddCustomContext("save_peak_rss_x_tsv",
                                std::to_string(static_cast<double>(save_kib) / tsv_kib));
    benchmark::AddCustomContext("load_peak_rss_x_tsv",
                                std::to_string(static_cast<double>(load_kib) / tsv_kib));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
