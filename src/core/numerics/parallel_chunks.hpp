#pragma once
// Work split into numbered chunks and run on a shared pool of threads.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace pravix::numerics {

// The threads a split runs on at most, the calling thread included: the
// machine's cores unless set.
int parallel_threads();
// Sets that number (at least 1; 1 runs everything on the calling thread).
// On a machine whose cores are taken by other work, splits use fewer
// threads for a while when more did not pay; setting the number ends that.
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
// inside a chunk, while splits have been narrowed to one thread, or while
// no core is idle; at most one more than the idle cores (see
// set_idle_core_probe). Work that has a cheaper form
// for one thread (the same values without the chunks) asks this.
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
// for the next by spinning for up to a millisecond before they sleep, so
// the serial steps between splits do not cost each split a wake-up. A
// thread that finds it lost its core while spinning (the machine's cores
// are all taken) stops every thread's spinning for a while.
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
};
PoolState pool_state();

// How many cores have nothing to run besides the calling thread. A split
// uses no more helpers than that, and runs on the calling thread alone
// while no core is idle: on a machine whose cores are all taken, another
// thread of this process only takes a share of a core from the caller, and
// where the system shares the CPU between programs first (as desktop
// sessions do) the process gets no more CPU from it at all. The default
// asks the kernel how many threads are runnable, at most every 5 ms; tests
// set their own and get the one before back.
using IdleCoreProbe = int (*)();
IdleCoreProbe set_idle_core_probe(IdleCoreProbe probe);

// Lets go of `held` on a background thread: freeing large buffers (giving
// their pages back to the system) then costs the caller nothing. Freed on
// the calling thread when no thread can take it.
void release_in_background(std::shared_ptr<void> held) noexcept;

template <class T>
requires(!std::is_lvalue_reference_v<T>) void release_in_background(T&& value) {
    release_in_background(std::shared_ptr<void>(std::make_shared<std::decay_t<T>>(std::forward<T>(value))));
}

}  // namespace pravix::numerics
