// AdNetworkApiClient's ad-request pipeline: the entries of the ad formats, the checks, the filling of
// the impression and the start of the auction.
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "orbelan/Core/OrbelanSDKError.h"
#include "orbelan/Models/OpenRTB/NativeAdRequest.h"
#include "orbelan/Networking/AdNetwork.h"
#include "orbelan/Networking/AdNetworkApiClient.h"
#include "orbelan/Networking/AnonymousIdSource.h"
#include "orbelan/Networking/CappingManager.h"
#include "orbelan/Networking/PostBid.h"
#include "platform/json/Coding.h"
#include "platform/system/Console.h"
#include "platform/system/UUID.h"

namespace orbelan {
namespace {

void fail(const CompletionHandler<Bid>& completion, std::string text) {
    completion(Result<Bid>::failure(
        OrbelanSDKError::generalError(OrbelanSDKError::GeneralErrorReason::coreError(std::move(text)))));
}

// A measure in points as a whole number, truncated toward zero; nothing when it is not finite or its
// truncation does not fit 64 bits.
std::optional<std::int64_t> wholePoints(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double truncated = std::trunc(value);
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (truncated < -kLimit || truncated >= kLimit) return std::nullopt;
    return static_cast<std::int64_t>(truncated);
}

struct Size {
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// The slot's size: the ad size's frame when one is given, otherwise the inventory metadata's.
std::optional<Size> slotSize(const std::optional<AdSize>& adSize, const Metadata& metadata) {
    const double width = adSize ? adSize->frame().width : static_cast<double>(metadata.width);
    const double height = adSize ? adSize->frame().height : static_cast<double>(metadata.height);
    auto w = wholePoints(width);
    auto h = wholePoints(height);
    if (!w || !h) return std::nullopt;
    return Size{*w, *h};
}

Video videoFor(const Metadata& metadata, Size size) {
    Video video;
    video.mimes = metadata.mines.value_or(std::vector<std::string>{"video/mp4"});
    video.minDuration = metadata.minDuration;
    video.maxDuration = metadata.maxDuration;
    video.protocols = metadata.protocols.value_or(
        std::vector<VideoProtocol>{VideoProtocol::vast2, VideoProtocol::vast3, VideoProtocol::vast4});
    video.width = size.width;
    video.height = size.height;
    video.startDelay = metadata.startDelay;
    video.linearity = metadata.linearity.value_or(1);
    video.skip = metadata.skip;
    video.skipMin = metadata.skipMin;
    video.skipAfter = metadata.skipAfter;
    video.minBitrate = metadata.minBitrate;
    video.maxBitrate = metadata.maxBitrate;
    return video;
}

// Fills impression for adType; false when the slot's size cannot be sent.
bool fillImpression(Impression& impression, AdType adType, const std::optional<AdSize>& adSize,
                    const Metadata& metadata) {
    if (adType == AdType::nativeAds) return true;
    auto size = slotSize(adSize, metadata);
    if (!size) return false;
    if (adType == AdType::banner) {
        Format format;
        format.width = size->width;
        format.height = size->height;
        Banner banner;
        banner.formats = std::vector<Format>{format};
        impression.banner = std::move(banner);
    } else {
        impression.video = videoFor(metadata, *size);
    }
    return true;
}

// The auction's user: the analytics anonymous id when one is stored, else a fresh UUID.
std::string auctionUserId() {
    auto stored = AnonymousIdSource::read();
    if (!stored) return platform::uuidString();
    // The stored id is the identity service's token: its length is shown, never the text.
    platform::Console::writeLine("AdNetwork AnonymousID from Analytics = (" + std::to_string(stored->size()) +
                                 " characters)");
    return *stored;
}

NativeAdRequest nativeRequestOf(std::vector<Asset::Request> assets) {
    NativeAdRequest request;
    request.assets = std::move(assets);
    request.version = "1.2";
    request.placementTypeID = 1;
    request.numOfPlacementID = 1;
    request.sequence = 0;
    request.assetUrlSupport = 0;
    request.dcoUrlSupport = 0;
    request.privacy = 0;
    return request;
}

}  // namespace

void AdNetworkApiClient::loadAd(std::int64_t unitID, std::optional<AdSize> adSize, AdType adType,
                                const AdRequest& request, CompletionHandler<Bid> completion) const {
    if (adType == AdType::nativeAds) return fail(completion, "Could not create native via this function");
    BidRequest bidRequest = makeBidRequest(request.context());
    requestAd(unitID, bidRequest, adType, adSize, std::move(completion));
}

void AdNetworkApiClient::requestAd(std::int64_t unitID, BidRequest& bidRequest, AdType adType,
                                   std::optional<AdSize> adSize, CompletionHandler<Bid> completion) const {
    if (CappingManager::shared()->isBlacklisted()) return fail(completion, "Client is in blacklist");
    auto stored = AdNetwork::sharedInstance()->container();
    if (!stored) return fail(completion, "Not found container");
    auto container = std::make_shared<const Container>(std::move(*stored));
    const Inventory* unit = container->inventory(unitID);
    if (!unit) return fail(completion, "Couldn't find any inventory in container");
    const std::string type(toRaw(adType));
    if (unit->format && *unit->format != type) return fail(completion, "Inventory not support this format: " + type);
    // Every format's maker builds one impression; a request without one has nothing to offer.
    if (bidRequest.impression.empty()) return fail(completion, "The bid request has no impression");
    if (!fillImpression(bidRequest.impression.front(), adType, adSize, unit->metadata)) {
        return fail(completion, "Invalid Ad size: width and height must be finite numbers");
    }

    auto targets = std::make_shared<const AuctionTargets>(makeAuctionTargets(*container, *unit));
    const std::string userId = auctionUserId();
    bidRequest.user.id = userId;
    const AuctionContext auction{
        .container = container, .inventoryID = unitID, .requestId = bidRequest.id, .anonymousId = userId};
    fanOut(targets->endpoints, bidRequest, auction,
           [targets, auction, inventory = *unit, completion = std::move(completion)](BidResults results) {
               AdNetworkApiClient::selectWinner(targets->endpoints, results, inventory, targets->platforms, auction,
                                                completion);
           });
}

void AdNetworkApiClient::loadNativeAd(std::int64_t unitID, std::vector<Asset::Request> nativeRequest,
                                      const AdRequest& request, CompletionHandler<Bid> completion) const {
    auto conversionFailure = [&] {
        completion(Result<Bid>::failure(OrbelanSDKError::generalError(
            OrbelanSDKError::GeneralErrorReason::conversionError("NativeAdRequest", platform::TextEncoding::utf8))));
    };
    BidRequest bidRequest = makeBidRequest(request.context());
    auto native = platform::json::encodeText(nativeRequestOf(std::move(nativeRequest)));
    if (!native) return conversionFailure();
    Native object;
    object.request = std::move(*native);
    object.version = "1.2";
    bidRequest.impression.front().native = std::move(object);
    // Only a check that the whole request encodes; the post-bid encodes it again for each endpoint.
    if (!platform::json::encodeText(bidRequest)) return conversionFailure();
    requestAd(unitID, bidRequest, AdType::nativeAds, std::nullopt, std::move(completion));
}

}  // namespace orbelan
