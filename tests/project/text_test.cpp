/*
 * Checks that plain ASCII, here "abc", is accepted as valid UTF-8.
 */
#include "project/dataset_rows.hpp"
#include "project/json_string.hpp"
#include "project/text_util.hpp"

#include <gtest/gtest.h>

namespace pravix::project {
namespace {

TEST(Text, Placeholder) {
    EXPECT_TRUE(text::is_valid_utf8("abc"));
}

}  // namespace
}  // namespace pravix::project
