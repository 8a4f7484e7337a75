// Save and load of a project with 10^6 points in each line (σY and σX
// present), beside baselines that only deflate (save) or inflate (load) the
// same TSV bytes with zlib at its default level. Peak memory of one save and
// one load is measured in child processes against the inflated TSV size:
// the whole process's peak, and its rise during the call (VmHWM after
// clear_refs, less the resident size before), and that of refusing a
// project of 10^6 entries against its file size. PRAVIX_THREADS sets the
// threads of the split work. Loads of archives without piece index run
// beside the inflate baseline, iteration by iteration, for their ratio;
// PRAVIX_BENCH_ARCHIVE names a further archive to load so.

#include "../support/process_cpu.hpp"
#include "../support/project_rows.hpp"
#include "core/numerics/parallel_chunks.hpp"
#include "project/archive_writer.hpp"
#include "project/dataset_rows.hpp"
#include "project/project_error.hpp"
#include "project/project_format.hpp"
#include "project/zip_archive.hpp"

#include <benchmark/benchmark.h>
#include <zip.h>
#include <zlib.h>
#include <QtGlobal>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace pravix;
using namespace pravix::project;

ProjectModel make_project() {
    ProjectModel p;
    p.primary.data.data_lines = bench::make_project_rows(1);
    p.secondary = DatasetModel{};
    p.secondary->second_dataset = true;
    p.secondary->data.data_lines = bench::make_project_rows(2);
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

// zlib's default level, as the peers use it.
constexpr int kBaselineLevel = 6;

std::string raw_deflate(const std::string& in) {
    z_stream z{};
    deflateInit2(&z, kBaselineLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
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
    // The file against one zlib stream per entry at the default level.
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

// An entry handed to libzip already deflated, with the size and checksum it
// is to state.
struct Predeflated {
    const std::string* packed = nullptr;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::size_t offset = 0;
};

zip_int64_t predeflated_source(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* e = static_cast<Predeflated*>(user);
    switch (cmd) {
        case ZIP_SOURCE_OPEN:
            e->offset = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            const std::size_t n = std::min(static_cast<std::size_t>(len), e->packed->size() - e->offset);
            std::memcpy(data, e->packed->data() + e->offset, n);
            e->offset += n;
            return static_cast<zip_int64_t>(n);
        }
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->size = e->size;
            st->comp_size = e->packed->size();
            st->crc = e->crc;
            st->comp_method = ZIP_CM_DEFLATE;
            st->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            return 0;
    }
}

// The raw deflate streams of an archive's data entries and their sizes,
// read once, for the inflate baseline.
struct PlainStreams {
    std::vector<std::string> packed;
    std::vector<std::size_t> sizes;
    std::size_t total = 0;
};

PlainStreams data_streams(const std::filesystem::path& path) {
    PlainStreams streams;
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (za == nullptr) {
        return streams;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
            st.comp_method != ZIP_CM_DEFLATE || std::string_view(st.name).substr(0, 5) != "data/") {
            continue;
        }
        zip_file_t* file = zip_fopen_index(za, static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED);
        std::string packed(st.comp_size, '\0');
        const bool read = file != nullptr && zip_fread(file, packed.data(), packed.size()) ==
                                                 static_cast<zip_int64_t>(packed.size());
        if (file != nullptr) {
            zip_fclose(file);
        }
        if (read) {
            streams.packed.push_back(std::move(packed));
            streams.sizes.push_back(st.size);
            streams.total += st.size;
        }
    }
    zip_discard(za);
    return streams;
}

// Loads of `path` on the threads of the row's argument (0: all cores),
// each beside a zlib inflate of its data streams into fresh buffers, as
// BM_LoadBaselineInflate does, on one thread. The time is the load's;
// x_plain_inflate is the inflates' time over the loads', both summed over
// the same iterations, so that a load on the machine weighs on both alike.
// cpu_per_wall is the process's CPU time over the wall time of the loads.
void load_beside_plain_inflate(benchmark::State& state, const std::filesystem::path& path) {
    const PlainStreams streams = data_streams(path);
    if (streams.packed.empty()) {
        state.SkipWithError("no deflated data entries");
        return;
    }
    const int threads = static_cast<int>(state.range(0));
    const numerics::ParallelThreadsScope scope(threads > 0 ? threads : numerics::parallel_threads());
    double load = 0.0;
    double inflate = 0.0;
    double cpu = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto plain0 = std::chrono::steady_clock::now();
        for (std::size_t k = 0; k < streams.packed.size(); ++k) {
            std::string out(streams.sizes[k], '\0');
            benchmark::DoNotOptimize(raw_inflate(streams.packed[k], out));
        }
        inflate += std::chrono::duration<double>(std::chrono::steady_clock::now() - plain0).count();
        state.ResumeTiming();
        const double cpu0 = bench::process_cpu_seconds();
        const auto wall0 = std::chrono::steady_clock::now();
        std::optional<ProjectModel> model = load_project_model(path);
        benchmark::DoNotOptimize(model);
        state.PauseTiming();
        cpu += bench::process_cpu_seconds() - cpu0;
        load += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        model.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * streams.total));
    state.counters["x_plain_inflate"] = inflate / load;
    state.counters["cpu_per_wall"] = cpu / load;
}

// A project whose data entries are single deflate streams without a piece
// index, as other writers make them: libzip, with the very streams the
// inflate baseline reads.
void BM_LoadProjectWithoutIndex(benchmark::State& state) {
    Fixture& f = fixture();
    const auto path = bench_file("pravix-bench-load-plain.pxp");
    {
        const auto crc = [](const std::string& text) {
            return static_cast<std::uint32_t>(
                crc32_z(0L, reinterpret_cast<const Bytef*>(text.data()), text.size()));
        };
        Predeflated line1{&f.deflated1, f.tsv1.size(), crc(f.tsv1)};
        Predeflated line2{&f.deflated2, f.tsv2.size(), crc(f.tsv2)};
        static const std::string toml =
            "[[datasets]]\ndata_file = \"data/line1.tsv\"\n"
            "[[datasets]]\ndata_file = \"data/line2.tsv\"\nid = 2\n";
        int err = 0;
        zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        zip_file_add(za, "project.toml", zip_source_buffer(za, toml.data(), toml.size(), 0), 0);
        for (auto [name, entry] :
             {std::pair{"data/line1.tsv", &line1}, std::pair{"data/line2.tsv", &line2}}) {
            const zip_int64_t i =
                zip_file_add(za, name, zip_source_function(za, predeflated_source, entry), 0);
            zip_set_file_compression(za, static_cast<zip_uint64_t>(i), ZIP_CM_DEFLATE, kBaselineLevel);
        }
        if (zip_close(za) != 0) {
            state.SkipWithError("cannot write the archive");
            return;
        }
    }
    load_beside_plain_inflate(state, path);
    std::filesystem::remove(path);
}

// The same for the archive PRAVIX_BENCH_ARCHIVE names (one that another
// program wrote, such as Python's zipfile); skipped without it.
void BM_LoadArchiveFile(benchmark::State& state) {
    const char* path = std::getenv("PRAVIX_BENCH_ARCHIVE");
    if (path == nullptr) {
        state.SkipWithError("PRAVIX_BENCH_ARCHIVE not set");
        return;
    }
    load_beside_plain_inflate(state, path);
}

// An archive of `count` empty stored entries with eight-letter names and
// zip64 end records, written byte by byte: 92 bytes an entry.
void write_many_entries(const std::filesystem::path& path, std::size_t count) {
    std::string out;
    out.reserve(count * 92 + 200);
    const auto put = [&](std::uint64_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) {
            out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
        }
    };
    const auto name = [](std::size_t i) {
        char text[16];
        std::snprintf(text, sizeof text, "e%07zu", i % 10000000);
        return std::string(text, 8);
    };
    std::vector<std::uint32_t> offsets(count);
    for (std::size_t i = 0; i < count; ++i) {
        offsets[i] = static_cast<std::uint32_t>(out.size());
        put(0x04034b50, 4);
        put(20, 2);
        put(0, 2);     // flags
        put(0, 2);     // stored
        put(0, 2);     // time
        put(0x21, 2);  // 1980-01-01
        put(0, 4);     // crc
        put(0, 4);     // sizes
        put(0, 4);
        put(8, 2);  // name length
        put(0, 2);  // extra
        out += name(i);
    }
    const std::uint64_t directory = out.size();
    for (std::size_t i = 0; i < count; ++i) {
        put(0x02014b50, 4);
        put(20, 2);
        put(20, 2);
        put(0, 2);
        put(0, 2);
        put(0, 2);
        put(0x21, 2);
        put(0, 4);
        put(0, 4);
        put(0, 4);
        put(8, 2);
        put(0, 2);  // extra
        put(0, 2);  // comment
        put(0, 2);  // disk
        put(0, 2);  // internal attributes
        put(0, 4);  // external attributes
        put(offsets[i], 4);
        out += name(i);
    }
    const std::uint64_t directory_size = out.size() - directory;
    const std::uint64_t zip64_end = out.size();
    put(0x06064b50, 4);
    put(44, 8);
    put(45, 2);
    put(45, 2);
    put(0, 4);
    put(0, 4);
    put(count, 8);
    put(count, 8);
    put(directory_size, 8);
    put(directory, 8);
    put(0x07064b50, 4);
    put(0, 4);
    put(zip64_end, 8);
    put(1, 4);
    put(0x06054b50, 4);
    put(0, 2);
    put(0, 2);
    put(std::min<std::uint64_t>(count, 0xFFFF), 2);
    put(std::min<std::uint64_t>(count, 0xFFFF), 2);
    put(std::min<std::uint64_t>(directory_size, 0xFFFFFFFF), 4);
    put(std::min<std::uint64_t>(directory, 0xFFFFFFFF), 4);
    put(0, 2);
    std::ofstream(path, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
}

constexpr std::size_t kManyEntries = 1'000'000;

// A project of 10^6 entries is refused for its entry count.
void BM_RefuseManyEntries(benchmark::State& state) {
    const auto path = bench_file("pravix-bench-many.pxp");
    write_many_entries(path, kManyEntries);
    for (auto _ : state) {
        try {
            load_project_model(path);
            state.SkipWithError("loaded");
        } catch (const ProjectError&) {
        }
    }
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    std::filesystem::remove(path);
}

BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveBaselineDeflate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadProject)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadBaselineInflate)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadProjectWithoutIndex)->Unit(benchmark::kMillisecond)->Iterations(5)->Arg(1)->Arg(0);
BENCHMARK(BM_LoadArchiveFile)->Unit(benchmark::kMillisecond)->Iterations(5)->Arg(1)->Arg(0);
BENCHMARK(BM_RefuseManyEntries)->Unit(benchmark::kMillisecond)->Iterations(1);

struct Peak {
    long whole_kib = -1;  // the process's peak
    long rise_kib = -1;   // its rise during the call
    long start_kib = -1;  // resident before the call, after `prepare`
    long kept_kib = -1;   // resident while `fn` holds its result, less start_kib
};

// Peak resident memory of a child process that runs `prepare`, then `fn`,
// which returns the resident size while it holds its result (or -1).
template <typename Prepare, typename Fn>
Peak child_peak(Prepare prepare, Fn fn) {
    int fds[2];
    if (pipe(fds) != 0) {
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        auto kept = prepare();
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = bench::status_kib("VmRSS");
        const long holding = fn(kept);
        Peak peak;
        peak.start_kib = before;
        peak.kept_kib = holding < 0 ? -1 : holding - before;
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        peak.whole_kib = usage.ru_maxrss;
        peak.rise_kib = bench::status_kib("VmHWM") - before;
        const ssize_t written = write(fds[1], &peak, sizeof peak);
        _exit(written == static_cast<ssize_t>(sizeof peak) ? 0 : 1);
    }
    close(fds[1]);
    Peak peak;
    if (read(fds[0], &peak, sizeof peak) != static_cast<ssize_t>(sizeof peak)) {
        peak = Peak{};
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return peak;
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
    benchmark::AddCustomContext("points_per_line", std::to_string(bench::kProjectPoints));
    if (const char* threads = std::getenv("PRAVIX_THREADS")) {
        numerics::set_parallel_threads(std::atoi(threads));
    }
    benchmark::AddCustomContext("threads", std::to_string(numerics::parallel_threads()));

    // Memory first, from a lean parent: one save, then one load.
    const auto path = bench_file("pravix-bench-memory.pxp");
    const Peak save = child_peak([] { return make_project(); },
                                 [&](ProjectModel& p) {
                                     write_project_file(path, p);
                                     return -1L;
                                 });
    // The text size from the file: a model built here would leave its freed
    // pages resident in every child.
    std::uint64_t tsv_bytes = 0;
    if (const std::unique_ptr<ZipReader> zip = ZipReader::open(path)) {
        tsv_bytes = zip->declared_size("data/line1.tsv") + zip->declared_size("data/line2.tsv");
    }
    const Peak load = child_peak([] { return 0; },
                                 [&](int) {
                                     const ProjectModel model = load_project_model(path);
                                     benchmark::DoNotOptimize(model);
                                     return bench::status_kib("VmRSS");
                                 });
    std::filesystem::remove(path);
    const double tsv_kib = static_cast<double>(tsv_bytes) / 1024.0;
    const auto ratio = [&](long kib) { return std::to_string(static_cast<double>(kib) / tsv_kib); };
    benchmark::AddCustomContext("inflated_tsv_MiB", std::to_string(tsv_kib / 1024.0));
    benchmark::AddCustomContext("save_peak_rss_x_tsv", ratio(save.whole_kib));
    benchmark::AddCustomContext("save_peak_rise_x_tsv", ratio(save.rise_kib));
    benchmark::AddCustomContext("load_peak_rss_x_tsv", ratio(load.whole_kib));
    benchmark::AddCustomContext("load_peak_rise_x_tsv", ratio(load.rise_kib));
    // What the model alone holds: before a save, and once loaded.
    benchmark::AddCustomContext("save_start_rss_x_tsv", ratio(save.start_kib));
    benchmark::AddCustomContext("load_kept_x_tsv", ratio(load.kept_kib));

    // The refusal of a project of 10^6 entries: its peak against the file.
    const auto many = bench_file("pravix-bench-many-memory.pxp");
    write_many_entries(many, kManyEntries);
    const double many_kib = static_cast<double>(std::filesystem::file_size(many)) / 1024.0;
    const Peak refuse = child_peak([] { return 0; },
                                   [&](int) {
                                       try {
                                           load_project_model(many);
                                       } catch (const ProjectError&) {
                                       }
                                       return -1L;
                                   });
    std::filesystem::remove(many);
    benchmark::AddCustomContext("many_entries_peak_rss_x_file",
                                std::to_string(static_cast<double>(refuse.whole_kib) / many_kib));
    benchmark::AddCustomContext("many_entries_peak_rise_x_file",
                                std::to_string(static_cast<double>(refuse.rise_kib) / many_kib));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
