#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Models/Metrics/AdData.h"
#include "orbelan/Models/Metrics/BatchType.h"
#include "orbelan/Networking/BidMetricSink.h"
#include "orbelan/Storage/Batch.h"
#include "orbelan/Storage/BatchRequest.h"
#include "platform/dispatch/DispatchTimer.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/net/URLSessionTask.h"
#include "platform/time/Clock.h"

namespace orbelan {

/// Collects the bid metrics of every auction as records and posts them to the event-collection
/// endpoint: 5.0 s after the last metric, or at once when their JSON reaches 512000 bytes. Its list
/// and timer live on the main queue, so metrics may come from any thread. The shared collector is the
/// auction's bid-metric sink.
class BatchController : public BidMetricSink, public std::enable_shared_from_this<BatchController> {
public:
    /// Quiet time after the last metric before the list is posted.
    static constexpr std::chrono::milliseconds kPostDelay{5000};
    /// Encoded size of the list at which it is posted without waiting.
    static constexpr std::size_t kPostAtBytes = 512000;
    /// Suffix of every write key the collector sends.
    static constexpr const char* kWriteKeySuffix = "@ios";

    /// Tunables of one collector.
    struct Settings {
        /// Most records kept waiting; beyond it the oldest are dropped with a printed notice. 0 gives the default.
        std::size_t maxPendingRecords = 5000;
    };

    /// The process-wide collector, made on first use (from any thread) with the context of that moment and
    /// the shared settings, and registered then as the shared bid-metric sink.
    static std::shared_ptr<BatchController> shared();
    /// Sets what the shared collector is made with; a host calls it before the kit records its first
    /// metric. Once the shared collector exists it changes nothing and gives false.
    static bool setSharedSettings(Settings settings);
    /// Lets go of the shared collector, the records still waiting in it and their delayed post with it: the next
    /// shared() makes a new one, as in a new process. Tests only, on the main queue, once nothing records metrics.
    static void resetShared();
    /// Makes a separate collector whose records carry context.
    static std::shared_ptr<BatchController> make(Batch::Context context);
    /// Makes a separate collector whose records carry context, with its own settings.
    static std::shared_ptr<BatchController> make(Batch::Context context, Settings settings);

    ~BatchController() override;
    BatchController(const BatchController&) = delete;
    BatchController& operator=(const BatchController&) = delete;

    /// A new record stamped now, with the collector's context and no payload; changes nothing.
    Batch makeBatch(BatchType name, std::string writeKey, std::string requestId, std::string anonymousId) const;
    /// Records one metric (writeKey without suffix) and arranges its upload; reports nothing.
    void addBatch(BatchType name, const std::string& writeKey, const std::string& requestId, std::optional<AdData> data,
                  const std::string& anonymousId) override;
    /// Records count copies of one metric in a row, written once.
    void addBatches(std::size_t count, BatchType name, const std::string& writeKey, const std::string& requestId,
                    const std::optional<AdData>& data, const std::string& anonymousId) override;

    /// Faults a test injects into every collector; the default plan injects none.
    struct Faults {
        /// Called by cancelUnansweredPosts after each post's cancel, with the posts it cancels (oldest first) and the
        /// one just cancelled.
        std::function<void(const std::vector<std::shared_ptr<platform::URLSessionTask>>& posts,
                           const platform::URLSessionTask& cancelled)>
            afterPostCancelled = nullptr;
    };
    /// Replaces the fault plan; tests only.
    static void setFaults(Faults faults);

    /// Cancels the posts not answered yet (their records are not retried, as for any failed post).
    void cancelUnansweredPosts() override;
    /// The posts handed to the network and not ended yet (answered, failed or cancelled); from any thread.
    std::size_t unansweredPostCount() const override;

    /// Records waiting to be posted; call on the main queue (debug builds stop the process otherwise).
    std::size_t pendingCount() const;
    /// Copies of the records waiting to be posted, oldest first; call on the main queue.
    std::vector<Batch> pendingRecords() const;
    /// Encoded size of the waiting list in bytes, as the size rule counts it; call on the main queue.
    std::size_t pendingBytes() const;

private:
    BatchController(Batch::Context context, Settings settings);

    // A record written on the thread that recorded it, on its way to the list.
    struct Arrival {
        Batch record;
        std::string json;
        std::string key;
        std::string sentAt;
    };

    // Main queue only from here on.
    void drainInbox() REQUIRES(platform::mainQueueRole);
    void append(Arrival arrival) REQUIRES(platform::mainQueueRole);
    void dropOldest() REQUIRES(platform::mainQueueRole);
    void scheduleDelayedPost() REQUIRES(platform::mainQueueRole);
    void delayedPostFired() REQUIRES(platform::mainQueueRole);
    void cancelDelayedPost() REQUIRES(platform::mainQueueRole);
    void postPending() REQUIRES(platform::mainQueueRole);
    void send(BatchRequest body, std::optional<std::string> writtenBody) REQUIRES(platform::mainQueueRole);

    const Batch::Context context_;
    const Settings settings_;

    struct Pending {
        Batch record;
        std::string json;  // the record's JSON, written once when it arrives and reused by the post
    };
    // The list and its timer live on the main queue.
    std::deque<Pending> pending_ GUARDED_BY(platform::mainQueueRole);
    std::size_t recordBytes_ GUARDED_BY(platform::mainQueueRole) = 0;  // sum of the records' encoded sizes
    std::string lastKey_ GUARDED_BY(platform::mainQueueRole);
    std::string lastSentAt_ GUARDED_BY(platform::mainQueueRole);
    std::shared_ptr<platform::DispatchTimer> timer_ GUARDED_BY(platform::mainQueueRole);
    // When the delayed post is due: kPostDelay after the last metric.
    platform::Clock::TimePoint postDue_ GUARDED_BY(platform::mainQueueRole){};

    // Records from other threads wait here, in order, for one main-queue task that takes them all: a burst
    // of metrics costs the main thread one wake-up, not one each.
    platform::Mutex inboxMutex_;
    std::vector<Arrival> inbox_ GUARDED_BY(inboxMutex_);

    // The posts not known to have ended, for shutdown to cancel.
    mutable platform::Mutex postsMutex_;
    std::vector<std::shared_ptr<platform::URLSessionTask>> posts_ GUARDED_BY(postsMutex_);
};

}  // namespace orbelan
