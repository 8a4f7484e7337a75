#include "core/numerics/parallel_chunks.hpp"

#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pravix::numerics {

namespace {

// Its own pool, so long tasks elsewhere never hold up a split evaluation.
QThreadPool& pool() {
    static QThreadPool* p = [] {
        auto* q = new QThreadPool();  // lives as long as the program
        q->setMaxThreadCount(std::max(QThread::idealThreadCount(), 1));
        return q;
    }();
    return *p;
}

// True on a thread while it runs chunks: a split inside a chunk runs there.
thread_local bool t_in_chunk = false;

// One split. Helpers that start after the last chunk was taken only look
// at the counters, so the state lives until the last of them has gone.
struct Split {
    std::size_t count = 0;
    const std::function<void(std::size_t)>* work = nullptr;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::atomic<int> to_start{0};  // helpers not yet asked for
    std::atomic<int> to_wake{0};   // sleeping helpers not yet woken
    std::atomic<int> seats{0};     // helpers that may still join
    int helpers = 0;               // seats at first
    std::chrono::steady_clock::time_point posted_at;

    bool open() const { return next.load(std::memory_order_relaxed) < count; }
    // Whether a helper just woken should wake more: while the chunks left,
    // per thread at work, outnumber those taken in the time that wake-up
    // took, the next ones would still find work. Chunks much shorter than a
    // wake-up are all taken before most wake-ups land, and each of those
    // costs more than the chunk it would run.
    bool wants_more() const {
        const std::size_t taken = next.load(std::memory_order_relaxed);
        const auto working =
            static_cast<std::size_t>(helpers - std::max(seats.load(std::memory_order_relaxed), 0)) + 1;
        return taken < count && count - taken > taken * working;
    }
    // A helper joins only while there are seats: no more threads than asked
    // for work on a split, whoever is awake.
    void join() {
        if (seats.fetch_sub(1) > 0) {
            take();
        }
    }

    void take() {
        const bool outer = !t_in_chunk;
        t_in_chunk = true;
        std::size_t finished = 0;
        for (std::size_t c = next.fetch_add(1); c < count; c = next.fetch_add(1)) {
            (*work)(c);
            ++finished;
        }
        t_in_chunk = !outer;
        if (finished != 0 && done.fetch_add(finished) + finished == count) {
            done.notify_all();
        }
    }
};

// A helper that has run out of chunks waits here for the next split. While
// splits follow one another closely (a solver's passes) it spins a little
// first, as waking a sleeping thread costs about as much as a short split
// takes on one thread; otherwise it sleeps on `wake` at once, so a thread
// that works alone between splits has the machine to itself. A helper that
// has slept a while without a split goes back to the pool.
void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#else
    std::this_thread::yield();
#endif
}

// The split helpers join next. Every awake helper reads it at once when a
// split is posted; behind a mutex they queued in the kernel one after
// another, so it is copied under a spin lock held for a reference count's
// increment.
class LatestSplit {
public:
    std::shared_ptr<Split> load() {
        lock();
        std::shared_ptr<Split> s = split_;
        unlock();
        return s;
    }
    void store(std::shared_ptr<Split> s) {
        lock();
        split_.swap(s);
        unlock();
    }  // the one before is let go of here, outside the lock
    void clear(const Split* s) {
        std::shared_ptr<Split> old;
        lock();
        if (split_.get() == s) {
            old.swap(split_);
        }
        unlock();
    }

private:
    void lock() {
        while (held_.exchange(true, std::memory_order_acquire)) {
            for (int spins = 0; held_.load(std::memory_order_relaxed); ++spins) {
                // Held this long: its holder's thread was preempted, let it run.
                if (spins >= 64) {
                    std::this_thread::yield();
                } else {
                    cpu_pause();
                }
            }
        }
    }
    void unlock() { held_.store(false, std::memory_order_release); }

    std::atomic<bool> held_{false};
    std::shared_ptr<Split> split_;
};

struct Board {
    std::mutex mutex;
    std::condition_variable wake;
    LatestSplit latest;                     // stored before `posted` is raised
    std::atomic<std::uint64_t> posted{0};   // raised under `mutex`
    std::atomic<int> awake{0};              // helpers waiting here
    int asleep = 0;                         // of them, those on `wake`; guarded by `mutex`
    std::atomic<std::uint64_t> started{0};  // threads asked of the pool
    std::atomic<int> bursts{0};             // SplitBurst scopes alive
};

Board& board() {
    static Board* b = new Board();  // lives as long as the program
    return *b;
}

constexpr auto kSpin = std::chrono::microseconds(100);
// Within a SplitBurst: the serial steps of a solver between its splits.
constexpr auto kBurstSpin = std::chrono::milliseconds(1);
constexpr auto kSleep = std::chrono::seconds(2);

// True once a split after `seen` is posted within kSpin, or within
// kBurstSpin while a burst lasts.
bool spin_for_post(const Board& b, std::uint64_t seen) {
    const auto from = std::chrono::steady_clock::now();
    for (;;) {
        for (int k = 0; k < 64; ++k) {
            if (b.posted.load(std::memory_order_relaxed) != seen) {
                return true;
            }
            cpu_pause();
        }
        const auto waited = std::chrono::steady_clock::now() - from;
        if (waited >= kBurstSpin || (waited >= kSpin && b.bursts.load(std::memory_order_relaxed) == 0)) {
            return false;
        }
    }
}

// Each woken helper wakes two more while the split wants them, so the
// poster does not pay for waking them all in turn.
void wake_two(Board& b, Split& split) {
    for (int k = 0; k < 2; ++k) {
        if (split.to_wake.fetch_sub(1) > 0) {
            b.wake.notify_one();
        }
    }
}

void stay_awake() {
    Board& b = board();
    std::uint64_t seen = b.posted.load();
    bool spin = true;  // the split just done may well have a successor soon
    for (;;) {
        b.awake.fetch_add(1);
        const auto from = std::chrono::steady_clock::now();
        bool fresh = spin && spin_for_post(b, seen);
        bool slept = false;
        if (!fresh) {
            std::unique_lock lock(b.mutex);
            slept = true;
            ++b.asleep;
            fresh = b.wake.wait_for(lock, kSleep, [&] { return b.posted.load() != seen; });
            --b.asleep;
            if (!fresh) {
                // Leaving under the lock: a split posted from now on finds
                // this helper gone and asks the pool for a thread, one
                // posted before was seen above.
                b.awake.fetch_sub(1);
                return;
            }
        }
        // The split read is the one of `seen` or a later one.
        seen = b.posted.load();
        const std::shared_ptr<Split> split = b.latest.load();
        b.awake.fetch_sub(1);
        // Spinning pays while splits follow within kSpin of the last;
        // the time taken to wake this thread does not count.
        spin = (split && split->posted_at - from < kSpin) || b.bursts.load(std::memory_order_relaxed) > 0;
        if (split && split->open()) {
            if (slept && split->wants_more()) {
                wake_two(b, *split);
            }
            split->join();
        }
    }
}

// Each helper first asks for two more, so the pool's threads wake one
// another in a tree instead of the caller waking them all in turn.
void start_helper(const std::shared_ptr<Split>& split) {
    if (split->to_start.fetch_sub(1) <= 0 || !split->open()) {
        return;
    }
    board().started.fetch_add(1, std::memory_order_relaxed);
    pool().start([split] {
        start_helper(split);
        start_helper(split);
        split->join();
        stay_awake();
    });
}

}  // namespace

SplitBurst::SplitBurst() {
    board().bursts.fetch_add(1, std::memory_order_relaxed);
}

SplitBurst::~SplitBurst() {
    board().bursts.fetch_sub(1, std::memory_order_relaxed);
}

PoolState pool_state() {
    Board& b = board();
    const std::lock_guard lock(b.mutex);
    return {b.asleep, b.awake.load() - b.asleep, b.started.load()};
}

int parallel_threads() {
    return pool().maxThreadCount();
}

void set_parallel_threads(int threads) {
    pool().setMaxThreadCount(std::max(threads, 1));
}

void parallel_chunks_throwing(std::size_t count, const std::function<void(std::size_t)>& work) {
    std::vector<std::exception_ptr> failures(count);
    parallel_chunks(count, [&](std::size_t c) {
        try {
            work(c);
        } catch (...) {
            failures[c] = std::current_exception();
        }
    });
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
}

void release_in_background(std::shared_ptr<void> held) noexcept {
    try {
        QThreadPool::globalInstance()->start([kept = std::move(held)]() mutable { kept.reset(); });
    } catch (...) {
        // Not started: freed here.
    }
}

void parallel_chunks(std::size_t count, const std::function<void(std::size_t)>& work) {
    // The calling thread takes chunks as well; helpers join it, awake ones
    // first, and everyone takes the next chunk not yet taken. Only the
    // chunks are waited for, not helpers that came too late to take one.
    const std::size_t helpers =
        std::min<std::size_t>(count, static_cast<std::size_t>(parallel_threads())) - (count > 0 ? 1 : 0);
    if (helpers == 0 || t_in_chunk) {
        for (std::size_t c = 0; c < count; ++c) {
            work(c);
        }
        return;
    }
    const auto split = std::make_shared<Split>();
    split->count = count;
    split->work = &work;
    split->seats = static_cast<int>(helpers);
    split->helpers = static_cast<int>(helpers);
    split->posted_at = std::chrono::steady_clock::now();
    Board& b = board();
    bool asleep = false;
    {
        const std::lock_guard lock(b.mutex);
        // Helpers waiting here take seats first; sleeping ones are woken,
        // no more of them than there are seats, two by this thread.
        split->to_wake = std::min(b.asleep, static_cast<int>(helpers));
        asleep = b.asleep > 0;
        b.latest.store(split);
        b.posted.fetch_add(1);
    }
    if (asleep) {
        wake_two(b, *split);
    }
    split->to_start = static_cast<int>(helpers) - std::min(b.awake.load(), static_cast<int>(helpers));
    start_helper(split);
    start_helper(split);
    split->take();
    // The last chunks are often a few microseconds from done: a short spin
    // spares this thread the wake-up after a sleep, which can take longer
    // than a chunk. Within a burst the chunks are a solver's, and this
    // thread waits for them awake.
    const auto until = std::chrono::steady_clock::now() +
                       (b.bursts.load(std::memory_order_relaxed) > 0 ? kBurstSpin : kSpin);
    while (split->done.load() < count && std::chrono::steady_clock::now() < until) {
        cpu_pause();
    }
    for (std::size_t d = split->done.load(); d < count; d = split->done.load()) {
        split->done.wait(d);
    }
    b.latest.clear(split.get());
}

}  // namespace pravix::numerics
