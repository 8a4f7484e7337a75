#pragma once
// A competing load for a benchmark run: PRAVIX_BENCH_LOAD=N starts N
// processes that each keep one core busy with a spinning loop of little
// work (no memory traffic) for as long as the benchmark runs.
// PRAVIX_BENCH_LOAD=cores starts one per core. They are separate
// processes in a session of their own, so the benchmark's own CPU-time
// counters leave them out and they compete with it as other programs do.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace pravix::bench {

class CompetingLoad {
public:
    // Reads PRAVIX_BENCH_LOAD; call it first in main, before any thread exists.
    static int processes_from_environment() {
        const char* v = std::getenv("PRAVIX_BENCH_LOAD");
        if (v == nullptr || *v == '\0') {
            return 0;
        }
        if (std::string(v) == "cores") {
            return static_cast<int>(std::thread::hardware_concurrency());
        }
        return std::max(std::atoi(v), 0);
    }

    explicit CompetingLoad(int processes) {
        const pid_t parent = getpid();
        for (int k = 0; k < processes; ++k) {
            const pid_t pid = fork();
            if (pid == 0) {
                spin(parent);
            }
            if (pid > 0) {
                children_.push_back(pid);
            }
        }
    }
    ~CompetingLoad() {
        for (const pid_t pid : children_) {
            kill(pid, SIGKILL);
        }
        for (const pid_t pid : children_) {
            waitpid(pid, nullptr, 0);
        }
    }
    CompetingLoad(const CompetingLoad&) = delete;
    CompetingLoad& operator=(const CompetingLoad&) = delete;

    int processes() const { return static_cast<int>(children_.size()); }

private:
    [[noreturn]] static void spin(pid_t parent) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        prctl(PR_SET_NAME, "bench-load");  // told apart in profiles
        // A session of its own, as another program's: where the system
        // shares the CPU between sessions first, this process does not
        // compete with its load thread by thread.
        setsid();
        if (getppid() != parent) {
            _exit(0);
        }
        volatile double v = 1.0;
        for (;;) {
            for (int k = 0; k < 1000; ++k) {
                v = v * 0.999999 + 1e-6;
            }
        }
    }

    std::vector<pid_t> children_;
};

}  // namespace pravix::bench
