// The host's switch over the kit's console lines and its system-log entries.
#include "orbelan/Diagnostics.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/system/Console.h"

namespace orbelan {
namespace {

// The handler is shared by the whole process, so the destructor resets it even when a test leaves
// early.
struct DefaultsAfterwards {
    ~DefaultsAfterwards() { Diagnostics::writeToStandardError(); }
};

TEST(DiagnosticsTest, TheHostReceivesEachLineWithItsLevelThenSilencesThemThenGetsStandardErrorBack) {
    DefaultsAfterwards restore;
    std::vector<std::pair<Diagnostics::Level, std::string>> received;
    // The string_view does not own its characters, so each line is copied before it is stored.
    Diagnostics::setHandler(
        [&](Diagnostics::Level level, std::string_view line) { received.emplace_back(level, std::string(line)); });
    // Capture starts before the first line, so the final comparison also proves that the two
    // handled lines and the silenced one never reached standard error.
    testing::internal::CaptureStderr();
    platform::Console::writeLine("[OrbelanUniversalSDK] The Orbelan SDK setup done.");
    platform::Console::writeLine("[OrbelanUniversalSDK] The container request failed: x",
                                 platform::Console::Level::error);
    Diagnostics::silence();
    platform::Console::writeLine("dropped");
    Diagnostics::setHandler(nullptr);  // an empty handler means standard error again
    platform::Console::writeLine("on standard error");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "on standard error\n");
    const std::vector<std::pair<Diagnostics::Level, std::string>> expected{
        {Diagnostics::Level::info, "[OrbelanUniversalSDK] The Orbelan SDK setup done."},
        {Diagnostics::Level::error, "[OrbelanUniversalSDK] The container request failed: x"}};
    // Pairs are compared in order, so a swapped level or a line received after silence() would
    // fail here.
    EXPECT_EQ(received, expected);
}

}  // namespace
}  // namespace orbelan
