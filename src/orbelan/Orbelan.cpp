#include "orbelan/Orbelan.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "orbelan/Ads/AdSize.h"
#include "orbelan/Ads/AdType.h"
#include "orbelan/Analytics/Analytics.h"
#include "orbelan/Analytics/AnalyticsStorage.h"
#include "orbelan/Analytics/Plugins/OrbelanDestination.h"
#include "orbelan/Analytics/UserInfo.h"
#include "orbelan/Core/OrbelanSDKError.h"
#include "orbelan/Core/Result.h"
#include "orbelan/Models/AdNetwork/Container.h"
#include "orbelan/Models/OpenRTB/Asset.h"
#include "orbelan/Models/OpenRTB/Bid.h"
#include "orbelan/Networking/AdNetwork.h"
#include "orbelan/Networking/AdNetworkApiClient.h"
#include "orbelan/Networking/AdRequest.h"
#include "orbelan/Networking/BidMetricSink.h"
#include "orbelan/Networking/Client/Session.h"
#include "orbelan/Networking/VideoIndexingAPI.h"
#include "orbelan/Storage/BatchController.h"
#include "orbelan/Storage/Storage.h"
#include "orbelan/Utils/InfoPlistConfig.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Shutdown.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileSystem.h"
#include "platform/net/URLSession.h"
#include "platform/system/Console.h"
#include "platform/system/Fatal.h"
#include "platform/thread/EndWhenIdle.h"
#include "platform/thread/Mutex.h"
#include "platform/ui/Application.h"

namespace orbelan {
namespace {

static_assert(Orbelan::kInfoDictionaryKey == InfoPlistConfig::kDictionaryKey &&
              Orbelan::writeKeyPlistKey == InfoPlistConfig::kWriteKey &&
              Orbelan::kAdNetworkWriteKeyPlistKey == InfoPlistConfig::kAdNetworkWriteKey);

// The reason the host's latest info-dictionary file did not load, for the stop of a start that needs it.
struct InfoFileState {
    platform::Mutex mutex;
    std::optional<std::string> failure GUARDED_BY(mutex);
};

InfoFileState& infoFile() {
    static InfoFileState* state = new InfoFileState();  // never destroyed: read by stops at any time
    return *state;
}

// The stop of an unusable configuration: the message names another platform's file, the second line names
// this kit's calls, the info dictionary's JSON file and the check that failed.
// The calls that take their keys from a configuration or the info dictionary, as the stop names them.
constexpr std::string_view kStartCall = "orbelan::Orbelan::start (C: orbelan_startWithConfig)";
constexpr std::string_view kIndexingCall =
    "orbelan::Orbelan::getVideoIndexingDataByContentId (C: orbelan_get_video_indexing_data_by_content_id)";

[[noreturn]] void stopInvalidConfiguration(std::string_view message, std::string_view call,
                                           const std::string& failedCheck) {
    std::string why = failedCheck;
    {
        InfoFileState& state = infoFile();
        platform::MutexLock lock(state.mutex);
        if (state.failure) {
            why = "the info dictionary's JSON file did not load (" + *state.failure + "), so " + why;
        } else if (platform::Bundle::main().infoDictionary().empty()) {
            why = "no info dictionary JSON file was loaded, so " + why;
        }
    }
    platform::fatalError(
        std::string(message) + "\n[OrbelanUniversalSDK] " + std::string(call) +
        " needs an orbelan::Orbelan::Config, or an info dictionary JSON file (orbelan::Orbelan::"
        "loadInfoDictionary, C: orbelan_load_info_dictionary) with \"OrbelanSDKConfig\": {\"writeKey\": "
        "\"...\"}; " +
        why + ".");
}

// The keys of config, or of the info dictionary; stops the process with message, naming call, when there are none.
Orbelan::Config::Values keysOrStop(const std::optional<Orbelan::Config>& config, std::string_view message,
                                   std::string_view call) {
    if (config) return config->values;
    std::string whyNot;
    auto loaded = InfoPlistConfig::load(&whyNot);
    if (loaded.isFailure()) stopInvalidConfiguration(message, call, whyNot);
    auto keys = std::move(loaded).value();
    return Orbelan::Config::Values{std::move(keys.writeKey), std::move(keys.writeKeyForAdNetwork)};
}

// A write key names its request paths, and the analytics one the kit's storage directory and suite file too:
// one that cannot is refused at start rather than dropping every event later. The key itself is never printed.
void stopUnlessUsable(std::string_view which, const std::string& writeKey, bool namesStorage) {
    if (namesStorage ? Storage::isUsableWriteKey(writeKey) : platform::FileSystem::isPlainFileName(writeKey)) return;
    const std::string length =
        namesStorage ? " of at most " + std::to_string(Storage::maxWriteKeyLength) + " bytes" : std::string();
    platform::fatalError(std::string(InfoPlistConfig::kInvalidMessage) + "\n[OrbelanUniversalSDK] " +
                         std::string(kStartCall) + " refused the " + std::string(which) +
                         ": a write key must be a non-empty text" + length +
                         " that names a directory (not \".\" or \"..\", no \"/\" and no NUL).");
}

void setupAnalytics(const std::string& writeKey) {
    auto configuration = std::make_shared<Configuration>(writeKey);
    configuration->values.flushInterval = 30.0;
    configuration->values.flushAt = 20;
    configuration->values.autoAddOrbelanDestination = true;
    configuration->values.trackApplicationLifecycleEvents = true;
    auto engine = Analytics::make(std::move(configuration));
    Analytics::setSharedInstance(engine);
    if (!AnalyticsStorage::of(*engine)->read<std::string>(Storage::Constants::anonymousId)) {
        // Kept now, not when the main queue next runs: a start right after this one reads it and stays the same user.
        // Its file is saved on the storage's disk queue, for a first start must not wait for two syncs. A process
        // that dies before that save (a queue hop and the syncs) leaves no id on disk: the next start makes another,
        // so the events this one stored meanwhile go under an id no later event carries.
        AnalyticsStorage::of(*engine)->writeSavedLater(
            Storage::Constants::anonymousId,
            std::optional<std::string>(engine->store().currentState<UserInfo>()->anonymousId));
        engine->fetchIdentifyId();
    }
}

// The entry's completion of an indexing fetch: the ad network keeps the data for contextual ads, then hands the time
// codes on. Taken when the fetch starts, stopping the process before start-up.
CompletionHandler<std::shared_ptr<VideoIndexingData>> keptByTheAdNetwork(
    CompletionHandler<std::vector<std::int64_t>> completion) {
    auto adNetwork = AdNetwork::sharedInstance();
    return [adNetwork, completion = std::move(completion)](Result<std::shared_ptr<VideoIndexingData>> result) {
        adNetwork->handleVideoIndexingResult(std::move(result), completion);
    };
}

}  // namespace

Orbelan::Config::Config(std::string writeKey, std::optional<std::string> writeKeyForAdNetwork)
    : values{std::move(writeKey), std::move(writeKeyForAdNetwork)} {}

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

std::optional<std::string> Orbelan::loadInfoDictionary(const std::string& path) {
    auto loaded = platform::Bundle::loadMain(path);
    InfoFileState& state = infoFile();
    platform::MutexLock lock(state.mutex);
    if (loaded.hasValue()) {
        state.failure.reset();
        return std::nullopt;
    }
    state.failure = path + ": " + loaded.error();
    return loaded.error();
}

void Orbelan::start(const std::optional<Config>& config) {
    // The thread that starts the kit drains its main queue, whichever thread loaded the library.
    platform::adoptCallingThreadAsMain();
    Session::setSharedInstance(Session::make());

    const Config::Values keys = keysOrStop(config, InfoPlistConfig::kInvalidMessage, kStartCall);
    stopUnlessUsable("analytics write key", keys.writeKey, true);
    if (keys.writeKeyForAdNetwork) stopUnlessUsable("ad network's write key", *keys.writeKeyForAdNetwork, false);

    setupAnalytics(keys.writeKey);

    AdNetwork::setSharedInstance(AdNetwork::make());
    BidMetricSink::setShared(BatchController::shared());
    AdNetwork::sharedInstance()->setup(keys.writeKeyForAdNetwork.value_or(keys.writeKey));
}

void Orbelan::track(std::string name) { Analytics::sharedInstance()->track(std::move(name), std::nullopt); }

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
    auto keys = keysOrStop(std::nullopt, InfoPlistConfig::kInvalidBeforeMessage, kIndexingCall);
    VideoIndexingAPI::fetchIndexingData(std::move(contentId), std::move(keys.writeKey),
                                        CallbackQueue::currentMainOrAsync(),
                                        keptByTheAdNetwork(std::move(completionHander)));
}

void Orbelan::getVideoIndexingDataByContentId(std::string contentId, const std::optional<Config>& config,
                                              CompletionHandler<std::vector<std::int64_t>> completionHander) {
    auto keys = keysOrStop(config, InfoPlistConfig::kInvalidMessage, kIndexingCall);
    VideoIndexingAPI::fetchIndexingData(std::move(contentId), std::move(keys.writeKey),
                                        CallbackQueue::currentMainOrAsync(),
                                        keptByTheAdNetwork(std::move(completionHander)));
}

void Orbelan::loadAd(std::int64_t unitID, std::optional<AdSize> adSize, AdType adType, const AdRequest& request,
                     CompletionHandler<Bid> completion) {
    AdNetworkApiClient::shared().loadAd(unitID, adSize, adType, request, std::move(completion));
}

void Orbelan::loadNativeAd(std::int64_t unitID, std::vector<Asset::Request> assets, const AdRequest& request,
                           CompletionHandler<Bid> completion) {
    AdNetworkApiClient::shared().loadNativeAd(unitID, std::move(assets), request, std::move(completion));
}

namespace {

// The end of the grace that the threads' stop leaves for listing the threads that stay and writing the line.
constexpr auto kLineShare = std::chrono::milliseconds(5);

// Waits are counted in the clock's nanoseconds: a year at most, so that a huge bound cannot wrap.
std::chrono::milliseconds heldWait(std::chrono::milliseconds bound) {
    constexpr std::chrono::milliseconds kLongest = std::chrono::hours(24 * 365);
    return std::clamp(bound, std::chrono::milliseconds::zero(), kLongest);
}

// "1 upload", "2 uploads".
std::string counted(std::uint64_t count, std::string_view noun) {
    return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

// The kit's threads still running, as "orbelan-network (2), orbelan-worker".
std::string threadList(const std::vector<std::string>& names) {
    std::string list;
    for (std::size_t i = 0; i < names.size();) {
        std::size_t same = i;
        while (same < names.size() && names[same] == names[i]) ++same;
        list += (list.empty() ? "" : ", ") + names[i];
        if (same - i > 1) list += " (" + std::to_string(same - i) + ")";
        i = same;
    }
    return list;
}

// The one line that tells the host what stays on disk and why, what another process of the key holds, and which of
// the kit's threads still run; every false names its cause.
std::string leftoverLine(const OrbelanDestination::Leftover& left, const platform::ThreadStop& threads) {
    std::string line = "[OrbelanUniversalSDK] Shutdown: ";
    const auto& tally = left.tally;
    if (tally.lost != 0) {
        line += counted(tally.lost, "event") + (tally.lost == 1 ? " is" : " are") +
                " lost, for the kit could not store " + (tally.lost == 1 ? "it" : "them") +
                (tally.lostError != 0 ? " (" + std::generic_category().message(tally.lostError) + ")" : "") + "; ";
    }
    const bool nothingStays = tally.files == 0 && tally.filesCounted;
    if (nothingStays) {
        line += "every stored event went out";
    } else {
        std::vector<std::string> causes;
        if (left.refused != 0) causes.push_back("refused by the collector (" + counted(left.refused, "upload") + ")");
        if (left.answeredEarly != 0) {
            causes.push_back("the collector answered before it took in the whole upload (" +
                             counted(left.answeredEarly, "upload") + ")");
        }
        if (left.unanswered != 0)
            causes.push_back("no answer from the collector (" + counted(left.unanswered, "upload") + ")");
        if (left.boundRanOut) causes.push_back("the bound ran out before they went out");
        if (left.noRoundFits)
            causes.push_back("the time left in the bound could not wait for another round of uploads");
        if (tally.listingError != 0) {
            causes.push_back("the data folder could not be listed (" +
                             std::generic_category().message(tally.listingError) + ")");
        }
        if (!tally.filesCounted && tally.listingError == 0)
            causes.push_back("the bound came before the data folder was listed whole");
        if (tally.uncounted != 0) {
            causes.push_back(counted(tally.uncounted, "batch file") + " not counted: the bound came first");
        }
        if (tally.unreadable != 0) {
            causes.push_back(counted(tally.unreadable, "batch file") +
                             " not counted: " + (tally.unreadable == 1 ? "it" : "they") + " could not be read");
        }
        if (causes.empty() && tally.events > tally.heldBack) causes.push_back("not sent");
        if (tally.heldBack != 0) {
            causes.push_back(std::to_string(tally.heldBack) +
                             " of them stored while shutdown ran, which sends none of " +
                             (tally.heldBack == 1 ? "it" : "those"));
        }
        line += std::string(tally.eventsCounted ? "" : "at least ") + std::to_string(tally.events) +
                (tally.events == 1 ? " event stays" : " events stay") + " on disk for the next start, in " +
                std::string(tally.filesCounted ? "" : "at least ") + counted(tally.files, "batch file") + ": ";
        for (std::size_t i = 0; i < causes.size(); ++i) line += (i == 0 ? "" : "; ") + causes[i];
    }
    // Files another process of the key fills or uploads are its own to send: named, never counted as staying.
    if (tally.heldElsewhere != 0) {
        line +=
            "; another process of the key holds " + counted(tally.heldElsewhere, "batch file") + " (its own to send)";
    }
    if (!threads.running.empty()) {
        line += ". The kit's threads still running: " + threadList(threads.running);
    } else if (!threads.ended) {
        // The stop gave up at the end of the grace on a thread that ended before the kernel was asked (a thread the
        // CPU ran late, say): false all the same, for it outlived the grace.
        line += ". A kit thread had not ended by the end of the grace, though none is listed now";
    }
    return line + ".";
}

// Shutdowns run one at a time: one called while another runs (from another thread, or from the diagnostics handler
// as the other writes its line) waits for it, until its own bound and grace at most.
class ShutdownTurn {
public:
    explicit ShutdownTurn(std::chrono::steady_clock::time_point until) {
        auto& turns = state();
        platform::MutexLock lock(turns.mutex);
        taken_ = lock.waitUntil(turns.ended, until, [&]() REQUIRES(turns.mutex) { return !turns.running; });
        if (taken_) turns.running = true;
    }
    ~ShutdownTurn() {
        if (!taken_) return;
        auto& turns = state();
        {
            platform::MutexLock lock(turns.mutex);
            turns.running = false;
        }
        turns.ended.notify_all();
    }
    ShutdownTurn(const ShutdownTurn&) = delete;
    ShutdownTurn& operator=(const ShutdownTurn&) = delete;

    // Whether this shutdown may run: no other runs now.
    bool taken() const { return taken_; }

private:
    struct State {
        platform::Mutex mutex;
        std::condition_variable ended;
        bool running GUARDED_BY(mutex) = false;
    };
    static State& state() {
        static auto* turns = new State();  // never destroyed: a shutdown may run during static destruction
        return *turns;
    }
    bool taken_ = false;
};

}  // namespace

bool Orbelan::shutdown(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + heldWait(bound);
    // The kit's own queued work would wait for itself.
    if (platform::WorkerPool::isWorkerThread()) return false;
    const ShutdownTurn turn(deadline + OrbelanDestination::grace);
    if (!turn.taken()) {
        platform::Console::writeLine(
            "[OrbelanUniversalSDK] Shutdown: another call of shutdown still ran at the end of this one's bound, which "
            "therefore sent nothing.",
            platform::Console::Level::error);
        return false;
    }
    // From here to the return, the host's use of the kit (from another thread) stores its events and starts no
    // upload, request or thread: the stop below stays a stop. The calling thread's own hand-offs are the shutdown's.
    const platform::EndWhenIdle::ShuttingDown shuttingDown;
    const platform::EndWhenIdle::Acting acting;
    // No request of the kit made before shutdown returns sends a byte past the bound, however late its thread runs.
    platform::URLSession::refuseRequestsAfter(deadline);
    // Every engine's events, the replaced engines' too: a host whose data folder goes with it loses the rest.
    const auto engine = Analytics::sharedInstanceIfStarted();
    auto left =
        OrbelanDestination::finishEveryDelivery(engine ? engine->find<OrbelanDestination>() : nullptr, deadline);
    // Every upload has ended: what still runs carries no stored event (the container, bids, VAST documents, pings)
    // and is cancelled at once. A bid-metric post, which carries the auctions' metrics, may end by itself until the
    // bound; past it, it is cancelled too (and a post waiting in the kit for a connection goes no more). Every thread
    // stops by the end of the grace, what the network threads do notwithstanding.
    const auto metrics = BidMetricSink::shared();
    const auto waitForRequests =
        metrics && metrics->unansweredPostCount() != 0 ? deadline : std::chrono::steady_clock::now();
    const auto threads = platform::stopThreads(waitForRequests, left.endBy - kLineShare, [] {
        if (auto metrics = BidMetricSink::shared()) metrics->cancelUnansweredPosts();
        platform::URLSession::endCoveredTasks();
    });
    platform::URLSession::endRequestCover();
    // What stays up to the line's writing: the events the host stored while this shutdown ran are counted as they
    // stand now, and those stored after the line wait on disk all the same.
    OrbelanDestination::countWhatStays(left);
    const bool delivered = left.tally.files == 0 && left.tally.filesCounted && left.tally.lost == 0;
    if (!delivered || !threads.ended) {
        platform::Console::writeLine(leftoverLine(left, threads), platform::Console::Level::error);
    }
    OrbelanDestination::endHoldingBack();
    return delivered && threads.ended;
}

bool Orbelan::runMainQueueUntilIdle(std::chrono::milliseconds bound) {
    // Only the main thread may drain its queue; from elsewhere it is refused.
    if (!platform::isMainThread()) return false;
    return platform::RunLoop::main().runUntilIdle(heldWait(bound));
}

bool Orbelan::runMainQueueUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    if (!platform::isMainThread() || !done) return false;
    return platform::RunLoop::main().runUntil(done, heldWait(bound));
}

void Orbelan::postLifecycle(Lifecycle change) {
    namespace Names = platform::ApplicationNotification;
    std::string_view name;
    switch (change) {
        case Lifecycle::didFinishLaunching: name = Names::didFinishLaunching; break;
        case Lifecycle::didBecomeActive: name = Names::didBecomeActive; break;
        case Lifecycle::willResignActive: name = Names::willResignActive; break;
        case Lifecycle::didEnterBackground: name = Names::didEnterBackground; break;
        case Lifecycle::willEnterForeground: name = Names::willEnterForeground; break;
        case Lifecycle::willTerminate: name = Names::willTerminate; break;
    }
    if (auto application = platform::Application::shared()) application->post(name);
}

}  // namespace orbelan
