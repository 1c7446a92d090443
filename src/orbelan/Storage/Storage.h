#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "orbelan/Core/JSON.h"
#include "orbelan/Core/Store.h"
#include "orbelan/Settings.h"
#include "orbelan/Storage/BatchLedger.h"
#include "platform/Expected.h"
#include "platform/FunctionRef.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/QueueRole.h"
#include "platform/json/Coding.h"
#include "platform/thread/Mutex.h"

namespace orbelan::platform {
class UserDefaults;
}

namespace orbelan {

class OutputFileStream;

/// The analytics engine's persistence for one write key: the user id, the traits, the anonymous id and
/// the settings, kept in the write key's user-defaults suite (a file under the sandbox), and the event
/// batch files in Documents/orbelan/<write key>. The engine keeps it in step with its UserInfo and System
/// states and takes its failures through the error reporter. Every operation runs synchronously on the storage's
/// serial queue, so it is safe to call from any thread, but never from inside another storage call.
class Storage : public Subscriber, public std::enable_shared_from_this<Storage> {
public:
    /// The entries of the suite.
    enum class Constants { userId, traits, anonymousId, settings, events };
    /// The finished batch files, in upload order.
    using EventFiles = std::vector<std::filesystem::path>;
    /// Takes the storage's failures (StorageError and stream errors); called on the thread that met the failure.
    /// logged is false for the failures of a run of failing batch-file writes, which the storage tells the host
    /// itself, once (see write): those are for the host's error handler only, not for the logs.
    using ErrorReporter = std::function<void(const AnyError& error, bool logged)>;
    /// What the storage needs of an event: its JSON text appended to a buffer.
    using EventText = platform::FunctionRef<platform::Expected<void, platform::json::CodingError>(std::string&)>;

    /// The entry key of a constant ("orbelan.userId", "orbelan.traits", "orbelan.anonymousId",
    /// "orbelan.settings", "orbelan.events").
    static std::string_view entryKey(Constants key);
    /// What the suite's name starts with; the write key follows.
    static constexpr std::string_view suiteNamePrefix = "com.orbelan.storage.";
    /// A batch file refused more events once it held this many bytes.
    static constexpr std::uint64_t maxFileSize = 475000;
    /// The longest write key, in bytes, that the suite's file name (and the temporary name it is saved
    /// through) can hold.
    static constexpr std::size_t maxWriteKeyLength = 223;

    /// Whether writeKey can name the batch-file directory and the suite: not "", "." or "..", without "/" or
    /// NUL, and at most maxWriteKeyLength bytes long.
    static bool isUsableWriteKey(std::string_view writeKey);
    /// The number of whole events in a batch file, finished or not: the count kept with the file when it was
    /// finished, which costs no read of it; else (a file finished by an earlier version, or one still being
    /// filled) read from the file. Nothing when it cannot be read or holds no batch.
    static std::optional<std::size_t> eventCount(const std::filesystem::path& file);
    /// The count kept with a batch file when it was finished; nothing when none is kept (the file is not read).
    static std::optional<std::size_t> keptEventCount(const std::filesystem::path& file);
    /// The storage of writeKey, reporting its failures to reporter. A write key that is not usable (see
    /// isUsableWriteKey) gives a storage without suite or batch files, and the refusal goes to reporter.
    static std::shared_ptr<Storage> make(std::string writeKey, ErrorReporter reporter = {});
    ~Storage() override;

    /// The write key the suite belongs to.
    const std::string& writeKey() const { return writeKey_; }
    /// The directory of the batch files (empty for a refused write key).
    const std::filesystem::path& eventsDirectory() const { return eventsDirectory_; }
    /// Replaces the receiver of the storage's failures; the engine sets itself right after making the storage.
    void setErrorReporter(ErrorReporter reporter);
    /// Called, on the storage's queue, with the location of every batch file finished.
    void setOnFinish(std::function<void(const std::filesystem::path&)> onFinish);

    /// Stores a text under key; nothing removes the entry. Ends by saving the suite when it changed.
    void write(Constants key, const std::optional<std::string>& value);
    /// As write, but the suite is saved on the storage's disk queue, so that the caller never waits for the disk:
    /// every later read in the process, through any storage of the key, has the value at once; the suite's file has
    /// it once the queue's save is done, which synchronize(), the storage's end and the next write that saves wait
    /// for, and which shutdown lets the queue finish before the kit's threads end.
    void writeSavedLater(Constants key, const std::optional<std::string>& value);
    /// Stores a JSON value under key as data; nothing removes the entry.
    void write(Constants key, const std::optional<JSON>& value);
    /// Stores a settings document under key as data.
    void write(Constants key, const Settings& value);
    /// With the events key, appends the event to the batch file being filled, starting, reopening or rolling
    /// over files as needed; an event that cannot be encoded is reported and skipped. When batch files stop
    /// taking writes, one error-level console line, also written to the internal log, names the folder and
    /// the cause (the folder's own when it cannot be made), and the first event stored again gets one more,
    /// with the count of events lost in between. Any other key stores nothing.
    template <class Event>
    requires requires(const Event& event, std::string& out) { event.appendText(out); }
    void write(Constants key, const Event& event) {
        writeEvent(key, [&event](std::string& out) { return event.appendText(out); });
    }
    /// The value stored under key as T (std::string, JSON or Settings); nothing when none is stored, it is
    /// of another kind, or it does not decode. The events key gives nothing.
    template <class T>
    std::optional<T> read(Constants key) const;
    /// With the events key: finishes the file being filled and any that an earlier run left unfinished (cut
    /// back to their whole events), then lists the finished batch files (sorted by name as text; empty when
    /// there are none, the directory itself included). Nothing for other keys, or when the directory cannot be listed.
    std::optional<EventFiles> readEventFiles(Constants key);
    /// What a listing of the batch files found by its stop time: the finished files, and whether every entry of the
    /// directory was looked at (and every file an earlier run left unfinished was finished) by then. A listing that
    /// failed gives the files the storage knew of, not whole, with the errno.
    struct EventFileListing {
        EventFiles files;
        bool whole = true;
        int error = 0;
    };
    /// As readEventFiles, but the directory's entries are looked at only until until, so that a slow disk holds the
    /// caller past it by one entry's look at most. A file it finishes (events stored since the last finish) is renamed
    /// at once, but synchronised only by synchronize() or a later storage call: a caller counting what stays does not
    /// wait for the disk first.
    std::optional<EventFileListing> readEventFiles(Constants key, std::chrono::steady_clock::time_point until);
    /// With the events key: finishes the batch file being filled, when events were stored in it, and synchronises it.
    /// Nothing for other keys.
    void finishEventFile(Constants key);
    /// With the events key: finishes the batch file being filled, when events were stored in it, then holds back the
    /// events stored from now on until endHoldingBack (a shutdown holds back those stored while it runs, which it
    /// leaves on disk): the files they fill are not claimed, the tally counts them apart
    /// (BatchLedger::Tally::heldBack), and a file a call finishes meanwhile reaches the disk before the call returns.
    /// Nothing for other keys.
    void holdBackLaterEvents(Constants key);
    /// Ends holding back: the files held back are claimed as any other from now on.
    void endHoldingBack();
    /// With the events key: lists the batch files, so that the tally stands for the whole folder, with the files that
    /// other processes of the key finished since the last listing and those they fill now; entries are looked at only
    /// until until, and a listing cut short leaves what an earlier whole one found. Nothing for other keys.
    void learnEventFiles(Constants key, std::chrono::steady_clock::time_point until);
    /// Counts the events of the batch files the tally knows of without their count (a listing against a deadline
    /// leaves them so), each from its kept count or else by reading it, until until or, when given, until enough says
    /// so (asked before each file); a file that cannot be read is told apart from one not looked at. Safe beside any
    /// other call.
    void countEventFiles(std::chrono::steady_clock::time_point until, const std::function<bool()>& enough = {});
    /// Looks at the lock of each finished batch file the tally knows of, until until, so that the tally tells the
    /// files another process of the key holds for its upload (theirs to send) from those that stay: one seen held by
    /// another process, now or by a claim, stays theirs until this storage claims it, and one gone is gone. The file's
    /// bytes are not read; safe beside any other call.
    void learnFilesHeldElsewhere(std::chrono::steady_clock::time_point until);
    /// What the storage knows now of its batch files and their events, kept as they were written, finished, listed
    /// and deleted: it looks at no folder and no file, so it costs nothing whatever the disk does.
    BatchLedger::Tally eventTally() const { return ledger_.tally(); }
    /// A shutdown told the host of count lost events (BatchLedger::toldLost).
    void toldLostEvents(std::uint64_t count) { ledger_.toldLost(count); }
    /// Synchronises and closes the batch files finished so far, and saves the suite when a value changed.
    void synchronize();
    /// With the events key: finishes the file being filled, then claims up to limit finished batch files, in
    /// the order of readEventFiles, and gives them. Until remove or release, no other storage of the key, in
    /// this process or another, claims or deletes a claimed file. The directory is listed again only when the
    /// storage knows of fewer than limit files it has not claimed, so that a long backlog does not make every
    /// call slower; a listing that fails leaves the files known before, and its errno in listingError when given (0
    /// otherwise). The directory's entries are looked at only until until. Nothing for other keys.
    std::optional<EventFiles> claimEventFiles(
        Constants key, std::size_t limit,
        std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max(),
        int* listingError = nullptr);
    /// Deletes a batch file (once uploaded); a failure is ignored. A claimed file is deleted only while the
    /// claim still holds it, and the claim ends; any other file only when no other storage holds it.
    void remove(const std::filesystem::path& file);
    /// Ends the claim on file (its upload failed), which stays for a later claim.
    void release(const std::filesystem::path& file);

private:
    // How many finished files keep their descriptors while they wait for the disk queue; the older ones
    // beyond that wait by path, so that a slow disk costs neither descriptors nor the writer's time.
    static constexpr std::size_t maxPendingFiles = 8;

    // A finished file waiting to be synchronised: its still-open stream, or (without one) its path.
    struct PendingFile {
        std::unique_ptr<OutputFileStream> stream;
        std::filesystem::path path;
    };

    Storage(std::string writeKey, bool plainWriteKey, ErrorReporter reporter);
    // Stops a debug build unless the caller runs one of syncQueue_'s tasks; from here on it holds syncRole_.
    void assertOnSyncQueue() const ORBELAN_ASSERT_CAPABILITY(syncRole_) {
        platform::assertOnQueue(*syncQueue_, syncRole_, "Storage");
    }
    void writeEvent(Constants key, EventText event);
    void report(const AnyError& error, bool logged = true) const;
    // The steps below run on syncQueue_ only.
    void setValue(Constants key, std::optional<std::string> text, bool isData) REQUIRES(syncRole_);
    std::optional<std::string> readEntry(Constants key, bool isData) const;
    std::int64_t index() const REQUIRES(syncRole_);
    std::filesystem::path eventsFileURL(std::int64_t index) const REQUIRES(syncRole_);
    // eventsFileURL(index()), made again only when the index has moved.
    const std::filesystem::path& currentFile() REQUIRES(syncRole_);
    void storeEvent(const std::filesystem::path& requested, EventText event) REQUIRES(syncRole_);
    // Makes a writer for file, or for the next index when file is finished already; gives the file used.
    std::filesystem::path acquire(std::filesystem::path file) REQUIRES(syncRole_);
    // A batch-file write (or the creation or opening before it) failed with errno cause: the first failure of a
    // run tells the host; every one goes to the reporter unlogged.
    void writeFailed(const AnyError& error, int cause) REQUIRES(syncRole_);
    // An event was stored: ends a run of failing writes, telling the host how many events it lost.
    void writeWorked() REQUIRES(syncRole_);
    // A listing of the batch files failed with errno cause: the first failure of a run tells the host, and events
    // stop trying the listing again until the next flush lists.
    void listingFailed(int cause) REQUIRES(syncRole_);
    void advanceIndex() REQUIRES(syncRole_);
    bool start(const std::filesystem::path& file) REQUIRES(syncRole_);
    bool open(const std::filesystem::path& file) REQUIRES(syncRole_);
    // A writer appending to a file that nothing in this run wrote, its torn end cut off first; nothing, with
    // busy_ set, when another storage of the key holds the file or has taken it away.
    std::unique_ptr<OutputFileStream> reopen(const std::filesystem::path& file) REQUIRES(syncRole_);
    void finish(const std::filesystem::path& file) REQUIRES(syncRole_);
    // Writes the closing text through stream and moves the file to its finished name; gives where it went,
    // nothing when it stays unfinished or could not move.
    std::optional<std::filesystem::path> seal(std::unique_ptr<OutputFileStream>& stream,
                                              const std::filesystem::path& file) REQUIRES(syncRole_);
    // Finishes a file that an earlier run left unfinished; one without a whole event is deleted.
    std::optional<std::filesystem::path> finishLeftover(const std::filesystem::path& file) REQUIRES(syncRole_);
    // Once per storage: moves the index past the files that earlier runs left (see the .cpp). Entries are looked at
    // only until until; a listing cut short is made again by the next call.
    // False when its listing failed.
    bool adoptEarlierFiles(std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max())
        REQUIRES(syncRole_);
    void raiseIndex(std::int64_t next) REQUIRES(syncRole_);
    bool hasClosingText(const std::filesystem::path& file) const REQUIRES(syncRole_);
    // The finished location it moved to, never replacing a file; nothing when it could not be moved.
    std::optional<std::filesystem::path> moveToFinishedName(const std::filesystem::path& file) const
        REQUIRES(syncRole_);
    // The finished batch files (and, with includeUnfinished, the unfinished ones), the directory's entries looked at
    // only until until; listing, when given, tells whether every entry was, and why not when the listing failed (the
    // files are then those known before). Its files are not touched.
    EventFiles eventFiles(bool includeUnfinished,
                          std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max(),
                          EventFileListing* listing = nullptr) REQUIRES(syncRole_);
    // Finishes the file being filled, then lists the directory into finishedNames_, finishing the files that
    // an earlier run left unfinished; gives the unfinished batch files that stay, or nothing when the directory
    // cannot be listed (finishedNames_ then keeps what was known, and a directory that does not exist is listed and
    // empty). Entries are looked at only until until; listing, when given, tells whether every entry was, and the
    // errno of a listing that failed. A listing cut short leaves finishedNames_ to be listed again by the next claim.
    std::optional<EventFiles> listDirectory(
        std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max(),
        EventFileListing* listing = nullptr) REQUIRES(syncRole_);
    // A finished file held for an upload: its locked stream.
    using Claim = std::unique_ptr<OutputFileStream>;
    // Holds file's lock for an upload: the claim, or nothing when another holds it (heldByAnotherProcess, when given,
    // then says whether another process's lock was the reason) or it is gone.
    Claim claim(const std::filesystem::path& file, bool* heldByAnotherProcess = nullptr) REQUIRES(syncRole_);
    // When the files a block finished, and the suite it changed, reach the disk: before the call returns, on
    // diskQueue_ (an event's block, or writeSavedLater's: their callers never wait for the disk), or at the next
    // synchronisation.
    enum class Sync { now, deferred, later };
    // Runs block on syncQueue_; then the files it finished are synchronised and closed and, when it changed
    // a value, the suite is saved, as sync says.
    void runBlock(platform::FunctionRef<void()> block, Sync sync = Sync::now);
    // The text writes, their suite saved as sync says.
    void writeText(Constants key, const std::optional<std::string>& value, Sync sync);
    // Synchronises and closes the finished files handed over so far, then saves the suite when a block
    // changed it: a saved index never runs ahead of the files it describes.
    void synchronizePending();

    const std::string writeKey_;
    const std::filesystem::path eventsDirectory_;
    // The closing text's last piece: the key value with the platform tag, as a JSON string, and the brace.
    const std::string closingTail_;
    // Absent when the platform refused the suite; the suite keeps its own values safe across threads.
    const std::shared_ptr<platform::UserDefaults> userDefaults_;
    const std::shared_ptr<platform::DispatchQueue> syncQueue_;
    // What only syncQueue_'s tasks touch.
    platform::QueueRole syncRole_;
    std::unique_ptr<OutputFileStream> outputStream_ GUARDED_BY(syncRole_);
    std::function<void(const std::filesystem::path&)> onFinish_ GUARDED_BY(syncRole_);
    std::vector<PendingFile> finished_ GUARDED_BY(syncRole_);  // finished, not yet synchronised
    bool suiteChanged_ GUARDED_BY(syncRole_) = false;          // a value changed in the running block
    bool checkedEarlierFiles_ GUARDED_BY(syncRole_) = false;   // adoptEarlierFiles has looked at every file
    bool adoptedIndex_ GUARDED_BY(syncRole_) = false;          // index_ was read from the suite
    bool directoryMade_ GUARDED_BY(syncRole_) = false;         // eventsDirectory_ was made by this storage
    std::int64_t index_ GUARDED_BY(syncRole_) = 0;             // the suite's "orbelan.events", once adopted
    std::filesystem::path currentFile_ GUARDED_BY(syncRole_);  // see currentFile()
    std::int64_t currentFileIndex_ GUARDED_BY(syncRole_) = -1;
    std::string eventBytes_ GUARDED_BY(syncRole_);  // a comma and the event being stored
    // The last start or reopen found the file held by another storage of the key, or gone (finished or deleted
    // by one).
    bool busy_ GUARDED_BY(syncRole_) = false;
    bool writesFailing_ GUARDED_BY(syncRole_) = false;    // batch-file writes fail since the last one that worked
    bool listingFailing_ GUARDED_BY(syncRole_) = false;   // listings fail since the last one that worked
    std::uint64_t lostEvents_ GUARDED_BY(syncRole_) = 0;  // events dropped since they began to fail
    int writeError_ GUARDED_BY(syncRole_) = 0;            // the errno of the last failing batch-file write
    // The names of the finished batch files as the last listing found them, with those finished and deleted
    // since by this storage; another storage of the key may have added or deleted some meanwhile.
    std::set<std::string> finishedNames_ GUARDED_BY(syncRole_);
    bool listed_ GUARDED_BY(syncRole_) = false;       // finishedNames_ comes from a listing
    bool holdingBack_ GUARDED_BY(syncRole_) = false;  // see holdBackLaterEvents
    // The finished files claimed for upload, by name, each held by its locked stream.
    std::map<std::string, Claim> claims_ GUARDED_BY(syncRole_);
    // Every batch file the storage knows of, with its events; written on syncQueue_, read from anywhere.
    BatchLedger ledger_;

    mutable platform::Mutex lock_;
    ErrorReporter reporter_ GUARDED_BY(lock_);

    // The disk work that blocks hand over: finished files not yet synchronised, and whether the suite waits
    // for a save. A drain on diskQueue_ holds it, not the storage, so that the storage going away never
    // waits on (or is released by) a drain of its own.
    struct DiskWork {
        platform::Mutex drainLock ACQUIRED_BEFORE(pendingLock);  // one drain at a time, in hand-over order
        platform::Mutex pendingLock;
        std::vector<PendingFile> files GUARDED_BY(pendingLock);
        bool suite GUARDED_BY(pendingLock) = false;
        bool drainScheduled GUARDED_BY(pendingLock) = false;
    };
    // Synchronises and closes what waits in disk, then saves suite (when present) if a block changed it;
    // gives the failures, for the caller to report once the drain is over.
    static std::vector<AnyError> drain(DiskWork& disk, platform::UserDefaults* suite);
    const std::shared_ptr<platform::DispatchQueue> diskQueue_;
    const std::shared_ptr<DiskWork> disk_;
};

template <>
std::optional<std::string> Storage::read<std::string>(Constants key) const;
template <>
std::optional<JSON> Storage::read<JSON>(Constants key) const;
template <>
std::optional<Settings> Storage::read<Settings>(Constants key) const;

}  // namespace orbelan
