/*
 * Builds a native ad from a bid response and carries out its click, tracking and image loading.
 * Making the ad spreads the response's assets over its fields by asset id and keeps the link, the
 * trackers and the request id. Clicks and trackers later read those fields; a tracker is sent only
 * when there is a request id to send with it. Images go through the shared image manager and so
 * use its cache.
 */
#include "orbelan/Ads/Native/NativeAd.h"

#include <utility>

#include "orbelan/Ads/Images/ImageManager.h"
#include "orbelan/Core/CallbackQueue.h"
#include "orbelan/Models/OpenRTB/NativeAdResponse.h"
#include "orbelan/Networking/AdController.h"
#include "platform/ui/Application.h"

namespace orbelan {
namespace {

// Needs both sizes: with only a width or only a height there is no metadata.
std::optional<NativeAd::ImageMetadata> metadataOf(const AssetImage::Response& image) {
    if (!image.width || !image.height) return std::nullopt;
    return NativeAd::ImageMetadata{image.url, double(*image.width), double(*image.height)};
}

void loadImage(const std::optional<std::string>& url, CompletionHandler<Image> completion) {
    std::optional<platform::URL> parsed;
    if (url) parsed = platform::URL::parse(*url);
    if (!parsed) {
        // A missing or unparsable URL is reported before this returns, on the caller's thread, and
        // not through the queue used for a load.
        if (completion) {
            completion(Result<Image>::failure(OrbelanSDKError::generalError(
                OrbelanSDKError::GeneralErrorReason::coreError("Invalid main image URL"))));
        }
        return;
    }
    ImageManager::shared().load(*parsed, CallbackQueue::currentMainOrAsync(), std::move(completion));
}

}  // namespace

std::shared_ptr<NativeAd> NativeAd::make(const NativeAdResponse& response, std::optional<std::string> requestId,
                                         std::optional<std::string> viewable) {
    std::shared_ptr<NativeAd> ad(new NativeAd());
    auto dataValue = [](const Asset::Response& asset) -> std::optional<std::string> {
        if (!asset.data) return std::nullopt;
        return asset.data->value;
    };
    for (const auto& asset : response.assets.value_or(std::vector<Asset::Response>{})) {
        // An asset without an id cannot be matched to a field and is skipped. When an id repeats,
        // the later asset wins, and one that lacks the expected content clears what the earlier
        // one set.
        if (!asset.id) continue;
        switch (*asset.id) {
            case 1:
            case 2: {
                // The icon (1) and the main image (2) follow the same rules, so the references
                // choose the fields once. They are references because the assignments must reach
                // the ad itself.
                auto& url = *asset.id == 1 ? ad->iconUrl_ : ad->mainImageUrl_;
                auto& metadata = *asset.id == 1 ? ad->iconImageMetadata_ : ad->mainImageMetadata_;
                url = asset.image ? std::optional<std::string>(asset.image->url) : std::nullopt;
                // An image without both sizes leaves the metadata an earlier asset set.
                if (asset.image) {
                    if (auto sized = metadataOf(*asset.image)) metadata = std::move(sized);
                }
                break;
            }
            case 3: ad->title_ = asset.title ? std::optional<std::string>(asset.title->text) : std::nullopt; break;
            case 4: ad->description_ = dataValue(asset); break;
            case 5: ad->ctaDescription_ = dataValue(asset); break;
            case 6: ad->sponsored_ = dataValue(asset); break;
            case 7:
                ad->videoVastTag_ = asset.video ? std::optional<std::string>(asset.video->vastTag) : std::nullopt;
                break;
            case 8: ad->rating_ = dataValue(asset); break;
            case 9: ad->likes_ = dataValue(asset); break;
            case 10: ad->downloads_ = dataValue(asset); break;
            case 11: ad->price_ = dataValue(asset); break;
            case 12: ad->salePrice_ = dataValue(asset); break;
            case 13: ad->phone_ = dataValue(asset); break;
            case 14: ad->address_ = dataValue(asset); break;
            case 15: ad->additionalDescription_ = dataValue(asset); break;
            case 16: ad->displayUrl_ = dataValue(asset); break;
            default: break;
        }
    }
    ad->link_ = response.link;
    ad->eventTrackers_ = response.eventTrackers;
    ad->requestId_ = std::move(requestId);
    ad->viewable_ = std::move(viewable);
    return ad;
}

// Calls shouldOpen exactly once on each path: with the first URL the application can open, or with
// nullopt when there is no link or neither URL can be opened. It must therefore be callable; it is
// not checked for being empty.
void NativeAd::performAdClicked(const std::function<bool(const std::optional<platform::URL>&)>& shouldOpen) {
    const auto& adLink = link();
    if (!adLink) {
        shouldOpen(std::nullopt);
        return;
    }
    const auto& trackers = adLink->clickTrackers;
    // Only the first click tracker is pinged.
    if (trackers && !trackers->empty() && requestId()) {
        // Sent before any URL is tried, so the click counts even when nothing can be opened or
        // shouldOpen declines.
        AdController::shared()->performTracker(trackers->front(), *requestId(), AdTrackerType::clicked);
    }
    auto application = platform::Application::shared();
    // Returns whether the URL was put to shouldOpen, not whether it was opened. A refusal
    // therefore also returns true and ends the search, and the fallback is not offered after it.
    auto offer = [&](const std::optional<std::string>& text) {
        if (!text || !application) return false;
        auto url = platform::URL::parse(*text);
        if (!url || !application->canOpenURL(*url)) return false;
        if (shouldOpen(url)) application->open(*url);
        return true;
    };
    // The fallback is tried only when the main URL is missing, does not parse or cannot be opened.
    if (offer(adLink->url) || offer(adLink->fallbackURL)) return;
    shouldOpen(std::nullopt);
}

// Sends the impression tracker first, then the viewable one. No record of earlier calls is kept
// here, so the caller decides how often this runs.
void NativeAd::performTrackers() {
    const auto& trackers = eventTrackers();
    const auto& request = requestId();
    if (trackers) {
        for (const auto& tracker : *trackers) {
            // Both conditions must hold: an impression tracker with another method is passed over,
            // and the search goes on to the next one.
            if (tracker.eventType != EventTracker::EventType::impression ||
                tracker.method != EventTracker::EventMethod::image) {
                continue;
            }
            // Only the first image impression tracker counts, even when it has no URL.
            if (tracker.url && request)
                AdController::shared()->performTracker(*tracker.url, *request, AdTrackerType::rendered);
            break;
        }
    }
    // Stands apart from the event trackers: the viewable URL is used even when the response had
    // none.
    if (viewable() && request) AdController::shared()->performTracker(*viewable(), *request, AdTrackerType::viewable);
}

void NativeAd::getMainImage(CompletionHandler<Image> completion) const {
    loadImage(mainImageUrl(), std::move(completion));
}

void NativeAd::getIconImage(CompletionHandler<Image> completion) const { loadImage(iconUrl(), std::move(completion)); }

}  // namespace orbelan
