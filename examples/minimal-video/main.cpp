// A small video-ad host: start the kit, wait for the container, buy one video ad for inventory 3 with a VideoAdLoader,
// read its VAST markup with the kit's VAST client into a model, make a tracker for it and start the ad's tracking,
// which fires its impression, then shut down. A host with a player of its own goes on from there: it hands the
// tracker the player's time and events. Its endpoints and data folder come from the environment
// (ORBELAN_ENDPOINT_HOST_OVERRIDE, ORBELAN_SANDBOX).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Ads/Video/VideoAdLoader.h"
#include "orbelan/Core/Result.h"
#include "orbelan/Models/AdNetwork/Container.h"
#include "orbelan/Models/VAST/VastModel.h"
#include "orbelan/Networking/AdRequest.h"
#include "orbelan/Orbelan.h"
#include "orbelan/VAST/VastClient.h"
#include "orbelan/VAST/VastClientOptions.h"
#include "orbelan/VAST/VastError.h"
#include "orbelan/VAST/VastTracker.h"
#include "platform/net/URL.h"

int main() {
    using orbelan::Orbelan;
    using namespace std::chrono_literals;
    Orbelan::start(Orbelan::Config("minimal-video-host"));
    Orbelan::runMainQueueUntil([] { return Orbelan::adNetworkContainer().has_value(); }, 10s);

    std::optional<orbelan::Result<std::string>> markup;
    auto loader = orbelan::VideoAdLoader::make(3);
    loader->setCompletion([&markup](orbelan::Result<std::string> result) { markup = std::move(result); });
    loader->loadAd(orbelan::AdRequest());
    // An auction answers within 30 s: a bidder that has not answered by then counts as no bid.
    Orbelan::runMainQueueUntil([&markup] { return markup.has_value(); }, 35s);

    bool tracked = false;
    if (!markup || !markup->ifSuccess()) {
        std::printf("no video ad: %s\n", markup ? markup->error().description().c_str() : "no answer");
    } else {
        // The winning markup is a VAST document: the client reads it, following its wrappers, within the limits the
        // kit's own video view takes, and answers on the main queue.
        std::optional<orbelan::VastModel> model;
        std::optional<orbelan::VastError> error;
        bool parsed = false;
        orbelan::VastClient client(orbelan::VastClientOptions::forVideoView());
        client.parseVastData(*markup->ifSuccess(), std::nullopt,
                             [&](std::optional<orbelan::VastModel> read, std::optional<orbelan::VastError> failure) {
                                 model = std::move(read);
                                 error = std::move(failure);
                                 parsed = true;
                             });
        Orbelan::runMainQueueUntil([&parsed] { return parsed; }, 15s);
        if (!model || model->ads.empty()) {
            std::printf("no VAST model: %s\n", error ? orbelan::description(*error).c_str() : "no ad in it");
        } else {
            std::printf("vast: version %s, %zu ad(s), the first \"%s\"\n", model->version.c_str(), model->ads.size(),
                        model->ads.front().adTitle.value_or("").c_str());
            // The kit tells each batch of tracking URLs once it has handed them to the network, on a thread of its own.
            // It may still be telling one when this block ends: the flag is shared.
            auto fired = std::make_shared<std::atomic<bool>>(false);
            orbelan::VastClient::setTrackingLogOutput(
                [fired](const std::string& label, const std::vector<orbelan::platform::URL>& urls) {
                    std::printf("tracker fired %s: %zu URL(s)\n", label.c_str(), urls.size());
                    *fired = true;
                });
            const std::string adId = model->ads.front().id;
            orbelan::VastTracker tracker(std::move(*model), 0, false, {}, false);
            std::printf("tracker: %lld ad(s), the first %.0f s\n", static_cast<long long>(tracker.totalAds()),
                        tracker.duration().value_or(0));
            // Starting the ad fires its impressions, then its start events.
            const bool started = tracker.trackAdStart(adId).hasValue();
            Orbelan::runMainQueueUntil([&fired] { return fired->load(); }, 10s);
            orbelan::VastClient::setTrackingLogOutput(nullptr);
            tracked = started && *fired;
        }
    }

    Orbelan::postLifecycle(Orbelan::Lifecycle::didEnterBackground);
    Orbelan::runMainQueueUntilIdle(2s);
    const bool delivered = Orbelan::shutdown();
    return tracked && delivered ? 0 : 1;
}
