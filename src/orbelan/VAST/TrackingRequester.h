#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Models/VAST/VastErrorCodes.h"
#include "platform/net/URL.h"
#include "platform/net/URLRequest.h"

namespace orbelan {

/// Fires the GET requests of tracking URLs on one network worker shared by the whole process, a bounded
/// number at a time, and ignores their replies. Requests that find the waiting line full are dropped and
/// counted; URLs that are not http or https are skipped and counted.
class TrackingRequester {
public:
    /// How much the requester takes on at once.
    struct Limits {
        /// Requests on the wire at the same time.
        std::size_t maxConcurrent = 16;
        /// Requests waiting for a free slot; any beyond these are dropped.
        std::size_t maxQueued = 2048;
    };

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
    /// Cancels what is still running or waiting.
    ~TrackingRequester();
    TrackingRequester(const TrackingRequester&) = delete;
    TrackingRequester& operator=(const TrackingRequester&) = delete;

    /// Queues one GET for every http or https URL, in list order, and returns without waiting for any.
    void enqueue(const std::vector<platform::URL>& urls);

    /// The request sent for url: GET, the protocol's cache policy, a 60-second time-out.
    static platform::URLRequest request(const platform::URL& url);

    /// Requests dropped because the waiting line was full.
    std::uint64_t droppedCount() const;
    /// URLs skipped because their scheme is not http or https.
    std::uint64_t skippedCount() const;
    /// Requests that have ended, whatever their outcome.
    std::uint64_t finishedCount() const;

    /// Shared with the worker's callbacks; defined in the source file.
    struct State;

private:
    std::shared_ptr<State> state_;
};

/// Fires one GET per URL through the shared requester, then hands the list and its label ("UNKNOWN" when
/// absent) to VastClient's tracking hook, if one is set. Never waits and reports nothing.
void track(const std::vector<platform::URL>& urls, const std::optional<std::string>& eventName = std::nullopt);

/// url with every "[ERRORCODE]" macro, its brackets written plainly or percent-encoded, replaced by the
/// code's number; every other part of the text stays as it was. url itself when the result is not a URL.
platform::URL withErrorCode(const platform::URL& url, VastErrorCodes code);

}  // namespace orbelan
