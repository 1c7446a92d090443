/*
 * Checks the places a written line can go: the innermost live capture, a sink set by the host,
 * standard error by default, or nowhere while silenced. These settings belong to the process and
 * not to an object the cases pass around. Captures therefore end with their scope, and the cases
 * that use the sink, silence or standard error put the defaults back through a guard object.
 */
#include "platform/system/Console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <utility>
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
    // 8 threads of 200 lines make 1600; a line torn in two or lost would change the count.
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    // Threads interleave in no fixed order, so the lines are sorted: duplicates then lie side by
    // side for adjacent_find, and binary_search needs sorted input.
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

// Restores the default output (standard error, not silenced) when a case ends.
struct DefaultOutputAfterwards {
    // Done in a destructor so that it also happens when a failed assertion leaves the case early;
    // a sink left set would keep references to locals that are gone.
    ~DefaultOutputAfterwards() {
        Console::setSink(nullptr);
        Console::setSilenced(false);
    }
};

TEST(ConsoleTest, LinesGoToStandardErrorAndNeverToStandardOutput) {
    DefaultOutputAfterwards restore;
    // Both streams are captured, so the case shows that the line reaches one and that nothing
    // reaches the other.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Console::writeLine("[OrbelanUniversalSDK] a line");
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "[OrbelanUniversalSDK] a line\n");
}

TEST(ConsoleTest, TheHostsSinkOrSilenceReplacesStandardError) {
    DefaultOutputAfterwards restore;
    std::vector<std::pair<Console::Level, std::string>> received;
    // The sink is given a view, so the text is copied into a string that can still be compared
    // after the call.
    Console::setSink([&](Console::Level level, std::string_view line) { received.emplace_back(level, line); });
    testing::internal::CaptureStderr();
    Console::writeLine("news");
    Console::writeLine("failure", Console::Level::error);
    Console::setSilenced(true);
    Console::writeLine("dropped");
    Console::setSilenced(false);
    Console::setSink(nullptr);
    Console::writeLine("back on standard error");
    // One comparison covers three lines: the two the sink took and the silenced one must all be
    // absent here.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "back on standard error\n");
    const std::vector<std::pair<Console::Level, std::string>> expected{{Console::Level::info, "news"},
                                                                       {Console::Level::error, "failure"}};
    // "dropped" was written while the sink was still set, so its absence shows that silence holds
    // lines back from the sink too.
    EXPECT_EQ(received, expected);
}

TEST(ConsoleTest, ASinkMayWriteAnotherLineWithoutDeadlock) {
    DefaultOutputAfterwards restore;
    std::vector<std::string> received;
    Console::setSink([&](Console::Level, std::string_view line) {
        received.emplace_back(line);
        // Writing again for "outer" alone stops the recursion after one level: the nested call
        // delivers "inner" and returns.
        if (line == "outer") Console::writeLine("inner");
    });
    Console::writeLine("outer");
    EXPECT_EQ(received, (std::vector<std::string>{"outer", "inner"}));
}

}  // namespace
}  // namespace orbelan::platform
