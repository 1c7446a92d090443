// What a storage's tally says of the batch files in its folder: a file is another process's only while another process
// holds its lock, whatever this process's own claims, fills and synchronisations do meanwhile; a file another storage
// of the key sent and deleted is no longer among those that stay.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "StorageTestSupport.h"
#include "orbelan/Storage/BatchLedger.h"

namespace orbelan {
namespace {

using Events = Storage::Constants;
using Clock = std::chrono::steady_clock;
using testsupport::storedEvent;

// Holds the lock of a file from a process of its own, as another process of the key does while it fills the file or
// uploads it, until destroyed.
class HeldByAnotherProcess {
public:
    explicit HeldByAnotherProcess(const std::filesystem::path& file) {
        int ready[2];
        int done[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(done, O_CLOEXEC) != 0) return;
        const char* path = file.c_str();
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only calls that are safe in the child of a process with threads.
            ::close(done[1]);
            const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
            const char held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
            (void)!::write(ready[1], &held, 1);
            char end = 0;
            (void)!::read(done[0], &end, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(done[0]);
        done_ = done[1];
        char held = '0';
        locked_ = pid_ > 0 && ::read(ready[0], &held, 1) == 1 && held == '1';
        ::close(ready[0]);
    }
    ~HeldByAnotherProcess() {
        if (done_ >= 0) ::close(done_);  // the child's read ends, and so does the child
        if (pid_ > 0) (void)::waitpid(pid_, nullptr, 0);
    }
    HeldByAnotherProcess(const HeldByAnotherProcess&) = delete;
    HeldByAnotherProcess& operator=(const HeldByAnotherProcess&) = delete;

    bool locked() const { return locked_; }

private:
    pid_t pid_ = -1;
    int done_ = -1;
    bool locked_ = false;
};

class StorageTallyTest : public testsupport::SandboxedTest {
protected:
    // Stores count events, "<prefix>1" ..., in storage's file being filled.
    static void store(Storage& storage, const std::string& prefix, int count) {
        for (int i = 1; i <= count; ++i) storage.write(Events::events, storedEvent(prefix + std::to_string(i)));
    }
    // Finishes the file being filled and lists the folder, as a shutdown's first step does, without synchronising the
    // file: its writer still holds it open, and locked, until the next storage call that synchronises.
    static void finishUnsynchronised(Storage& storage) {
        ASSERT_TRUE(storage.readEventFiles(Events::events, Clock::now() + std::chrono::hours(1)));
    }
    static constexpr auto kNoBound = Clock::time_point::max();
};

// Every lock this process holds, by any of its storages, leaves the file this process's own: the look at the locks
// after shutdown's rounds and a round's claims count it as staying. Only a lock another process holds makes the file
// that process's.
TEST_F(StorageTallyTest, OnlyALockAnotherProcessHoldsMakesAFileThatProcesss) {
    enum class Holder {
        writerBeforeItsSync,  // finished just now, its writer not yet synchronised and closed
        ownClaim,             // claimed by this storage for its upload
        otherStoragesClaim,   // claimed by another storage of the key in this process (a later start's)
        otherStoragesWriter,  // filled by another storage of the key in this process
        otherProcess,         // held by another process of the key
    };
    // What looks at the file: the look at the locks after shutdown's rounds, a round's claims, or a listing.
    enum class Look { locks, claims, listing };
    struct Case {
        const char* name;
        Holder holder;
        Look look;
        // What the tally says then: the files and events that stay, and the files another process holds.
        std::uint64_t files;
        std::uint64_t events;
        std::uint64_t heldElsewhere;
    };
    const Case cases[] = {
        {"writer-before-its-sync/locks", Holder::writerBeforeItsSync, Look::locks, 1, 3, 0},
        {"writer-before-its-sync/claims", Holder::writerBeforeItsSync, Look::claims, 1, 3, 0},
        {"own-claim/locks", Holder::ownClaim, Look::locks, 1, 3, 0},
        {"other-storages-claim/locks", Holder::otherStoragesClaim, Look::locks, 1, 3, 0},
        {"other-storages-claim/claims", Holder::otherStoragesClaim, Look::claims, 1, 3, 0},
        // The other storage counts the file it fills; this one neither counts it nor gives it to another process.
        {"other-storages-writer/listing", Holder::otherStoragesWriter, Look::listing, 1, 3, 0},
        {"other-process/locks", Holder::otherProcess, Look::locks, 0, 0, 1},
        {"other-process/claims", Holder::otherProcess, Look::claims, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string key = std::string("tally-") + std::to_string(&c - cases);
        auto storage = makeStorage(key);
        auto other = makeStorage(key);
        store(*storage, "own-", 3);
        std::optional<HeldByAnotherProcess> otherProcess;
        std::vector<std::filesystem::path> claimed;
        switch (c.holder) {
            case Holder::writerBeforeItsSync: finishUnsynchronised(*storage); break;
            case Holder::ownClaim:
                claimed = storage->claimEventFiles(Events::events, 16).value_or(Storage::EventFiles{});
                ASSERT_EQ(claimed.size(), 1u);
                break;
            case Holder::otherStoragesClaim:
                ASSERT_TRUE(storage->readEventFiles(Events::events));
                ASSERT_EQ(other->claimEventFiles(Events::events, 16).value_or(Storage::EventFiles{}).size(), 1u);
                break;
            case Holder::otherStoragesWriter:
                ASSERT_TRUE(storage->readEventFiles(Events::events));
                store(*other, "other-", 2);
                break;
            case Holder::otherProcess: {
                const auto files = storage->readEventFiles(Events::events).value_or(Storage::EventFiles{});
                ASSERT_EQ(files.size(), 1u);
                otherProcess.emplace(files.front());
                ASSERT_TRUE(otherProcess->locked());
                break;
            }
        }
        switch (c.look) {
            case Look::locks: storage->learnFilesHeldElsewhere(kNoBound); break;
            case Look::listing: storage->learnEventFiles(Events::events, kNoBound); break;
            case Look::claims: {
                const auto got = storage->claimEventFiles(Events::events, 16).value_or(Storage::EventFiles{});
                EXPECT_TRUE(got.empty()) << "a file someone else holds was claimed";
                for (const auto& file : got) storage->release(file);
                break;
            }
        }
        const auto tally = storage->eventTally();
        EXPECT_EQ(tally.files, c.files);
        EXPECT_EQ(tally.events, c.events);
        EXPECT_EQ(tally.heldElsewhere, c.heldElsewhere);
        EXPECT_TRUE(tally.eventsCounted);
        for (const auto& file : claimed) storage->release(file);
    }
}

// This process's claims, lets-go, fills and synchronisations, running on their own threads, never pass for another
// process's lock at the look at the locks, however the steps interleave.
TEST_F(StorageTallyTest, OwnLocksComingAndGoingNeverPassForAnotherProcesss) {
    constexpr int kLooks = 400;
    constexpr int kFills = 100;  // a file each
    auto storage = makeStorage();
    auto laterStart = makeStorage();  // another storage of the key in this process, as a later start has
    store(*storage, "early-", 2);
    ASSERT_TRUE(storage->readEventFiles(Events::events));
    std::atomic<bool> done{false};
    // Claims every file and lets go of it again, as uploads that fail do.
    const auto claimer = [&](Storage& claiming) {
        while (!done.load()) {
            for (const auto& file : claiming.claimEventFiles(Events::events, 16).value_or(Storage::EventFiles{})) {
                claiming.release(file);
            }
        }
    };
    std::thread claims(claimer, std::ref(*storage));
    std::thread laterClaims(claimer, std::ref(*laterStart));
    // Stores an event and finishes its file, which its writer holds until the synchronisation that follows.
    std::atomic<int> filled{0};
    std::thread fills([&] {
        for (; filled.load() < kFills; ++filled) {
            store(*storage, "fill-" + std::to_string(filled.load()) + "-", 1);
            finishUnsynchronised(*storage);
            storage->synchronize();
        }
    });
    int looks = 0;
    int seenElsewhere = 0;
    // As many looks as the fills take, and kLooks at least.
    for (; looks < kLooks || filled.load() < kFills; ++looks) {
        storage->learnFilesHeldElsewhere(kNoBound);
        seenElsewhere += storage->eventTally().heldElsewhere != 0 ? 1 : 0;
    }
    done.store(true);
    claims.join();
    laterClaims.join();
    fills.join();
    EXPECT_EQ(seenElsewhere, 0) << "looks of " << looks << " that named another process";
}

// A file another storage of the key sent and deleted after this one listed it no longer stays: counting the files and
// the look at the locks each drop it, rather than taking it for unreadable or still there.
TEST_F(StorageTallyTest, AFileAnotherStorageSentAndDeletedLeavesTheTally) {
    struct Case {
        const char* name;
        // Listed against a deadline, the file's count is left for counting; listed without one, it is known.
        bool countKnown;
        std::function<void(Storage&)> look;
    };
    const Case cases[] = {
        {"counting", false, [](Storage& storage) { storage.countEventFiles(kNoBound); }},
        {"looking-at-the-locks", true, [](Storage& storage) { storage.learnFilesHeldElsewhere(kNoBound); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string key = std::string("deleted-") + c.name;
        auto sender = makeStorage(key);
        auto storage = makeStorage(key);
        store(*sender, "sent-", 3);
        ASSERT_TRUE(sender->readEventFiles(Events::events));
        storage->learnEventFiles(Events::events, c.countKnown ? kNoBound : Clock::now() + std::chrono::hours(1));
        ASSERT_EQ(storage->eventTally().files, 1u);
        ASSERT_EQ(storage->eventTally().uncounted, c.countKnown ? 0u : 1u);
        // The other storage sends the file and deletes it.
        const auto sent = sender->claimEventFiles(Events::events, 16).value_or(Storage::EventFiles{});
        ASSERT_EQ(sent.size(), 1u);
        sender->remove(sent.front());
        ASSERT_FALSE(std::filesystem::exists(sent.front()));
        c.look(*storage);
        const auto tally = storage->eventTally();
        EXPECT_EQ(tally.files, 0u);
        EXPECT_EQ(tally.unreadable, 0u);
        EXPECT_TRUE(tally.eventsCounted);
    }
}

// A file whose finish wrote its closing text is filled no more, though it could not move to its finished name: the
// tally counts it once, among the finished files, and nothing of it once its folder is gone (deleted under the
// storage).
TEST_F(StorageTallyTest, AFileItsFinishClosedIsCountedOnceAndNotAtAllOnceItsFolderIsGone) {
    struct Case {
        const char* name;
        bool folderDeleted;  // else renames fail
        std::uint64_t files;
        std::uint64_t events;
    };
    for (const Case& c : {Case{"rename-failed", false, 1, 3}, Case{"folder-deleted", true, 0, 0}}) {
        SCOPED_TRACE(c.name);
        const std::string key = std::string("closed-") + c.name;
        auto storage = makeStorage(key);
        store(*storage, "closed-", 3);
        platform::FileSystem::Faults faults;
        faults.failRenames = !c.folderDeleted;
        platform::FileSystem::setFaults(faults);
        if (c.folderDeleted) std::filesystem::remove_all(eventsDirectory(key));
        storage->finishEventFile(Events::events);
        storage->learnEventFiles(Events::events, kNoBound);
        platform::FileSystem::setFaults({});
        const auto tally = storage->eventTally();
        EXPECT_EQ(tally.files, c.files);
        EXPECT_EQ(tally.events, c.events);
    }
}

// What a shutdown holds back is what is stored from its start: the events of a file that could not be finished as the
// hold began (a full disk took its closing text) are not among them, while that file is filled on, once it is finished,
// and beside the next file, which holds only events held back.
TEST_F(StorageTallyTest, OnlyTheEventsStoredSinceTheHoldBeganAreHeldBack) {
    auto storage = makeStorage();
    store(*storage, "before-", 3);
    struct Step {
        const char* name;
        std::function<void()> act;
        std::uint64_t events;
        std::uint64_t heldBack;
    };
    const Step steps[] = {
        {"the hold begins on a full disk",
         [&] {
             platform::FileSystem::Faults full;
             full.bytesLeft = 0;
             platform::FileSystem::setFaults(full);
             storage->holdBackLaterEvents(Events::events);
             platform::FileSystem::setFaults({});
         },
         3, 0},
        {"stored in the file the hold found", [&] { store(*storage, "held-", 2); }, 5, 2},
        {"that file finished", [&] { storage->finishEventFile(Events::events); }, 5, 2},
        {"stored in the next file", [&] { store(*storage, "next-", 4); }, 9, 6},
        {"the hold ends", [&] { storage->endHoldingBack(); }, 9, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        const auto tally = storage->eventTally();
        EXPECT_EQ(tally.events, step.events);
        EXPECT_EQ(tally.heldBack, step.heldBack);
    }
}

// A listing that names as unreadable a file it does not list leaves the ledger whole, and throws nothing.
TEST(BatchLedgerTest, AnUnreadableNameThatTheListingLacksIsPassedOver) {
    BatchLedger ledger;
    ledger.listed({{"1-orbelan-events.temp", std::nullopt}}, true, 0,
                  {"1-orbelan-events.temp", "2-orbelan-events.temp"});
    const auto tally = ledger.tally();
    EXPECT_EQ(tally.files, 1u);
    EXPECT_EQ(tally.unreadable, 1u);
    EXPECT_EQ(tally.uncounted, 0u);
}

}  // namespace
}  // namespace orbelan
