/*
 * Carries a native ad load from the inventory's metadata to a delivered ad. makeNativeRequest
 * finds the inventory in the container and maps its metadata entries to asset requests;
 * loadNativeAd hands these to the API client, whose callback brings the bid to
 * handleNativeResponse for decoding. Every outcome goes to the completion first and then to the
 * delegate. Both are fetched from the lock-guarded Receivers at that moment, so a receiver
 * replaced during a load gets that load's answer. Tracker pings take a separate path, which
 * filters links before AdController sees them.
 */
#include "orbelan/Ads/Native/NativeAdLoader.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "orbelan/Models/OpenRTB/NativeAdResponse.h"
#include "orbelan/Networking/AdController.h"
#include "orbelan/Networking/AdNetwork.h"
#include "orbelan/Networking/AdNetworkApiClient.h"
#include "platform/json/Coding.h"
#include "platform/net/URL.h"
#include "platform/system/Console.h"
#include "platform/thread/Mutex.h"

namespace orbelan {
namespace {

constexpr std::int64_t kDefaultTitleLength = 140;

OrbelanSDKError coreError(std::string text) {
    return OrbelanSDKError::generalError(OrbelanSDKError::GeneralErrorReason::coreError(std::move(text)));
}

// Declared without a general definition, so only the three types specialised below can be read. A
// missing key and a value that does not convert both give none, which lets one value_or in the
// caller cover both cases.
template <class T>
std::optional<T> read(const JSON& entry, std::string_view key);

template <>
std::optional<std::int64_t> read(const JSON& entry, std::string_view key) {
    auto value = entry[key];
    return value ? value->intValue() : std::nullopt;
}

template <>
std::optional<bool> read(const JSON& entry, std::string_view key) {
    auto value = entry[key];
    return value ? value->boolValue() : std::nullopt;
}

template <>
std::optional<std::string> read(const JSON& entry, std::string_view key) {
    auto value = entry[key];
    return value ? value->stringValue() : std::nullopt;
}

// A list counts only when every element has the type named.
template <class T>
std::optional<std::vector<T>> readList(const JSON& entry, std::string_view key) {
    auto value = entry[key];
    // An empty array passes this check and gives an empty list, not none. A video entry with
    // "mimes": [] therefore keeps its empty list and does not get the "video/mp4" default.
    if (!value || !value->ifArray()) return std::nullopt;
    std::vector<T> list;
    for (const auto& element : *value->ifArray()) {
        JSON item(element);
        std::optional<T> converted;
        if constexpr (std::is_same_v<T, std::string>) {
            converted = item.stringValue();
        } else {
            converted = item.intValue();
        }
        // One element that does not convert discards the whole list. For "protocols" this means
        // the video request falls back to VAST 2, 3 and 4, not to the elements that were readable.
        if (!converted) return std::nullopt;
        list.push_back(std::move(*converted));
    }
    return list;
}

// The data-asset kinds: the entry's "type", the asset id and the data type of the Native standard.
struct DataKind {
    std::int64_t id;
    std::int64_t dataType;
};
// In each pair the asset id comes first and the data type second: "desc" is asked for as id 4 with
// type 2. These ids and the ones makeAssetRequest sets itself (1, 2, 3 and 7) must stay distinct,
// because NativeAd fills one field per id.
const std::map<std::string, DataKind, std::less<>>& dataKinds() {
    static const std::map<std::string, DataKind, std::less<>> kinds = {
        {"sponsored", {6, 1}}, {"desc", {4, 2}},   {"rating", {8, 3}},       {"like", {9, 4}},
        {"download", {10, 5}}, {"price", {11, 6}}, {"saleprice", {12, 7}},   {"phone", {13, 8}},
        {"address", {14, 9}},  {"des2", {15, 10}}, {"displayurl", {16, 11}}, {"ctatext", {5, 12}},
    };
    return kinds;
}

// A tracker link must be one absolute http or https URL with a host and nothing around it.
bool isWholeLink(std::string_view text) {
    if (text.empty()) return false;
    // Refuses spaces, control characters and DEL anywhere in the text. Taking each char as
    // unsigned keeps bytes from 0x80 up from comparing as negative and being caught by the first
    // test.
    if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; })) return false;
    auto url = platform::URL::parse(text);
    // The parsed URL must give back exactly the input, so text that the parser would alter or
    // complete is refused.
    if (!url || url->absoluteString() != text) return false;
    auto scheme = url->scheme();
    auto host = url->host();
    return (scheme == "http" || scheme == "https") && host && !host->empty();
}

}  // namespace

// The getters copy a receiver out under the lock and the call is made after the lock is released.
// A handler can therefore call setDelegate or setCompletion on the same loader without
// deadlocking.
struct NativeAdLoader::Receivers {
    mutable platform::Mutex mutex;
    std::shared_ptr<NativeAdLoaderDelegate> delegate GUARDED_BY(mutex);
    CompletionHandler<std::any> completion GUARDED_BY(mutex);
};

NativeAdLoader::NativeAdLoader(std::int64_t adUnitID)
    : adUnitID_(adUnitID), receivers_(std::make_unique<Receivers>()) {}

NativeAdLoader::~NativeAdLoader() = default;

std::shared_ptr<NativeAdLoader> NativeAdLoader::make(std::int64_t adUnitID) {
    // The constructor is protected, so std::make_shared cannot reach it. The shared_ptr made here
    // is also what lets loadNativeAd call shared_from_this.
    return std::shared_ptr<NativeAdLoader>(new NativeAdLoader(adUnitID));
}

std::shared_ptr<NativeAdLoaderDelegate> NativeAdLoader::delegate() const {
    platform::MutexLock lock(receivers_->mutex);
    return receivers_->delegate;
}

void NativeAdLoader::setDelegate(std::shared_ptr<NativeAdLoaderDelegate> delegate) {
    platform::MutexLock lock(receivers_->mutex);
    receivers_->delegate = std::move(delegate);
}

CompletionHandler<std::any> NativeAdLoader::completion() const {
    platform::MutexLock lock(receivers_->mutex);
    return receivers_->completion;
}

void NativeAdLoader::setCompletion(CompletionHandler<std::any> completion) {
    platform::MutexLock lock(receivers_->mutex);
    receivers_->completion = std::move(completion);
}

std::optional<Asset::Request> NativeAdLoader::makeAssetRequest(const JSON& entry) {
    if (!entry.isObject()) return std::nullopt;
    Asset::Request asset;
    // An absent or non-boolean "required" counts as false and gives 0.
    asset.required = read<bool>(entry, "required").value_or(false) ? 1 : 0;
    auto type = read<std::string>(entry, "type");
    if (!type) return std::nullopt;
    // Shared by "icon" and "img", which differ only in id and image type. Sizes and mimes have no
    // defaults here: what the entry leaves out stays unset in the request.
    auto image = [&](AssetImage::ImageType imageType) {
        AssetImage::Request request;
        request.type = imageType;
        request.width = read<std::int64_t>(entry, "w");
        request.minWidth = read<std::int64_t>(entry, "width_min");
        request.height = read<std::int64_t>(entry, "h");
        request.minHeight = read<std::int64_t>(entry, "height_min");
        request.mimes = readList<std::string>(entry, "mimes");
        return request;
    };
    if (*type == "icon") {
        asset.id = 1;
        asset.image = image(AssetImage::ImageType::icon);
    } else if (*type == "img") {
        asset.id = 2;
        asset.image = image(AssetImage::ImageType::main);
    } else if (*type == "title") {
        asset.id = 3;
        AssetTitle::Request title;
        title.length = read<std::int64_t>(entry, "length").value_or(kDefaultTitleLength);
        asset.title = title;
    } else if (*type == "video") {
        asset.id = 7;
        AssetVideo::Request video;
        video.mimes = readList<std::string>(entry, "mimes").value_or(std::vector<std::string>{"video/mp4"});
        // The two limits default separately: an entry with only "min_duration": 10 asks for 10 to
        // 30.
        video.minDuration = read<std::int64_t>(entry, "min_duration").value_or(5);
        video.maxDuration = read<std::int64_t>(entry, "max_duration").value_or(30);
        if (auto protocols = readList<std::int64_t>(entry, "protocols")) {
            for (auto raw : *protocols) video.protocols.push_back(static_cast<VideoProtocol>(raw));
        } else {
            video.protocols = {VideoProtocol::vast2, VideoProtocol::vast3, VideoProtocol::vast4};
        }
        asset.video = std::move(video);
    } else if (auto kind = dataKinds().find(*type); kind != dataKinds().end()) {
        asset.id = kind->second.id;
        AssetData::Request data;
        data.type = kind->second.dataType;
        data.length = read<std::int64_t>(entry, "length");
        asset.data = data;
    } else {
        return std::nullopt;
    }
    return asset;
}

std::optional<std::vector<Asset::Request>> NativeAdLoader::makeNativeRequest() const {
    auto container = AdNetwork::sharedInstance()->container();
    if (!container) return std::nullopt;
    // This reference points into what container holds, so container must stay in scope while the
    // inventories are used.
    const auto& inventories = container->inventories;
    // If two inventories share the id, the first one is taken.
    auto inventory = std::find_if(inventories.begin(), inventories.end(),
                                  [&](const Inventory& candidate) { return candidate.id == adUnitID_; });
    if (inventory == inventories.end() || !inventory->metadata.assets) return std::nullopt;
    std::vector<Asset::Request> assets;
    for (const auto& entry : *inventory->metadata.assets) {
        // Entries that give no request are skipped one by one. If none is usable the result is an
        // empty list, not none, and loadNativeAd still goes on to the auction.
        if (auto asset = makeAssetRequest(entry)) assets.push_back(std::move(*asset));
    }
    return assets;
}

void NativeAdLoader::loadNativeAd(const AdRequest& request) {
    auto assets = makeNativeRequest();
    if (!assets) {
        // Told to the completion too, so that a caller with only a completion does not wait for ever.
        fail("Couldn't determine assets from metadata", "Couldn't determine assets from metadata");
        return;
    }
    AdController::shared();
    // The callback holds a strong reference, so a caller may drop its loader during the auction;
    // capturing a bare this would leave the callback with a dangling pointer.
    AdNetworkApiClient::shared().loadNativeAd(
        adUnitID_, std::move(*assets), request,
        [self = shared_from_this()](Result<Bid> result) { self->handleNativeResponse(std::move(result)); });
}

void NativeAdLoader::handleNativeResponse(Result<Bid> result) {
    if (const auto* error = result.ifFailure()) {
        // Only the description survives: both receivers get a new core error around this text, not
        // the error the auction reported.
        auto text = error->errorDescription();
        fail(text.value_or("Unkown error"), text.value_or("Unknown error"));
        return;
    }
    const Bid& bid = result.value();
    if (!bid.adMarkup) {
        // Reported, unlike a silent drop, so that every load answers.
        fail("No ad markup in the winning bid", "No ad markup in the winning bid");
        return;
    }
    auto response = platform::json::decodeText<NativeAdResponse>(*bid.adMarkup);
    if (!response) {
        const auto error = OrbelanSDKError::generalError(
            OrbelanSDKError::GeneralErrorReason::conversionError("NativeAdResponse", platform::TextEncoding::utf8));
        // The error keeps its fixed text; what was wrong with the markup goes to the console, for whoever mends it.
        platform::Console::writeLine("Native ad for inventory " + std::to_string(adUnitID_) + ": " +
                                         error.description() +
                                         " The winning markup is no native response: " + response.error().description(),
                                     platform::Console::Level::error);
        fail(error);
        return;
    }
    // A bid without ext still makes an ad, just one with no viewable URL.
    std::optional<std::string> viewable;
    if (bid.ext) viewable = bid.ext->viewable;
    auto ad = NativeAd::make(*response, bid.requestId, std::move(viewable));
    // The std::any holds exactly a std::shared_ptr<NativeAd>, so the completion has to cast to
    // that type. The delegate is looked up only after the completion returns, so a completion that
    // sets a new delegate redirects the second call.
    if (auto done = completion()) done(Result<std::any>::success(ad));
    if (auto receiver = delegate()) receiver->nativeAdLoader(adUnitID_, ad);
}

void NativeAdLoader::performTracker(std::string_view url, std::string_view requestId, AdTrackerType type) {
    // The link is judged as it will be sent: the macro's braces are no URL characters of their own.
    if (!isWholeLink(AdController::trackerURL(url, requestId))) return;
    // Passes on the original url and id; the filled-in link above serves only for the check.
    AdController::shared()->performTracker(url, requestId, type);
}

// Takes a text for each receiver, since the two may be worded differently. An unset completion or
// delegate is skipped.
void NativeAdLoader::fail(const std::string& completionText, const std::string& delegateText) {
    if (auto done = completion()) done(Result<std::any>::failure(coreError(completionText)));
    if (auto receiver = delegate()) receiver->nativeAdLoader(adUnitID_, coreError(delegateText));
}

// Gives both receivers the same error unchanged, which keeps the conversion reason of a markup
// that did not decode.
void NativeAdLoader::fail(const OrbelanSDKError& error) {
    if (auto done = completion()) done(Result<std::any>::failure(error));
    if (auto receiver = delegate()) receiver->nativeAdLoader(adUnitID_, error);
}

}  // namespace orbelan
