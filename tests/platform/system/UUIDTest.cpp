/*
 * Checks the form of 1000 generated UUIDs and, through a set that drops duplicates, that none
 * repeats.
 */
#include "platform/system/UUID.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace orbelan::platform {
namespace {

TEST(UUIDTest, IsUpperCaseVersionFourAndFresh) {
    // The fourth group opens with 8, 9, A or B because its top two bits are fixed at 1 and 0.
    const std::regex form("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        auto text = uuidString();
        ASSERT_TRUE(std::regex_match(text, form)) << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace orbelan::platform
