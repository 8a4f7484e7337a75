// The pool's own services: splits whose work may throw, helpers that sleep
// between splits or wait awake through a burst of them, the width of
// splits after what their threads obtained from the scheduler, the CPUs
// the process may obtain, the kernel's account of a thread's times, and
// work let go of in the background. This program runs without the stand-in
// that test programs checking results on several threads link
// (tests/support/pool_in_tests.cpp); its pool reads a machine the tests
// set (below), whatever else the real one runs.

#include "core/numerics/parallel_chunks.hpp"
#include "core/numerics/cpu_allowance.hpp"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pravix::numerics {
namespace {

std::int64_t cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The machine the tests set. A helper's run time is its CPU time, and for
// each nanosecond of it since its last reading it waited g_others_wait / 100
// nanoseconds for a core: it gets 100 / (100 + that) of a core, whether it
// computed, spun or waited for other threads meanwhile. The thread that runs
// the tests runs only while it does counted_work, and for each nanosecond of
// that it waits g_caller_wait / 100: the rest of its serial steps is too
// short to weigh, so that the width a split gets is the one asked for just
// before it.
thread_local bool t_caller = false;
thread_local std::int64_t t_counted_run = 0;
thread_local std::int64_t t_counted_wait = 0;
std::atomic<int> g_caller_wait{0};
std::atomic<int> g_others_wait{0};

ThreadTimes set_machine_times() {
    if (t_caller) {
        return ThreadTimes{t_counted_run, t_counted_wait};
    }
    thread_local std::int64_t last = cpu_ns();
    thread_local std::int64_t waited = 0;
    const std::int64_t now = cpu_ns();
    waited += (now - last) * g_others_wait.load() / 100;
    last = now;
    return ThreadTimes{now, waited};
}

void set_machine(int caller_wait, int others_wait) {
    g_caller_wait = caller_wait;
    g_others_wait = others_wait;
}

// The pool's holds and a try's wait are timed by a clock that moves only
// when a test lets time pass.
std::atomic<std::int64_t> g_now_ns{0};

std::int64_t set_clock() {
    return g_now_ns.load();
}

void let_pass(std::chrono::milliseconds span) {
    g_now_ns += std::chrono::nanoseconds(span).count();
}

// The system's texts, as recorded: by default those of a process that may
// run on 16 CPUs, so that the widths the tests set are theirs on any machine.
using Texts = std::map<std::string, std::string>;
const Texts kSixteenCpus = {{"/proc/thread-self/status", "Name:\ttest\nCpus_allowed_list:\t0-15\n"}};
const Texts* g_texts = &kSixteenCpus;

std::optional<std::string> recorded_text(const std::string& path) {
    const auto found = g_texts->find(path);
    return found == g_texts->end() ? std::nullopt : std::optional<std::string>(found->second);
}

class TextsScope {
public:
    explicit TextsScope(const Texts& texts) : before_(g_texts) { g_texts = &texts; }
    ~TextsScope() { g_texts = before_; }
    TextsScope(const TextsScope&) = delete;
    TextsScope& operator=(const TextsScope&) = delete;

private:
    const Texts* before_;
};

// Dynamic initialisation runs on the thread that then runs the tests.
const bool g_machine_set = [] {
    t_caller = true;
    g_now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
                   .count();
    set_system_text_source(recorded_text);
    set_thread_times_source(set_machine_times);
    set_clock_source(set_clock);
    return true;
}();

// CPU work of a fixed size (not of a fixed time), its result kept.
double busy_work(int steps) {
    double s = 1.0;
    for (int k = 0; k < steps; ++k) {
        s = std::sqrt(s + 1.0);
    }
    return s;
}

std::atomic<double> g_sink{0.0};

// CPU work of `steps` that the test's machine counts on the test's thread.
void counted_work(int steps) {
    const std::int64_t from = cpu_ns();
    g_sink = g_sink + busy_work(steps);
    if (t_caller) {
        const std::int64_t ran = cpu_ns() - from;
        t_counted_run += ran;
        t_counted_wait += ran * g_caller_wait.load() / 100;
    }
}

// One unit of the splits below: long enough to be weighed on any machine.
void unit_of_work() {
    counted_work(100000);
}

// A split of one `unit` per thread set. Where the next split is wider than
// one thread, every thread of it takes one unit: each of the first chunks
// waits, asleep, until all those threads have begun one (30 s at most), and
// the other chunks do nothing; so who takes part does not depend on how soon
// the scheduler runs a helper. Alone, the calling thread does every unit.
// The chunks outnumber the threads, so that each woken helper wakes others.
void split_on_every_thread(const std::function<void()>& unit = unit_of_work) {
    const auto units = static_cast<std::size_t>(parallel_threads());
    const bool together = threads_for_next_split() > 1;
    std::mutex mutex;
    std::condition_variable all_begun;
    std::size_t begun = 0;
    parallel_chunks(64, [&](std::size_t) {
        {
            std::unique_lock lock(mutex);
            if (begun == units) {
                return;
            }
            ++begun;
            if (together) {
                all_begun.notify_all();
                all_begun.wait_for(lock, std::chrono::seconds(30), [&] { return begun == units; });
            }
        }
        unit();
    });
}

// A known start on an idle machine: `threads` set (no more than the process
// may obtain), any hold over and any try of the machine told, then a split
// on the whole width that paid, so that no miss counts before.
[[nodiscard]] bool whole_width(int threads) {
    set_machine(0, 0);
    set_parallel_threads(threads);
    const int width = parallel_threads();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (threads_for_next_split() != width && std::chrono::steady_clock::now() < until) {
        if (!pool_state().trying) {
            let_pass(std::chrono::seconds(5));  // longer than any hold
            set_parallel_threads(threads);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (threads_for_next_split() != width) {
        return false;
    }
    split_on_every_thread();
    return threads_for_next_split() == width;
}

// Runs the caller's splits alone until a try of the machine is under way
// or the width is back (30 s at most): after more than one miss the caller
// must have had its core through a stretch of its own work first, some
// tens of milliseconds of it, however many splits that takes here.
[[nodiscard]] bool split_until_a_try() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!pool_state().trying && threads_for_next_split() == 1 &&
           std::chrono::steady_clock::now() < until) {
        split_on_every_thread();
    }
    return pool_state().trying || threads_for_next_split() > 1;
}

// Texts recorded on Linux systems: a thread's status, /proc/self/cgroup and
// /proc/self/mountinfo of a process under systemd (cgroup v2), in a
// container of its own cgroup namespace (v2), on a host with the v1
// hierarchies (as on the machine these tests were written on) and in a v1
// container whose mounts start at its own cgroup.
const std::string kStatus15 =
    "Name:\tpravix\nUmask:\t0022\nState:\tR (running)\nCpus_allowed:\t7fff\n"
    "Cpus_allowed_list:\t0-14\nMems_allowed_list:\t0\n";
const std::string kStatus2 = "Name:\tpravix\nCpus_allowed:\t3\nCpus_allowed_list:\t0-1\n";
const std::string kSessionGroups = "0::/user.slice/user-1000.slice/session-2.scope\n";
const std::string kV2Mounts =
    "22 28 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
    "25 23 0:23 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 "
    "rw,nsdelegate,memory_recursiveprot\n"
    "28 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro\n";
const std::string kSession = "/sys/fs/cgroup/user.slice/user-1000.slice/session-2.scope/cpu.max";
const std::string kUser = "/sys/fs/cgroup/user.slice/user-1000.slice/cpu.max";
const std::string kUsers = "/sys/fs/cgroup/user.slice/cpu.max";
const std::string kContainerGroups = "0::/\n";
const std::string kContainerMounts =
    "612 540 0:160 / / rw,relatime master:282 - overlay overlay rw,lowerdir=/l,upperdir=/u,workdir=/w\n"
    "619 617 0:163 / /sys/fs/cgroup ro,nosuid,nodev,noexec,relatime - cgroup2 cgroup rw,nsdelegate\n";
const std::string kV1Groups =
    "9:name=systemd:/\n8:pids:/\n7:blkio:/\n6:freezer:/\n5:devices:/\n"
    "4:memory:/process_api/d3faf9d18fbede5eeb590954d3020a41\n3:cpuset:/\n2:cpuacct:/\n1:cpu:/\n0::/\n";
const std::string kV1Mounts =
    "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "37 36 0:33 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
    "38 36 0:34 / /sys/fs/cgroup/cpuacct rw,relatime - cgroup cgroup rw,cpuacct\n"
    "39 36 0:35 / /sys/fs/cgroup/cpuset rw,relatime - cgroup cgroup rw,cpuset\n"
    "45 36 0:41 / /sys/fs/cgroup/systemd rw,relatime - cgroup cgroup rw,name=systemd\n"
    "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
const std::string kV1Quota = "/sys/fs/cgroup/cpu/cpu.cfs_quota_us";
const std::string kV1Period = "/sys/fs/cgroup/cpu/cpu.cfs_period_us";
const std::string kDockerGroups = "12:cpu,cpuacct:/docker/4f1c2a\n0::/system.slice/docker.service\n";
const std::string kDockerMounts =
    "801 790 0:52 /docker/4f1c2a /sys/fs/cgroup/cpu,cpuacct ro,nosuid,nodev,noexec,relatime master:20 - "
    "cgroup cgroup rw,cpu,cpuacct\n";

const Texts kFourOfFifteen = {{"/proc/thread-self/status", kStatus15},
                              {"/proc/self/cgroup", kContainerGroups},
                              {"/proc/self/mountinfo", kContainerMounts},
                              {"/sys/fs/cgroup/cpu.max", "400000 100000\n"}};

// The width a program starts with and the most a caller can set are the
// CPUs the process may obtain: here 4, a CPU quota's, of an affinity of 15.
// (The first test of this program: the pool is made here.)
TEST(ParallelChunks, TheDefaultWidthAndTheMostAreTheCpusTheProcessMayObtain) {
    static bool first = true;
    if (!std::exchange(first, false)) {
        GTEST_SKIP() << "the pool was made in an earlier round";
    }
    {
        const TextsScope quota(kFourOfFifteen);
        EXPECT_EQ(parallel_threads(), 4);
        set_parallel_threads(15);
        EXPECT_EQ(parallel_threads(), 4);
        set_parallel_threads(3);
        EXPECT_EQ(parallel_threads(), 3);
        set_parallel_threads(0);
        EXPECT_EQ(parallel_threads(), 1);
        const Texts half = {{"/proc/thread-self/status", kStatus15},
                            {"/proc/self/cgroup", kV1Groups},
                            {"/proc/self/mountinfo", kV1Mounts},
                            {kV1Quota, "50000\n"},
                            {kV1Period, "100000\n"}};
        const TextsScope half_a_cpu(half);
        set_parallel_threads(15);
        EXPECT_EQ(parallel_threads(), 1);
    }
    set_parallel_threads(15);
    EXPECT_EQ(parallel_threads(), 15);
    set_parallel_threads(4);
}

// A program's first splits run on the calling thread, their chunks in
// order, while a try of the machine is under way, and the whole width
// comes once it told that the helpers get their cores. (The first test of
// this program that splits.)
TEST(ParallelChunks, AProgramsFirstSplitsWaitForATryOfTheMachine) {
    if (pool_state().tries > 0 || !pool_state().trying) {
        GTEST_SKIP() << "the pool has split before in this program";
    }
    set_machine(0, 0);
    const ParallelThreadsScope pool(4);
    EXPECT_EQ(threads_for_next_split(), 1);
    EXPECT_TRUE(pool_state().trying);
    std::vector<std::size_t> order;
    parallel_chunks(4, [&](std::size_t c) { order.push_back(c); });  // one thread: no lock needed
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3}));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (threads_for_next_split() == 1 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(threads_for_next_split(), 4);
    EXPECT_EQ(pool_state().tries, 1u);
    EXPECT_FALSE(pool_state().trying);
}

// Every chunk runs, and the failure raised is that of the lowest chunk
// that failed, whichever thread met it first.
TEST(ParallelChunksThrowing, EveryChunkRunsAndTheLowestFailureIsThrown) {
    const ParallelThreadsScope pool(4);
    constexpr std::size_t kChunks = 64;
    std::vector<std::atomic<int>> ran(kChunks);
    try {
        parallel_chunks_throwing(kChunks, [&](std::size_t c) {
            ++ran[c];
            if (c == 9 || c == 40 || c == 63) {
                throw std::runtime_error("chunk " + std::to_string(c));
            }
        });
        FAIL() << "no failure raised";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "chunk 9");
    }
    for (std::size_t c = 0; c < kChunks; ++c) {
        EXPECT_EQ(ran[c].load(), 1) << c;
    }
    EXPECT_NO_THROW(parallel_chunks_throwing(kChunks, [](std::size_t) {}));
}

// The machine's idle and total CPU time so far, from /proc/stat.
struct CpuTimes {
    unsigned long long idle = 0, total = 0;
};

CpuTimes cpu_times() {
    std::ifstream stat("/proc/stat");
    std::string cpu;
    stat >> cpu;
    CpuTimes t;
    unsigned long long v = 0;
    for (int k = 0; k < 10 && stat >> v; ++k) {
        t.total += v;
        if (k == 3 || k == 4) {  // idle, iowait
            t.idle += v;
        }
    }
    return t;
}

// Whether less than one core stood idle, on average, since `from`.
bool no_core_to_spare(const CpuTimes& from) {
    const CpuTimes now = cpu_times();
    if (now.total <= from.total) {
        return false;
    }
    const double idle_share =
        static_cast<double>(now.idle - from.idle) / static_cast<double>(now.total - from.total);
    return idle_share * static_cast<double>(std::thread::hardware_concurrency()) < 1.0;
}

// Sums of slices of `values`, each chunk's slice on whatever thread takes
// it. With `together`, every chunk first waits until all have begun (30 s at
// most), so the split only ends at once when that many threads take part;
// the count of chunks that found all begun is returned.
std::size_t slice_sums(const std::vector<double>& values, std::vector<double>& sums, bool together) {
    const std::size_t n = sums.size();
    std::atomic<std::size_t> begun{0};
    std::atomic<std::size_t> met{0};
    parallel_chunks(n, [&](std::size_t c) {
        begun.fetch_add(1);
        if (together) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (begun.load() < n && std::chrono::steady_clock::now() < until) {
                std::this_thread::yield();
            }
            if (begun.load() == n) {
                met.fetch_add(1);
            }
        }
        const std::size_t per = values.size() / n;
        double s = 0.0;
        for (std::size_t i = c * per; i < (c + 1) * per; ++i) {
            s += values[i] * values[i];
        }
        sums[c] = s;
    });
    return met.load();
}

// A helper asleep between splits is woken for the next one and takes a
// seat in it: no thread is asked of the pool, and the sums are those of
// one thread, bit for bit.
TEST(ParallelChunks, ASleepingHelperWakesForTheNextSplit) {
    constexpr std::size_t kChunks = 4;
    std::vector<double> values(40000);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = std::sin(static_cast<double>(i)) * 1e3;
    }
    std::vector<double> alone(kChunks);
    {
        const ParallelThreadsScope one(1);
        slice_sums(values, alone, false);
    }
    const ParallelThreadsScope pool(static_cast<int>(kChunks));
    ASSERT_TRUE(whole_width(static_cast<int>(kChunks)));
    std::vector<double> first(kChunks);
    ASSERT_EQ(slice_sums(values, first, true), kChunks);
    // The helpers of that split go to sleep once no split follows.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pool_state().asleep < static_cast<int>(kChunks) - 1 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(pool_state().asleep, static_cast<int>(kChunks) - 1);
    const std::uint64_t started = pool_state().started;
    std::vector<double> second(kChunks);
    EXPECT_EQ(slice_sums(values, second, true), kChunks);
    EXPECT_EQ(pool_state().started, started);
    EXPECT_EQ(first, alone);
    EXPECT_EQ(second, alone);
}

// Inside a burst, helpers wait for the next split awake across a serial
// step longer than they spin outside one; once the burst is over they go
// to sleep. A loaded machine can hold a helper off its core for longer than
// it spins, so the step is tried a few times; a try on a machine with no
// core to spare, or in which a wait found its thread off its core (which
// sends that thread to sleep, as it should), shows nothing either way.
TEST(ParallelChunks, HelpersStayAwakeThroughABurstAndSleepAfterIt) {
    constexpr std::size_t kChunks = 4;
    constexpr int kAttempts = 20;
    std::vector<double> values(40000);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = std::cos(static_cast<double>(i));
    }
    const ParallelThreadsScope pool(static_cast<int>(kChunks));
    ASSERT_TRUE(whole_width(static_cast<int>(kChunks)));
    std::vector<double> sums(kChunks);
    bool awake_after_step = false;
    int busy_attempts = 0;
    for (int attempt = 0; attempt < kAttempts && !awake_after_step; ++attempt) {
        const std::uint64_t preempted = pool_state().preempted;
        const CpuTimes from = cpu_times();
        bool lost_core = false;
        if (attempt > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a calmer moment, maybe
        }
        {
            const SplitBurst burst;
            slice_sums(values, sums, false);
            // The serial step, watching for this thread losing its core.
            auto last = std::chrono::steady_clock::now();
            const auto until = last + std::chrono::microseconds(300);
            while (last < until) {
                const auto now = std::chrono::steady_clock::now();
                lost_core = lost_core || now - last >= std::chrono::microseconds(50);
                last = now;
            }
            awake_after_step = pool_state().spinning > 0;
        }
        if (!awake_after_step &&
            (lost_core || pool_state().preempted != preempted || no_core_to_spare(from))) {
            ++busy_attempts;
        }
    }
    // Helpers that get no core at all neither spin nor show a lost core:
    // a machine busy through most tries is taken as busy through all.
    EXPECT_TRUE(awake_after_step || 2 * busy_attempts >= kAttempts)
        << busy_attempts << " of " << kAttempts << " tries on a busy machine";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pool_state().spinning > 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(pool_state().spinning, 0);
}

// A split whose threads together obtained about one core (each of eight
// got an eighth of one, as where the system shares the CPU between sessions
// first) did not pay: the next splits run on the calling thread, their
// chunks in order, and work that asks is told one thread; the sums are
// those of one thread. Setting the thread count widens them again.
TEST(ParallelChunks, ASplitThatObtainedOneCoreKeepsTheNextOnTheCallingThread) {
    constexpr int kThreads = 8;
    constexpr std::size_t kChunks = 8;
    std::vector<double> values(80000);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = std::sin(static_cast<double>(i) * 0.37);
    }
    std::vector<double> alone(kChunks);
    {
        const ParallelThreadsScope one(1);
        slice_sums(values, alone, false);
    }
    const ParallelThreadsScope pool(kThreads);
    ASSERT_TRUE(whole_width(kThreads));
    set_machine(700, 700);
    split_on_every_thread();
    EXPECT_EQ(threads_for_next_split(), 1);
    std::vector<std::size_t> order;
    std::set<std::thread::id> ids;
    parallel_chunks(kChunks, [&](std::size_t c) {
        order.push_back(c);  // one thread: no lock needed
        ids.insert(std::this_thread::get_id());
        counted_work(20000);
    });
    EXPECT_EQ(ids, std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(threads_for_next_split(), 1);  // the caller still got an eighth of its core
    std::vector<double> sums(kChunks);
    slice_sums(values, sums, false);
    EXPECT_EQ(sums, alone);
    set_machine(0, 0);
    set_parallel_threads(kThreads);
    EXPECT_EQ(threads_for_next_split(), kThreads);
    std::mutex mutex;
    std::set<std::thread::id> together;
    split_on_every_thread([&] {
        const std::lock_guard lock(mutex);
        together.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(together.size(), std::size_t{kThreads});
    slice_sums(values, sums, false);
    EXPECT_EQ(sums, alone);
    // Inside a chunk a split runs where it is.
    std::atomic<int> inside{0};
    parallel_chunks(2, [&](std::size_t) { inside.fetch_add(threads_for_next_split()); });
    EXPECT_EQ(inside.load(), 2);
}

// The width of each split after splits whose threads got a given share of
// their cores (the wait per run, in percent), on a pool of eight threads.
// A busy moment costs one narrow split, two in a row a hold of half a
// second and a try of the machine (a helper that must get its core) before
// the width comes back; splits whose chunks sleep wait for no core and
// narrow nothing; threads that obtain a good part of a core each keep the
// whole width (niced programs beside them), and so does a caller held off
// its core once while its helpers had theirs (a niced program's turn on
// its core); a split that obtained less than two cores runs the next on
// one.
TEST(ParallelChunks, WidthAfterSplitsThatObtainedTheirCoresOrNot) {
    enum class Chunks { kCompute, kSleep };
    struct Step {
        int wait_percent;  // every thread's
        Chunks chunks;
        int width_after;
        int caller_wait = -1;  // the calling thread's instead, where set
        // The hold is let pass, the step's split run again and a try of the
        // machine waited for before the width is read.
        bool tried = false;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    constexpr auto C = Chunks::kCompute;
    constexpr auto S = Chunks::kSleep;
    const std::vector<Case> cases = {
        {"idle", {{0, C, 8}, {0, C, 8}, {0, C, 8}}},
        {"busy once", {{0, C, 8}, {700, C, 1}, {0, C, 8}, {0, C, 8}, {0, C, 8}}},
        {"busy for a while", {{700, C, 1}, {700, C, 1}, {700, C, 1}, {0, C, 8}, {0, C, 8}}},
        {"busy twice", {{700, C, 1}, {0, C, 8}, {700, C, 1}, {0, C, 8, -1, true}, {0, C, 8}}},
        {"chunks that sleep", {{0, C, 8}, {0, S, 8}, {0, C, 8}, {0, S, 8}, {0, S, 8}, {0, C, 8}}},
        {"niced neighbours", {{25, C, 8}, {25, C, 8}, {60, C, 8}}},
        {"the caller held off its core once", {{0, C, 8}, {0, C, 8, 600}, {0, C, 8}}},
        {"a third of a core each", {{200, C, 8}, {200, C, 8}}},
        {"a sixth of a core each", {{500, C, 1}, {500, C, 1}, {0, C, 8}, {0, C, 8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParallelThreadsScope pool(8);
        ASSERT_TRUE(whole_width(8));
        std::vector<int> widths;
        std::vector<int> expected;
        for (const Step& step : c.steps) {
            const auto run_split = [&] {
                set_machine(step.caller_wait >= 0 ? step.caller_wait : step.wait_percent, step.wait_percent);
                split_on_every_thread([&] {
                    if (step.chunks == Chunks::kSleep) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a slow disk
                        counted_work(200);
                    } else {
                        unit_of_work();
                    }
                });
                set_machine(0, 0);
            };
            run_split();
            if (step.tried) {
                let_pass(std::chrono::seconds(5));
                ASSERT_TRUE(split_until_a_try());
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (threads_for_next_split() == 1 && std::chrono::steady_clock::now() < until) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            widths.push_back(threads_for_next_split());
            expected.push_back(step.width_after);
        }
        EXPECT_EQ(widths, expected);
    }
    EXPECT_GT(g_sink.load(), 0.0);
}

// Where the system shares the CPU between sessions first, the calling
// thread has its core while every other thread of the process gets an
// eighth of one. A first wide split there misses and the width comes back
// at once; a second holds it narrow (no try of the machine for half a
// second) and the try after the hold misses too, the caller never waiting
// for the try's helpers; once the helpers get their cores, the try after
// the longer hold brings the whole width back, and a wide split that pays
// ends the misses. The time of the holds passes only as the test says.
TEST(ParallelChunks, TriesOfAMachineThatStaysTaken) {
    const ParallelThreadsScope pool(8);
    ASSERT_TRUE(whole_width(8));
    // Until `done` or 30 s have passed.
    const auto wait_until = [](const auto& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    set_machine(0, 700);
    split_on_every_thread();
    EXPECT_EQ(threads_for_next_split(), 1);
    split_on_every_thread();  // alone, with its core: the width is back
    EXPECT_EQ(threads_for_next_split(), 8);
    split_on_every_thread();  // a second miss: held
    EXPECT_EQ(threads_for_next_split(), 1);
    const std::uint64_t tries = pool_state().tries;
    for (int k = 0; k < 4; ++k) {
        let_pass(std::chrono::milliseconds(100));
        split_on_every_thread();
        EXPECT_EQ(threads_for_next_split(), 1);
    }
    EXPECT_EQ(pool_state().tries, tries);
    EXPECT_FALSE(pool_state().trying);
    // After the hold a try; its helpers get an eighth of their cores, and
    // the caller's splits run alone meanwhile.
    let_pass(std::chrono::milliseconds(100));
    EXPECT_TRUE(split_until_a_try());
    EXPECT_TRUE(pool_state().trying);
    wait_until([&] {
        split_on_every_thread();
        return pool_state().tries > tries && !pool_state().trying;
    });
    EXPECT_EQ(pool_state().tries, tries + 1);
    EXPECT_FALSE(pool_state().trying);
    EXPECT_EQ(threads_for_next_split(), 1);
    set_machine(0, 0);
    split_on_every_thread();  // still held (a second)
    EXPECT_FALSE(pool_state().trying);
    let_pass(std::chrono::seconds(1));
    EXPECT_TRUE(split_until_a_try());
    wait_until([] { return threads_for_next_split() > 1; });
    EXPECT_EQ(threads_for_next_split(), 8);
    EXPECT_EQ(pool_state().tries, tries + 2);
    split_on_every_thread();  // wide, and paid: the misses are over
    EXPECT_EQ(threads_for_next_split(), 8);
    set_machine(0, 700);
    split_on_every_thread();
    EXPECT_EQ(threads_for_next_split(), 1);
    set_machine(0, 0);
    split_on_every_thread();  // a first miss again: the width is back at once
    EXPECT_EQ(threads_for_next_split(), 8);
}

// On a core it shares with another program, the calling thread's short
// splits now and then have the core whole while its serial steps have half
// of it: after two misses and the hold no try of the machine comes, as
// each would cost the caller a good part of its share for a while, until
// the caller has its core through its splits and serial steps alike.
TEST(ParallelChunks, NoTryOfTheMachineWhileTheCallerSharesItsCore) {
    const ParallelThreadsScope pool(8);
    ASSERT_TRUE(whole_width(8));
    set_machine(0, 700);
    split_on_every_thread();
    split_on_every_thread();  // alone, with its core: the width is back
    split_on_every_thread();  // a second miss: held
    ASSERT_EQ(threads_for_next_split(), 1);
    const std::uint64_t tries = pool_state().tries;
    let_pass(std::chrono::seconds(5));  // the hold is over
    // Some stretches of the caller's work, however fast this machine is.
    const std::int64_t counted_from = t_counted_run + t_counted_wait;
    while (t_counted_run + t_counted_wait - counted_from < 300000000) {
        set_machine(0, 0);
        split_on_every_thread();
        set_machine(100, 0);
        for (int k = 0; k < 8; ++k) {
            unit_of_work();  // the serial step, on half a core
        }
    }
    set_machine(0, 0);
    EXPECT_EQ(pool_state().tries, tries);
    EXPECT_FALSE(pool_state().trying);
    EXPECT_EQ(threads_for_next_split(), 1);
    ASSERT_TRUE(split_until_a_try());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (threads_for_next_split() == 1 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(threads_for_next_split(), 8);
    EXPECT_EQ(pool_state().tries, tries + 1);
}

// A calling thread that did not have its core through the serial step
// before a split (an eighth of it) runs that split alone, and the width is
// whole again for the split after.
TEST(ParallelChunks, ACallerShortOfItsCoreRunsTheNextSplitAlone) {
    const ParallelThreadsScope pool(8);
    ASSERT_TRUE(whole_width(8));
    EXPECT_EQ(threads_for_next_split(), 8);
    set_machine(700, 0);
    unit_of_work();  // the serial step
    EXPECT_EQ(threads_for_next_split(), 1);
    set_machine(0, 0);
    std::set<std::thread::id> ids;
    parallel_chunks(8, [&](std::size_t) {
        ids.insert(std::this_thread::get_id());  // one thread: no lock needed
        counted_work(20000);
    });
    EXPECT_EQ(ids, std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(threads_for_next_split(), 8);
}

// A split runs on no more threads than the process may obtain, whatever
// number is set: 4 of 15 here (a CPU quota of 4), all of them at work.
TEST(ParallelChunks, ASplitRunsOnTheCpusTheProcessMayObtain) {
    const ParallelThreadsScope kept(parallel_threads());
    const TextsScope quota(kFourOfFifteen);
    set_parallel_threads(15);
    EXPECT_EQ(parallel_threads(), 4);
    ASSERT_TRUE(whole_width(15));
    EXPECT_EQ(threads_for_next_split(), 4);
    std::mutex mutex;
    std::set<std::thread::id> together;
    split_on_every_thread([&] {
        const std::lock_guard lock(mutex);
        together.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(together.size(), 4u);
    std::set<std::thread::id> any;
    parallel_chunks(256, [&](std::size_t) {
        const std::lock_guard lock(mutex);
        any.insert(std::this_thread::get_id());
    });
    EXPECT_LE(any.size(), 4u);
}

// The CPUs a process may obtain, from the system's texts as recorded:
// the affinity's, or fewer where a CPU quota of its cgroup or one above it
// pays for fewer (rounded up). Texts that say nothing readable change
// nothing.
TEST(CpuAllowance, ReadFromTheSystemsTexts) {
    struct Case {
        const char* name;
        Texts texts;
        int cpus;
    };
    const auto v2 = [](const std::string& session, const std::string& user, const std::string& users) {
        Texts t = {{"/proc/thread-self/status", kStatus15},
                   {"/proc/self/cgroup", kSessionGroups},
                   {"/proc/self/mountinfo", kV2Mounts}};
        const std::pair<std::string, std::string> levels[] = {
            {kSession, session}, {kUser, user}, {kUsers, users}};
        for (const auto& [path, text] : levels) {
            if (!text.empty()) {
                t[path] = text;
            }
        }
        return t;
    };
    const auto container = [](const std::string& max) {
        Texts t = kFourOfFifteen;
        t["/sys/fs/cgroup/cpu.max"] = max;
        return t;
    };
    const auto v1 = [](const std::string& quota, const std::string& period) {
        return Texts{{"/proc/thread-self/status", kStatus15},
                     {"/proc/self/cgroup", kV1Groups},
                     {"/proc/self/mountinfo", kV1Mounts},
                     {kV1Quota, quota},
                     {kV1Period, period}};
    };
    const std::vector<Case> cases = {
        {"an affinity alone", {{"/proc/thread-self/status", kStatus15}}, 15},
        {"an affinity of two ranges", {{"/proc/thread-self/status", "Cpus_allowed_list:\t0-3,8-11\n"}}, 8},
        {"an affinity of single CPUs", {{"/proc/thread-self/status", "Cpus_allowed_list:\t1,3,5\n"}}, 3},
        {"v2, no quota", v2("max 100000\n", "max 100000\n", ""), 15},
        {"v2, 4 CPUs", v2("400000 100000\n", "max 100000\n", ""), 4},
        {"v2, half a CPU", v2("50000 100000\n", "", ""), 1},
        {"v2, 2.5 CPUs", v2("250000 100000\n", "", ""), 3},
        {"v2, a quota above", v2("max 100000\n", "max 100000\n", "300000 100000\n"), 3},
        {"v2, the fewest of the quotas above", v2("800000 100000\n", "200000 100000\n", "600000 100000\n"),
         2},
        {"v2, an affinity below the quota",
         [&] {
             Texts t = v2("400000 100000\n", "", "");
             t["/proc/thread-self/status"] = kStatus2;
             return t;
         }(),
         2},
        {"a container, 4 CPUs", kFourOfFifteen, 4},
        {"a container, no quota", container("max 100000\n"), 15},
        {"a container, one number", container("400000\n"), 15},
        {"a container, not numbers", container("four 100000\n"), 15},
        {"a container, no period", container("400000 0\n"), 15},
        {"a container, an empty file", container(""), 15},
        {"v1 as here, no quota", v1("-1\n", "100000\n"), 15},
        {"v1, 4 CPUs", v1("400000\n", "100000\n"), 4},
        {"v1, half a CPU", v1("50000\n", "100000\n"), 1},
        {"v1, a malformed quota", v1("-1x\n", "100000\n"), 15},
        {"v1, a period of 0", v1("400000\n", "0\n"), 15},
        {"v1 in a container",
         {{"/proc/thread-self/status", kStatus15},
          {"/proc/self/cgroup", kDockerGroups},
          {"/proc/self/mountinfo", kDockerMounts},
          {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "150000\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
         2},
        {"a cgroup outside the namespace",
         {{"/proc/thread-self/status", kStatus15},
          {"/proc/self/cgroup", "0::/../../system.slice/other.scope\n"},
          {"/proc/self/mountinfo", kV2Mounts},
          {"/sys/fs/cgroup/cpu.max", "100000 100000\n"},
          {"/sys/fs/cgroup/system.slice/other.scope/cpu.max", "100000 100000\n"}},
         15},
        {"no mount table",
         {{"/proc/thread-self/status", kStatus15},
          {"/proc/self/cgroup", kContainerGroups},
          {"/sys/fs/cgroup/cpu.max", "100000 100000\n"}},
         15},
        {"no affinity told, half a CPU",
         {{"/proc/self/cgroup", kContainerGroups},
          {"/proc/self/mountinfo", kContainerMounts},
          {"/sys/fs/cgroup/cpu.max", "50000 100000\n"}},
         1},
        {"a malformed affinity, half a CPU",
         {{"/proc/thread-self/status", "Cpus_allowed_list:\t3-1\n"},
          {"/proc/self/cgroup", kContainerGroups},
          {"/proc/self/mountinfo", kContainerMounts},
          {"/sys/fs/cgroup/cpu.max", "50000 100000\n"}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TextsScope texts(c.texts);
        EXPECT_EQ(allowed_cpus(), c.cpus);
    }
    // Where no affinity is told, the machine's cores.
    const Texts nothing;
    const TextsScope texts(nothing);
    EXPECT_EQ(allowed_cpus(), static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u)));
}

// On this system the affinity read is the calling thread's: a thread that
// keeps to two of the process's CPUs may obtain two, and one that keeps to
// one may obtain one.
TEST(CpuAllowance, TheKernelTellsAThreadsAffinity) {
    const SystemTextSource recorded = set_system_text_source(nullptr);
    const int process = allowed_cpus();
    cpu_set_t mine;
    CPU_ZERO(&mine);
    const bool told = sched_getaffinity(0, sizeof mine, &mine) == 0;
    std::vector<int> cpus;
    for (int cpu = 0; told && cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu) {
        if (CPU_ISSET(cpu, &mine)) {
            cpus.push_back(cpu);
        }
    }
    int two = 0;
    int one = 0;
    if (process >= 2 && cpus.size() == 2) {
        std::thread([&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(cpus[0], &set);
            CPU_SET(cpus[1], &set);
            if (sched_setaffinity(0, sizeof set, &set) == 0) {
                two = allowed_cpus();
            }
            CPU_CLR(cpus[1], &set);
            if (sched_setaffinity(0, sizeof set, &set) == 0) {
                one = allowed_cpus();
            }
        }).join();
    }
    set_system_text_source(recorded);
    if (process < 2 || cpus.size() < 2) {
        GTEST_SKIP() << "this process may obtain fewer than two CPUs";
    }
    EXPECT_LE(process, CPU_COUNT(&mine));
    EXPECT_EQ(two, 2);
    EXPECT_EQ(one, 1);
}

// The kernel's text for a thread, as recorded, and what is read from it.
TEST(ThreadTimes, ReadFromTheKernelsText) {
    struct Case {
        const char* text;
        std::optional<ThreadTimes> times;
    };
    const std::vector<Case> cases = {
        {"391674823 113032 105\n", ThreadTimes{391674823, 113032}},
        {"0 2380367 1\n", ThreadTimes{0, 2380367}},
        {"9223372036854775807 0 4", ThreadTimes{9223372036854775807, 0}},
        {"12 34 5", ThreadTimes{12, 34}},
        {"", std::nullopt},
        {"12 34", std::nullopt},
        {"12", std::nullopt},
        {"-1 34 5\n", std::nullopt},
        {"12 x 5\n", std::nullopt},
        {"12  34 5\n", std::nullopt},
        {"99999999999999999999 1 1\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<ThreadTimes> got = parse_schedstat(c.text);
        ASSERT_EQ(got.has_value(), c.times.has_value());
        if (got) {
            EXPECT_EQ(got->run_ns, c.times->run_ns);
            EXPECT_EQ(got->wait_ns, c.times->wait_ns);
        }
    }
}

// On this system the kernel tells the pool how long a thread ran: at least
// about as long as its CPU clock says and no longer than the time that
// passed (a virtual machine's host may take the core unseen), for work far
// shorter than a scheduler tick as well (the kernel's file counts a
// running thread's time only at ticks, which a split's readings must not).
TEST(ThreadTimes, TheKernelCountsWhatAThreadRan) {
    for (const int steps : {3000000, 30000}) {
        SCOPED_TRACE(steps);
        for (int attempt = 0; attempt < 5; ++attempt) {
            // The CPU clock read outside the two readings (reading it brings
            // the kernel's count up to date).
            const auto wall_before = std::chrono::steady_clock::now();
            const std::int64_t cpu_before = cpu_ns();
            const ThreadTimes before = kernel_thread_times();
            EXPECT_GT(busy_work(steps), 0.0);
            const ThreadTimes after = kernel_thread_times();
            const std::int64_t cpu = cpu_ns() - cpu_before;
            const auto wall = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now() - wall_before)
                                  .count();
            EXPECT_GE(after.wait_ns, before.wait_ns);
            EXPECT_GE(after.run_ns - before.run_ns, cpu / 2);
            EXPECT_LE(after.run_ns - before.run_ns, wall);
        }
    }
}

// What is let go of in the background is freed, and not on the thread that
// let go of it.
TEST(ReleaseInBackground, FreesOnAnotherThread) {
    struct Noted {
        std::shared_ptr<std::promise<std::thread::id>> freed_on;
        std::vector<double> pages;
        explicit Noted(std::shared_ptr<std::promise<std::thread::id>> p)
            : freed_on(std::move(p)), pages(std::size_t{1} << 20, 1.0) {}
        Noted(Noted&&) noexcept = default;
        Noted(const Noted&) = delete;
        ~Noted() {
            if (freed_on) {
                freed_on->set_value(std::this_thread::get_id());
            }
        }
    };
    auto promise = std::make_shared<std::promise<std::thread::id>>();
    std::future<std::thread::id> freed = promise->get_future();
    {
        Noted held(std::move(promise));
        release_in_background(std::move(held));
        EXPECT_FALSE(held.freed_on);  // moved from: nothing is left here
    }
    ASSERT_EQ(freed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_NE(freed.get(), std::this_thread::get_id());
}

}  // namespace
}  // namespace pravix::numerics
