#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "orbelan/Analytics/Plugins/OrbelanDestination.h"
#include "orbelan/Diagnostics.h"
#include "orbelan/Networking/LoopbackFixture.h"
#include "orbelan/Orbelan.h"
#include "orbelan/Storage/BatchController.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Sandbox.h"
#include "platform/json/JsonReader.h"
#include "platform/net/URLSession.h"
#include "platform/system/Console.h"
#include "support/Gate.h"
#include "support/ScopedFaults.h"
#include "support/TemporaryDirectory.h"

namespace orbelan::test {

/// A loopback ad network and collector over a sandbox of the test's own, whose kit is shut down after each test:
/// the ground of the shutdown tests.
class ShutdownLoopbackTest : public LoopbackTest {
protected:
    void SetUp() override {
        platform::Sandbox::setRoot(sandbox_.path().string());
        LoopbackTest::SetUp();
        server.route("POST", "/api/unified-id", testing::ScriptedResponse::text("", 404));
    }
    void TearDown() override {
        // The test's hooks go first, however it ended: they may hold its locals, and the shutdown below, or a later
        // test, would call them.
        Diagnostics::setHandler(nullptr);
        OrbelanDestination::setFaults({});
        BatchController::setFaults({});
        platform::URLSession::setFaults({});
        platform::FileSystem::setFaults({});
        // Every collector handler waiting on a gate goes on, and then the collector stops: an upload it never answers
        // ends with it.
        gates_.openAll();
        server.stop();
        Orbelan::shutdown(std::chrono::seconds(20));
        LoopbackTest::TearDown();
        platform::Sandbox::setRoot(std::nullopt);
    }

    /// Starts the kit with key, tracks 20 events and enters the background, with a collector that takes the upload
    /// and never answers; the number of uploads that reached it once the first has or ten seconds have passed.
    int uploadToASilentCollector(const char* key) {
        server.route("POST", "/v1/b", [this](const testing::RecordedRequest&) {
            ++silentUploads_;
            return testing::ScriptedResponse::text("ok").after(std::chrono::minutes(10));
        });
        Orbelan::start(Orbelan::Config(key));
        Orbelan::runMainQueueUntilIdle(std::chrono::seconds(2));
        for (int i = 0; i < 20; ++i) Orbelan::track("event-" + std::to_string(i));
        Orbelan::runMainQueueUntilIdle(std::chrono::seconds(2));
        Orbelan::postLifecycle(Orbelan::Lifecycle::didEnterBackground);
        Orbelan::runMainQueueUntilIdle(std::chrono::seconds(2));
        const auto arrived = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (silentUploads_ < 1 && std::chrono::steady_clock::now() < arrived) std::this_thread::yield();
        return silentUploads_;
    }

    /// Finished batch files from an earlier run of key, as an earlier version left them (no count kept): files of
    /// perFile events each, named "<prefix><file>-<event>", the files numbered from first on.
    static void writeEarlierFiles(const std::string& key, const std::string& prefix, int files, int perFile = 1,
                                  int first = 1) {
        const auto folder = platform::FileSystem::documentsDirectory() / "orbelan" / key;
        std::filesystem::create_directories(folder);
        for (int i = first; i < first + files; ++i) {
            std::ofstream file(folder / (std::to_string(i) + "-orbelan-events.temp"));
            file << R"({ "batch": [)";
            for (int e = 1; e <= perFile; ++e) {
                file << (e == 1 ? "" : ",") << R"({"type":"track","event":")" << prefix << i << "-" << e << R"("})";
            }
            file << R"(],"sentAt":"2026-01-01T00:00:00.000Z","writeKey":")" << key << R"("})";
        }
    }
    /// Counts the names of the events of a batch document into names; false when it is none.
    static bool addEventNames(const std::string& document, std::map<std::string, int>& names) {
        const auto body = platform::readJson(document);
        const platform::JsonValue* batch = body ? body->find("batch") : nullptr;
        if (!batch || !batch->ifArray()) return false;
        for (const auto& event : *batch->ifArray()) {
            const platform::JsonValue* name = event.find("event");
            ++names[name && name->ifString() ? std::string(*name->ifString()) : std::string()];
        }
        return true;
    }
    /// How often each event's name arrived in the uploads among requests.
    static std::map<std::string, int> eventsOf(const std::vector<testing::RecordedRequest>& requests) {
        std::map<std::string, int> names;
        for (const auto& request : requests) {
            if (request.path != "/v1/b") continue;
            EXPECT_TRUE(addEventNames(request.body, names)) << "an upload that is no batch: " << request.body;
        }
        return names;
    }
    /// The events of every batch file in the data folder, finished or still being filled, by name.
    static std::map<std::string, int> eventsOnDisk() {
        std::map<std::string, int> names;
        std::error_code error;
        const auto root = platform::FileSystem::documentsDirectory() / "orbelan";
        for (std::filesystem::recursive_directory_iterator it(root, error), end; !error && it != end;
             it.increment(error)) {
            if (!it->is_regular_file()) continue;
            std::ifstream file(it->path(), std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            if (text.empty()) continue;  // deleted once uploaded, between the listing and now
            // A file being filled has no closing text yet.
            EXPECT_TRUE(addEventNames(text, names) || addEventNames(text + "]}", names)) << it->path();
        }
        return names;
    }
    static int total(const std::map<std::string, int>& names) {
        int sum = 0;
        for (const auto& [name, times] : names) sum += times;
        return sum;
    }
    /// The number of events a shutdown line says stay on disk, or nothing.
    static std::optional<int> eventsStaying(const std::string& line) {
        std::smatch match;
        if (!std::regex_search(line, match, std::regex("([0-9]+) events? stay"))) return std::nullopt;
        return std::stoi(match[1].str());
    }

    /// The lines shutdown wrote among those capture holds.
    static std::vector<std::string> shutdownLines(const platform::Console::Capture& capture) {
        std::vector<std::string> found;
        for (const auto& line : capture.lines()) {
            if (line.find("Shutdown: ") != std::string::npos) found.push_back(line);
        }
        return found;
    }
    /// Shuts down with faults injected into the file system: whether every event went out, and the one line shutdown
    /// wrote, if any.
    static std::pair<bool, std::optional<std::string>> shutDownUnder(const platform::FileSystem::Faults& faults,
                                                                     std::chrono::milliseconds bound) {
        std::vector<std::string> lines;
        bool delivered = false;
        {
            const testsupport::ScopedFaults<platform::FileSystem> injected(faults);
            platform::Console::Capture capture;
            delivered = Orbelan::shutdown(bound);
            lines = shutdownLines(capture);
        }
        EXPECT_LE(lines.size(), 1u) << "a second line: " << lines.back();
        return {delivered, lines.empty() ? std::nullopt : std::optional<std::string>(lines.front())};
    }

    /// A gate for a collector's handler to wait on, which TearDown opens before it stops the collector: a test whose
    /// assertion fails before it opens the gate itself still ends at once.
    std::shared_ptr<testsupport::Gate> gate() { return gates_.make(); }

    testsupport::TemporaryDirectory sandbox_;
    std::atomic<int> silentUploads_{0};

private:
    testsupport::Gates gates_;
};

}  // namespace orbelan::test
