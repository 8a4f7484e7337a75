// Linked into the GoogleTest programs that check results on several
// threads: every split obtains its cores whatever else the machine runs
// (other tests, on a busy build machine), so that what a test checks on
// several threads is always done on several. The pool's own tests run
// without it.

#include "core/numerics/parallel_chunks.hpp"

#include <chrono>
#include <thread>

namespace {

const bool cores_obtained = [] {
    pravix::numerics::set_thread_times_source(+[] {
        pravix::numerics::ThreadTimes t = pravix::numerics::kernel_thread_times();
        t.wait_ns = 0;
        return t;
    });
    // A program's first splits run on one thread until the pool's try of
    // the machine has told: the tests start once it has.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pravix::numerics::threads_for_next_split() == 1 && pravix::numerics::parallel_threads() > 1 &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}();

}  // namespace
