/*
 * Checks that a fatal error writes exactly its message and a newline to standard error, even for
 * an empty message, then dies by SIGABRT.
 */
#include "platform/system/Fatal.h"

#include <gtest/gtest.h>

namespace orbelan::platform {
namespace {

TEST(FatalDeathTest, WritesTheExactMessageAndAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(fatalError("Something went badly wrong"), ::testing::KilledBySignal(SIGABRT),
                "^Something went badly wrong\n$");
    EXPECT_EXIT(fatalError(""), ::testing::KilledBySignal(SIGABRT), "^\n$");
}

}  // namespace
}  // namespace orbelan::platform
