#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Models/VAST/VastErrorCodes.h"
#include "platform/net/URL.h"
#include "platform/net/URLRequest.h"

namespace orbelan {

/// Fires the GET requests of tracking URLs, shared by the whole process, and ignores their replies. Each host gets
/// its own lane: a few requests on the wire and a waiting line of its own. Free slots go to the hosts in turn:
/// first those whose last request answered (remembered for a while after their lane empties), then those not tried
/// yet, last those whose last request stalled, and the newest first among each. A host is its scheme, host and port
/// however they are written (letter case, user information, numeric address, default port). A quarter of the slots
/// only go to a host with nothing on the wire. A request that has not ended within the stall interval gives its
/// slot to a waiting one and keeps only its connection, and the oldest stalled requests are cancelled beyond their
/// own bound, so however many hosts never answer, a host that answers is served within about one stall interval,
/// and one that has answered before also however fast new hosts come. A request that finds its host's line full is
/// dropped; one that finds the shared line full pushes out the oldest waiting request of the host with the longest
/// line when its own host's line is shorter, and is dropped otherwise, so a host with nothing waiting always gets
/// in. Dropped requests are counted; URLs that are not http or https are skipped and counted. Other requests (the
/// ad network's tracker pings) can share the lanes as jobs.
class TrackingRequester {
public:
    /// How much the requester takes on at once.
    struct Limits {
        /// Requests holding a slot at the same time, all hosts together; a quarter of them (rounded down) are
        /// kept for hosts with nothing on the wire.
        std::size_t maxConcurrent = 64;
        /// Requests waiting for a free slot, all hosts together; beyond these, a request of a host with a
        /// shorter line than the longest takes the place of that line's oldest, and any other is dropped.
        std::size_t maxQueued = 2048;
        /// Requests on the wire to one host (scheme, host and port) at the same time, stalled ones included.
        std::size_t maxConcurrentPerHost = 6;
        /// Requests waiting for a free slot of one host; any beyond these are dropped.
        std::size_t maxQueuedPerHost = 256;
        /// Stalled requests kept on the wire besides those holding slots, all hosts together; the ones that
        /// stalled first are cancelled beyond these.
        std::size_t maxStalled = 192;
        /// Seconds after which a request that has not ended stalls: it gives its slot back and keeps its
        /// connection (and its share of its host's requests) until it ends or is cancelled.
        double stallInterval = 0.25;
    };
    /// Takes the URLs of a batch that were sent, in list order.
    using Started = std::function<void(std::vector<platform::URL> sent)>;
    /// Frees a job's slot once its request has ended; callable from any thread, and only the first call counts.
    using Finish = std::function<void()>;
    /// Cancels a job's request; the request still ends through its own path (and calls its finish).
    using Cancel = std::function<void()>;
    /// Sends one request of the caller's own, calls finish once it has ended and gives what cancels it
    /// (called when it has stalled beyond the bound, or when the requester goes).
    using Job = std::function<Cancel(Finish finish)>;
    /// Told, on the requester's worker, that a queued job was pushed out of the shared line and never runs.
    using Dropped = std::function<void()>;

    /// Seconds without progress after which a tracking request is given up.
    static constexpr double kTimeoutInterval = 60.0;

    /// The requester that track() uses; a default one is made on first use.
    static std::shared_ptr<TrackingRequester> shared();
    /// Replaces the requester that track() uses; nullptr brings back a default one on next use.
    static void setShared(std::shared_ptr<TrackingRequester> requester);

    /// A requester with its own worker and the default limits.
    TrackingRequester();
    /// A requester with its own worker and the given limits.
    explicit TrackingRequester(Limits limits);
    /// Cancels what is still running, jobs included; what still waits is dropped without being reported.
    ~TrackingRequester();
    TrackingRequester(const TrackingRequester&) = delete;
    TrackingRequester& operator=(const TrackingRequester&) = delete;

    /// Queues one GET for every http or https URL, in list order, and returns without waiting for any.
    /// started, when given, runs once every URL has been started or refused, with those that were
    /// started: inside this call when all could start at once, otherwise on the requester's worker.
    /// Without it the requests start on the worker and this call only queues them.
    void enqueue(const std::vector<platform::URL>& urls, Started started = nullptr);

    /// Queues job in the lane of url's host and returns without waiting for it: job runs on the requester's
    /// worker once the lane has a free slot, and holds that slot until it calls its finish. False, and job
    /// never runs, when url is not http or https (skipped) or a waiting line is full (dropped). A queued job
    /// that a request of a host with a shorter line later pushes out never runs either: dropped runs instead.
    bool enqueueJob(const platform::URL& url, Job job, Dropped dropped = nullptr);

    /// The request sent for url: GET, the protocol's cache policy, a 60-second time-out.
    static platform::URLRequest request(const platform::URL& url);

    /// Requests dropped because a waiting line was full.
    std::uint64_t droppedCount() const;
    /// URLs skipped because their scheme is not http or https.
    std::uint64_t skippedCount() const;
    /// Requests that have ended, whatever their outcome.
    std::uint64_t finishedCount() const;
    /// Requests admitted that have not ended yet: waiting for a slot, holding one or stalled (jobs included).
    std::size_t unfinishedCount() const;

    /// Shared with the worker's callbacks; defined in the source file.
    struct State;

private:
    std::shared_ptr<State> state_;
};

/// Fires one GET per URL through the shared requester; once they are started, hands the URLs that were
/// sent and the label ("UNKNOWN" when absent) to VastClient's tracking hook, if one is set. Never waits and
/// reports nothing else.
void track(const std::vector<platform::URL>& urls, const std::optional<std::string>& eventName = std::nullopt);

/// url with every "[ERRORCODE]" macro, its brackets written plainly or percent-encoded, replaced by the
/// code's number; escapes stay as written and only characters a URL query may not hold are encoded (a
/// "%" that starts no escape becomes "%25"). url itself when the result is not a URL.
platform::URL withErrorCode(const platform::URL& url, VastErrorCodes code);

}  // namespace orbelan
