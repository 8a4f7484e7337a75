#include "core/numerics/parallel_chunks.hpp"

#include "core/text/number_text.hpp"

#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#ifdef __linux__
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#endif
#include <string_view>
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

// CPU time of the calling thread.
std::int64_t thread_cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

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
    std::atomic<std::int64_t> cpu_ns{0};  // CPU time of the chunks, added before `done`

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

    // Runs chunks until none is left, adding their CPU time to cpu_ns.
    void take() {
        const bool outer = !t_in_chunk;
        t_in_chunk = true;
        std::size_t finished = 0;
        std::size_t c = next.fetch_add(1);
        if (c >= count) {
            t_in_chunk = !outer;
            return;
        }
        const std::int64_t cpu0 = thread_cpu_ns();
        for (; c < count; c = next.fetch_add(1)) {
            (*work)(c);
            ++finished;
        }
        t_in_chunk = !outer;
        cpu_ns.fetch_add(thread_cpu_ns() - cpu0, std::memory_order_relaxed);
        if (done.fetch_add(finished) + finished == count) {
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
    std::atomic<int> asleep{0};             // of them, those on `wake`; changed under `mutex`
    std::atomic<std::uint64_t> started{0};  // threads asked of the pool
    std::atomic<int> bursts{0};             // SplitBurst scopes alive
    // Nobody waits awake before this time (steady_clock ticks): see spin_allowed().
    std::atomic<std::int64_t> calm_from{0};
    std::atomic<std::uint64_t> preempted{0};
    // The threads a split may use at most, and the time before which that
    // number does not grow: see weigh_split().
    std::atomic<int> width{1 << 20};
    std::atomic<std::int64_t> grow_from{0};
    std::atomic<std::int64_t> regrow_ns{0};  // the hold after the next split that did not pay
    // The share of a core the calling thread had when it last worked alone, in 1/1024.
    std::atomic<int> alone_share{1024};
    // The cores that last had nothing to run, and when that was read.
    std::atomic<int> idle_cores{1 << 20};
    std::atomic<std::int64_t> core_idle_read{0};
};

Board& board() {
    static Board* b = new Board();  // lives as long as the program
    return *b;
}

constexpr auto kSpin = std::chrono::microseconds(100);
// Within a SplitBurst: the serial steps of a solver between its splits.
constexpr auto kBurstSpin = std::chrono::milliseconds(1);
constexpr auto kSleep = std::chrono::seconds(2);
// A thread waiting awake that lost its core for this long was preempted.
constexpr auto kPreempted = std::chrono::microseconds(50);
// How long nobody waits awake after that.
constexpr auto kBusyHold = std::chrono::milliseconds(50);

using Clock = std::chrono::steady_clock;

// A thread that spins while every core has work takes the CPU from one
// that has it, maybe the one holding the chunk a split waits for: a
// machine busy with other programs is met as a waiting thread's lost core,
// and for kBusyHold after that every wait sleeps at once. Then spinning is
// tried again.
bool spin_allowed(const Board& b, Clock::time_point now) {
    return now.time_since_epoch().count() >= b.calm_from.load(std::memory_order_relaxed);
}

void note_preempted(Board& b, Clock::time_point now) {
    b.calm_from.store((now + kBusyHold).time_since_epoch().count(), std::memory_order_relaxed);
    b.preempted.fetch_add(1, std::memory_order_relaxed);
}

// How long a thread waits awake: kSpin, or kBurstSpin while a burst lasts.
Clock::duration spin_limit(const Board& b) {
    return b.bursts.load(std::memory_order_relaxed) > 0 ? Clock::duration(kBurstSpin)
                                                        : Clock::duration(kSpin);
}

// Spins until done() or spin_limit() has passed; false at the limit, or at
// once when this thread was preempted on the way (noted on the board).
template <class Done>
bool spin_until(Board& b, const Done& done) {
    const auto from = Clock::now();
    if (!spin_allowed(b, from)) {
        return false;
    }
    auto last = from;
    for (;;) {
        for (int k = 0; k < 64; ++k) {
            if (done()) {
                return true;
            }
            cpu_pause();
        }
        const auto now = Clock::now();
        if (now - last >= kPreempted) {
            note_preempted(b, now);
            return false;
        }
        last = now;
        if (now - from >= spin_limit(b)) {
            return false;
        }
    }
}

// True once a split after `seen` is posted within kSpin, or within
// kBurstSpin while a burst lasts.
bool spin_for_post(Board& b, std::uint64_t seen) {
    return spin_until(b, [&] { return b.posted.load(std::memory_order_relaxed) != seen; });
}

// How many threads a split may use. On a machine whose cores all have
// work, every thread of this process gets a share of a core, and the more
// threads, the smaller each share: the caller then works slower between
// splits and waits for chunks of helpers that lost their core mid-chunk.
// So each split of some size is weighed: the CPU time its chunks took,
// over its wall time and the share of a core the caller had alone, is what
// the split gained over the caller working alone. One that gained less
// than kWorthwhile, by more than kSlackNs, halves the width (one that
// lost sets it to 1), which
// then stays for a hold that doubles with each such split, from kRegrow to
// kRegrowMax; each split of kWideningCpuNs or more that gained widens it
// by one again and halves the hold. The chunks do not change with it, only who runs them.
constexpr auto kRegrow = std::chrono::milliseconds(20);
constexpr auto kRegrowMax = std::chrono::seconds(1);
constexpr std::int64_t kWeighedCpuNs = 50000;    // splits below this are not weighed
constexpr std::int64_t kWideningCpuNs = 300000;  // nor, below this, do they widen
constexpr double kWorthwhile = 1.25;
constexpr double kSlackNs = 25000.0;

int split_width(const Board& b) {
    return b.width.load(std::memory_order_relaxed);
}

// The cores less the threads the kernel has runnable (the caller and the
// helpers waiting awake aside), read at most every kIdleRead. Where that
// cannot be read, every core is taken as free.
constexpr auto kIdleRead = std::chrono::milliseconds(5);

int kernel_idle_cores() {
    Board& b = board();
    const std::int64_t ticks = Clock::now().time_since_epoch().count();
    std::int64_t read_at = b.core_idle_read.load(std::memory_order_relaxed);
    // One thread reads; the others take what was read last.
    if (ticks - read_at < Clock::duration(kIdleRead).count() ||
        !b.core_idle_read.compare_exchange_strong(read_at, ticks)) {
        return b.idle_cores.load(std::memory_order_relaxed);
    }
    int idle = 1 << 20;
#ifdef __linux__
    static const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    char text[128];
    const ssize_t got = fd >= 0 ? ::pread(fd, text, sizeof text - 1, 0) : -1;
    if (got > 0) {
        // "0.50 0.40 0.30 R/T last-pid": R threads runnable now.
        const std::string_view line(text, static_cast<std::size_t>(got));
        std::size_t from = 0;
        for (int k = 0; k < 3 && from != std::string_view::npos; ++k) {
            from = line.find(' ', from);
            from = from == std::string_view::npos ? from : from + 1;
        }
        const std::size_t slash = from == std::string_view::npos ? from : line.find('/', from);
        if (slash != std::string_view::npos) {
            if (const auto runnable = num::parse_int(line.substr(from, slash - from))) {
                const std::int64_t ours = 1 + std::max(b.awake.load() - b.asleep.load(), 0);
                // The count is the whole system's, so are the cores (not
                // only those this process may run on).
                const std::int64_t cores = std::max<long>(::sysconf(_SC_NPROCESSORS_ONLN), 1);
                // Cores beside the caller's with no other program's thread.
                idle = static_cast<int>(std::clamp<std::int64_t>(cores - 1 - (*runnable - ours), 0, cores));
            }
        }
    }
#endif
    b.idle_cores.store(idle, std::memory_order_relaxed);
    return idle;
}

std::atomic<IdleCoreProbe> g_idle_core_probe{&kernel_idle_cores};

void widen(Board& b, int threads, Clock::time_point now) {
    if (now.time_since_epoch().count() >= b.grow_from.load(std::memory_order_relaxed)) {
        b.width.store(threads + 1, std::memory_order_relaxed);
    }
}

void weigh_split(Board& b, int threads, std::int64_t cpu_ns, Clock::duration wall, Clock::time_point now) {
    if (cpu_ns < kWeighedCpuNs) {
        return;
    }
    const double alone = b.alone_share.load(std::memory_order_relaxed) / 1024.0;
    const double wall_ns =
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(wall).count());
    const std::int64_t floor_ns = std::chrono::nanoseconds(kRegrow).count();
    const std::int64_t hold = std::max(b.regrow_ns.load(std::memory_order_relaxed), floor_ns);
    const double alone_ns = static_cast<double>(cpu_ns) / alone;
    const double gain = alone_ns / wall_ns;
    // A short split may lose its few microseconds of waking: only what
    // goes beyond that counts.
    if (wall_ns > alone_ns / kWorthwhile + kSlackNs) {
        b.width.store(gain < 1.0 ? 1 : std::max(threads / 2, 1), std::memory_order_relaxed);
        b.grow_from.store(now.time_since_epoch().count() + hold, std::memory_order_relaxed);
        b.regrow_ns.store(std::min(2 * hold, std::chrono::nanoseconds(kRegrowMax).count()),
                          std::memory_order_relaxed);
        return;
    }
    if (cpu_ns >= kWideningCpuNs) {
        b.regrow_ns.store(std::max(hold / 2, floor_ns), std::memory_order_relaxed);
        widen(b, threads, now);
    }
}

// A split the caller ran alone: its share of a core, for the weighing, from
// one long enough to tell. Past the hold, whatever its size, the next split
// tries a helper again.
void note_alone(Board& b, std::int64_t cpu_ns, Clock::duration wall, Clock::time_point now) {
    const auto wall_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wall).count();
    if (cpu_ns >= kWideningCpuNs && wall_ns > 0) {
        const int share = static_cast<int>(std::min<std::int64_t>(1024, cpu_ns * 1024 / wall_ns));
        const int before = b.alone_share.load(std::memory_order_relaxed);
        b.alone_share.store((3 * before + share) / 4, std::memory_order_relaxed);
    }
    widen(b, 1, now);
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

// A helper thread's waking never preempts the thread running where it
// wakes: on a machine whose cores are all taken that thread is, a third of
// the time, the caller that woke it, which then waits for its own helpers
// to finish the split. On idle cores nothing changes.
void as_helper() {
#ifdef __linux__
    thread_local bool set = false;
    if (!set) {
        set = true;
        const sched_param param{};
        pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
    }
#endif
}

// Each helper first asks for two more, so the pool's threads wake one
// another in a tree instead of the caller waking them all in turn.
void start_helper(const std::shared_ptr<Split>& split) {
    if (split->to_start.fetch_sub(1) <= 0 || !split->open()) {
        return;
    }
    board().started.fetch_add(1, std::memory_order_relaxed);
    pool().start([split] {
        as_helper();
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
    return {b.asleep.load(), b.awake.load() - b.asleep.load(), b.started.load(), b.preempted.load()};
}

int parallel_threads() {
    return pool().maxThreadCount();
}

void set_parallel_threads(int threads) {
    pool().setMaxThreadCount(std::max(threads, 1));
    // The number set is used again until splits show it does not pay,
    // weighed afresh.
    Board& b = board();
    b.width.store(1 << 20, std::memory_order_relaxed);
    b.grow_from.store(0, std::memory_order_relaxed);
    b.regrow_ns.store(0, std::memory_order_relaxed);
    b.alone_share.store(1024, std::memory_order_relaxed);
}

int threads_for_next_split() {
    if (t_in_chunk) {
        return 1;
    }
    const int width = std::min(split_width(board()), parallel_threads());
    return width > 1 ? std::clamp(g_idle_core_probe.load(std::memory_order_relaxed)() + 1, 1, width) : width;
}

IdleCoreProbe set_idle_core_probe(IdleCoreProbe probe) {
    return g_idle_core_probe.exchange(probe != nullptr ? probe : &kernel_idle_cores);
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
    Board& b = board();
    const int width = threads_for_next_split();
    const std::size_t helpers =
        std::min<std::size_t>(count, static_cast<std::size_t>(width)) - (count > 0 ? 1 : 0);
    if (!t_in_chunk && count > 1 && width == 1) {
        // Alone while the width is 1 or no core is idle; past kRegrow
        // helpers are tried again.
        const auto from = Clock::now();
        const std::int64_t cpu0 = thread_cpu_ns();
        t_in_chunk = true;  // splits inside run here, as in a chunk on the pool
        for (std::size_t c = 0; c < count; ++c) {
            work(c);
        }
        t_in_chunk = false;
        const auto now = Clock::now();
        note_alone(b, thread_cpu_ns() - cpu0, now - from, now);
        return;
    }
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
    bool asleep = false;
    int waiting = 0;
    {
        const std::lock_guard lock(b.mutex);
        // Helpers waiting here take seats first; sleeping ones are woken,
        // no more of them than there are seats, two by this thread. They
        // are counted here: once woken they no longer count as waiting.
        split->to_wake = std::min(b.asleep.load(), static_cast<int>(helpers));
        asleep = b.asleep.load() > 0;
        waiting = b.awake.load();
        b.latest.store(split);
        b.posted.fetch_add(1);
    }
    if (asleep) {
        wake_two(b, *split);
    }
    split->to_start = static_cast<int>(helpers) - std::min(waiting, static_cast<int>(helpers));
    start_helper(split);
    start_helper(split);
    split->take();
    // The last chunks are often a few microseconds from done: a short spin
    // spares this thread the wake-up after a sleep, which can take longer
    // than a chunk. Within a burst the chunks are a solver's, and this
    // thread waits for them awake.
    spin_until(b, [&] { return split->done.load(std::memory_order_relaxed) >= count; });
    for (std::size_t d = split->done.load(); d < count; d = split->done.load()) {
        split->done.wait(d);
    }
    const auto done_at = Clock::now();
    weigh_split(b, static_cast<int>(helpers) + 1, split->cpu_ns.load(std::memory_order_relaxed),
                done_at - split->posted_at, done_at);
    b.latest.clear(split.get());
}

}  // namespace pravix::numerics
