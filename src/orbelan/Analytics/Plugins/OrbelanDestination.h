#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Analytics/Events/iOSLifecycle.h"
#include "orbelan/Analytics/Plugins/DestinationPlugin.h"
#include "orbelan/Analytics/QueueTimer.h"
#include "orbelan/Core/OrbelanSDKError.h"
#include "orbelan/Core/Result.h"
#include "orbelan/Core/Store.h"
#include "orbelan/Networking/Client/HostLine.h"
#include "orbelan/Storage/BatchLedger.h"
#include "platform/dispatch/DispatchGroup.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/QueueRole.h"
#include "platform/thread/Mutex.h"

namespace orbelan::platform {
class URLSessionTask;
}

namespace orbelan {

class PostBatchRequest;
class Session;
class Storage;
struct System;

/// The built-in destination: appends every event it is enabled for to the engine's batch files, and
/// flushes (finishes the file being filled and uploads every finished file, one upload each) when
/// flushAt events have been queued, when its flush timer fires and when the app enters the background. A
/// file is deleted once the collector accepts it or answers "Bad request", and kept for the next flush
/// otherwise. The destinations whose storages keep their files in one folder share one record of the uploads
/// under way, so that an engine started again takes over the uploads of the one before. Safe to use from any
/// thread.
class OrbelanDestination : public DestinationPlugin,
                           public iOSLifecycle,
                           public Subscriber,
                           public std::enable_shared_from_this<OrbelanDestination> {
public:
    /// One running batch-file upload, with the background task begun for it. Copies share the task and
    /// the cleanup.
    struct UploadTaskInfo {
        /// Records a running upload and begins its background task (none inside an app extension); when the
        /// background time runs out, the upload is cancelled and the background task ended.
        UploadTaskInfo(std::filesystem::path url, std::shared_ptr<platform::URLSessionTask> task);

        /// The batch file being uploaded.
        std::filesystem::path url;
        /// The running upload.
        std::shared_ptr<platform::URLSessionTask> task;
        /// Ends the background task; absent when none was begun. Calling it again does nothing.
        std::function<void()> cleanup;
        /// Set once the upload's completion has decided about the file (deleted or kept), before its lines are told.
        std::shared_ptr<std::atomic<bool>> handled = std::make_shared<std::atomic<bool>>(false);
        /// When the upload was handed to the network.
        std::chrono::steady_clock::time_point startedAt = std::chrono::steady_clock::now();
    };

    /// How long past its bound a delivery at the end of the process, and the shutdown that runs it, may take: to read
    /// the answers that arrived within the bound and cancel the rest, then to stop the kit's threads.
    static constexpr std::chrono::milliseconds grace{250};

    /// The most files one flush uploads; the others wait for the next flush. Of every destination's uploads, no more
    /// are handed to the network than it sends to one host at once, counting the kit's other requests to the
    /// collector; the others wait in the host line, in order.
    static constexpr std::size_t maxUploadsPerFlush = 16;

    /// Faults a test injects into every destination; the default plan injects none.
    struct Faults {
        /// Called on the thread of a delivery at the end of the process before it gives up the uploads that wait for a
        /// connection and lists the folders.
        std::function<void()> beforeWaitingUploadsWithdrawn = nullptr;
        /// Called once the rounds of a delivery at the end of the process have ended, before the files' locks are
        /// looked at and the uploads still waiting for a connection are given up.
        std::function<void()> atRoundsEnd = nullptr;
        /// Called once the uploads still running at the end of a delivery have ended (answered or cancelled), before
        /// what stays is counted.
        std::function<void()> atUploadsEnded = nullptr;
        /// Called on the thread that handed an upload to the network, before it records the upload; handled turns
        /// true once the upload's answer has been handled.
        std::function<void(const std::atomic<bool>& handled)> beforeUploadRecorded = nullptr;
    };
    /// Replaces the fault plan; tests only.
    static void setFaults(Faults faults);

    /// A destination with its key, an empty own timeline and no engine.
    OrbelanDestination();
    ~OrbelanDestination() override;

    /// The built-in destination key.
    const std::string& key() const override;
    /// Attaches the engine (weakly), takes its storage and subscribes to its System state on the main
    /// queue, current value included; every call subscribes once more.
    void setAnalytics(const std::shared_ptr<Analytics>& analytics) override;
    /// Nothing in the settings changes how the destination works; it keeps the "apiKey" and "apiHost" texts.
    void update(const Settings& settings, UpdateType type) override;
    /// Stores and counts every event the destination is enabled for; passes it on unchanged.
    EventPtr<RawEvent> execute(EventPtr<RawEvent> event) override;
    /// Unless an upload of an earlier flush is still under way (or a shutdown holds flushes, see
    /// finishEveryDelivery), finishes the batch file being filled and
    /// uploads the first maxUploadsPerFlush finished files that it can claim (Storage::claimEventFiles), so
    /// that no file is sent by two processes of the key at once; those beyond what the network carries to one host
    /// at once wait in the kit for a connection. Either way the event count starts again from 0.
    /// Nothing once the engine is gone.
    void flush() override;
    /// What a delivery at the end of the process left on disk, and why.
    struct Leftover {
        /// What stays, as the storages' ledgers know it: short ("at least") where tally says it is not counted whole.
        BatchLedger::Tally tally;
        /// Uploads that the collector answered without taking the file, uploads it answered with a success before it
        /// took in the whole file (which then answers nothing), and uploads it gave no answer to.
        std::uint64_t refused = 0;
        std::uint64_t answeredEarly = 0;
        std::uint64_t unanswered = 0;
        /// The deadline came while files stayed: before their upload was started, or before it ended.
        bool boundRanOut = false;
        /// Files stayed because the time left before the deadline could not wait for another round of uploads.
        bool noRoundFits = false;
        /// When shutdown must have returned: a quarter of a second past the bound, or past the end of a sync of the
        /// first step that the kernel held beyond it.
        std::chrono::steady_clock::time_point endBy;

        /// Adds what another delivery left.
        Leftover& operator+=(const Leftover& other);
    };

    /// For the end of the process, also once the engine is gone. In order:
    /// - Before it, finishEveryDelivery has finished and synchronised the batch file being filled, within the bound.
    /// - Once the uploads under way have ended, rounds upload every finished file, as many at a time as the session
    ///   sends to one host at once, until every file was tried or the collector took none of a round, and each round
    ///   is waited for.
    /// - The round rule: no round starts that the time left before deadline cannot wait for, judged by the longest
    ///   round before it (the uploads under way at the start count as one), for an upload still running when the
    ///   host ends the process is sent again by the next start.
    /// - Then, whatever the rounds did: the answers that have arrived are read (their files deleted), and the uploads
    ///   still unanswered are cancelled (their files stay): the kit's own work, waited for whole however late the
    ///   network threads run (within 150 ms past deadline, or past graceFrom when a sync of the first step held the
    ///   kit beyond deadline, unless the CPU is starved); the threads' stop has the rest of the grace. The lines that
    ///   tell the host of those uploads are not waited for: a handler the host holds keeps only their thread.
    /// - The files a listing against the deadline left uncounted are counted only while a round's uploads run (and,
    ///   after the last round, until deadline): counting never holds a round back. Until deadline too, the lock of each
    ///   file is looked at: one that another process of the key holds for its upload is that process's.
    /// - What stays is what the storage knows of its files (Storage::eventTally), kept as they were written,
    ///   finished, listed and deleted: no folder is listed and no file read. It is exact once the folder was listed
    ///   whole, and short ("at least") only when a listing failed, a file's count could not be read, or the deadline
    ///   cut short that listing or the counting of the files it found. The files another process of the key fills or
    ///   uploads are its own, told apart (BatchLedger::Tally::heldElsewhere). The file being filled (events tracked
    ///   meanwhile) is counted, then finished and synchronised. The events the storage could not store since it was
    ///   made, and no earlier delivery told of, come with it (BatchLedger::Tally::lost).
    Leftover finishDelivery(std::chrono::steady_clock::time_point deadline,
                            std::chrono::steady_clock::time_point graceFrom = {});
    /// finishDelivery for current (if any) and for every destination retired in the process, one per storage;
    /// a retired destination whose files all went out is let go. The uploads waiting in the kit for a connection are
    /// given up, and every storage's file being filled is finished, and its folder listed
    /// (Storage::learnEventFiles), before the first round; from here on, until
    /// an event is stored or an engine started, flush() starts no upload: only finishDelivery's rounds do. The kit
    /// hands the network no more uploads than it carries to one host at once (the others wait in the kit, where this
    /// gives them up), so an upload handed over is one on the wire. The events stored from the finish of the files
    /// being filled on are held back (Storage::holdBackLaterEvents) until endHoldingBack: the rounds leave them on
    /// disk, and until then no event resumes the flushes or schedules one.
    static Leftover finishEveryDelivery(const std::shared_ptr<OrbelanDestination>& current,
                                        std::chrono::steady_clock::time_point deadline);
    /// Replaces leftover's tally (what a finishEveryDelivery left) with what its storages know now: the events stored
    /// since, held back, are counted up to this moment. The events lost at storing since come with those it told.
    static void countWhatStays(Leftover& leftover);
    /// Ends holding back what finishEveryDelivery began to hold back: events are flushed as before, and the count
    /// towards the next flush starts again from 0.
    static void endHoldingBack();
    /// For a destination whose engine the shared one replaces: its flush timer stops, and it is kept until a
    /// finishEveryDelivery has sent what its storage holds (its key's files from earlier runs too), which may be
    /// events no other engine of the process would send.
    void retire();

    /// Pauses the flush timer and flushes.
    void applicationDidEnterBackground(const std::shared_ptr<platform::Application>& application) override;
    /// Resumes the flush timer.
    void applicationWillEnterForeground(const std::shared_ptr<platform::Application>& application) override;

    /// The kit's version text.
    static std::string version();

    /// Appends the event to the batch files and counts it; once flushAt are counted, a flush is scheduled on
    /// the destination's flush queue (one at a time).
    void queueEvent(const RawEvent& event);
    /// The flush timer of the last System value received, if any.
    std::shared_ptr<QueueTimer> flushTimer() const;
    /// The flush threshold of the last System value received (0 before the first).
    std::int64_t flushAt() const;
    /// Events queued since the last flush.
    std::int64_t eventCount() const { return eventCount_.load(); }
    /// The API key of the settings entry.
    std::optional<std::string> apiKey() const;
    /// The API host of the settings entry.
    std::optional<std::string> apiHost() const;
    /// The storage of the engine, once attached.
    std::shared_ptr<Storage> storage() const;
    /// The number of uploads recorded and not yet cleaned up, and of those waiting for a connection.
    std::size_t pendingUploadCount() const;

private:
    // The uploads of the batch files in one folder, shared by the destinations whose storages keep their files
    // there: a flush of one sees the uploads that another started.
    struct Uploads {
        const std::shared_ptr<platform::DispatchQueue> queue = platform::DispatchQueue::make("uploads.orbelan.com");
        // Where the uploads' results are told (the console's line, the logs): calls into the host, whose handler may
        // hold the thread, are kept off the network's delegate queue, where the next upload's answer is decided on.
        const std::shared_ptr<platform::DispatchQueue> lines =
            platform::DispatchQueue::make("lines.uploads.orbelan.com");
        // What only queue's tasks touch.
        platform::QueueRole role;
        std::vector<UploadTaskInfo> records GUARDED_BY(role);
        std::size_t waiting GUARDED_BY(role) = 0;  // files of a flush not yet handed to the network
        bool flushing GUARDED_BY(role) = false;    // a flush between checking and queueing its uploads
        // When the last flush that started uploads claimed its turn: how long a round runs, for a shutdown.
        std::chrono::steady_clock::time_point roundStarted GUARDED_BY(role);
        // Entered by a flush from its check until its uploads are recorded, and by each upload until its
        // completion has decided about the file: empty once no upload runs or is about to start.
        const std::shared_ptr<platform::DispatchGroup> busy = platform::DispatchGroup::make();
        // Files deleted by completions so far, and files kept because the collector answered without taking
        // them, answered before it took them in whole, or never answered.
        std::atomic<std::uint64_t> deleted{0};
        std::atomic<std::uint64_t> refused{0};
        std::atomic<std::uint64_t> answeredEarly{0};
        std::atomic<std::uint64_t> unanswered{0};

        // Stops a debug build unless the caller runs one of queue's tasks; from here on it holds role.
        void assertOnQueue() const ORBELAN_ASSERT_CAPABILITY(role) {
            platform::assertOnQueue(*queue, role, "OrbelanDestination");
        }
    };
    // What a flush did.
    enum class FlushOutcome { nothing, skipped, someFiles, everyFile, outOfTime };

    // Each System value brings the configuration's flush interval and threshold.
    void systemUpdate(const System& state);
    // flush(), uploading at most limit files, telling what it did; atEnd: a round of the delivery at the end of the
    // process, which runs also once the engine is gone and while other flushes are held. Nothing is uploaded once
    // until has passed, however long finding the files took (outOfTime).
    // listingError, when given, receives the errno of a listing of the files that failed (0 otherwise).
    FlushOutcome runFlush(bool atEnd, std::size_t limit,
                          std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max(),
                          int* listingError = nullptr);
    // The most files a round of the delivery at the end of the process uploads: as many as run at once.
    static std::size_t filesPerRound();
    // The request that uploads a batch file.
    static PostBatchRequest uploadRequest();
    // Hands the upload of file to session's network on slot, its place in the host line, and records it.
    void startUpload(const std::filesystem::path& file, const std::shared_ptr<Storage>& storage,
                     const std::shared_ptr<Uploads>& uploads, Session& session, HostLine::Slot slot);
    // Has the sessions of the uploads under way take in the answers that have arrived, then cancel those still
    // running, and waits until each upload's file is decided on: no answer read later deletes a file. That is the
    // kit's own bounded work (the host's handler is called only afterwards, elsewhere), waited for whole, not until
    // until: only a thread the kernel holds ends the wait, seconds later.
    static void endRunningUploads(Uploads& uploads, std::chrono::steady_clock::time_point until);
    void uploadCompleted(const std::filesystem::path& file, const Result<std::string>& result,
                         const std::shared_ptr<Storage>& storage, const std::shared_ptr<Analytics>& engine,
                         const std::shared_ptr<std::atomic<bool>>& handled, Uploads& uploads);
    // On uploads.queue: drops the records of uploads that ended and were handled, ending their background
    // tasks; gives how many it dropped. It logs nothing: a log may call into the host, which must not hold the queue.
    static std::size_t cleanupUploads(Uploads& uploads) REQUIRES(uploads.role);
    // Logs what cleanupUploads dropped, off uploads.queue.
    void logCleanedUp(std::size_t removed) const;
    // The record of folder's uploads that other destinations of the folder hold, or a new one.
    static std::shared_ptr<Uploads> uploadsOf(const std::filesystem::path& folder);
    std::shared_ptr<Uploads> uploads() const;
    void log(const std::string& message, const char* function, std::int64_t line) const;

    const std::shared_ptr<platform::DispatchQueue> flushQueue_;
    std::atomic<bool> flushScheduled_{false};
    std::atomic<bool> retired_{false};
    std::atomic<std::int64_t> eventCount_{0};
    mutable platform::Mutex lock_;
    std::shared_ptr<Storage> storage_ GUARDED_BY(lock_);
    std::shared_ptr<Uploads> uploads_ GUARDED_BY(lock_);
    std::shared_ptr<QueueTimer> flushTimer_ GUARDED_BY(lock_);
    std::int64_t flushAt_ GUARDED_BY(lock_) = 0;
    std::optional<std::string> apiKey_ GUARDED_BY(lock_);
    std::optional<std::string> apiHost_ GUARDED_BY(lock_);
};

static_assert(VersionedPlugin<OrbelanDestination>);

}  // namespace orbelan
