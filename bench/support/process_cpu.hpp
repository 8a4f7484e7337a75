#pragma once
// The CPU time the whole process has used, for benchmarks that weigh it
// against the wall time.

#include <sys/resource.h>

namespace pravix::bench {

// Seconds of CPU time (user and system) of every thread of the process.
inline double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace pravix::bench
