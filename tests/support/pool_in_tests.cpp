// Linked into the GoogleTest programs that check results on several
// threads: every split obtains its cores whatever else the machine runs
// (other tests, on a busy build machine), so that what a test checks on
// several threads is always done on several. The pool's own tests run
// without it.

#include "core/numerics/parallel_chunks.hpp"

namespace {

const bool cores_obtained = [] {
    pravix::numerics::set_thread_times_source(+[] {
        pravix::numerics::ThreadTimes t = pravix::numerics::kernel_thread_times();
        t.wait_ns = 0;
        return t;
    });
    return true;
}();

}  // namespace
