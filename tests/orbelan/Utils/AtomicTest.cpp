#include "orbelan/Utils/Atomic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace orbelan {
namespace {

TEST(AtomicTest, ConcurrentInPlaceChangesLoseNothing) {
    Atomic<long> counter(0);
    constexpr int kThreads = 8;
    constexpr int kIncrements = 100'000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kIncrements; ++i) counter.mutate([](long& value) { ++value; });
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counter.get(), static_cast<long>(kThreads) * kIncrements);
}

TEST(AtomicTest, ReadsWritesAndMutateResults) {
    Atomic<std::string> text("a");
    EXPECT_EQ(text.get(), "a");
    text.set("b");
    EXPECT_EQ(text.get(), "b");
    const auto length = text.mutate([](std::string& value) {
        value += "cd";
        return value.size();
    });
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(text.get(), "bcd");
}

TEST(AtomicTest, CopyHasItsOwnValue) {
    Atomic<int> original(1);
    Atomic<int> copy = original;
    copy.set(2);
    EXPECT_EQ(original.get(), 1);
    EXPECT_EQ(copy.get(), 2);
    original = copy;
    EXPECT_EQ(original.get(), 2);
}

TEST(AtomicTest, CopiesSharingALockStayConsistentUnderConcurrentUse) {
    Atomic<int> original(0);
    Atomic<int> copy = original;
    // Each thread changes its own wrapper; only the shared lock keeps their changes from overlapping.
    // Each change yields while inside, so that wrappers with locks of their own would overlap at once. A
    // yield on a loaded machine can cost a whole time slice, so there are only a few hundred.
    constexpr int kChanges = 200;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    auto change = [&](int& value) {
        if (inside.fetch_add(1) != 0) ++overlaps;
        std::this_thread::yield();
        ++value;
        inside.fetch_sub(1);
    };
    std::thread a([&] {
        for (int i = 0; i < kChanges; ++i) original.mutate(change);
    });
    std::thread b([&] {
        for (int i = 0; i < kChanges; ++i) copy.mutate(change);
    });
    a.join();
    b.join();
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(original.get(), kChanges);
    EXPECT_EQ(copy.get(), kChanges);
}

}  // namespace
}  // namespace orbelan
