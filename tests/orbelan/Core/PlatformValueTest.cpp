#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cstddef>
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

// Runs work on a thread of its own with a stack of stackBytes, so that a recursion as deep as a value overflows it
// in every build, whatever its frames cost; the calling thread waits for it.
void onSmallStack(std::size_t stackBytes, void (*work)()) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, stackBytes), 0);
    pthread_t thread;
    const int made = pthread_create(
        &thread, &attributes,
        [](void* run) -> void* {
            (*static_cast<void (**)()>(run))();
            return nullptr;
        },
        &work);
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(made, 0);
    pthread_join(thread, nullptr);
}

// Fifty thousand levels on a stack of 512 KiB: a destructor that went one frame deeper for each level would need
// several megabytes there even with the smallest frames of an optimised build, while each build takes a fraction of a
// second and some fifty megabytes.
constexpr std::size_t kSmallStack = 512 * 1024;
constexpr int kDepth = 50'000;

bool dropsDeepValues() {
    {
        PlatformValue deep = nested(kDepth);
        if (deep.ifArray() == nullptr) return false;
    }
    // Replaced by assignment, and dropped from inside a dictionary.
    PlatformValue holder = nested(kDepth);
    holder = PlatformValue("small");
    PlatformDictionary outer;
    outer.emplace("deep", nested(kDepth));
    outer.erase("deep");
    return holder == PlatformValue("small") && outer.empty();
}

TEST(PlatformValueTest, AValueNestedFarDeeperThanTheStackAllowsGoesWithoutCrashing) {
    // A host may hand the kit any dictionary; once, dropping a deep one overflowed the stack.
    static std::atomic<bool> dropped{false};
    onSmallStack(kSmallStack, [] { dropped = dropsDeepValues(); });
    EXPECT_TRUE(dropped);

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
