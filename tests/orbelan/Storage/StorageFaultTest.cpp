#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "StorageTestSupport.h"
#include "orbelan/Analytics/AnalyticsError.h"
#include "orbelan/Analytics/AnalyticsStorage.h"
#include "orbelan/Analytics/AnalyticsTestSupport.h"
#include "orbelan/Utils/Helpers.h"
#include "platform/json/JsonReader.h"
#include "platform/system/Console.h"
#include "platform/system/SystemLog.h"
#include "support/KilledChild.h"

namespace orbelan {
namespace {

using namespace testsupport;
using platform::FileSystem;
using Key = Storage::Constants;

constexpr const char* kFaultChildSandbox = "ORBELAN_TEST_CHILD_SANDBOX";
constexpr const char* kChildWriteKey = "ORBELAN_TEST_CHILD_WRITE_KEY";

// Every batch file of directory: the message ids of each finished one (failing the test when one is not
// valid JSON), and the names of those still unfinished.
struct DiskState {
    std::vector<std::string> ids;
    std::vector<std::string> unfinished;
};

DiskState readDisk(const std::filesystem::path& directory) {
    DiskState state;
    for (const auto& name : fileNames(directory)) {
        if (!name.ends_with(".temp")) {
            state.unfinished.push_back(name);
            continue;
        }
        const auto text = fileText(directory / name);
        auto parsed = platform::readJson(text);
        EXPECT_TRUE(parsed.hasValue()) << name << ": " << text.substr(0, 200);
        if (!parsed) continue;
        for (const auto& event : *parsed->ifObject()->at("batch").ifArray()) {
            state.ids.emplace_back(*event.ifObject()->at("messageId").ifString());
        }
    }
    return state;
}

std::vector<std::string> idsFrom(int first, int last) {
    std::vector<std::string> ids;
    for (int i = first; i <= last; ++i) ids.push_back(std::to_string(i));
    return ids;
}

class StorageFaultTest : public SandboxedTest {
protected:
    // A storage whose engine hands its internal errors to errors_.
    std::shared_ptr<Storage> storageWithEngine(std::optional<std::string> writeKey = std::nullopt) {
        auto config = configuration(false, false);
        if (writeKey) config->values.writeKey = *writeKey;
        config->values.errorHandler = [this](const AnyError& error) { errors_->add(error.description()); };
        engine_ = Analytics::make(config);
        writeKey_ = config->values.writeKey;
        return AnalyticsStorage::of(*engine_);
    }
    std::filesystem::path directory() const { return eventsDirectory(writeKey_); }
    // The bytes of a finished batch file without events.
    std::uint64_t emptyBatchSize() const {
        return std::string("{ \"batch\": [],\"sentAt\":\"2024-05-01T12:34:56.789Z\",\"writeKey\":\"").size() +
               writeKey_.size() + platformTag().size() + 2;
    }
    // Events about as large as the engine's, with their context: larger than a file's closing text.
    void track(Storage& storage, int first, int last) {
        for (int i = first; i <= last; ++i) {
            auto event = storedEvent(std::to_string(i));
            event.context = JSON(JSON::Object{{"padding", JSON(std::string(600, 'p'))}});
            storage.write(Key::events, event);
        }
    }

    std::shared_ptr<CallLog> errors_ = std::make_shared<CallLog>();
    std::shared_ptr<Analytics> engine_;
    std::string writeKey_;
};

TEST_F(StorageFaultTest, FailedWritesLoseOnlyTheirOwnEventsAndLeaveValidFiles) {
    struct Case {
        const char* name;
        FileSystem::Faults faults;
    };
    FileSystem::Faults broken;
    broken.failWrites = true;
    FileSystem::Faults full;
    full.bytesLeft = 40;  // room for part of one event only
    for (const Case& c : {Case{"failing disk", broken}, Case{"full disk", full}}) {
        SCOPED_TRACE(c.name);
        errors_->clear();
        auto storage = storageWithEngine();
        track(*storage, 1, 3);
        FileSystem::setFaults(c.faults);
        track(*storage, 4, 6);
        // Finishing cannot write the closing text either: the file stays the one being filled.
        EXPECT_EQ(storage->readEventFiles(Key::events), Storage::EventFiles{});
        FileSystem::setFaults({});
        track(*storage, 7, 8);
        const auto files = storage->readEventFiles(Key::events).value();
        ASSERT_EQ(files.size(), 1u);
        const auto disk = readDisk(directory());
        EXPECT_EQ(disk.ids, (std::vector<std::string>{"1", "2", "3", "7", "8"}));
        EXPECT_TRUE(disk.unfinished.empty()) << ::testing::PrintToString(fileNames(eventsDirectory("killed")));
        EXPECT_EQ(errors_->count("storageUnableToWrite(\"" + (directory() / "0-orbelan-events").string() + "\")"), 4u);
    }
}

// A new file gets its opening text in the write of its first event: when that write fails, the file stays
// empty, and whatever comes next (another event, or a listing) still makes a valid document of it.
TEST_F(StorageFaultTest, ANewFileWhoseFirstWriteFailedStillBecomesADocument) {
    for (const bool trackAgain : {true, false}) {
        SCOPED_TRACE(trackAgain ? "another event" : "a listing");
        auto storage = storageWithEngine();
        FileSystem::Faults broken;
        broken.failWrites = true;
        FileSystem::setFaults(broken);
        track(*storage, 1, 1);
        FileSystem::setFaults({});
        EXPECT_EQ(fileText(directory() / "0-orbelan-events"), "");
        if (trackAgain) track(*storage, 2, 2);
        ASSERT_EQ(storage->readEventFiles(Key::events).value().size(), 1u);
        EXPECT_EQ(readDisk(directory()).ids, trackAgain ? std::vector<std::string>{"2"} : std::vector<std::string>{});
        std::filesystem::remove_all(directory());
    }
}

TEST_F(StorageFaultTest, AFailedRenameIsReportedAndTheFileIsListedOnceItCanMove) {
    auto storage = storageWithEngine();
    track(*storage, 1, 2);
    FileSystem::Faults faults;
    faults.failRenames = true;
    FileSystem::setFaults(faults);
    EXPECT_EQ(storage->readEventFiles(Key::events), Storage::EventFiles{});
    EXPECT_EQ(errors_->count("storageUnableToRename(\"" + (directory() / "0-orbelan-events").string() + "\")"), 1u);
    track(*storage, 3, 3);  // goes to the next index: the finished file is never appended to
    FileSystem::setFaults({});
    const auto files = storage->readEventFiles(Key::events).value();
    EXPECT_EQ(files,
              (Storage::EventFiles{directory() / "0-orbelan-events.temp", directory() / "1-orbelan-events.temp"}));
    EXPECT_EQ(readDisk(directory()).ids, (std::vector<std::string>{"1", "2", "3"}));
}

// A folder that cannot be listed is not an empty one: every listing says it failed, and why, and gives the files
// the storage knew of; only a folder that does not exist yet lists as empty and whole.
TEST_F(StorageFaultTest, AListingThatFailsSaysSoAndKeepsTheFilesKnownBefore) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    auto storage = storageWithEngine();
    auto absent = storage->readEventFiles(Key::events, until).value();
    EXPECT_TRUE(absent.whole);
    EXPECT_EQ(absent.error, 0);
    EXPECT_EQ(absent.files, Storage::EventFiles{});

    track(*storage, 1, 2);
    const auto known = storage->readEventFiles(Key::events).value();
    ASSERT_EQ(known.size(), 1u);
    track(*storage, 3, 3);
    FileSystem::Faults broken;
    broken.listError = EIO;
    FileSystem::setFaults(broken);
    EXPECT_EQ(storage->readEventFiles(Key::events), std::nullopt);
    const auto listing = storage->readEventFiles(Key::events, until).value();
    EXPECT_FALSE(listing.whole);
    EXPECT_EQ(listing.error, EIO);
    // The file being filled was finished all the same: both are known, and both stay.
    EXPECT_EQ(listing.files, (Storage::EventFiles{known.front(), directory() / "1-orbelan-events.temp"}));
    storage->synchronize();
    int listingError = 0;
    EXPECT_EQ(storage->claimEventFiles(Key::events, 16, until, &listingError), listing.files);
    EXPECT_EQ(listingError, EIO);
    for (const auto& file : listing.files) storage->release(file);

    FileSystem::setFaults({});
    const auto mended = storage->readEventFiles(Key::events, until).value();
    EXPECT_TRUE(mended.whole);
    EXPECT_EQ(mended.error, 0);
    EXPECT_EQ(mended.files, listing.files);
    EXPECT_EQ(readDisk(directory()).ids, idsFrom(1, 3));
}

TEST_F(StorageFaultTest, AnEventThatCannotBeWrittenIsReported) {
    auto storage = storageWithEngine();
    JSON deep = JSON(JSON::Object{});
    for (int level = 0; level < 600; ++level) deep = JSON(JSON::Array{deep});
    auto event = storedEvent("deep");
    event.context = deep;
    storage->write(Key::events, event);
    const auto errors = errors_->calls();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("jsonUnableToSerialize(")) << errors[0];
    EXPECT_FALSE(std::filesystem::exists(directory() / "0-orbelan-events"));
}

// What the host hears on its diagnostics channel while alive: each line, behind "error: " or "info: ".
class HeardLines {
public:
    HeardLines() {
        platform::Console::setSink([this](platform::Console::Level level, std::string_view line) {
            const std::lock_guard guard(lock_);
            lines_.push_back((level == platform::Console::Level::error ? "error: " : "info: ") + std::string(line));
        });
    }
    ~HeardLines() { platform::Console::setSink(nullptr); }
    std::vector<std::string> lines() const {
        const std::lock_guard guard(lock_);
        return lines_;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

// A data folder that stops taking events is told once, at error level, with its cause; once it takes them
// again one more line counts the events lost in between. The system log gets those lines and no more, and
// the host's error handler still hears each failure.
TEST_F(StorageFaultTest, FailingWritesAreToldOnceWithTheirCauseAndTheEventsLost) {
    const auto documents = sandbox_.path() / "Documents";
    struct Case {
        const char* name;
        std::function<void()> fail;
        std::function<void()> heal;
        const char* cause;
        std::size_t handled;  // failures the error handler hears while five events and a listing fail
    };
    const Case cases[] = {
        {"full disk",
         [] {
             FileSystem::Faults full;
             full.bytesLeft = 40;  // part of one event
             FileSystem::setFaults(full);
         },
         [] { FileSystem::setFaults({}); }, "No space left on device", 6},
        // A full disk whose last room takes a file's closing text but no event: finishing the file stores no
        // event, and writing is not said to work again.
        {"full disk with room for a closing text",
         [this] {
             FileSystem::Faults full;
             full.bytesLeft = emptyBatchSize();
             FileSystem::setFaults(full);
         },
         [] { FileSystem::setFaults({}); }, "No space left on device", 5},
        {"failing disk",
         [] {
             FileSystem::Faults broken;
             broken.failWrites = true;
             FileSystem::setFaults(broken);
         },
         [] { FileSystem::setFaults({}); }, "Input/output error", 6},
        // A real fault that holds for root too: a file where the folder's parent should be.
        {"folder blocked by a file",
         [&] {
             std::filesystem::rename(documents / "orbelan", documents / "aside");
             std::ofstream(documents / "orbelan") << "x";
         },
         [&] {
             std::filesystem::remove(documents / "orbelan");
             std::filesystem::rename(documents / "aside", documents / "orbelan");
         },
         "Not a directory", 5},
        // The folder's own failure is the cause, not that of the file it could then not hold.
        {"read-only file system",
         [&] {
             std::filesystem::rename(documents / "orbelan", documents / "aside");
             FileSystem::Faults readOnly;
             readOnly.directoryError = EROFS;
             FileSystem::setFaults(readOnly);
         },
         [&] {
             FileSystem::setFaults({});
             std::filesystem::rename(documents / "aside", documents / "orbelan");
         },
         "Read-only file system", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errors_->clear();
        auto storage = storageWithEngine();
        const std::string folder = (documents / "orbelan" / "<writeKey>").string();
        const std::string failed = "error: [OrbelanUniversalSDK] Events cannot be written to " + folder + ": " +
                                   c.cause + ". Events are lost until writing works again.";
        const auto worked = [&](const char* lost) {
            return "error: [OrbelanUniversalSDK] Events are written to " + folder + " again; " + lost + " meanwhile.";
        };
        HeardLines heard;
        platform::SystemLog::Capture systemLog;
        track(*storage, 1, 2);
        (void)storage->readEventFiles(Key::events);  // the next event starts a new file
        c.fail();
        track(*storage, 3, 7);
        (void)storage->readEventFiles(Key::events);
        EXPECT_EQ(heard.lines(), std::vector<std::string>{failed});
        EXPECT_EQ(errors_->calls().size(), c.handled);
        c.heal();
        track(*storage, 8, 9);
        // Failing again later is a new run, with its own count.
        (void)storage->readEventFiles(Key::events);
        c.fail();
        track(*storage, 10, 10);
        c.heal();
        track(*storage, 11, 11);
        const std::vector<std::string> expected = {failed, worked("5 events were lost"), failed,
                                                   worked("1 event was lost")};
        EXPECT_EQ(heard.lines(), expected);
        const auto entries = systemLog.entries();
        ASSERT_EQ(entries.size(), expected.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].level, platform::SystemLog::Level::error);
            const std::string line = expected[i].substr(std::string_view("error: ").size());
            EXPECT_TRUE(entries[i].text.starts_with("[Orbelan ERROR ")) << entries[i].text;
            EXPECT_TRUE(entries[i].text.ends_with("]\n" + line + "\n")) << entries[i].text;
        }
        (void)storage->readEventFiles(Key::events);
        auto ids = readDisk(directory()).ids;
        std::sort(ids.begin(), ids.end(), [](const auto& a, const auto& b) { return std::stoi(a) < std::stoi(b); });
        EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "8", "9", "11"}));
    }
}

// Run as a child process by the test below: tracks large events (so that files roll over) and lists now
// and then, reporting each event on standard output once its write has returned, until it is killed.
TEST_F(StorageFaultTest, ChildTracksUntilKilled) {
    const char* sandbox = std::getenv(kFaultChildSandbox);
    if (sandbox == nullptr) GTEST_SKIP() << "runs only as the child of KilledWhileTrackingLosesNothing";
    platform::Sandbox::setRoot(sandbox);
    auto storage = Storage::make(std::getenv(kChildWriteKey));
    const std::string padding(9000, 'p');
    for (int i = 1;; ++i) {
        auto event = storedEvent(std::to_string(i));
        event.context = JSON(JSON::Object{{"padding", JSON(padding)}});
        storage->write(Key::events, event);
        std::printf("%d\n", i);
        std::fflush(stdout);
        if (i % 37 == 0) (void)storage->readEventFiles(Key::events);
    }
}

TEST_F(StorageFaultTest, KilledWhileTrackingLosesNothing) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // A write key of its own each round: this process would otherwise hold the suite as it last read it.
        const std::string writeKey = "killed" + std::to_string(round);
        // Kill it somewhere different each round, once it has tracked past a few rollovers.
        const int killAfter = 150 + round * 61;
        const int last =
            testsupport::runChildUntilKilled("StorageFaultTest.ChildTracksUntilKilled",
                                             {std::string(kFaultChildSandbox) + "=" + sandbox_.path().string(),
                                              std::string(kChildWriteKey) + "=" + writeKey},
                                             killAfter);
        ASSERT_GE(last, killAfter);

        // The next run finishes what the killed one left, whether it tracks before its first listing or
        // not, and every accepted event is there once.
        auto storage = makeStorage(writeKey);
        if (round != 1) storage->write(Key::events, storedEvent("next"));
        (void)storage->readEventFiles(Key::events);
        const auto disk = readDisk(eventsDirectory(writeKey));
        EXPECT_TRUE(disk.unfinished.empty()) << ::testing::PrintToString(fileNames(eventsDirectory(writeKey)));
        std::set<std::string> unique(disk.ids.begin(), disk.ids.end());
        EXPECT_EQ(unique.size(), disk.ids.size()) << "an event is in two files";
        for (const auto& id : idsFrom(1, last)) EXPECT_EQ(unique.count(id), 1u) << "lost event " << id;
    }
}

// A data folder that cannot be listed in ordinary running is told once, with its cause, and listed again by a flush
// only, not by every event; once it lists again, the files of the earlier run are taken in: none lost, none twice.
TEST_F(StorageFaultTest, AFolderThatCannotBeListedIsToldOnceAndTriedAgainByTheNextFlushOnly) {
    {
        auto earlier = storageWithEngine();
        track(*earlier, 1, 3);
        earlier->finishEventFile(Key::events);
        track(*earlier, 4, 5);  // left unfinished, as by a run that was killed
        engine_.reset();
    }
    const std::string folder = (eventsDirectory(writeKey_).parent_path() / "<writeKey>").string();
    FileSystem::Faults broken;
    broken.listError = EIO;
    FileSystem::setFaults(broken);
    HeardLines heard;
    const auto listingsBefore = FileSystem::listingsBegun();
    auto storage = storageWithEngine(writeKey_);
    track(*storage, 6, 1205);
    EXPECT_EQ(FileSystem::listingsBegun() - listingsBefore, 1u) << "listings while 1,200 events were stored";
    EXPECT_EQ(heard.lines(), std::vector<std::string>{"error: [OrbelanUniversalSDK] The batch files in " + folder +
                                                      " cannot be listed: Input/output error. Files of earlier runs "
                                                      "wait until a later flush lists them."});
    // A flush lists once, and fails once more, without a second line.
    int listingError = 0;
    const auto claimed =
        storage->claimEventFiles(Key::events, 16, std::chrono::steady_clock::time_point::max(), &listingError);
    EXPECT_EQ(listingError, EIO);
    for (const auto& file : claimed.value_or(Storage::EventFiles{})) storage->release(file);
    EXPECT_EQ(FileSystem::listingsBegun() - listingsBefore, 2u);
    EXPECT_EQ(heard.lines().size(), 1u);

    FileSystem::setFaults({});
    track(*storage, 1206, 1207);
    EXPECT_EQ(FileSystem::listingsBegun() - listingsBefore, 2u) << "an event listed again before a flush did";
    (void)storage->readEventFiles(Key::events);
    storage->synchronize();
    const auto disk = readDisk(directory());
    EXPECT_EQ(disk.unfinished, std::vector<std::string>{});
    auto ids = disk.ids;
    std::sort(ids.begin(), ids.end(), [](const auto& a, const auto& b) { return std::stoi(a) < std::stoi(b); });
    EXPECT_EQ(ids, idsFrom(1, 1207));
}

// A listing that works again ends a run of failing ones, also when the very next listing fails: that failure is a new
// run, and told again.
TEST_F(StorageFaultTest, AListingThatWorksAgainEndsARunOfFailuresSoTheNextIsToldAgain) {
    FileSystem::Faults broken;
    broken.listError = EIO;
    FileSystem::setFaults(broken);
    HeardLines heard;
    auto storage = storageWithEngine();
    track(*storage, 1, 2);
    ASSERT_EQ(heard.lines().size(), 1u);
    // The next listing (of the earlier runs' files) works; the one right after it (of the whole folder) fails.
    broken.listErrorFrom = FileSystem::listingsBegun() + 1;
    FileSystem::setFaults(broken);
    storage->learnEventFiles(Key::events, std::chrono::steady_clock::time_point::max());
    EXPECT_EQ(heard.lines().size(), 2u) << ::testing::PrintToString(heard.lines());
}

}  // namespace
}  // namespace orbelan
