#include <gtest/gtest.h>

#include <utility>

#include "orbelan/Core/PlatformValue.h"

namespace orbelan {
namespace {

// A value nested depth levels deep, lists and dictionaries taking turns, built without any recursion.
PlatformValue nested(int depth) {
    PlatformValue value("leaf");
    for (int i = 0; i < depth; ++i) {
        if (i % 2 == 0) {
            PlatformDictionary level;
            level.emplace("k", std::move(value));
            level.emplace("other", PlatformValue(i));
            value = PlatformValue(std::move(level));
        } else {
            PlatformValue::Array level;
            level.push_back(std::move(value));
            level.emplace_back("x");
            value = PlatformValue(std::move(level));
        }
    }
    return value;
}

TEST(PlatformValueTest, AValueNestedFarDeeperThanTheStackAllowsGoesWithoutCrashing) {
    // A host may hand the kit any dictionary; once, dropping a deep one overflowed the stack.
    // Ten thousand levels already overflow the stack under the sanitizers; thirty times that leaves room for
    // builds with smaller frames, at a third of the cost of a million.
    constexpr int kDepth = 300'000;
    {
        PlatformValue deep = nested(kDepth);
        ASSERT_NE(deep.ifArray(), nullptr);
    }
    // Replaced by assignment, and dropped from inside a dictionary.
    PlatformValue holder = nested(kDepth);
    holder = PlatformValue("small");
    EXPECT_EQ(holder, PlatformValue("small"));
    PlatformDictionary outer;
    outer.emplace("deep", nested(kDepth));
    outer.erase("deep");
    EXPECT_TRUE(outer.empty());

    // Shallow values keep everything they hold.
    PlatformValue shallow = nested(3);
    const PlatformValue copy = shallow;
    EXPECT_EQ(copy, shallow);
    PlatformValue moved = std::move(shallow);
    EXPECT_EQ(moved, copy);
    const auto* top = moved.ifDictionary();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->at("other"), PlatformValue(2));
    ASSERT_NE(top->at("k").ifArray(), nullptr);
    EXPECT_EQ(top->at("k").ifArray()->at(1), PlatformValue("x"));
}

}  // namespace
}  // namespace orbelan
