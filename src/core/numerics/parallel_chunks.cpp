#include "core/numerics/parallel_chunks.hpp"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <numeric>
#include <vector>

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
    std::vector<std::size_t> chunks(count);
    std::iota(chunks.begin(), chunks.end(), std::size_t{0});
    QtConcurrent::blockingMap(&pool(), chunks, [&work](std::size_t c) { work(c); });
}

}  // namespace pravix::numerics
