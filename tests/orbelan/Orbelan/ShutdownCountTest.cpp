// The line shutdown writes about the events it leaves on disk: exact while the disk answers within the grace, and
// a true "at least", with the cause, where the data folder cannot be listed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "orbelan/Analytics/Analytics.h"
#include "orbelan/Analytics/AnalyticsStorage.h"
#include "orbelan/Analytics/Events/TrackEvent.h"
#include "orbelan/Analytics/Plugins/OrbelanDestination.h"
#include "orbelan/Environment.h"
#include "orbelan/Orbelan.h"
#include "orbelan/Orbelan/ShutdownLoopbackTest.h"
#include "orbelan/Storage/OutputFileStream.h"
#include "orbelan/Storage/Storage.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Sandbox.h"
#include "platform/json/JsonReader.h"
#include "platform/system/Console.h"
#include "support/KilledChild.h"
#include "support/TemporaryDirectory.h"

namespace orbelan {
namespace {

using namespace std::chrono_literals;

class ShutdownCountTest : public test::ShutdownLoopbackTest {
protected:
    // Runs act once, when shutdown's rounds have ended: a destination that an earlier test in the process retired ends
    // its rounds too.
    static void atRoundsEndOnce(std::function<void()> act) {
        auto once = std::make_shared<std::once_flag>();
        OrbelanDestination::setFaults({.atRoundsEnd = [once, act = std::move(act)] { std::call_once(*once, act); }});
    }
    static TrackEvent eventNamed(const std::string& name) {
        TrackEvent event;
        event.event = name;
        event.anonymousId = "anon";
        return event;
    }

    // A batch file of another process of the key, as the kit handles it: one it fills (unfinished, locked while it
    // holds it open), one it has finished, or one it has finished and claimed for its upload (locked until the upload
    // ends).
    class OtherProcessFile {
    public:
        enum class State { filling, finished, uploading };
        OtherProcessFile(const std::string& name, int events, State state = State::filling)
            : path_(platform::FileSystem::documentsDirectory() / "orbelan" / kKey /
                    (state == State::filling ? name : name + ".temp")) {
            std::filesystem::create_directories(path_.parent_path());
            fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            EXPECT_GE(fd_, 0) << path_ << ": " << std::strerror(errno);
            if (state != State::finished) claim();
            std::string text = R"({ "batch": [)";
            for (int i = 1; i <= events; ++i) {
                text += (i == 1 ? "" : ",") + std::string(R"({"type":"track","event":")") + name + "-" +
                        std::to_string(i) + R"("})";
            }
            if (state != State::filling) text += closingText();
            EXPECT_EQ(::write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        }
        ~OtherProcessFile() { letGo(); }
        // Takes the file's lock, as the other process does to fill it or to claim it for its upload.
        void claim() { EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0) << path_; }
        // Lets go of the file's lock and keeps the file, as the other process does between finishing a file and
        // claiming it for its upload.
        void unlock() { EXPECT_EQ(::flock(fd_, LOCK_UN), 0) << path_; }
        // Sends the file, as the other process does with one it claimed: deleted, then the lock let go.
        void send() {
            std::filesystem::remove(path_);
            letGo();
        }
        // Finishes the file, as the other process does between two files: closing text, finished name, lock let go.
        void finish() {
            const std::string closing = closingText();
            EXPECT_EQ(::write(fd_, closing.data(), closing.size()), static_cast<ssize_t>(closing.size()));
            std::filesystem::rename(path_, path_.string() + ".temp");
            letGo();
        }

    private:
        static std::string closingText() { return R"(],"sentAt":"2026-01-01T00:00:00.000Z","writeKey":"count-key"})"; }
        void letGo() {
            if (fd_ >= 0) ::close(fd_);
            fd_ = -1;
        }
        std::filesystem::path path_;
        int fd_ = -1;
    };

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
    // The collector counts each upload and gives it answer.
    void collectorAnswers(testing::ScriptedResponse answer) {
        server.route("POST", "/v1/b", [this, answer](const testing::RecordedRequest&) {
            ++uploads_;
            return answer;
        });
    }
    bool waitForUploads(int count) const {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (uploads_ < count && std::chrono::steady_clock::now() < end) std::this_thread::yield();
        return uploads_ >= count;
    }
    // The finished batch files of the key whose lock this process holds: claimed for an upload.
    static std::vector<std::string> finishedFilesThisProcessHolds() {
        std::vector<std::string> held;
        std::error_code error;
        for (std::filesystem::directory_iterator
                 it(platform::FileSystem::documentsDirectory() / "orbelan" / kKey, error),
             end;
             !error && it != end; it.increment(error)) {
            if (it->path().extension() != ".temp") continue;
            if (OutputFileStream::lockHolder(it->path()) == OutputFileStream::LockHolder::thisProcess) {
                held.push_back(it->path().filename().string());
            }
        }
        return held;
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
    collectorAnswers(testing::ScriptedResponse::text("ok").after(10min));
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
    EXPECT_EQ(eventsStaying(*line), std::optional<int>(total(eventsOnDisk()))) << *line;
    EXPECT_NE(line->find("the bound ran out"), std::string::npos) << *line;
}

// A data folder that cannot be listed is not an empty one: shutdown cannot say every event went out.
TEST_F(ShutdownCountTest, AFolderThatCannotBeListedLeavesAnAtLeastLineWithItsCause) {
    collectorAnswers(testing::ScriptedResponse::text("busy", 503));
    trackAroundABackgroundFlush(10);
    platform::FileSystem::Faults unlistable;
    unlistable.listError = EIO;
    const auto [delivered, line] = shutDownUnder(unlistable, 5000ms);
    EXPECT_FALSE(delivered);
    ASSERT_TRUE(line);
    EXPECT_NE(line->find("at least"), std::string::npos) << *line;
    EXPECT_NE(line->find("the data folder could not be listed (Input/output error)"), std::string::npos) << *line;
    // The files the kit knew of are counted: what it says stays, stays.
    EXPECT_LE(eventsStaying(*line).value_or(-1), total(eventsOnDisk())) << *line;
    EXPECT_GE(eventsStaying(*line).value_or(-1), 20) << *line;
}

// What stays is known before the bound: past it shutdown lists no folder and reads no file or attribute, so a disk
// that has become slow by then leaves the line exact, earlier runs' files without kept counts among what it counts.
TEST_F(ShutdownCountTest, TheLineIsExactHoweverSlowTheDiskIsPastTheBound) {
    // Finished by an earlier version, which kept no counts: three files of two events.
    writeEarlierFiles(kKey, "early-", 3, 2, 101);
    collectorAnswers(testing::ScriptedResponse::text("ok").after(10min));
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
    EXPECT_EQ(eventsStaying(*line), std::optional<int>(total(eventsOnDisk()))) << *line;
    EXPECT_GE(eventsStaying(*line).value_or(0), 26) << *line;
}

// The files shutdown's own listing finds are counted (a look at each on the disk) only while a round's uploads run:
// on a disk slow to give each file's count, the first round goes out at once, and every file still goes.
TEST_F(ShutdownCountTest, TheFirstRoundGoesBeforeTheFilesAreCounted) {
    constexpr int kFiles = 40;
    writeEarlierFiles(kKey, "early-", kFiles, 2);
    server.route("POST", "/v1/b", testing::ScriptedResponse::text("ok"));
    Orbelan::start(Orbelan::Config(kKey));
    Orbelan::runMainQueueUntilIdle(2s);
    // Counting the forty files takes two seconds.
    platform::FileSystem::Faults slowLookups;
    slowLookups.attributeDelay = 50ms;
    const auto began = std::chrono::steady_clock::now();
    const auto [delivered, line] = shutDownUnder(slowLookups, 3000ms);
    std::optional<std::chrono::steady_clock::time_point> firstUpload;
    for (const auto& request : server.requests()) {
        if (request.path == "/v1/b")
            firstUpload = std::min(firstUpload.value_or(request.firstByteAt), request.firstByteAt);
    }
    ASSERT_TRUE(firstUpload);
    EXPECT_LT(*firstUpload - began, 1000ms) << "the first upload waited for the counting";
    EXPECT_TRUE(delivered) << line.value_or("");
    EXPECT_EQ(total(eventsOnDisk()), 0);
}

// A file whose count could not be read, though the bound was far off, is said to be unreadable: the bound did not come
// first.
TEST_F(ShutdownCountTest, AFileThatCannotBeReadIsToldApartFromTheBoundComingFirst) {
    // Finished by an earlier version, which kept no counts: counting them means reading them, and reads fail.
    writeEarlierFiles(kKey, "unreadable-", 2, 2);
    collectorAnswers(testing::ScriptedResponse::text("busy", 503));
    Orbelan::start(Orbelan::Config(kKey));
    Orbelan::runMainQueueUntilIdle(2s);
    platform::FileSystem::Faults unreadable;
    unreadable.failReads = true;
    const auto [delivered, line] = shutDownUnder(unreadable, 5000ms);
    EXPECT_FALSE(delivered);
    ASSERT_TRUE(line);
    EXPECT_NE(line->find("at least 0 events stay on disk for the next start, in 2 batch files: "), std::string::npos)
        << *line;
    EXPECT_NE(line->find("; 2 batch files not counted: they could not be read"), std::string::npos) << *line;
    EXPECT_EQ(line->find("the bound came"), std::string::npos) << *line;
}

// A batch file another process of the key holds at the bound, whether it fills the file or uploads it, is that
// process's to send: the line names it as such and does not count it as staying, and it alone does not make shutdown
// false. The kit sees it by the file's lock: in its listing (a file filled), in a round's claims, and in its look at
// the locks once the rounds have ended.
TEST_F(ShutdownCountTest, AFileAnotherProcessHoldsAtTheBoundIsThatProcesssOwn) {
    using State = OtherProcessFile::State;
    enum class Collector { takes, refuses, holdsPastTheBound };
    struct Case {
        const char* name;
        State state;
        // How the collector answers the uploads. Held past the bound, they leave no time for a look at the locks
        // after the rounds: only the rounds' claims saw the file held.
        Collector collector;
        // Once the rounds have ended, after every claim of theirs, the other process claims the file, sends the file
        // it claimed, or lets go of its lock for a moment (to claim it again for its upload).
        enum { nothing, claims, sends, letsGo } afterTheRounds = nothing;
    };
    const Case cases[] = {
        {"fills", State::filling, Collector::takes},
        {"uploads", State::uploading, Collector::takes},
        {"fills-refused", State::filling, Collector::refuses},
        {"uploads-refused", State::uploading, Collector::refuses},
        {"claimed-after-the-rounds", State::finished, Collector::refuses, Case::claims},
        {"sent-after-the-rounds", State::uploading, Collector::takes, Case::sends},
        {"let-go-after-the-rounds", State::uploading, Collector::takes, Case::letsGo},
        {"uploads-past-the-bound", State::uploading, Collector::holdsPastTheBound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This process's own files, from an earlier run.
        writeEarlierFiles(kKey, std::string(c.name) + "-", 2, 2);
        const auto release = gate();
        const auto collector = c.collector;
        server.route("POST", "/v1/b", [collector, release](const testing::RecordedRequest&) {
            if (collector == Collector::refuses) return testing::ScriptedResponse::text("busy", 503);
            if (collector == Collector::holdsPastTheBound) (void)release->wait();
            return testing::ScriptedResponse::text("ok");
        });
        std::optional<OtherProcessFile> other;
        other.emplace("900-orbelan-events", 3, c.state);
        if (c.afterTheRounds == Case::claims) atRoundsEndOnce([&] { other->claim(); });
        if (c.afterTheRounds == Case::sends) atRoundsEndOnce([&] { other->send(); });
        if (c.afterTheRounds == Case::letsGo) atRoundsEndOnce([&] { other->unlock(); });
        Orbelan::start(Orbelan::Config(kKey));
        Orbelan::runMainQueueUntilIdle(2s);
        const auto [delivered, line] = shutDownUnder({}, c.collector == Collector::holdsPastTheBound ? 500ms : 5000ms);
        OrbelanDestination::setFaults({});
        release->open();
        // What stays for the next start is this process's own: the disk less the other process's file.
        const int staying = total(eventsOnDisk()) - (c.afterTheRounds == Case::sends ? 0 : 3);
        if (c.collector == Collector::takes) {
            EXPECT_TRUE(delivered) << line.value_or("");
            EXPECT_EQ(staying, 0);
        } else {
            EXPECT_FALSE(delivered);
            ASSERT_TRUE(line);
            EXPECT_EQ(line->find("at least"), std::string::npos) << *line;
            EXPECT_EQ(eventsStaying(*line), std::optional<int>(staying)) << *line;
            EXPECT_GE(staying, 1) << *line;
            EXPECT_NE(line->find("; another process of the key holds 1 batch file (its own to send)."),
                      std::string::npos)
                << *line;
        }
        // Let go, the other process's file goes with the rest at the next start.
        other.reset();
        server.route("POST", "/v1/b", testing::ScriptedResponse::text("ok"));
        Orbelan::start(Orbelan::Config(kKey));
        ASSERT_TRUE(Orbelan::shutdown(20s));
        ASSERT_EQ(total(eventsOnDisk()), 0);
    }
}

// Another process of the key, run as a child of the tests below with the data folder and the collector in its
// environment: it starts the kit, tracks its events ("<prefix><n>"), waits for the test's go when asked to (a file in
// the data folder), enters the background and shuts down; it prints whether that shutdown was true.
constexpr const char* kOtherSandbox = "ORBELAN_TEST_OTHER_PROCESS_SANDBOX";
constexpr const char* kOtherCollector = "ORBELAN_TEST_OTHER_PROCESS_COLLECTOR";
constexpr const char* kOtherEvents = "ORBELAN_TEST_OTHER_PROCESS_EVENTS";
constexpr const char* kOtherPrefix = "ORBELAN_TEST_OTHER_PROCESS_PREFIX";
constexpr const char* kOtherGo = "other-process-go";

TEST(ShutdownOtherProcess, TracksUploadsAndShutsDown) {
    const char* sandbox = std::getenv(kOtherSandbox);
    if (sandbox == nullptr) GTEST_SKIP() << "runs only as the child of a two-process shutdown test";
    platform::Sandbox::setRoot(sandbox);
    ASSERT_TRUE(setEndpointHostOverride(std::string(std::getenv(kOtherCollector))));
    Orbelan::start(Orbelan::Config("count-key"));
    Orbelan::runMainQueueUntilIdle(2s);
    for (int i = 1, events = std::atoi(std::getenv(kOtherEvents)); i <= events; ++i) {
        Orbelan::track(std::getenv(kOtherPrefix) + std::to_string(i));
    }
    std::printf("tracked\n");
    std::fflush(stdout);
    const auto go = std::filesystem::path(sandbox) / kOtherGo;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!std::filesystem::exists(go) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    Orbelan::runMainQueueUntilIdle(2s);
    Orbelan::postLifecycle(Orbelan::Lifecycle::didEnterBackground);
    Orbelan::runMainQueueUntilIdle(2s);
    const bool delivered = Orbelan::shutdown(20s);
    std::printf("%d\n", delivered ? 1 : 0);
    std::fflush(stdout);
}

// One process alone: a file it has just finished, whose writer still holds it (and so its lock) when shutdown looks at
// the locks, is its own. The line counts it as staying and names no other process.
TEST_F(ShutdownCountTest, AFileThisProcessHoldsAtTheLookIsNeverAnotherProcesss) {
    collectorAnswers(testing::ScriptedResponse::text("busy", 503));
    Orbelan::start(Orbelan::Config(kKey));
    Orbelan::runMainQueueUntilIdle(2s);
    const auto storage = AnalyticsStorage::of(*Analytics::sharedInstanceIfStarted());
    bool finished = false;
    // Nothing was stored: the rounds end at once, long before the bound, and the locks are looked at.
    atRoundsEndOnce([&] {
        for (int i = 0; i < 7; ++i) storage->write(Storage::Constants::events, eventNamed("just-finished"));
        finished = storage->readEventFiles(Storage::Constants::events, std::chrono::steady_clock::now() + 1h) &&
                   storage->eventTally().files == 1;
    });
    const auto [delivered, line] = shutDownUnder({}, 2000ms);
    OrbelanDestination::setFaults({});
    ASSERT_TRUE(finished);
    EXPECT_FALSE(delivered);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->find("another process"), std::string::npos) << *line;
    EXPECT_EQ(eventsStaying(*line), std::optional<int>(total(eventsOnDisk()))) << *line;
    EXPECT_EQ(total(eventsOnDisk()), 7) << *line;
}

// Two processes of one key, each with its own events: each shutdown is decided by its own events, whatever the other
// process holds at its bound. The other process's upload is held by the collector through this process's whole
// shutdown; then both end, and every event arrived once.
TEST_F(ShutdownCountTest, TwoProcessesOfOneKeyEachShutDownOnTheirOwnEvents) {
    struct Case {
        const char* name;
        // The collector holds the other process's upload until this process's shutdown has returned; else both
        // processes shut down together, with the collector answering at once.
        bool otherUploadingAtTheBound;
        int events;
    };
    for (const Case& c : {Case{"other-uploading", true, 20}, Case{"together", false, 50}}) {
        SCOPED_TRACE(c.name);
        const std::string ownPrefix = std::string(c.name) + "-";
        const std::string otherPrefix = "other-" + ownPrefix;
        const auto othersUploading = gate();
        const auto release = gate();
        server.route("POST", "/v1/b",
                     [othersUploading, release, held = c.otherUploadingAtTheBound,
                      otherEvent = "\"" + otherPrefix](const testing::RecordedRequest& request) {
                         if (held && request.body.find(otherEvent) != std::string::npos) {
                             othersUploading->open();
                             (void)release->wait();
                         }
                         return testing::ScriptedResponse::text("ok");
                     });
        int output[2];
        ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
        std::filesystem::remove(sandbox_.path() / kOtherGo);
        const pid_t other = testsupport::spawnChildTest(
            "ShutdownOtherProcess.TracksUploadsAndShutsDown",
            {std::string(kOtherSandbox) + "=" + sandbox_.path().string(),
             std::string(kOtherCollector) + "=" + server.baseURL(),
             std::string(kOtherEvents) + "=" + std::to_string(c.events), std::string(kOtherPrefix) + "=" + otherPrefix},
            output[1]);
        ::close(output[1]);
        ASSERT_GT(other, 0);
        FILE* said = ::fdopen(output[0], "r");
        // The next of the child's lines (among its test framework's) that is one of these; empty at its end.
        const auto nextOf = [said](std::initializer_list<std::string> wanted) {
            char line[256];
            while (std::fgets(line, sizeof line, said) != nullptr) {
                if (std::find(wanted.begin(), wanted.end(), line) != wanted.end()) return std::string(line);
            }
            return std::string();
        };
        ASSERT_EQ(nextOf({"tracked\n"}), "tracked\n");
        const auto letTheOtherGoOn = [&] { std::ofstream(sandbox_.path() / kOtherGo) << "go"; };
        // Its upload on the wire before this process starts, the other process holds its file from here on.
        if (c.otherUploadingAtTheBound) {
            letTheOtherGoOn();
            ASSERT_TRUE(othersUploading->wait());
        }

        Orbelan::start(Orbelan::Config(kKey));
        Orbelan::runMainQueueUntilIdle(2s);
        for (int i = 1; i <= c.events; ++i) Orbelan::track(ownPrefix + std::to_string(i));
        if (!c.otherUploadingAtTheBound) letTheOtherGoOn();
        Orbelan::runMainQueueUntilIdle(2s);
        Orbelan::postLifecycle(Orbelan::Lifecycle::didEnterBackground);
        Orbelan::runMainQueueUntilIdle(2s);
        const auto [delivered, shutdownLine] = shutDownUnder({}, 5000ms);
        EXPECT_TRUE(delivered) << shutdownLine.value_or("");
        release->open();
        const auto otherDelivered = nextOf({"0\n", "1\n"});
        (void)nextOf({});  // the rest of its output, which it could not write to a closed pipe
        std::fclose(said);
        EXPECT_EQ(testsupport::waitForChild(other), 0);
        EXPECT_EQ(otherDelivered, "1\n") << "the other process's shutdown";
        EXPECT_EQ(total(eventsOnDisk()), 0);
        const auto received = eventsOf(server.requests());
        for (const auto& prefix : {ownPrefix, otherPrefix}) {
            int missing = 0;
            int twice = 0;
            for (int i = 1; i <= c.events; ++i) {
                const auto found = received.find(prefix + std::to_string(i));
                missing += found == received.end() ? 1 : 0;
                twice += found != received.end() && found->second > 1 ? 1 : 0;
            }
            EXPECT_EQ(missing, 0) << prefix;
            EXPECT_EQ(twice, 0) << prefix;
        }
    }
}

// Events the kit could not store are lost, and a host reads true as "every event I tracked went out": shutdown says
// false, and its line gives their number beside what stays on disk, also where the data folder cannot even exist.
TEST_F(ShutdownCountTest, EventsLostAtStoringMakeShutdownFalseAndTheLineCountsThem) {
    constexpr int kEvents = 20;
    struct Case {
        const char* key;
        // The data path runs through a regular file, else the data folder cannot be made (a read-only disk).
        bool underARegularFile;
        const char* cause;
    };
    for (const Case& c : {Case{"read-only-key", false, "(Read-only file system)"},
                          Case{"under-a-file-key", true, "(Not a directory)"}}) {
        platform::FileSystem::Faults faults;
        if (c.underARegularFile) {
            std::ofstream(sandbox_.path() / "a-file") << "not a folder";
            platform::Sandbox::setRoot((sandbox_.path() / "a-file" / "sandbox").string());
        } else {
            faults.directoryError = EROFS;
            platform::FileSystem::setFaults(faults);
        }
        Orbelan::start(Orbelan::Config(c.key));
        Orbelan::runMainQueueUntilIdle(2s);
        for (int i = 0; i < kEvents; ++i) Orbelan::track("lost-" + std::to_string(i));
        Orbelan::runMainQueueUntilIdle(2s);
        const auto [delivered, line] = shutDownUnder(faults, 2000ms);
        platform::Sandbox::setRoot(sandbox_.path().string());
        EXPECT_FALSE(delivered) << c.key;
        ASSERT_TRUE(line) << c.key;
        EXPECT_NE(line->find("Shutdown: 20 events are lost, for the kit could not store them " + std::string(c.cause)),
                  std::string::npos)
            << *line;
        EXPECT_EQ(line->find("at least"), std::string::npos) << *line;
    }
}

// Events stored while shutdown's rounds run go to a new file being filled: the line counts them, and shutdown finishes
// that file before it returns, so that a host exiting then leaves every file finished.
TEST_F(ShutdownCountTest, EventsStoredDuringTheRoundsAreCountedAndTheirFileFinished) {
    collectorAnswers(testing::ScriptedResponse::text("busy", 503));
    trackAroundABackgroundFlush(10);
    const auto storage = AnalyticsStorage::of(*Analytics::sharedInstanceIfStarted());
    bool stored = false;
    atRoundsEndOnce([&] {
        for (int i = 0; i < 5; ++i) storage->write(Storage::Constants::events, eventNamed("meanwhile"));
        stored = true;
    });
    const auto [delivered, line] = shutDownUnder({}, 5000ms);
    OrbelanDestination::setFaults({});
    ASSERT_TRUE(stored);
    EXPECT_FALSE(delivered);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->find("at least"), std::string::npos) << *line;
    EXPECT_EQ(eventsStaying(*line), std::optional<int>(total(eventsOnDisk()))) << *line;
    std::error_code error;
    for (std::filesystem::directory_iterator it(platform::FileSystem::documentsDirectory() / "orbelan" / kKey, error),
         end;
         !error && it != end; it.increment(error)) {
        EXPECT_EQ(it->path().extension(), ".temp") << "a file left unfinished: " << it->path();
    }
}

// The host's use while shutdown runs starts no upload: an event it stores as the rounds end (the collector refused
// their file) resumes no flush, so its own flush then claims nothing for an upload, neither that event's file nor the
// file the rounds left. Both stay, and the line counts the event as stored while shutdown ran.
TEST_F(ShutdownCountTest, AnEventStoredBesideTheRoundsResumesNoFlushAndStays) {
    // Once the rounds have ended the collector holds what comes: a file claimed for its upload stays claimed.
    const auto roundsOver = std::make_shared<std::atomic<bool>>(false);
    const auto answer = gate();
    server.route("POST", "/v1/b", [this, roundsOver, answer](const testing::RecordedRequest&) {
        ++uploads_;
        if (*roundsOver) (void)answer->wait();
        return testing::ScriptedResponse::text("busy", 503);
    });
    trackAroundABackgroundFlush(3);
    const auto destination = Analytics::sharedInstanceIfStarted()->find<OrbelanDestination>();
    ASSERT_NE(destination, nullptr);
    int uploadsInTheRounds = 0;
    std::vector<std::string> claimedMeanwhile;
    atRoundsEndOnce([&] {
        *roundsOver = true;
        uploadsInTheRounds = uploads_;
        destination->queueEvent(eventNamed("beside"));
        destination->flush();
        claimedMeanwhile = finishedFilesThisProcessHolds();
    });
    const auto [delivered, line] = shutDownUnder({}, 5000ms);
    EXPECT_EQ(claimedMeanwhile, std::vector<std::string>{}) << "the host's flush claimed files for its uploads";
    EXPECT_EQ(uploads_, uploadsInTheRounds) << "the host's flush started an upload while shutdown ran";
    EXPECT_FALSE(delivered);
    ASSERT_TRUE(line);
    const auto onDisk = eventsOnDisk();
    EXPECT_EQ(eventsStaying(*line), std::optional<int>(total(onDisk))) << *line;
    EXPECT_EQ(onDisk.count("beside"), 1u);
    EXPECT_NE(line->find("1 of them stored while shutdown ran"), std::string::npos) << *line;
}

}  // namespace
}  // namespace orbelan
