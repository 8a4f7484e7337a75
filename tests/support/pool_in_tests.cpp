// Linked into every GoogleTest program: splits use the pool's threads
// whatever else the machine runs (other tests, on a busy build machine), so
// that what a test checks on several threads is always done on several.
// A test that wants the machine seen otherwise sets its own probe.

#include "core/numerics/parallel_chunks.hpp"

namespace {

const bool every_core_idle = [] {
    pravix::numerics::set_idle_core_probe(+[] { return 1 << 20; });
    return true;
}();

}  // namespace
