#pragma once
// A file-size limit (as `ulimit -f` sets it) for the scope of a test, with
// the program's own signal rules in force, so a write past it fails with
// EFBIG instead of ending the process.

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "app/startup.hpp"

namespace pravix::testing {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        set_signal_rules();
        ok_ = ::getrlimit(RLIMIT_FSIZE, &old_) == 0;
        EXPECT_TRUE(ok_);
        if (ok_) {
            rlimit lower = old_;
            lower.rlim_cur = bytes;
            ok_ = ::setrlimit(RLIMIT_FSIZE, &lower) == 0;
            EXPECT_TRUE(ok_);
        }
    }
    ~FileSizeLimit() {
        if (ok_) {
            ::setrlimit(RLIMIT_FSIZE, &old_);
        }
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    bool ok_ = false;
};

}  // namespace pravix::testing
