#pragma once
// Work split into numbered chunks and run on a shared pool of threads.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace pravix::numerics {

// The threads a split runs on at most, the calling thread included: the
// CPUs this process may obtain (allowed_cpus() in cpu_allowance.hpp: its
// affinity and its cgroup's CPU quota) unless fewer are set.
int parallel_threads();
// Sets that number: at least 1 (1 runs everything on the calling thread),
// and no more than the CPUs this process may obtain, read again now (a
// larger number gives those). Where splits have been narrowed to the calling
// thread (see "How wide splits are" below), setting the number brings the
// whole width back at once after a single miss, and after more than one
// starts a try of the machine once the hold is over; during the hold it
// changes nothing.
void set_parallel_threads(int threads);

// The thread count set for one scope, the one before restored at its end.
class ParallelThreadsScope {
public:
    explicit ParallelThreadsScope(int threads) : before_(parallel_threads()) {
        set_parallel_threads(threads);
    }
    ~ParallelThreadsScope() { set_parallel_threads(before_); }
    ParallelThreadsScope(const ParallelThreadsScope&) = delete;
    ParallelThreadsScope& operator=(const ParallelThreadsScope&) = delete;

private:
    int before_;
};

// The threads a split started now on this thread would use at most: 1
// inside a chunk, fewer than set while splits are narrowed. Work that has a
// cheaper form for one thread (the same values without the chunks) asks
// this.
int threads_for_next_split();

// Calls work(c) for every c in [0, count) on the calling thread and the
// pool's, and returns when all are done. Chunks run in no fixed order and
// on no fixed thread. `work` must not throw. A split inside `work` runs its
// chunks on that thread, in order.
void parallel_chunks(std::size_t count, const std::function<void(std::size_t)>& work);

// The same for `work` that may throw: every chunk still runs, and the
// exception of the lowest chunk that threw is thrown here once all are done.
void parallel_chunks_throwing(std::size_t count, const std::function<void(std::size_t)>& work);

// Marks a run of splits that follow one another closely, such as a
// solver's passes: while one is alive, helpers that finished a split wait
// for the next by spinning for up to 20 ms before they sleep (outside a
// burst 0.1 ms at most), so the serial steps between splits do not cost
// each split a wake-up. A thread that finds it lost its core for 50 µs while spinning
// sleeps instead, and so does every spinning helper while a hold keeps
// splits on the calling thread.
class SplitBurst {
public:
    SplitBurst();
    ~SplitBurst();
    SplitBurst(const SplitBurst&) = delete;
    SplitBurst& operator=(const SplitBurst&) = delete;
};

// What the pool's helpers are doing, for tests: how many sleep waiting for
// the next split, how many wait for it awake, and how many times a thread
// was asked of the pool.
struct PoolState {
    int asleep = 0;
    int spinning = 0;
    std::uint64_t started = 0;
    std::uint64_t preempted = 0;  // waits that found their thread had lost its core
    std::uint64_t tries = 0;      // tries of the machine while splits were narrowed
    bool trying = false;          // a try wanted or under way
};
PoolState pool_state();

// What the scheduler tells of one thread: the time it ran, and the time it
// was ready to run but waited for a core (time asleep is neither).
struct ThreadTimes {
    std::int64_t run_ns = 0;
    std::int64_t wait_ns = 0;
};

// How wide splits are: each split's threads report what they obtained while
// they waited for it and ran it (their run time over their run and wait time
// is the share of a core each got). Splits whose threads together wanted a
// core for less than 50 µs are not weighed. A split did not pay when its
// threads together obtained fewer cores than the smaller of half its threads
// and two, when its helpers together got less than a quarter of the time
// they wanted (where that was 50 µs or more), when none of them came for a
// chunk while its threads wanted 20 ms or more (its caller alone), or when
// its caller got less than 0.15 of its own core through it and its helpers
// less than half of theirs: where the system shares the CPU between sessions
// first and other sessions keep the cores busy, more threads of one process
// only split its one share. (A caller held off its core beside helpers that
// had half of theirs met a niced program's turn on its core.) Such a miss
// runs the next splits on the calling thread. So does, for one split, a
// caller that did not get 0.85 of its core through its serial step since the
// last split (the width stays). After one miss, a split that the caller runs
// alone with 0.85 of its core brings the whole width back at once: a busy
// moment costs one narrow split. A second miss in a row starts a hold
// (0.5 s, doubling with each further miss up to 4 s); after it, once the
// caller had 0.85 of its core through 50 ms of its alone splits and the
// serial steps between them (a short split on a core shared with another
// program now and then has it whole), the next such split starts a try of
// the machine: up to four helpers spin for 12 ms beside the caller's
// splits, which never wait for them, and the whole width comes back if
// together they ran for 0.6 of the time they wanted a core through its last
// 8 ms; a try that has not told within 100 ms, or told less, is a miss. A
// program's first splits wait for such a try too, and a split on the whole
// width that pays ends the run of misses. Splits whose chunks sleep
// (reading a disk) wait for no core and narrow nothing; niced programs
// leave threads of normal priority most of their cores, and the width
// stays. The chunks never change with the width, only who runs them.

// The calling thread's times from the kernel: the wait of
// /proc/thread-self/schedstat, and as run time the time passed less that
// wait and the time the thread slept in the pool's own waits (the file's
// run time moves only at the scheduler's ticks; sleeps elsewhere count as
// run). Where the file does not tell, the thread's CPU time and no wait,
// and splits keep the number set.
ThreadTimes kernel_thread_times();
// The text of a schedstat file ("run-ns wait-ns slices"), or nothing.
std::optional<ThreadTimes> parse_schedstat(std::string_view text);
// The source of those times, for tests; returns the one before (nullptr
// sets the kernel's).
using ThreadTimesSource = ThreadTimes (*)();
ThreadTimesSource set_thread_times_source(ThreadTimesSource source);

// The clock of the holds and of a try's 100 ms, in steady nanoseconds; for
// tests, which then say when those are over. Returns the one before
// (nullptr sets the steady clock's).
using ClockSource = std::int64_t (*)();
ClockSource set_clock_source(ClockSource source);

// Lets go of `held` on a background thread: freeing large buffers (giving
// their pages back to the system) then costs the caller nothing. Freed on
// the calling thread when no thread can take it.
void release_in_background(std::shared_ptr<void> held) noexcept;

template <class T>
requires(!std::is_lvalue_reference_v<T>) void release_in_background(T&& value) {
    release_in_background(std::shared_ptr<void>(std::make_shared<std::decay_t<T>>(std::forward<T>(value))));
}

}  // namespace pravix::numerics
