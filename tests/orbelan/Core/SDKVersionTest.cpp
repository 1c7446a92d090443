/*
 * Checks that sdkVersion() gives "1.1.0" and refers to one lasting object.
 */
#include "orbelan/Core/SDKVersion.h"

#include <gtest/gtest.h>

namespace orbelan {
namespace {

TEST(SDKVersionTest, IsOneOneZeroAndTheSameObjectOnEveryRead) {
    EXPECT_EQ(sdkVersion(), "1.1.0");
    EXPECT_EQ(&sdkVersion(), &sdkVersion());
}

}  // namespace
}  // namespace orbelan
