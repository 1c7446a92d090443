#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orbelan/Ads/AdSize.h"
#include "orbelan/Ads/AdType.h"
#include "orbelan/Core/JSON.h"
#include "orbelan/Core/Result.h"
#include "orbelan/Models/OpenRTB/Asset.h"
#include "orbelan/Models/OpenRTB/Bid.h"
#include "orbelan/Models/OpenRTB/BidRequest.h"
#include "orbelan/Networking/AdRequest.h"
#include "orbelan/Networking/ViewAdRequest.h"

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

    /// The entry of the banner and full-screen formats: refuses the native type at once ("Could not create
    /// native via this function"), otherwise runs requestAd with a skeleton bid request carrying request's
    /// context.
    void loadAd(std::int64_t unitID, std::optional<AdSize> adSize, AdType adType, const AdRequest& request,
                CompletionHandler<Bid> completion) const;

    /// Runs one auction for the container's inventory unitID. The checks come first, in this order: the
    /// blacklist ("Client is in blacklist"), the container ("Not found container"), the inventory
    /// ("Couldn't find any inventory in container"), its format ("Inventory not support this format: " and
    /// adType's raw text) and the ad size (a width or height that is not a finite 64-bit number); a failed
    /// check reaches completion before requestAd returns, on the calling thread. Then the first impression
    /// is filled for adType, user.id becomes the stored anonymous id (or a fresh UUID), the bid request
    /// goes at once to the inventory's platforms and the core endpoint, and completion gets the winner, the
    /// passback bid or "No available Ad" on the main queue. Stops the process when the kit was not started.
    void requestAd(std::int64_t unitID, BidRequest& bidRequest, AdType adType, std::optional<AdSize> adSize,
                   CompletionHandler<Bid> completion) const;

    /// The native format's entry: a skeleton bid request whose first impression carries the Native 1.2
    /// request of nativeRequest as JSON text, then requestAd with the native type. When either cannot be
    /// encoded, completion gets the conversion error naming "NativeAdRequest" before this returns.
    void loadNativeAd(std::int64_t unitID, std::vector<Asset::Request> nativeRequest, const AdRequest& request,
                      CompletionHandler<Bid> completion) const;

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
