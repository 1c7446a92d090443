#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "orbelan/Core/Result.h"
#include "orbelan/Models/OpenRTB/BidRequest.h"
#include "orbelan/Networking/ViewAdRequest.h"
#include "orbelan/Core/JSON.h"

namespace orbelan {

/// The stateless client that carries the ad network's operations; one shared instance, safe to
/// call from any thread.
class AdNetworkApiClient {
public:
    /// The process-wide client, made on first use and never replaced.
    static AdNetworkApiClient& shared();

    /// The skeleton bid request of every ad load: fresh request, impression and transaction ids
    /// (upper-case UUIDs, in that order), one impression with secure 1, the running app and device,
    /// a user of gender "o", and "ext" holding context (an empty object without one).
    BidRequest makeBidRequest(const std::optional<JSON>& context) const;

    /// The request a ping of url sends: url percent-encoded where it holds characters outside the
    /// URL-query set (valid escapes such as "%20" are kept), then aimed at HTTPS on its host.
    static ViewAdRequest trackerRequest(std::string_view url);
    /// Pings url; completion gets the answer text or the error on the main thread.
    void viewAd(std::string_view url, CompletionHandler<std::string> completion) const;
    /// Fetches the text behind url, unchanged; completion gets it or the error on the main thread.
    void passBack(std::string url, CompletionHandler<std::string> completion) const;

private:
    AdNetworkApiClient() = default;
};

}  // namespace orbelan
