// A small native-ad host: start the kit, wait for the container, buy one native ad for inventory 2 with a
// NativeAdLoader and print its title and main image, then shut down. The inventory's metadata names the assets to
// ask for ({"type": "title"}, {"type": "img"}, ...: NativeAdLoader::makeAssetRequest lists the kinds), and the
// winning bid's markup is a native response (orbelan/Models/OpenRTB/NativeAdResponse.h) whose assets carry the ids
// the kit asked for them by. Its endpoints and data folder come from the environment (ORBELAN_ENDPOINT_HOST_OVERRIDE,
// ORBELAN_SANDBOX).
#include <any>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "orbelan/Ads/Native/NativeAd.h"
#include "orbelan/Ads/Native/NativeAdLoader.h"
#include "orbelan/Core/Result.h"
#include "orbelan/Models/AdNetwork/Container.h"
#include "orbelan/Networking/AdRequest.h"
#include "orbelan/Orbelan.h"

int main() {
    using orbelan::Orbelan;
    using namespace std::chrono_literals;
    Orbelan::start(Orbelan::Config("minimal-native-host"));
    Orbelan::runMainQueueUntil([] { return Orbelan::adNetworkContainer().has_value(); }, 10s);

    std::optional<orbelan::Result<std::any>> answer;
    auto loader = orbelan::NativeAdLoader::make(2);
    loader->setCompletion([&answer](orbelan::Result<std::any> result) { answer = std::move(result); });
    loader->loadNativeAd(orbelan::AdRequest());
    // An auction answers within 30 s: a bidder that has not answered by then counts as no bid.
    Orbelan::runMainQueueUntil([&answer] { return answer.has_value(); }, 35s);

    bool loaded = false;
    if (!answer) {
        std::printf("no answer from the auction\n");
    } else if (const std::any* value = answer->ifSuccess()) {
        // A success holds the ad; a markup that is no native response fails, and the console line says why.
        const auto ad = std::any_cast<std::shared_ptr<orbelan::NativeAd>>(*value);
        std::printf("native ad: \"%s\", main image %s\n", ad->title().value_or("").c_str(),
                    ad->mainImageUrl().value_or("none").c_str());
        loaded = true;
    } else {
        std::printf("no native ad: %s\n", answer->error().description().c_str());
    }

    Orbelan::postLifecycle(Orbelan::Lifecycle::didEnterBackground);
    Orbelan::runMainQueueUntilIdle(2s);
    const bool delivered = Orbelan::shutdown();
    return loaded && delivered ? 0 : 1;
}
