#include "core/numerics/parallel_chunks.hpp"

#include "core/numerics/cpu_allowance.hpp"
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
#include <optional>
#ifdef __linux__
#include <fcntl.h>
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
        q->setMaxThreadCount(allowed_cpus());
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

std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The time the calling thread has waited for a core, from its own
// schedstat file (open while the thread lives), or nothing.
std::optional<std::int64_t> kernel_wait_ns() {
#ifdef __linux__
    struct OwnFile {
        int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        ~OwnFile() {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    };
    thread_local const OwnFile file;
    if (file.fd >= 0) {
        char text[96];
        const ssize_t got = ::pread(file.fd, text, sizeof text, 0);
        if (got > 0) {
            if (const auto times = parse_schedstat(std::string_view(text, static_cast<std::size_t>(got)))) {
                return times->wait_ns;
            }
        }
    }
#endif
    return std::nullopt;
}

// The time the calling thread slept in the pool's waits, its wait for a
// core after each wake-up left out (that is the scheduler's wait).
thread_local std::int64_t t_asleep_ns = 0;

// Counts the time from its making to its end as asleep, less the wait for
// a core in it: made around a wait that may sleep.
class CountedSleep {
public:
    CountedSleep() : from_(steady_ns()), wait_from_(kernel_wait_ns()) {}
    ~CountedSleep() {
        const std::int64_t to = steady_ns();
        if (const auto wait_to = kernel_wait_ns(); wait_to && wait_from_) {
            t_asleep_ns += std::max<std::int64_t>(to - from_ - (*wait_to - *wait_from_), 0);
        }
    }
    CountedSleep(const CountedSleep&) = delete;
    CountedSleep& operator=(const CountedSleep&) = delete;

private:
    std::int64_t from_;
    std::optional<std::int64_t> wait_from_;
};

std::atomic<ThreadTimesSource> g_thread_times{&kernel_thread_times};

// The clock of the holds and of a try's wait (see set_clock_source).
std::atomic<ClockSource> g_clock{&steady_ns};

using Clock = std::chrono::steady_clock;

Clock::time_point pool_now() {
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds(g_clock.load(std::memory_order_relaxed)())));
}

// A thread's times and where they came from: two readings are compared
// only when one source gave both.
struct Reading {
    ThreadTimes times;
    ThreadTimesSource source = nullptr;
};

Reading thread_times() {
    const ThreadTimesSource source = g_thread_times.load(std::memory_order_relaxed);
    return {source(), source};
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
    std::shared_ptr<void> kept;  // what `work` needs, where the split owns it
    // What the threads that took chunks obtained from the scheduler while
    // they waited for this split and ran it: added before `done`.
    std::atomic<std::int64_t> run_ns{0};
    std::atomic<std::int64_t> wait_ns{0};
    std::atomic<std::int64_t> helper_run_ns{0};  // of them, the helpers'
    std::atomic<std::int64_t> helper_wait_ns{0};
    std::atomic<int> helpers_ran{0};  // helpers that ran chunks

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
    // for work on a split, whoever is awake. `since` is its reading from
    // before it waited for the split.
    void join(const Reading& since) {
        if (seats.fetch_sub(1) > 0) {
            take(&since);
        }
    }

    // Runs chunks until none is left. A helper that ran some adds what it
    // obtained since `since` (the caller adds its own once all are done).
    void take(const Reading* since) {
        const bool outer = !t_in_chunk;
        t_in_chunk = true;
        std::size_t finished = 0;
        for (std::size_t c = next.fetch_add(1); c < count; c = next.fetch_add(1)) {
            (*work)(c);
            ++finished;
        }
        t_in_chunk = !outer;
        if (finished == 0) {
            return;
        }
        if (since != nullptr) {
            helpers_ran.fetch_add(1, std::memory_order_relaxed);
            const Reading now = thread_times();
            add_times(*since, now);
            if (since->source == now.source) {
                helper_run_ns.fetch_add(std::max<std::int64_t>(now.times.run_ns - since->times.run_ns, 0),
                                        std::memory_order_relaxed);
                helper_wait_ns.fetch_add(std::max<std::int64_t>(now.times.wait_ns - since->times.wait_ns, 0),
                                         std::memory_order_relaxed);
            }
        }
        if (done.fetch_add(finished) + finished == count) {
            done.notify_all();
        }
    }

    void add_times(const Reading& from, const Reading& to) {
        if (from.source != to.source) {
            return;
        }
        run_ns.fetch_add(std::max<std::int64_t>(to.times.run_ns - from.times.run_ns, 0),
                         std::memory_order_relaxed);
        wait_ns.fetch_add(std::max<std::int64_t>(to.times.wait_ns - from.times.wait_ns, 0),
                          std::memory_order_relaxed);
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

constexpr int kWide = 1 << 20;  // no narrower than the thread count set

// A try of the machine while splits run on the calling thread: up to
// kTryHelpers helpers each spin for kTryFirst and then kTrySpin once they
// run, and the try tells whether together they got kTryShare of their
// cores through the second part. The caller goes on alone and never waits
// for it (a helper given a chunk on a machine that stays taken can hold
// the split up for as long as the scheduler keeps it off its core). The
// spin outlasts the scheduler's slice (3 ms at most), which a thread new
// on a core gets whole even where the session's share leaves it a third of
// that core after; a niced program's turn on the core (3 ms) leaves it
// more than kTryShare. One helper alone there now and then finds a core
// to itself; several seldom do. (Idle, one of several threads woken
// together may share a core with another for a tick or two.)
struct Try {
    std::function<void(std::size_t)> work;
    int helpers = 0;  // that are to tell, set before the try is posted
    std::atomic<int> finished{0};
    std::atomic<bool> mixed{false};  // readings from two sources
    std::atomic<std::int64_t> run_ns{0};
    std::atomic<std::int64_t> wanted_ns{0};
    std::atomic<int> told{0};  // 1 they got their cores, -1 not, 0 not yet
    std::chrono::steady_clock::time_point posted_at;
};
constexpr int kTryHelpers = 4;
// The spin's first part is not weighed: threads just started or woken
// together may share a core until the scheduler's next tick spreads them.
constexpr auto kTryFirst = std::chrono::milliseconds(4);
constexpr auto kTrySpin = std::chrono::milliseconds(8);
constexpr double kTryShare = 0.6;
// A try whose helpers have not told by then got no cores.
constexpr auto kTryWait = std::chrono::milliseconds(100);

struct Board {
    std::mutex mutex;
    std::condition_variable wake;
    LatestSplit latest;                     // stored before `posted` is raised
    std::atomic<std::uint64_t> posted{0};   // raised under `mutex`
    std::atomic<int> awake{0};              // helpers waiting here
    std::atomic<int> asleep{0};             // of them, those on `wake`; changed under `mutex`
    std::atomic<std::uint64_t> started{0};  // threads asked of the pool
    std::atomic<int> bursts{0};             // SplitBurst scopes alive
    std::atomic<std::uint64_t> preempted{0};
    // The threads a split may use at most, the time before which a narrowed
    // width does not come back, and the misses (weighed splits that did not
    // pay, tries that did not tell of cores) since a split on the whole
    // width last paid: see weigh_split().
    // A program starts as after a run of misses: its first splits run on
    // the calling thread until a try of the machine has told (some
    // milliseconds), so that a machine shared out between sessions first is
    // not met with wide splits, each of which leaves the caller a fraction
    // of its core for a while after.
    std::atomic<int> width{1};
    std::atomic<std::int64_t> grow_from{0};
    std::atomic<int> misses{2};
    // Whether the width comes back through a try of the machine, and the
    // try under way (under `mutex`).
    std::atomic<bool> try_wanted{true};
    std::shared_ptr<Try> under_way;
    std::atomic<std::uint64_t> tries{0};
};

Board& board() {
    static Board* b = new Board();  // lives as long as the program
    return *b;
}

constexpr auto kSpin = std::chrono::microseconds(100);
// Within a SplitBurst: the serial steps of a solver between its splits,
// most under 0.1 ms and a few of several (a fit of 10^6 points). A helper
// that slept through one is woken for the next split, and where every core
// runs something (niced programs) the wake-up waits for the scheduler's
// next tick, a millisecond: a helper that stays on its core is not moved.
constexpr auto kBurstSpin = std::chrono::milliseconds(20);
constexpr auto kSleep = std::chrono::seconds(2);
// A thread waiting awake that lost its core for this long was preempted.
constexpr auto kPreempted = std::chrono::microseconds(50);

// How long a thread waits awake: kSpin, or kBurstSpin while a burst lasts.
Clock::duration spin_limit(const Board& b) {
    return b.bursts.load(std::memory_order_relaxed) > 0 ? Clock::duration(kBurstSpin)
                                                        : Clock::duration(kSpin);
}

// Spins until done() or spin_limit() has passed; false at the limit, or at
// once when this thread lost its core on the way (counted on the board):
// a thread that spins while every core has work takes the CPU from one
// that has it, maybe the one holding the chunk a split waits for, so it
// sleeps instead. Only that wait: a niced program given its turn on one
// core takes that core for a few milliseconds now and then, and the others
// keep spinning.
template <class Done>
bool spin_until(Board& b, const Done& done) {
    const auto from = Clock::now();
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
            b.preempted.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        last = now;
        if (now - from >= spin_limit(b)) {
            return false;
        }
    }
}

// True once a split after `seen` is posted within kSpin, or within
// kBurstSpin while a burst lasts; false at once when splits are held to
// the calling thread, which asks no helper for a while. After a first miss
// the width comes back with the caller's next split, and a helper that
// slept meanwhile would be woken for the one after, where every core runs
// something (niced programs) only at the scheduler's next tick: a split
// that then looks as if its helpers did not get their cores.
bool spin_for_post(Board& b, std::uint64_t seen) {
    bool held = false;
    const bool posted = spin_until(b, [&] {
        held = b.width.load(std::memory_order_relaxed) == 1 && b.misses.load(std::memory_order_relaxed) >= 2;
        return held || b.posted.load(std::memory_order_relaxed) != seen;
    });
    return posted && !held;
}

// How many threads a split may use. The scheduler tells how long each of
// this process's threads was ready to run but waited for a core, and the
// rest of the time passed it ran, less its sleeps in the pool's waits
// (a chunk that sleeps on a disk counts as running: it waits for no core).
// From a split's threads, those times give the cores the split obtained:
// its threads times the share of their wanted time they ran. A split that
// obtained fewer than kPaidCores cores (half its threads' for two or
// three), whose helpers got less than kHelperShare of theirs, that no
// helper came for while its caller worked alone for kLoneNs, or whose
// caller got less than kSplitShare of its core through it beside helpers
// short of half theirs, did not pay: where the system shares the CPU
// between sessions first, more threads of this process only split the one
// share it gets. The next splits then run on the calling thread. Beside
// niced programs, or programs of the same priority in this session, each
// thread still gets a good part of a core, and the width stays.
// A caller that did not get kAloneShare of its core through the serial step
// before a split runs that split alone (the width stays): a caller that
// shares its own core is seen so before any helper is woken.
// A split the caller runs alone while the width is narrowed weighs the
// caller: once it got kAloneShare of its core, and the hold is over, the
// width comes back. The hold is none after a first miss, so a busy moment
// costs one narrow split; each further miss in a row (a machine that stays
// taken) doubles it from kRegrow to kRegrowMax and makes the width come
// back only once the caller had its core through a stretch of kStretchNs
// of its own work and then a try of the machine told that helpers get
// their cores (see Try); a split on the whole width that paid ends the run
// of misses.
// The chunks do not change with the width, only who runs them.
constexpr auto kRegrow = std::chrono::milliseconds(500);
constexpr auto kRegrowMax = std::chrono::seconds(4);
constexpr std::int64_t kWeighedNs = 50000;  // splits wanting less CPU than this are not weighed
constexpr double kPaidCores = 2.0;
constexpr double kAloneShare = 0.85;
// A split also did not pay where the caller got less than this of its core
// through it while its helpers got less than half of theirs: where the
// system shares the CPU between sessions first, the helpers take the
// caller's share.
constexpr double kSplitShare = 0.15;
// Nor where its helpers got less than this of their cores: a caller that
// ran most chunks itself hides them.
constexpr double kHelperShare = 0.25;
// A woken helper waits for a core for about a scheduler tick (4 ms at
// 250 Hz) where every core runs something, niced programs included: a
// caller alone for several times that met helpers that get no core.
constexpr std::int64_t kLoneNs = 20000000;
// The stretch of a caller's own work that tells, after more than one miss,
// whether it has its core (see note_alone).
constexpr std::int64_t kStretchNs = 50000000;

// The calling thread's reading when its last split ended: the serial step
// since then tells whether it has its core.
thread_local Reading t_split_end;

// Whether `from` to `to` was too short to tell (or read from two sources)
// or the thread ran for `share` of the time it wanted a core.
bool had_its_core(const Reading& from, const Reading& to, double share = kAloneShare) {
    const std::int64_t run = to.times.run_ns - from.times.run_ns;
    const std::int64_t wanted = run + (to.times.wait_ns - from.times.wait_ns);
    return from.source != to.source || wanted < kWeighedNs ||
           static_cast<double>(run) >= share * static_cast<double>(wanted);
}

int split_width(const Board& b) {
    return b.width.load(std::memory_order_relaxed);
}

std::int64_t hold_ns(int misses) {
    if (misses <= 1) {
        return 0;
    }
    const std::int64_t most = std::chrono::nanoseconds(kRegrowMax).count();
    const std::int64_t hold = std::chrono::nanoseconds(kRegrow).count() << std::min(misses - 2, 20);
    return std::min(hold, most);
}

// Past the hold, after more than one miss, a try of the machine comes
// first (a wide split on a machine that stays taken dilutes the caller's
// share for a while after it: the scheduler spreads the session's share
// over the cores its threads ran on); after one, the whole width comes
// back at once.
void come_back(Board& b, Clock::time_point now) {
    if (split_width(b) >= kWide ||
        now.time_since_epoch().count() < b.grow_from.load(std::memory_order_relaxed)) {
        return;
    }
    if (b.misses.load(std::memory_order_relaxed) >= 2) {
        b.try_wanted.store(true, std::memory_order_relaxed);
    } else {
        b.width.store(kWide, std::memory_order_relaxed);
    }
}

// A miss narrows the width to 1 and starts a hold (none after a first
// miss); a try under way is dropped, as it tells of the machine before.
void miss(Board& b, Clock::time_point now) {
    const std::lock_guard lock(b.mutex);
    const int misses = b.misses.load(std::memory_order_relaxed) + 1;
    b.misses.store(misses, std::memory_order_relaxed);
    b.width.store(1, std::memory_order_relaxed);
    b.grow_from.store(now.time_since_epoch().count() + hold_ns(misses), std::memory_order_relaxed);
    b.under_way.reset();
    b.try_wanted.store(false, std::memory_order_relaxed);
}

void weigh_split(Board& b, int threads, const Split& split, bool caller_had_core, Clock::time_point now) {
    const std::int64_t run_ns = split.run_ns.load(std::memory_order_relaxed);
    const std::int64_t wait_ns = split.wait_ns.load(std::memory_order_relaxed);
    if (run_ns + wait_ns < kWeighedNs) {
        return;
    }
    const double cores = threads * static_cast<double>(run_ns) / static_cast<double>(run_ns + wait_ns);
    const std::int64_t helper_run = split.helper_run_ns.load(std::memory_order_relaxed);
    const std::int64_t helper_wanted = helper_run + split.helper_wait_ns.load(std::memory_order_relaxed);
    const auto helpers_had = [&](double share) {
        return static_cast<double>(helper_run) >= share * static_cast<double>(helper_wanted);
    };
    // A split that its caller ran alone for kLoneNs or more, no helper
    // having come for a chunk, obtained one core.
    const bool helpers_came =
        split.helpers_ran.load(std::memory_order_relaxed) > 0 || run_ns + wait_ns < kLoneNs;
    // A caller short of its core beside helpers that got half of theirs was
    // held off its core once (a niced program's turn on it): the machine
    // was not shared out between sessions.
    const bool paid = helpers_came && (caller_had_core || (helper_wanted > 0 && helpers_had(0.5))) &&
                      (helper_wanted < kWeighedNs || helpers_had(kHelperShare)) &&
                      cores >= std::min(0.5 * threads, kPaidCores);
    if (!paid) {
        miss(b, now);
    } else if (split_width(b) >= kWide) {
        b.misses.store(0, std::memory_order_relaxed);
    }
}

// The calling thread's reading at the start of the stretch of its alone
// splits and serial steps that tells whether a try of the machine is worth
// it (see note_alone), where one is under way.
thread_local std::optional<Reading> t_stretch_from;

// A split the caller ran alone: while narrowed, once the caller got
// kAloneShare of its core and the hold is over, the width comes back. After
// one miss the split alone tells. After more than one, a try of the machine
// comes first, which on a machine that stays taken costs the caller a good
// part of its share for a while after (see come_back): there the caller
// must have had its core through a stretch of kStretchNs of its splits and
// serial steps, longer than the scheduler's slices between two programs
// that share a core, in which a short split now and then has its core.
void note_alone(Board& b, const Reading& from, const Reading& to, Clock::time_point now) {
    if (split_width(b) >= kWide || from.source != to.source) {
        t_stretch_from.reset();
        return;
    }
    const auto wanted_since = [&](const Reading& since) {
        return to.times.run_ns - since.times.run_ns + (to.times.wait_ns - since.times.wait_ns);
    };
    if (b.misses.load(std::memory_order_relaxed) < 2) {
        t_stretch_from.reset();
        if (wanted_since(from) >= kWeighedNs && had_its_core(from, to)) {
            come_back(b, now);
        }
        return;
    }
    if (!t_stretch_from || t_stretch_from->source != to.source) {
        t_stretch_from = from;
    }
    if (wanted_since(*t_stretch_from) < kStretchNs) {
        return;
    }
    const bool had = had_its_core(*t_stretch_from, to);
    t_stretch_from = to;
    if (had) {
        come_back(b, now);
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
        const Reading since = thread_times();
        b.awake.fetch_add(1);
        const auto from = std::chrono::steady_clock::now();
        bool fresh = spin && spin_for_post(b, seen);
        bool slept = false;
        if (!fresh) {
            const CountedSleep counted;  // ends after the lock is let go of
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
            split->join(since);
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
        const Reading since = thread_times();
        start_helper(split);
        start_helper(split);
        split->join(since);
        stay_awake();
    });
}

// Hands `split` to `helpers` helpers: those waiting here take seats first;
// sleeping ones are woken, no more of them than there are seats, two by
// this thread; the pool is asked for the rest.
void post(Board& b, const std::shared_ptr<Split>& split, int helpers) {
    bool asleep = false;
    int waiting = 0;
    {
        const std::lock_guard lock(b.mutex);
        // Counted here: once woken they no longer count as waiting.
        split->to_wake = std::min(b.asleep.load(), helpers);
        asleep = b.asleep.load() > 0;
        waiting = b.awake.load();
        b.latest.store(split);
        b.posted.fetch_add(1);
    }
    if (asleep) {
        wake_two(b, *split);
    }
    split->to_start = helpers - std::min(waiting, helpers);
    start_helper(split);
    start_helper(split);
}

void post_try(Board& b, const std::shared_ptr<Try>& attempt) {
    const int helpers = std::clamp(parallel_threads() - 1, 1, kTryHelpers);
    Try* t = attempt.get();
    t->helpers = helpers;
    t->work = [t](std::size_t) {
        const auto spin = [](Clock::duration length) {
            const auto began = Clock::now();
            while (Clock::now() - began < length) {
                cpu_pause();
            }
        };
        spin(kTryFirst);
        const Reading from = thread_times();
        spin(kTrySpin);
        const Reading to = thread_times();
        const std::int64_t run = to.times.run_ns - from.times.run_ns;
        t->run_ns.fetch_add(run);
        t->wanted_ns.fetch_add(run + (to.times.wait_ns - from.times.wait_ns));
        if (from.source != to.source) {
            t->mixed.store(true);
        }
        if (t->finished.fetch_add(1) + 1 == t->helpers) {
            const bool had = !t->mixed.load() && static_cast<double>(t->run_ns.load()) >=
                                                     kTryShare * static_cast<double>(t->wanted_ns.load());
            t->told.store(had ? 1 : -1);
        }
    };
    const auto split = std::make_shared<Split>();
    split->count = static_cast<std::size_t>(helpers);
    split->work = &t->work;
    split->seats = helpers;
    split->helpers = helpers;
    split->posted_at = Clock::now();
    split->kept = attempt;
    b.tries.fetch_add(1, std::memory_order_relaxed);
    post(b, split, helpers);
}

// Where the width comes back through a try of the machine: starts one,
// or takes what the one under way told (the whole width back, or a miss).
void settle_try(Board& b, Clock::time_point now) {
    if (!b.try_wanted.load(std::memory_order_relaxed)) {
        return;
    }
    std::shared_ptr<Try> started;
    int told = 0;
    {
        const std::lock_guard lock(b.mutex);
        if (!b.try_wanted.load(std::memory_order_relaxed)) {
            return;
        }
        if (split_width(b) >= kWide) {
            // Widened meanwhile (the thread count set again): no try is wanted.
            b.under_way.reset();
            b.try_wanted.store(false, std::memory_order_relaxed);
            return;
        }
        if (!b.under_way) {
            if (parallel_threads() < 2) {
                return;  // splits run alone anyway: tried once more threads are set
            }
            b.under_way = std::make_shared<Try>();
            b.under_way->posted_at = now;
            started = b.under_way;
        } else {
            told = b.under_way->told.load();
            if (told == 0 && now - b.under_way->posted_at < kTryWait) {
                return;
            }
            b.under_way.reset();
            b.try_wanted.store(false, std::memory_order_relaxed);
        }
    }
    if (started) {
        post_try(b, started);
    } else if (told > 0) {
        b.width.store(kWide, std::memory_order_relaxed);
    } else {
        miss(b, now);
    }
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
    return {b.asleep.load(),  b.awake.load() - b.asleep.load(),
            b.started.load(), b.preempted.load(),
            b.tries.load(),   b.try_wanted.load()};
}

int parallel_threads() {
    return pool().maxThreadCount();
}

void set_parallel_threads(int threads) {
    pool().setMaxThreadCount(std::clamp(threads, 1, allowed_cpus()));
    // The number set is used again at once unless a hold is on: that is
    // the machine's, whatever number is set. After more than one miss a
    // try of the machine comes first.
    come_back(board(), pool_now());
}

ClockSource set_clock_source(ClockSource source) {
    return g_clock.exchange(source != nullptr ? source : &steady_ns);
}

namespace {

// The threads of a split started now outside a chunk; `now` is the calling
// thread's reading, taken only where the width is over one.
template <class ReadNow>
int width_now(const ReadNow& now) {
    settle_try(board(), pool_now());
    const int width = std::min(split_width(board()), parallel_threads());
    // A caller that did not have its core through its serial step runs the
    // next split alone: helpers would only split its share further.
    return width > 1 && !had_its_core(t_split_end, now()) ? 1 : width;
}

}  // namespace

int threads_for_next_split() {
    return t_in_chunk ? 1 : width_now(thread_times);
}

std::optional<ThreadTimes> parse_schedstat(std::string_view text) {
    // "run-ns wait-ns timeslices"
    const std::size_t first = text.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : text.find(' ', first + 1);
    if (second == std::string_view::npos) {
        return std::nullopt;
    }
    const auto run = num::parse_int(text.substr(0, first));
    const auto wait = num::parse_int(text.substr(first + 1, second - first - 1));
    if (!run || !wait || *run < 0 || *wait < 0) {
        return std::nullopt;
    }
    return ThreadTimes{*run, *wait};
}

ThreadTimes kernel_thread_times() {
    // The file's run time moves only at the scheduler's ticks (4 ms apart
    // at 250 Hz) while the thread runs, and the CPU clock costs a system
    // call of its own; the wait ends whenever the thread is given a core.
    // So the thread ran for the time that passed, less its wait and the
    // time it slept in the pool's waits.
    if (const auto wait = kernel_wait_ns()) {
        return ThreadTimes{steady_ns() - t_asleep_ns - *wait, *wait};
    }
    return ThreadTimes{thread_cpu_ns(), 0};
}

ThreadTimesSource set_thread_times_source(ThreadTimesSource source) {
    return g_thread_times.exchange(source != nullptr ? source : &kernel_thread_times);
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
    if (t_in_chunk || count <= 1) {
        for (std::size_t c = 0; c < count; ++c) {
            work(c);
        }
        return;
    }
    // One reading serves the serial step's weighing and the split's start.
    const Reading since = thread_times();
    const int width = width_now([&] { return since; });
    const std::size_t helpers = std::min<std::size_t>(count, static_cast<std::size_t>(width)) - 1;
    if (width == 1) {
        // Alone (narrowed, one thread set, or a caller short of its core);
        // while narrowed, the caller's own share of its core tells when to
        // widen again.
        const Reading& from = since;
        t_in_chunk = true;  // splits inside run here, as in a chunk on the pool
        for (std::size_t c = 0; c < count; ++c) {
            work(c);
        }
        t_in_chunk = false;
        t_split_end = thread_times();
        note_alone(b, from, t_split_end, pool_now());
        return;
    }
    const auto split = std::make_shared<Split>();
    split->count = count;
    split->work = &work;
    split->seats = static_cast<int>(helpers);
    split->helpers = static_cast<int>(helpers);
    split->posted_at = std::chrono::steady_clock::now();
    post(b, split, static_cast<int>(helpers));
    split->take(nullptr);
    // The last chunks are often a few microseconds from done: a short spin
    // spares this thread the wake-up after a sleep, which can take longer
    // than a chunk. Within a burst the chunks are a solver's, and this
    // thread waits for them awake.
    spin_until(b, [&] { return split->done.load(std::memory_order_relaxed) >= count; });
    if (split->done.load() < count) {
        const CountedSleep counted;
        for (std::size_t d = split->done.load(); d < count; d = split->done.load()) {
            split->done.wait(d);
        }
    }
    t_split_end = thread_times();
    split->add_times(since, t_split_end);
    weigh_split(b, static_cast<int>(helpers) + 1, *split, had_its_core(since, t_split_end, kSplitShare),
                pool_now());
    b.latest.clear(split.get());
}

}  // namespace pravix::numerics
