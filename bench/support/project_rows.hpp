#pragma once
// Shared by the project and controller benchmarks: the rows of a
// 10^6-point line with sigma-Y and sigma-X, and readings of the process's
// memory from /proc/self/status.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "project/dataset_rows.hpp"

namespace pravix::bench {

constexpr std::size_t kProjectPoints = 1'000'000;

// Made a block of points at a time: the rows are those of the whole
// arrays, and no freed arrays stay resident beside them (the memory
// readings are of the rows, not of how they were made).
inline project::Rows make_project_rows(unsigned seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    constexpr std::size_t kBlock = std::size_t{1} << 16;
    project::Rows rows;
    OptArray x(Array{}), y(Array{}), sy(Array{}), sx(Array{});
    for (std::size_t first = 0; first < kProjectPoints; first += kBlock) {
        const std::size_t n = std::min(kBlock, kProjectPoints - first);
        x->resize(n);
        y->resize(n);
        sy->resize(n);
        sx->resize(n);
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t i = first + k;
            (*x)[k] = static_cast<double>(i) * 0.001;
            (*y)[k] = 100.0 * std::sin((*x)[k]) + noise(rng);
            (*sy)[k] = 0.1 + unit(rng);
            (*sx)[k] = 0.01 * unit(rng);
        }
        rows.append(project::dataset_data_lines(x, y, sy, sx));
    }
    return rows;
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
