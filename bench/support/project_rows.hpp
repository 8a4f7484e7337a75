#pragma once
// Shared by the project and controller benchmarks: the rows of a
// 10^6-point line with sigma-Y and sigma-X, and readings of the process's
// memory from /proc/self/status.

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "project/dataset_rows.hpp"

namespace pravix::bench {

constexpr std::size_t kProjectPoints = 1'000'000;

inline project::Rows make_project_rows(unsigned seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Array x(kProjectPoints), y(kProjectPoints), sy(kProjectPoints), sx(kProjectPoints);
    for (std::size_t i = 0; i < kProjectPoints; ++i) {
        x[i] = static_cast<double>(i) * 0.001;
        y[i] = 100.0 * std::sin(x[i]) + noise(rng);
        sy[i] = 0.1 + unit(rng);
        sx[i] = 0.01 * unit(rng);
    }
    return project::dataset_data_lines(x, y, sy, sx);
}

// A /proc/self/status field in KiB ("VmRSS", "VmHWM"); -1 when absent.
inline long status_kib(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::atol(line.c_str() + prefix.size());
        }
    }
    return -1;
}

}  // namespace pravix::bench
