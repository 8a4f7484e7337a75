// The pool's own services: work let go of in the background.

#include "core/numerics/parallel_chunks.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace pravix::numerics {
namespace {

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
