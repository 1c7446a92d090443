// Two storages of one write key, in one process or in two, each filling batch files of the same folder:
// neither ever writes into, finishes or moves the file the other is filling.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "StorageTestSupport.h"
#include "platform/json/JsonReader.h"
#include "support/KilledChild.h"

namespace orbelan {
namespace {

using namespace testsupport;
using Events = Storage::Constants;

constexpr const char* kChildSandbox = "ORBELAN_SHARED_KEY_CHILD_SANDBOX";

// How often each message id stands in the finished files; every file must read as one whole batch.
std::map<std::string, int> finishedIds(Storage& storage) {
    std::map<std::string, int> ids;
    const auto files = storage.readEventFiles(Events::events).value_or(Storage::EventFiles{});
    for (const auto& file : files) {
        const std::string text = fileText(file);
        const auto document = platform::readJson(text);
        EXPECT_TRUE(document.hasValue()) << file.filename() << " is no JSON document: ..."
                                         << text.substr(text.size() > 200 ? text.size() - 200 : 0);
        if (!document) continue;
        const platform::JsonValue* batch = document->find("batch");
        EXPECT_TRUE(batch && batch->ifArray()) << file.filename();
        if (!batch || !batch->ifArray()) continue;
        for (const auto& event : *batch->ifArray()) {
            const platform::JsonValue* id = event.find("messageId");
            if (id && id->ifString()) ++ids[std::string(*id->ifString())];
        }
    }
    return ids;
}

// Writes events "<prefix>-1", "<prefix>-2", ... until told to stop (or count is reached), listing the files
// now and then as a flush does; gives how many it wrote.
int writeEvents(Storage& storage, const std::string& prefix, const std::atomic<bool>& stop, int count) {
    int written = 0;
    while (!stop.load() && written < count) {
        ++written;
        storage.write(Events::events, storedEvent(prefix + "-" + std::to_string(written)));
        if (written % 40 == 0) storage.readEventFiles(Events::events);
    }
    return written;
}

void expectEachOnce(const std::map<std::string, int>& ids, const std::string& prefix, int count) {
    for (int i = 1; i <= count; ++i) {
        const auto found = ids.find(prefix + "-" + std::to_string(i));
        EXPECT_EQ(found == ids.end() ? 0 : found->second, 1) << prefix << " event " << i;
    }
}

class SharedWriteKeyTest : public SandboxedTest {};

TEST_F(SharedWriteKeyTest, TwoStoragesOfOneKeyInOneProcessKeepEveryEventOnce) {
    constexpr int kEvents = 1500;
    auto first = makeStorage();
    auto second = makeStorage();
    const std::atomic<bool> stop{false};
    std::thread other([&] { writeEvents(*second, "b", stop, kEvents); });
    writeEvents(*first, "a", stop, kEvents);
    other.join();
    // The second one goes with its file unfinished; the first finishes it as any file left behind.
    second.reset();
    const auto ids = finishedIds(*first);
    expectEachOnce(ids, "a", kEvents);
    expectEachOnce(ids, "b", kEvents);
}

// Another storage of the key finishes or deletes a file between this one seeing it and opening it: the
// event goes to a file after all, and nothing is reported, since the file going is no failure.
TEST_F(SharedWriteKeyTest, AFileGoneBeforeItIsOpenedLosesNoEvent) {
    constexpr int kEvents = 50;
    std::mutex errorsLock;
    std::vector<std::string> errors;
    auto storage = Storage::make("key", [&](const AnyError& error, bool) {
        const std::lock_guard guard(errorsLock);
        errors.push_back(error.description());
    });
    std::atomic<int> next{0};  // the index whose file the storage starts next
    std::atomic<bool> stop{false};
    // As another storage does, again and again at that index: a file made empty and, once its lock is taken,
    // deleted as a leftover with no event.
    std::thread other([&] {
        while (!stop.load()) {
            const auto path = eventsDirectory() / (std::to_string(next.load()) + "-orbelan-events");
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) continue;
            struct stat held {};
            struct stat named {};
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
                held.st_ino == named.st_ino) {
                ::unlink(path.c_str());
            }
            ::close(fd);
        }
    });
    for (int i = 1; i <= kEvents; ++i) {
        storage->write(Events::events, storedEvent("e-" + std::to_string(i)));
        // Each event in a file of its own, the next one started at the index after the last finished.
        int last = -1;
        const auto files = storage->readEventFiles(Events::events).value_or(Storage::EventFiles{});
        for (const auto& file : files) {
            last = std::max(last, std::stoi(file.filename().string()));
        }
        next.store(last + 1);
    }
    stop.store(true);
    other.join();
    expectEachOnce(finishedIds(*storage), "e", kEvents);
    const std::lock_guard guard(errorsLock);
    EXPECT_EQ(errors, std::vector<std::string>{});
}

// Run only as the child of the test below: writes numbered events until it is killed, printing each
// number once its event is in a batch file.
TEST(SharedWriteKeyChild, WritesUntilKilled) {
    const char* sandbox = std::getenv(kChildSandbox);
    if (sandbox == nullptr) GTEST_SKIP() << "runs only as the child of a two-process test";
    platform::Sandbox::setRoot(std::string(sandbox));
    auto storage = Storage::make("key");
    for (int i = 1;; ++i) {
        storage->write(Events::events, storedEvent("child-" + std::to_string(i)));
        if (i % 40 == 0) storage->readEventFiles(Events::events);
        std::printf("%d\n", i);
        std::fflush(stdout);
    }
}

TEST_F(SharedWriteKeyTest, TwoProcessesOfOneKeyKeepEveryEventOnce) {
    auto storage = makeStorage();
    std::atomic<bool> stop{false};
    int parentEvents = 0;
    std::thread parent([&] { parentEvents = writeEvents(*storage, "parent", stop, 1'000'000); });
    const int last = runChildUntilKilled("SharedWriteKeyChild.WritesUntilKilled",
                                         {std::string(kChildSandbox) + "=" + sandbox_.path().string()}, 1500);
    stop.store(true);
    parent.join();
    ASSERT_GE(last, 1500);
    ASSERT_GT(parentEvents, 0);
    // The killed child's file is finished by the next listing, as any file a run left behind.
    const auto ids = finishedIds(*storage);
    expectEachOnce(ids, "parent", parentEvents);
    expectEachOnce(ids, "child", last);
    for (const auto& [id, count] : ids) EXPECT_EQ(count, 1) << id;
}

TEST_F(SharedWriteKeyTest, AClaimedFileIsSentAndDeletedByItsClaimerAlone) {
    const auto zero = eventsDirectory() / "0-orbelan-events.temp";
    // The second storage looked at the folder before any file was made: its index stays behind.
    auto late = makeStorage();
    EXPECT_EQ(late->claimEventFiles(Events::events, 16), Storage::EventFiles{});
    auto early = makeStorage();
    early->write(Events::events, storedEvent("a"));
    ASSERT_EQ(early->claimEventFiles(Events::events, 16), Storage::EventFiles{zero});
    // Held by the first: the second neither sends nor deletes it.
    EXPECT_EQ(late->claimEventFiles(Events::events, 16), Storage::EventFiles{});
    late->remove(zero);
    ASSERT_TRUE(std::filesystem::exists(zero));
    early->remove(zero);
    EXPECT_FALSE(std::filesystem::exists(zero));
    // The name is free again, and the second storage's next file takes it.
    late->write(Events::events, storedEvent("b"));
    ASSERT_EQ(late->claimEventFiles(Events::events, 16), Storage::EventFiles{zero});
    // A late second removal by the first (an upload of the old file answered twice) leaves the new one.
    early->remove(zero);
    ASSERT_TRUE(std::filesystem::exists(zero));
    late->release(zero);
    EXPECT_EQ(finishedIds(*early), (std::map<std::string, int>{{"b", 1}}));
}

TEST_F(SharedWriteKeyTest, ClaimsFollowTheListingOrderWithoutListingAgainWhileEnoughAreKnown) {
    constexpr std::size_t kLimit = 4;
    auto storage = makeStorage();
    for (int i = 0; i < 12; ++i) {
        storage->write(Events::events, storedEvent(std::to_string(i)));
        (void)storage->readEventFiles(Events::events);  // a file per event
    }
    const auto all = storage->readEventFiles(Events::events).value();
    ASSERT_EQ(all.size(), 12u);  // 0, 1, 10, 11, 2, ... as text
    const Storage::EventFiles first(all.begin(), all.begin() + kLimit);
    EXPECT_EQ(storage->claimEventFiles(Events::events, kLimit), first);
    // A claimed file is given once; a released one again.
    const Storage::EventFiles second(all.begin() + kLimit, all.begin() + 2 * kLimit);
    EXPECT_EQ(storage->claimEventFiles(Events::events, kLimit), second);
    for (const auto& file : first) storage->release(file);
    for (const auto& file : second) storage->release(file);
    // Files another storage of the key sent and deleted meanwhile are passed over; a file it added is not
    // looked for while enough are known.
    std::filesystem::remove(all[0]);
    std::filesystem::remove(all[1]);
    std::ofstream(eventsDirectory() / "00-orbelan-events.temp") << "{}";
    EXPECT_EQ(storage->claimEventFiles(Events::events, kLimit), Storage::EventFiles(all.begin() + 2, all.begin() + 6));
    for (int i = 2; i < 12; ++i) storage->remove(all[i]);
    // Once too few are known, the folder is listed again.
    EXPECT_EQ(storage->claimEventFiles(Events::events, kLimit),
              Storage::EventFiles{eventsDirectory() / "00-orbelan-events.temp"});
}

}  // namespace
}  // namespace orbelan
