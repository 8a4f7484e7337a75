#pragma once
// The CPUs this process may obtain, as the system's own texts tell them.

#include <optional>
#include <string>

namespace pravix::numerics {

// The CPUs this process may run on at once: those of the calling thread's
// affinity (`Cpus_allowed_list` in /proc/thread-self/status; a process's
// threads start with its own), or fewer where a CPU quota of the process's
// cgroup, or of one above it, pays for fewer (cgroup v2 `cpu.max`, v1
// `cpu.cfs_quota_us` over `cpu.cfs_period_us`, rounded up). The cgroup is
// found through /proc/self/cgroup and /proc/self/mountinfo. Where the
// affinity is not told, the machine's cores; a text that cannot be read is
// passed over. At least 1.
int allowed_cpus();

// The source of those texts: a file's whole text, or nothing where it cannot
// be read. For tests; returns the one before (nullptr sets the files').
using SystemTextSource = std::optional<std::string> (*)(const std::string& path);
SystemTextSource set_system_text_source(SystemTextSource source);

}  // namespace pravix::numerics
