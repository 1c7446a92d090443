#include "orbelan/Orbelan.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "orbelan/Analytics/Analytics.h"
#include "orbelan/Core/OrbelanSDKError.h"
#include "orbelan/Networking/AdNetwork.h"
#include "orbelan/Networking/AdNetworkApiClient.h"
#include "orbelan/Networking/BidMetricSink.h"
#include "orbelan/Networking/Client/Session.h"
#include "orbelan/Networking/VideoIndexingAPI.h"
#include "orbelan/Storage/BatchController.h"
#include "orbelan/Storage/Storage.h"
#include "orbelan/Utils/InfoPlistConfig.h"
#include "platform/dispatch/Shutdown.h"
#include "platform/system/Fatal.h"

namespace orbelan {
namespace {

static_assert(Orbelan::kInfoDictionaryKey == InfoPlistConfig::kDictionaryKey &&
              Orbelan::writeKeyPlistKey == InfoPlistConfig::kWriteKey &&
              Orbelan::kAdNetworkWriteKeyPlistKey == InfoPlistConfig::kAdNetworkWriteKey);

void setupAnalytics(const std::string& writeKey) {
    auto configuration = std::make_shared<Configuration>(writeKey);
    configuration->values.flushInterval = 30.0;
    configuration->values.flushAt = 20;
    configuration->values.autoAddOrbelanDestination = true;
    configuration->values.trackApplicationLifecycleEvents = true;
    auto engine = Analytics::make(std::move(configuration));
    Analytics::setSharedInstance(engine);
    if (!engine->storage()->read<std::string>(Storage::Constants::anonymousId)) engine->fetchIdentifyId();
}

void fetchIndexing(std::string contentId, std::string writeKey,
                   CompletionHandler<std::vector<std::int64_t>> completion) {
    auto adNetwork = AdNetwork::sharedInstance();
    VideoIndexingAPI::fetchIndexingData(
        std::move(contentId), std::move(writeKey), CallbackQueue::currentMainOrAsync(),
        [adNetwork, completion = std::move(completion)](Result<std::shared_ptr<VideoIndexingData>> result) {
            adNetwork->handleVideoIndexingResult(std::move(result), completion);
        });
}

}  // namespace

Orbelan::Config::Config(std::string writeKey, std::optional<std::string> writeKeyForAdNetwork)
    : values{std::move(writeKey), std::move(writeKeyForAdNetwork)} {}

Orbelan::Config::Config() {
    platform::fatalError(
        "Fatal error: Use of unimplemented initializer 'init()' for class "
        "'OrbelanUniversalSDK.Config'");
}

Orbelan::Environment Orbelan::environment() { return currentEnvironment(); }

void Orbelan::setEnvironment(Environment environment) { setCurrentEnvironment(environment); }

bool Orbelan::setEnvironment(std::int64_t raw) {
    auto environment = environmentFromRaw(raw);
    if (!environment) return false;
    setCurrentEnvironment(*environment);
    return true;
}

void Orbelan::updateEndpoints() { orbelan::updateEndpoints(); }

Result<Orbelan::Config::Values> Orbelan::loadInfoPlistConfig() {
    auto loaded = InfoPlistConfig::load();
    if (loaded.isFailure()) return Result<Config::Values>::failure(loaded.error());
    auto keys = std::move(loaded).value();
    return Result<Config::Values>::success(
        Config::Values{std::move(keys.writeKey), std::move(keys.writeKeyForAdNetwork)});
}

void Orbelan::start(const std::optional<Config>& config) {
    Session::setSharedInstance(Session::make());

    Config::Values keys;
    if (config) {
        keys = config->values;
    } else {
        auto loaded = loadInfoPlistConfig();
        if (loaded.isFailure()) platform::fatalError(InfoPlistConfig::kInvalidMessage);
        keys = loaded.value();
    }

    setupAnalytics(keys.writeKey);

    AdNetwork::setSharedInstance(AdNetwork::make());
    BidMetricSink::setShared(BatchController::shared());
    AdNetwork::sharedInstance()->setup(keys.writeKeyForAdNetwork.value_or(keys.writeKey));
}

void Orbelan::track(std::string name, std::optional<PlatformDictionary> properties) {
    Analytics::sharedInstance()->track(std::move(name), std::move(properties));
}

void Orbelan::identify(std::string userId, std::optional<PlatformDictionary> traits) {
    Analytics::sharedInstance()->identify(std::move(userId), std::move(traits));
}

void Orbelan::identify(std::string userId) { Analytics::sharedInstance()->identify(std::move(userId)); }

void Orbelan::screen(std::string title, std::optional<std::string> category) {
    Analytics::sharedInstance()->screen(std::move(title), std::move(category));
}

void Orbelan::screen(std::string title, std::optional<std::string> category,
                     std::optional<PlatformDictionary> properties) {
    Analytics::sharedInstance()->screen(std::move(title), std::move(category), std::move(properties));
}

void Orbelan::group(std::string groupId) { Analytics::sharedInstance()->group(std::move(groupId)); }

void Orbelan::group(std::string groupId, std::optional<PlatformDictionary> traits) {
    Analytics::sharedInstance()->group(std::move(groupId), std::move(traits));
}

void Orbelan::alias(std::string newId) { Analytics::sharedInstance()->alias(std::move(newId)); }

void Orbelan::trackEncoded(std::string name, std::optional<EncodedPayload> properties) {
    Analytics::sharedInstance()->track(std::move(name), properties);
}

void Orbelan::identifyEncoded(std::string userId, EncodedPayload traits) {
    Analytics::sharedInstance()->identify(std::move(userId), traits);
}

void Orbelan::identifyEncoded(std::optional<EncodedPayload> traits) { Analytics::sharedInstance()->identify(traits); }

void Orbelan::screenEncoded(std::string title, std::optional<std::string> category,
                            std::optional<EncodedPayload> properties) {
    Analytics::sharedInstance()->screen(std::move(title), std::move(category), properties);
}

void Orbelan::groupEncoded(std::string groupId, std::optional<EncodedPayload> traits) {
    Analytics::sharedInstance()->group(std::move(groupId), traits);
}

std::optional<Container> Orbelan::adNetworkContainer() { return AdNetwork::sharedInstance()->container(); }

void Orbelan::getVideoIndexingDataByContentId(std::string contentId,
                                              CompletionHandler<std::vector<std::int64_t>> completionHander) {
    auto loaded = loadInfoPlistConfig();
    if (loaded.isFailure()) platform::fatalError(InfoPlistConfig::kInvalidBeforeMessage);
    fetchIndexing(std::move(contentId), loaded.value().writeKey, std::move(completionHander));
}

void Orbelan::getVideoIndexingDataByContentId(std::string contentId, const std::optional<Config>& config,
                                              CompletionHandler<std::vector<std::int64_t>> completionHander) {
    std::string writeKey;
    if (config) {
        writeKey = config->values.writeKey;
    } else {
        auto loaded = loadInfoPlistConfig();
        if (loaded.isFailure()) platform::fatalError(InfoPlistConfig::kInvalidMessage);
        writeKey = loaded.value().writeKey;
    }
    fetchIndexing(std::move(contentId), std::move(writeKey), std::move(completionHander));
}

void Orbelan::loadAd(std::int64_t unitID, std::optional<AdSize> adSize, AdType adType, const AdRequest& request,
                     CompletionHandler<Bid> completion) {
    AdNetworkApiClient::shared().loadAd(unitID, adSize, adType, request, std::move(completion));
}

void Orbelan::loadNativeAd(std::int64_t unitID, std::vector<Asset::Request> assets, const AdRequest& request,
                           CompletionHandler<Bid> completion) {
    AdNetworkApiClient::shared().loadNativeAd(unitID, std::move(assets), request, std::move(completion));
}

bool Orbelan::shutdown(std::chrono::milliseconds bound) {
    // The wait is counted in the clock's nanoseconds: a year at most, so that a huge bound cannot wrap.
    constexpr std::chrono::milliseconds kLongest = std::chrono::hours(24 * 365);
    return platform::shutdownThreads(std::clamp(bound, std::chrono::milliseconds::zero(), kLongest));
}

}  // namespace orbelan
