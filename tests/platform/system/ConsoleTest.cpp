#include "platform/system/Console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace orbelan::platform {
namespace {

TEST(ConsoleTest, CaptureCollectsWholeLinesFromEveryThread) {
    Console::Capture capture;
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                Console::writeLine("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    }
    for (auto& thread : threads) thread.join();

    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    std::sort(lines.begin(), lines.end());
    EXPECT_TRUE(std::adjacent_find(lines.begin(), lines.end()) == lines.end());
    EXPECT_TRUE(std::binary_search(lines.begin(), lines.end(), "thread 7 line 199"));
}

TEST(ConsoleTest, InnermostCaptureWinsAndTheOuterOneResumes) {
    Console::Capture outer;
    Console::writeLine("one");
    {
        Console::Capture inner;
        Console::writeLine("two");
        EXPECT_EQ(inner.lines(), std::vector<std::string>{"two"});
    }
    Console::writeLine("three");
    EXPECT_EQ(outer.lines(), (std::vector<std::string>{"one", "three"}));
}

}  // namespace
}  // namespace orbelan::platform
