#include "core/numerics/parallel_chunks.hpp"

#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <latch>

namespace pravix::numerics {

namespace {

// Its own pool, so long tasks elsewhere never hold up a split evaluation.
// Idle threads sleep: on a busy machine spinning ones would slow the rest.
QThreadPool& pool() {
    static QThreadPool* p = [] {
        auto* q = new QThreadPool();  // lives as long as the program
        q->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 8));
        return q;
    }();
    return *p;
}

}  // namespace

int parallel_threads() {
    return pool().maxThreadCount();
}

void set_parallel_threads(int threads) {
    pool().setMaxThreadCount(std::max(threads, 1));
}

void parallel_chunks(std::size_t count, const std::function<void(std::size_t)>& work) {
    // The calling thread takes chunks as well; helpers join it from the pool
    // and everyone takes the next chunk not yet taken.
    std::atomic<std::size_t> next{0};
    const auto take = [&] {
        for (std::size_t c = next.fetch_add(1); c < count; c = next.fetch_add(1)) {
            work(c);
        }
    };
    const auto helpers = static_cast<std::ptrdiff_t>(
                             std::min<std::size_t>(count, static_cast<std::size_t>(parallel_threads()))) -
                         1;
    if (helpers <= 0) {
        take();
        return;
    }
    std::latch done(helpers);
    for (std::ptrdiff_t h = 0; h < helpers; ++h) {
        pool().start([&] {
            take();
            done.count_down();
        });
    }
    take();
    done.wait();
}

}  // namespace pravix::numerics
