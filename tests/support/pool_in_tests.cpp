// Linked into the GoogleTest programs that check results on several
// threads: every split obtains its cores whatever else the machine runs
// (other tests, on a busy build machine), and the process may obtain as
// many CPUs as the tests set (8 at most) on a machine of fewer, so that
// what a test checks on several threads is always done on several. The
// pool's own tests run without it.

#include "core/numerics/cpu_allowance.hpp"
#include "core/numerics/parallel_chunks.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace {

const bool cores_obtained = [] {
    pravix::numerics::set_system_text_source(+[](const std::string& path) -> std::optional<std::string> {
        if (path != "/proc/thread-self/status") {
            return std::nullopt;  // no CPU quota
        }
        const unsigned cpus = std::max(std::thread::hardware_concurrency(), 8u);
        return "Cpus_allowed_list:\t0-" + std::to_string(cpus - 1) + "\n";
    });
    pravix::numerics::set_thread_times_source(+[] {
        pravix::numerics::ThreadTimes t = pravix::numerics::kernel_thread_times();
        t.wait_ns = 0;
        return t;
    });
    // A program's first splits run on one thread until the pool's try of
    // the machine has told: the tests start once it has. A try whose helpers
    // did not tell in time (a busy machine) is asked for again after its hold.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pravix::numerics::threads_for_next_split() == 1 && pravix::numerics::parallel_threads() > 1 &&
           std::chrono::steady_clock::now() < until) {
        if (!pravix::numerics::pool_state().trying) {
            pravix::numerics::set_parallel_threads(pravix::numerics::parallel_threads());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}();

}  // namespace
