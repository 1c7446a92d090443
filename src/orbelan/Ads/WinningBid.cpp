/*
 * Sorts winning markup into addresses to fetch and creatives to show, and sends a bid's viewable
 * ping through the shared network client.
 */
#include "orbelan/Ads/WinningBid.h"

#include "orbelan/Networking/AdController.h"
#include "orbelan/Networking/AdNetworkApiClient.h"
#include "platform/ui/Application.h"

namespace orbelan {

std::optional<platform::URL> passbackAddress(std::string_view markup) {
    auto address = platform::URL::parse(markup);
    auto application = platform::Application::shared();
    // The application is asked last, once the markup has parsed; with no application object, even
    // a valid URL gives none.
    if (!address || !application || !application->canOpenURL(*address)) return std::nullopt;
    return address;
}

void pingViewable(const Bid& bid) {
    if (!bid.ext || !bid.ext->viewable || !bid.requestId) return;
    AdController::shared();
    AdNetworkApiClient::shared().viewAd(
        AdController::trackerURL(*bid.ext->viewable, *bid.requestId),
        [](Result<std::string> result) { AdController::logTrackerResult(result, AdTrackerType::viewable); });
}

}  // namespace orbelan
