// The line shutdown writes about the events it leaves on disk: exact while the disk answers within the grace, and
// a true "at least", with the cause, where the data folder cannot be listed.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "orbelan/Orbelan.h"
#include "orbelan/Orbelan/ShutdownLoopbackTest.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Sandbox.h"
#include "platform/json/JsonReader.h"
#include "platform/system/Console.h"
#include "support/TemporaryDirectory.h"

namespace orbelan {
namespace {

using namespace std::chrono_literals;

class ShutdownCountTest : public test::ShutdownLoopbackTest {
protected:
    void TearDown() override {
        platform::FileSystem::setFaults({});
        ShutdownLoopbackTest::TearDown();
    }

    // Starts the kit, tracks count events, and has the background flush upload them; then tracks count more, which
    // stay in the batch file being filled.
    void trackAroundABackgroundFlush(int count) {
        Orbelan::start(Orbelan::Config(kKey));
        Orbelan::runMainQueueUntilIdle(2s);
        for (int i = 0; i < count; ++i) Orbelan::track("before-" + std::to_string(i));
        Orbelan::postLifecycle(Orbelan::Lifecycle::didEnterBackground);
        Orbelan::runMainQueueUntilIdle(2s);
        ASSERT_TRUE(waitForUploads(1));
        for (int i = 0; i < count; ++i) Orbelan::track("after-" + std::to_string(i));
    }
    bool waitForUploads(int count) const {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (uploads_ < count && std::chrono::steady_clock::now() < end) std::this_thread::yield();
        return uploads_ >= count;
    }
    // Shuts down with faults injected into the file system; gives the result and the one line about what stays.
    static std::pair<bool, std::optional<std::string>> shutDownUnder(const platform::FileSystem::Faults& faults,
                                                                     std::chrono::milliseconds bound) {
        platform::FileSystem::setFaults(faults);
        platform::Console::Capture capture;
        const bool delivered = Orbelan::shutdown(bound);
        platform::FileSystem::setFaults({});
        std::optional<std::string> said;
        for (const auto& line : capture.lines()) {
            if (line.find("Shutdown: ") == std::string::npos) continue;
            EXPECT_FALSE(said) << "a second line: " << line;
            said = line;
        }
        return {delivered, said};
    }
    // The events of every batch file of the key, finished or still being filled.
    static int eventsInFolder() {
        int events = 0;
        std::error_code error;
        const auto folder = platform::FileSystem::documentsDirectory() / "orbelan" / kKey;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            std::ifstream file(it->path(), std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            auto document = platform::readJson(text);
            if (!document) document = platform::readJson(text + "]}");  // a file being filled has no closing text
            const platform::JsonValue* batch = document ? document->find("batch") : nullptr;
            EXPECT_TRUE(batch && batch->ifArray()) << it->path();
            if (batch && batch->ifArray()) events += static_cast<int>(batch->ifArray()->size());
        }
        return events;
    }
    static std::optional<int> eventsSaid(const std::string& line) {
        std::smatch match;
        if (!std::regex_search(line, match, std::regex("([0-9]+) events? stay"))) return std::nullopt;
        return std::stoi(match[1].str());
    }

    static constexpr const char* kKey = "count-key";
    std::atomic<int> uploads_{0};
};

// The file being filled is finished, and its slow sync waited for, before shutdown's rounds: the count after the
// bound has its grace, and with the counts kept in the files' attributes it is exact.
TEST_F(ShutdownCountTest, ASlowSyncOfTheFileBeingFilledLeavesTheCountItsGrace) {
    if (!sandbox_.keepsExtendedAttributes()) {
        GTEST_SKIP() << "the temporary folder's file system keeps no extended attributes: counts are read there";
    }
    // The collector holds every upload past the bound: no round can start, and the background flush's upload is
    // still under way when the bound runs out.
    server.route("POST", "/v1/b", [this](const testing::RecordedRequest&) {
        ++uploads_;
        return testing::ScriptedResponse::text("ok").after(10min);
    });
    trackAroundABackgroundFlush(10);
    // Finishing the file syncs it and saves the suite: three syncs, longer together than the grace, shorter than
    // the bound.
    platform::FileSystem::Faults slowSync;
    slowSync.syncDelay = 400ms;
    constexpr auto kBound = 1500ms;
    const auto began = std::chrono::steady_clock::now();
    const auto [delivered, line] = shutDownUnder(slowSync, kBound);
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_FALSE(delivered);
    // Done within the bound, the syncs hold nothing past the grace; room is left for a loaded machine, not for them.
    EXPECT_LT(took, kBound + 250ms + 600ms);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->find("at least"), std::string::npos) << *line;
    EXPECT_EQ(eventsSaid(*line), std::optional<int>(eventsInFolder())) << *line;
    EXPECT_NE(line->find("the bound ran out"), std::string::npos) << *line;
}

// A data folder that cannot be listed is not an empty one: shutdown cannot say every event went out.
TEST_F(ShutdownCountTest, AFolderThatCannotBeListedLeavesAnAtLeastLineWithItsCause) {
    server.route("POST", "/v1/b", [this](const testing::RecordedRequest&) {
        ++uploads_;
        return testing::ScriptedResponse::text("busy", 503);
    });
    trackAroundABackgroundFlush(10);
    platform::FileSystem::Faults unlistable;
    unlistable.listError = EIO;
    const auto [delivered, line] = shutDownUnder(unlistable, 5000ms);
    EXPECT_FALSE(delivered);
    ASSERT_TRUE(line);
    EXPECT_NE(line->find("at least"), std::string::npos) << *line;
    EXPECT_NE(line->find("the data folder could not be listed (Input/output error)"), std::string::npos) << *line;
    // The files the kit knew of are counted: what it says stays, stays.
    EXPECT_LE(eventsSaid(*line).value_or(-1), eventsInFolder()) << *line;
    EXPECT_GE(eventsSaid(*line).value_or(-1), 20) << *line;
}

// What stays is known before the bound: past it shutdown lists no folder and reads no file or attribute, so a disk
// that has become slow by then leaves the line exact, earlier runs' files without kept counts among what it counts.
TEST_F(ShutdownCountTest, TheLineIsExactHoweverSlowTheDiskIsPastTheBound) {
    // Finished by an earlier version, which kept no counts: three files of two events.
    const auto folder = platform::FileSystem::documentsDirectory() / "orbelan" / kKey;
    std::filesystem::create_directories(folder);
    for (int i = 1; i <= 3; ++i) {
        std::ofstream(folder / (std::to_string(100 + i) + "-orbelan-events.temp"))
            << R"({ "batch": [{"type":"track","event":"a"},{"type":"track","event":"b"}],"sentAt":)"
            << R"("2026-01-01T00:00:00.000Z","writeKey":"count-key"})";
    }
    server.route("POST", "/v1/b", [this](const testing::RecordedRequest&) {
        ++uploads_;
        return testing::ScriptedResponse::text("ok").after(10min);
    });
    trackAroundABackgroundFlush(10);
    // Each look at the disk now takes longer than the grace.
    platform::FileSystem::Faults slowDisk;
    slowDisk.listDelay = 400ms;
    slowDisk.attributeDelay = 400ms;
    slowDisk.readDelay = 400ms;
    const auto [delivered, line] = shutDownUnder(slowDisk, 500ms);
    EXPECT_FALSE(delivered);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->find("at least"), std::string::npos) << *line;
    EXPECT_EQ(eventsSaid(*line), std::optional<int>(eventsInFolder())) << *line;
    EXPECT_GE(eventsSaid(*line).value_or(0), 26) << *line;
}

}  // namespace
}  // namespace orbelan
