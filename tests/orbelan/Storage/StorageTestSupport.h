#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "orbelan/Analytics/Events/TrackEvent.h"
#include "orbelan/Core/Store.h"
#include "orbelan/Storage/Storage.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Sandbox.h"
#include "support/TemporaryDirectory.h"

namespace orbelan::testsupport {

/// A track event whose message id is id.
inline TrackEvent storedEvent(const std::string& id) {
    TrackEvent event;
    event.messageId = id;
    event.anonymousId = "anon";
    event.timestamp = "2024-05-01T12:34:56.789Z";
    return event;
}

/// The bytes of a file.
inline std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The names of the files of a directory, sorted.
inline std::vector<std::string> fileNames(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(directory, ignored)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

/// Puts every test in a sandbox of its own, with no injected disk faults.
class SandboxedTest : public ::testing::Test {
protected:
    SandboxedTest() { platform::Sandbox::setRoot(sandbox_.path().string()); }
    ~SandboxedTest() override {
        platform::FileSystem::setFaults({});
        platform::Sandbox::setRoot(std::nullopt);
    }

    /// A new storage of writeKey on a store of its own.
    std::shared_ptr<Storage> makeStorage(const std::string& writeKey = "key") { return Storage::make(writeKey); }
    /// The batch-file directory of writeKey.
    std::filesystem::path eventsDirectory(const std::string& writeKey = "key") const {
        return sandbox_.path() / "Documents" / "orbelan" / writeKey;
    }

    TemporaryDirectory sandbox_;
};

}  // namespace orbelan::testsupport
