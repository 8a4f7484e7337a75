#include "core/numerics/parallel_chunks.hpp"

#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <chrono>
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
    std::atomic<int> seats{0};     // helpers that may still join

    bool open() const { return next.load(std::memory_order_relaxed) < count; }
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

// Waking a sleeping thread costs a tenth of a millisecond and more on some
// machines, as much as a short split takes on one thread. So a helper that
// has run out of chunks stays awake a little while (yielding to anything
// else that wants the core) and joins the next split posted here; a
// solver's passes follow one another closely.
struct Board {
    std::mutex mutex;
    std::shared_ptr<Split> latest;  // guarded by `mutex`
    std::atomic<std::uint64_t> posted{0};
    std::atomic<int> awake{0};  // helpers waiting here
};

Board& board() {
    static Board* b = new Board();  // lives as long as the program
    return *b;
}

constexpr auto kStayAwake = std::chrono::microseconds(3000);

void stay_awake() {
    Board& b = board();
    std::uint64_t seen = b.posted.load();
    const auto join_latest = [&] {
        std::shared_ptr<Split> split;
        {
            const std::lock_guard lock(b.mutex);
            split = b.latest;
            seen = b.posted.load();
        }
        if (split && split->open()) {
            split->join();
        }
    };
    for (;;) {
        b.awake.fetch_add(1);
        auto until = std::chrono::steady_clock::now() + kStayAwake;
        while (std::chrono::steady_clock::now() < until) {
            if (b.posted.load() == seen) {
                std::this_thread::yield();
                continue;
            }
            b.awake.fetch_sub(1);
            join_latest();
            b.awake.fetch_add(1);
            until = std::chrono::steady_clock::now() + kStayAwake;
        }
        b.awake.fetch_sub(1);
        // A split posted while this helper was leaving may have counted it
        // as awake and started no thread for it: either the poster sees the
        // count already lowered, or the helper sees the new split here.
        if (b.posted.load() == seen) {
            return;
        }
        join_latest();
    }
}

// Each helper first asks for two more, so the pool's threads wake one
// another in a tree instead of the caller waking them all in turn.
void start_helper(const std::shared_ptr<Split>& split) {
    if (split->to_start.fetch_sub(1) <= 0 || !split->open()) {
        return;
    }
    pool().start([split] {
        start_helper(split);
        start_helper(split);
        split->join();
        stay_awake();
    });
}

}  // namespace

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
    Board& b = board();
    {
        const std::lock_guard lock(b.mutex);
        b.latest = split;
        b.posted.fetch_add(1);
    }
    split->to_start = static_cast<int>(helpers) - std::min(b.awake.load(), static_cast<int>(helpers));
    start_helper(split);
    start_helper(split);
    split->take();
    for (std::size_t d = split->done.load(); d < count; d = split->done.load()) {
        split->done.wait(d);
    }
    const std::lock_guard lock(b.mutex);
    if (b.latest == split) {
        b.latest.reset();
    }
}

}  // namespace pravix::numerics
