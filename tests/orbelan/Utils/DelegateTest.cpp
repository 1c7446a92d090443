/*
 * Exercises a box that keeps one callable, given either as a plain block or as a callback bound to
 * a target object. With an output type, a call gives an optional, so an empty box, a destroyed
 * target and a null callback all show as nullopt; with void there is no result, and the test looks
 * at the target instead.
 */
#include "orbelan/Utils/Delegate.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace orbelan {
namespace {

struct Owner {
    std::string name;
    int calls = 0;
};

TEST(DelegateTest, EmptyBoxGivesNothing) {
    Delegate<int, std::string> box;
    EXPECT_FALSE(box.block());
    EXPECT_EQ(box.call(1), std::nullopt);
}

TEST(DelegateTest, CallsTheStoredBlockEveryTime) {
    Delegate<int, int> box;
    int calls = 0;
    box.setBlock([&](int input) -> std::optional<int> {
        ++calls;
        return input * 2;
    });
    EXPECT_EQ(box.call(21), 42);
    EXPECT_EQ(box.call(1), 2);
    EXPECT_EQ(calls, 2);
}

TEST(DelegateTest, DelegatedBlockRunsWithTheTargetWhileItLives) {
    Delegate<int, std::string> box;
    auto owner = std::make_shared<Owner>(Owner{"owner"});
    box.delegate<Owner>(owner, [](Owner& target, int input) {
        ++target.calls;
        return target.name + std::to_string(input);
    });
    EXPECT_EQ(box.call(7), "owner7");
    EXPECT_EQ(owner->calls, 1);
    // The box holds the target weakly.
    EXPECT_EQ(owner.use_count(), 1);

    std::weak_ptr<Owner> weak = owner;
    owner.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(box.call(8), std::nullopt);
}

TEST(DelegateTest, DelegateWithoutCallbackGivesNothing) {
    Delegate<int, int> box;
    auto owner = std::make_shared<Owner>();
    box.delegate<Owner>(owner, nullptr);
    // A null callback still fills the box: block() is set, and it is the call that comes back
    // empty.
    EXPECT_TRUE(box.block());
    EXPECT_EQ(box.call(1), std::nullopt);
}

TEST(DelegateTest, VoidOutputSkipsAReleasedTarget) {
    Delegate<std::string, void> box;
    auto owner = std::make_shared<Owner>();
    box.delegate<Owner>(owner, [](Owner& target, std::string input) { target.name = std::move(input); });
    box.call("done");
    EXPECT_EQ(owner->name, "done");
    // A second owner keeps the target alive past owner.reset(), so it is destroyed at raw.reset(),
    // just before the call.
    auto raw = owner;
    owner.reset();
    raw.reset();
    box.call("ignored");  // must not crash or run
}

TEST(DelegateTest, ReleasingTheBoxReleasesWhatTheBlockCaptured) {
    auto captured = std::make_shared<int>(1);
    std::weak_ptr<int> weak = captured;
    {
        Delegate<int, int> box;
        box.setBlock([captured](int) -> std::optional<int> { return *captured; });
        // From here the block's copy alone keeps the int alive, until the box is destroyed at the
        // closing brace.
        captured.reset();
        EXPECT_FALSE(weak.expired());
    }
    EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace orbelan
