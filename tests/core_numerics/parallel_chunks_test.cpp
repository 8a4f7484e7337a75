// The pool's own services: splits whose work may throw, helpers that sleep
// between splits or wait awake through a burst of them, splits kept on the
// calling thread while no core is idle, and work let go of in the
// background.

#include "core/numerics/parallel_chunks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pravix::numerics {
namespace {

// The machine as the pool sees it, for one scope: every core idle, three or none.
class IdleCoresScope {
public:
    explicit IdleCoresScope(IdleCoreProbe probe) : before_(set_idle_core_probe(probe)) {}
    ~IdleCoresScope() { set_idle_core_probe(before_); }
    IdleCoresScope(const IdleCoresScope&) = delete;
    IdleCoresScope& operator=(const IdleCoresScope&) = delete;

private:
    IdleCoreProbe before_;
};

int every_core_idle() {
    return 1 << 20;
}
int three_cores_idle() {
    return 3;
}
int no_core_idle() {
    return 0;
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
    const IdleCoresScope idle(every_core_idle);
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
// stops all spinning for a while, as it should), shows nothing either way.
TEST(ParallelChunks, HelpersStayAwakeThroughABurstAndSleepAfterIt) {
    const IdleCoresScope idle(every_core_idle);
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
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // past a busy hold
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

// A split that gained nothing over one thread (its chunks take turns, as
// on a machine with no core to spare) narrows the next ones: they use at
// most half as many threads. Setting the thread count widens them again.
TEST(ParallelChunks, ASplitThatGainedNothingNarrowsTheNext) {
    const IdleCoresScope idle(every_core_idle);
    constexpr int kThreads = 8;
    constexpr std::size_t kChunks = 64;
    const ParallelThreadsScope pool(kThreads);
    std::mutex turn;
    double sink = 0.0;
    const auto burn = [&](std::chrono::microseconds t) {
        const auto until = std::chrono::steady_clock::now() + t;
        double s = 1.0;
        while (std::chrono::steady_clock::now() < until) {
            s = std::sqrt(s + 1.0);
        }
        return s;
    };
    // The distinct threads that ran a split of chunks that burn the CPU for
    // a while each; with `together`, each first waits until kThreads have
    // begun (30 s at most).
    const auto threads_used = [&](bool together) {
        std::mutex m;
        std::set<std::thread::id> ids;
        std::atomic<std::size_t> begun{0};
        parallel_chunks(kChunks, [&](std::size_t) {
            begun.fetch_add(1);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (together && begun.load() < kThreads && std::chrono::steady_clock::now() < until) {
                std::this_thread::yield();
            }
            burn(std::chrono::microseconds(50));
            const std::lock_guard lock(m);
            ids.insert(std::this_thread::get_id());
        });
        return ids.size();
    };
    parallel_chunks(kChunks, [&](std::size_t) {
        const std::lock_guard lock(turn);
        sink += burn(std::chrono::microseconds(100));
    });
    EXPECT_LE(threads_used(false), static_cast<std::size_t>(kThreads / 2));
    set_parallel_threads(kThreads);
    EXPECT_EQ(threads_used(true), static_cast<std::size_t>(kThreads));
    EXPECT_GT(sink, 0.0);
}

// While no core is idle a split runs on the calling thread alone, its
// chunks in order, and the work that asks how many threads a split would
// use is told one; with a few idle cores it uses no more helpers than
// those; once every core is idle again the next split uses the pool.
// The sums are those of one thread either way.
TEST(ParallelChunks, NoIdleCoreKeepsSplitsOnTheCallingThread) {
    constexpr std::size_t kChunks = 8;
    const ParallelThreadsScope pool(static_cast<int>(kChunks));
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
        const IdleCoresScope busy(no_core_idle);
        EXPECT_EQ(threads_for_next_split(), 1);
        std::vector<std::size_t> order;
        std::set<std::thread::id> ids;
        parallel_chunks(kChunks, [&](std::size_t c) {
            order.push_back(c);  // one thread: no lock needed
            ids.insert(std::this_thread::get_id());
        });
        EXPECT_EQ(ids, std::set<std::thread::id>{std::this_thread::get_id()});
        EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7}));
        std::vector<double> sums(kChunks);
        slice_sums(values, sums, false);
        EXPECT_EQ(sums, alone);
    }
    {
        // Three idle cores: the caller and three helpers at most.
        const IdleCoresScope some(three_cores_idle);
        set_parallel_threads(static_cast<int>(kChunks));
        EXPECT_EQ(threads_for_next_split(), 4);
        std::mutex m;
        std::set<std::thread::id> ids;
        parallel_chunks(kChunks, [&](std::size_t) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(500);
            while (std::chrono::steady_clock::now() < until) {
            }
            const std::lock_guard lock(m);
            ids.insert(std::this_thread::get_id());
        });
        EXPECT_LE(ids.size(), 4U);
        std::vector<double> sums(kChunks);
        slice_sums(values, sums, false);
        EXPECT_EQ(sums, alone);
    }
    const IdleCoresScope idle(every_core_idle);
    set_parallel_threads(static_cast<int>(kChunks));  // whatever was weighed before
    EXPECT_EQ(threads_for_next_split(), static_cast<int>(kChunks));
    std::vector<double> sums(kChunks);
    EXPECT_EQ(slice_sums(values, sums, true), kChunks);
    EXPECT_EQ(sums, alone);
    // Inside a chunk a split runs where it is.
    std::atomic<int> inside{0};
    parallel_chunks(2, [&](std::size_t) { inside.fetch_add(threads_for_next_split()); });
    EXPECT_EQ(inside.load(), 2);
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
