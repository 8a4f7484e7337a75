// The pool's own services: splits whose work may throw, helpers that sleep
// between splits or wait awake through a burst of them, the width of
// splits after what their threads obtained from the scheduler, the
// kernel's account of a thread's times, and work let go of in the
// background. This program runs without the stand-in that test programs
// checking results on several threads link (tests/support/pool_in_tests.cpp).

#include "core/numerics/parallel_chunks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pravix::numerics {
namespace {

// What the pool's threads are told of the scheduler, for one scope.
class TimesScope {
public:
    explicit TimesScope(ThreadTimesSource source) : before_(set_thread_times_source(source)) {}
    ~TimesScope() { set_thread_times_source(before_); }
    TimesScope(const TimesScope&) = delete;
    TimesScope& operator=(const TimesScope&) = delete;

private:
    ThreadTimesSource before_;
};

// Every thread gets its core whenever it wants one.
ThreadTimes cores_obtained() {
    ThreadTimes t = kernel_thread_times();
    t.wait_ns = 0;
    return t;
}

// Each thread's CPU time as it runs, and for each nanosecond of it spent
// in scripted_work g_wait_percent / 100 nanoseconds spent waiting for a
// core: such work gets 100 / (100 + g_wait_percent) of a core.
std::atomic<int> g_wait_percent{0};
thread_local std::int64_t t_scripted_wait = 0;

std::int64_t cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

ThreadTimes scripted_times() {
    return ThreadTimes{cpu_ns(), t_scripted_wait};
}

// A program's first splits run on the calling thread, their chunks in
// order, while a try of the machine is under way, and the whole width
// comes once it told that the helpers get their cores. (The first test of
// this program: nothing has split before.)
TEST(ParallelChunks, AProgramsFirstSplitsWaitForATryOfTheMachine) {
    if (pool_state().tries > 0 || !pool_state().trying) {
        GTEST_SKIP() << "the pool has split before in this program";
    }
    const TimesScope idle(cores_obtained);
    const ParallelThreadsScope pool(4);
    EXPECT_EQ(threads_for_next_split(), 1);
    EXPECT_TRUE(pool_state().trying);
    std::vector<std::size_t> order;
    parallel_chunks(4, [&](std::size_t c) { order.push_back(c); });  // one thread: no lock needed
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3}));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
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

// Sums of slices of `values`, each chunk's slice on whatever thread takes
// it. With `together`, every chunk first waits until all have begun (30 s at
// most), so the split only ends at once when that many threads take part;
// the count of chunks that found all begun is returned.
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
    const TimesScope idle(cores_obtained);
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
    std::vector<double> first(kChunks);
    ASSERT_EQ(slice_sums(values, first, true), kChunks);
    // The helpers of that split go to sleep once no split follows.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pool_state().asleep < static_cast<int>(kChunks) - 1 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(pool_state().asleep, static_cast<int>(kChunks) - 1);
    const std::uint64_t started = pool_state().started;
    // On a busy machine the first split, whose chunks wait for one another,
    // may have gained nothing and narrowed the next: setting the count
    // widens it again and starts no thread.
    set_parallel_threads(static_cast<int>(kChunks));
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
    const TimesScope idle(cores_obtained);
    constexpr std::size_t kChunks = 4;
    constexpr int kAttempts = 20;
    std::vector<double> values(40000);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = std::cos(static_cast<double>(i));
    }
    const ParallelThreadsScope pool(static_cast<int>(kChunks));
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

// CPU work of a fixed size (not of a fixed time), its result kept.
double busy_work(int steps) {
    double s = 1.0;
    for (int k = 0; k < steps; ++k) {
        s = std::sqrt(s + 1.0);
    }
    return s;
}

// The same, waiting for its core as g_wait_percent says.
// The thread that sets t_held_once also waits, in its next scripted_work,
// g_held_times times that work's time: held off its core once.
thread_local bool t_held_once = false;
std::atomic<int> g_held_times{0};

double scripted_work(int steps) {
    const std::int64_t from = cpu_ns();
    const double s = busy_work(steps);
    t_scripted_wait += (cpu_ns() - from) * g_wait_percent.load() / 100;
    if (t_held_once) {
        t_held_once = false;
        t_scripted_wait += (cpu_ns() - from) * g_held_times.load();
    }
    return s;
}

// A split whose threads together obtained about one core (each of eight
// got an eighth of one, as where the system shares the CPU between sessions
// first) did not pay: the next splits run on the calling thread, their
// chunks in order, and work that asks is told one thread; the sums are
// those of one thread. Setting the thread count widens them again.
TEST(ParallelChunks, ASplitThatObtainedOneCoreKeepsTheNextOnTheCallingThread) {
    constexpr int kThreads = 8;
    constexpr std::size_t kChunks = 8;
    const ParallelThreadsScope pool(kThreads);
    std::vector<double> values(80000);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = std::sin(static_cast<double>(i) * 0.37);
    }
    std::vector<double> alone(kChunks);
    {
        const ParallelThreadsScope one(1);
        slice_sums(values, alone, false);
    }
    {
        const TimesScope busy(scripted_times);
        // Every helper joins once, so that it reads its times from this
        // source before the split that is weighed.
        std::vector<double> warm(kChunks);
        ASSERT_EQ(slice_sums(values, warm, true), kChunks);
        g_wait_percent = 700;
        std::atomic<double> sink{0.0};
        parallel_chunks(kChunks, [&](std::size_t) { sink = sink + scripted_work(100000); });
        EXPECT_EQ(threads_for_next_split(), 1);
        std::vector<std::size_t> order;
        std::set<std::thread::id> ids;
        parallel_chunks(kChunks, [&](std::size_t c) {
            order.push_back(c);  // one thread: no lock needed
            ids.insert(std::this_thread::get_id());
            sink = sink + scripted_work(20000);
        });
        EXPECT_EQ(ids, std::set<std::thread::id>{std::this_thread::get_id()});
        EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7}));
        EXPECT_EQ(threads_for_next_split(), 1);  // the caller still got an eighth of its core
        std::vector<double> sums(kChunks);
        slice_sums(values, sums, false);
        EXPECT_EQ(sums, alone);
        EXPECT_GT(sink.load(), 0.0);
        g_wait_percent = 0;
    }
    const TimesScope idle(cores_obtained);
    set_parallel_threads(kThreads);
    EXPECT_EQ(threads_for_next_split(), kThreads);
    std::vector<double> sums(kChunks);
    EXPECT_EQ(slice_sums(values, sums, true), kChunks);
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
        int wait_percent;
        Chunks chunks;
        int width_after;
        int caller_held = 0;  // times its first chunk's time the caller waits besides
        // The step's split is run again until a try of the machine told.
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
        {"busy twice", {{700, C, 1}, {0, C, 8}, {700, C, 1}, {0, C, 8, 0, true}, {0, C, 8}}},
        {"chunks that sleep", {{0, C, 8}, {0, S, 8}, {0, C, 8}, {0, S, 8}, {0, S, 8}, {0, C, 8}}},
        {"niced neighbours", {{25, C, 8}, {25, C, 8}, {60, C, 8}}},
        {"the caller held off its core once", {{0, C, 8}, {0, C, 8, 20}, {0, C, 8}}},
        {"a third of a core each", {{200, C, 8}, {200, C, 8}}},
        {"a sixth of a core each", {{500, C, 1}, {500, C, 1}, {0, C, 8}, {0, C, 8}}},
    };
    const TimesScope scripted(scripted_times);
    std::atomic<double> sink{0.0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParallelThreadsScope pool(8);
        std::vector<int> widths;
        std::vector<int> expected;
        for (const Step& step : c.steps) {
            g_wait_percent = step.wait_percent;
            g_held_times = step.caller_held;
            t_held_once = step.caller_held > 0;
            const auto run_split = [&] {
                parallel_chunks(8, [&](std::size_t) {
                    if (step.chunks == Chunks::kSleep) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a slow disk
                        sink = sink + scripted_work(200);
                    } else {
                        sink = sink + scripted_work(100000);
                    }
                });
            };
            run_split();
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (step.tried && threads_for_next_split() == 1 && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                run_split();
            }
            widths.push_back(threads_for_next_split());
            expected.push_back(step.width_after);
        }
        EXPECT_EQ(widths, expected);
    }
    g_wait_percent = 0;
    EXPECT_GT(sink.load(), 0.0);
}

// A machine whose state a test sets: each thread's CPU time, and for each
// nanosecond of it since the thread's last reading g_others_wait / 100
// nanoseconds waiting for a core, on every thread but the test's own.
thread_local bool t_calling = false;
std::atomic<int> g_others_wait{0};

ThreadTimes set_machine_times() {
    thread_local std::int64_t last = cpu_ns();
    thread_local std::int64_t waited = 0;
    const std::int64_t now = cpu_ns();
    waited += t_calling ? 0 : (now - last) * g_others_wait.load() / 100;
    last = now;
    return ThreadTimes{now, waited};
}

// Where the system shares the CPU between sessions first, the calling
// thread has its core while every other thread of the process gets an
// eighth of one. A first wide split there misses and the width comes back
// at once; a second holds it narrow (no try of the machine for a while)
// and the try after the hold misses too, the caller never waiting for the
// try's helpers; once the helpers get their cores, the try after the
// longer hold brings the whole width back, and a wide split that pays ends
// the misses. (Helpers spin through the test's burst, so that they take
// part in each wide split.)
TEST(ParallelChunks, TriesOfAMachineThatStaysTaken) {
    const ParallelThreadsScope pool(8);
    const SplitBurst burst;
    t_calling = true;
    std::atomic<double> sink{0.0};
    // Long enough that a split no helper came for counts as one (20 ms alone).
    const auto split = [&] { parallel_chunks(64, [&](std::size_t) { sink = sink + busy_work(150000); }); };
    // Until `done` or 10 s have passed, splits the caller runs.
    const auto split_until = [&](const auto& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < until) {
            split();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    // One source throughout: a helper's reading is weighed only against one
    // from the same source.
    const TimesScope machine(set_machine_times);
    g_others_wait = 0;
    // A known start: the whole width, and no miss before.
    split_until([] { return threads_for_next_split() > 1; });
    split();
    ASSERT_EQ(threads_for_next_split(), 8);
    g_others_wait = 700;
    split();
    EXPECT_EQ(threads_for_next_split(), 1);
    split();  // alone, with its core: the width is back
    EXPECT_EQ(threads_for_next_split(), 8);
    split();  // a second miss: held
    EXPECT_EQ(threads_for_next_split(), 1);
    const std::uint64_t tries = pool_state().tries;
    const auto from = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - from < std::chrono::milliseconds(100)) {
        split();
        EXPECT_EQ(threads_for_next_split(), 1);
    }
    EXPECT_EQ(pool_state().tries, tries);
    // After the hold a try; its helpers get an eighth of their cores.
    split_until([&] { return pool_state().tries > tries && !pool_state().trying; });
    EXPECT_EQ(pool_state().tries, tries + 1);
    EXPECT_FALSE(pool_state().trying);
    EXPECT_EQ(threads_for_next_split(), 1);
    g_others_wait = 0;
    split_until([] { return threads_for_next_split() > 1; });
    EXPECT_EQ(threads_for_next_split(), 8);
    EXPECT_EQ(pool_state().tries, tries + 2);
    split();  // wide, and paid: the misses are over
    EXPECT_EQ(threads_for_next_split(), 8);
    g_others_wait = 700;
    split();
    EXPECT_EQ(threads_for_next_split(), 1);
    g_others_wait = 0;
    split();  // a first miss again: the width is back at once
    EXPECT_EQ(threads_for_next_split(), 8);
    t_calling = false;
    EXPECT_GT(sink.load(), 0.0);
}

// A calling thread that did not have its core through the serial step
// before a split (an eighth of it) runs that split alone, and the width is
// whole again for the split after.
TEST(ParallelChunks, ACallerShortOfItsCoreRunsTheNextSplitAlone) {
    const TimesScope scripted(scripted_times);
    const ParallelThreadsScope pool(8);
    std::atomic<double> sink{0.0};
    g_wait_percent = 0;
    parallel_chunks(8, [&](std::size_t) { sink = sink + scripted_work(100000); });
    EXPECT_EQ(threads_for_next_split(), 8);
    g_wait_percent = 700;
    sink = sink + scripted_work(100000);  // the serial step
    EXPECT_EQ(threads_for_next_split(), 1);
    g_wait_percent = 0;
    std::set<std::thread::id> ids;
    parallel_chunks(8, [&](std::size_t) {
        ids.insert(std::this_thread::get_id());  // one thread: no lock needed
        sink = sink + scripted_work(20000);
    });
    EXPECT_EQ(ids, std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(threads_for_next_split(), 8);
    EXPECT_GT(sink.load(), 0.0);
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
