// The pool's own services: splits whose work may throw, and work let go
// of in the background.

#include "core/numerics/parallel_chunks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pravix::numerics {
namespace {

// Every chunk runs, and the failure raised is that of the lowest chunk
// that failed, whichever thread met it first.
TEST(ParallelChunksThrowing, EveryChunkRunsAndTheLowestFailureIsThrown) {
    const ParallelThreadsScope pool(4);
    constexpr std::size_t kChunks = 64;
    std::vector<std::atomic<int>> ran(kChunks);
    try {
        parallel_chunks_throwing(kChunks, [&](std::size_t c) {
            ++ran[c];
            if (c == 9 || c == 40 || c == 63) {
                throw std::runtime_error("chunk " + std::to_string(c));
            }
        });
        FAIL() << "no failure raised";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "chunk 9");
    }
    for (std::size_t c = 0; c < kChunks; ++c) {
        EXPECT_EQ(ran[c].load(), 1) << c;
    }
    EXPECT_NO_THROW(parallel_chunks_throwing(kChunks, [](std::size_t) {}));
}

// What is let go of in the background is freed, and not on the thread that
// let go of it.
TEST(ReleaseInBackground, FreesOnAnotherThread) {
    struct Noted {
        std::shared_ptr<std::promise<std::thread::id>> freed_on;
        std::vector<double> pages;
        explicit Noted(std::shared_ptr<std::promise<std::thread::id>> p)
            : freed_on(std::move(p)), pages(std::size_t{1} << 20, 1.0) {}
        Noted(Noted&&) noexcept = default;
        Noted(const Noted&) = delete;
        ~Noted() {
            if (freed_on) {
                freed_on->set_value(std::this_thread::get_id());
            }
        }
    };
    auto promise = std::make_shared<std::promise<std::thread::id>>();
    std::future<std::thread::id> freed = promise->get_future();
    {
        Noted held(std::move(promise));
        release_in_background(std::move(held));
        EXPECT_FALSE(held.freed_on);  // moved from: nothing is left here
    }
    ASSERT_EQ(freed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_NE(freed.get(), std::this_thread::get_id());
}

}  // namespace
}  // namespace pravix::numerics
