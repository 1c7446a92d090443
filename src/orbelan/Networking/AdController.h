#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "orbelan/Core/Result.h"
#include "orbelan/Networking/AdTrackerType.h"

namespace orbelan {

/// Sends the tracker pings and passback fetches of shown ads and logs the pings' outcomes. Keeps no
/// state; its shared instance is made by the ad-network runtime at every start-up.
class AdController {
public:
    /// The shared controller; stops the process when no ad-network runtime has made one.
    static std::shared_ptr<AdController> shared();
    /// Replaces the shared controller (the ad-network runtime does, when it is created).
    static void setShared(std::shared_ptr<AdController> controller);

    /// url with every "{{REQUEST_ID}}" replaced by requestId (plain text, case-sensitive).
    static std::string trackerURL(std::string_view url, std::string_view requestId);

    virtual ~AdController() = default;

    /// Sends one ping of url (with its request-id macro filled) and logs the outcome on the main thread. The
    /// ping waits in the tracking lane of its host (TrackingRequester::shared()) and is sent from the lanes'
    /// worker; one that finds the line full, or is pushed out of it while waiting, is dropped, counted there and
    /// logged as failed. Virtual so that a test can see the pings a view sends without a TLS server.
    virtual void performTracker(std::string_view url, std::string_view requestId, AdTrackerType type);
    /// Fetches the text behind url; completion gets it, or the error, on the main thread.
    void passBack(std::string url, CompletionHandler<std::string> completion);
    /// Prints "Perform <name> tracker success" or "Perform <name> Tracker failed: <error>".
    static void logTrackerResult(const Result<std::string>& result, AdTrackerType type);
    /// Hands a passback result to completion unchanged.
    static void forwardPassbackResult(Result<std::string> result, const CompletionHandler<std::string>& completion);
};

}  // namespace orbelan
