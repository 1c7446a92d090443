/*
 * Checks that log entries go to the innermost live capture, whichever thread writes them, and that
 * one written with no capture alive is not kept for a later one.
 */
#include "platform/system/SystemLog.h"

#include <gtest/gtest.h>

#include <thread>

namespace orbelan::platform {
namespace {

TEST(SystemLog, CapturesNestAndTakeEntriesFromAnyThreadAsWritten) {
    SystemLog::Capture outer;
    // The percent sequences must come back unchanged, which shows that the text is not used as a
    // format string.
    SystemLog::write("S", "C", SystemLog::Level::error, "first %s %n");
    {
        SystemLog::Capture inner;
        std::thread([] { SystemLog::write("S", "D", SystemLog::Level::debug, "second"); }).join();
        ASSERT_EQ(inner.entries().size(), 1u);
        EXPECT_EQ(inner.entries()[0], (SystemLog::Entry{"S", "D", SystemLog::Level::debug, "second"}));
    }
    SystemLog::write("S", "C", SystemLog::Level::info, "third");
    const auto entries = outer.entries();
    // "second" went to the inner capture alone, so the outer one holds the entries written before
    // and after it.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "first %s %n");
    EXPECT_EQ(entries[1].level, SystemLog::Level::info);
}

TEST(SystemLog, WithoutACaptureOrSyslogEntriesGoNowhere) {
    SystemLog::write("S", "C", SystemLog::Level::fault, "dropped");
    SystemLog::Capture capture;
    EXPECT_TRUE(capture.entries().empty());
}

}  // namespace
}  // namespace orbelan::platform
