#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orbelan/Ads/AdSize.h"
#include "orbelan/Ads/AdType.h"
#include "orbelan/Analytics/Events/EncodedPayload.h"
#include "orbelan/Core/PlatformValue.h"
#include "orbelan/Core/Result.h"
#include "orbelan/Environment.h"
#include "orbelan/Models/AdNetwork/Container.h"
#include "orbelan/Models/OpenRTB/Asset.h"
#include "orbelan/Models/OpenRTB/Bid.h"
#include "orbelan/Networking/AdRequest.h"
#include "platform/Export.h"

namespace orbelan {

/// The kit's static facade: the entry of a host program. start() first; every other operation stops the
/// process when the kit was not started.
class ORBELAN_EXPORT Orbelan {
public:
    using Environment = orbelan::Environment;

    /// The write keys the kit starts with.
    class ORBELAN_EXPORT Config {
    public:
        /// The keys themselves.
        struct Values {
            /// The analytics write key; also the ad network's when writeKeyForAdNetwork is absent, and the
            /// container id of video-indexing requests.
            std::string writeKey;
            /// The ad network's write key.
            std::optional<std::string> writeKeyForAdNetwork;
        };

        /// Keys as given; neither is checked, the empty text included.
        explicit Config(std::string writeKey, std::optional<std::string> writeKeyForAdNetwork = std::nullopt);
        /// Not implemented: a configuration without a write key stops the process.
        Config();

        Values values;
    };

    /// The info-dictionary entry that holds the configuration: a dictionary whose values are all texts.
    static constexpr std::string_view kInfoDictionaryKey = "OrbelanSDKConfig";
    /// The key of the analytics write key in that dictionary.
    static constexpr std::string_view writeKeyPlistKey = "writeKey";
    /// The key of the ad network's write key in that dictionary.
    static constexpr std::string_view kAdNetworkWriteKeyPlistKey = "writeKeyForAdNetwork";

    /// The installation every request of the kit goes to; production until one is written.
    static Environment environment();
    /// Stores the environment, then rewrites the endpoint texts (also when the value is unchanged).
    static void setEnvironment(Environment environment);
    /// Sets the environment from its raw value; any value but 0, 1 or 2 is refused (false) and
    /// leaves the environment and the endpoint texts as they were.
    static bool setEnvironment(std::int64_t raw);
    /// Sets all four endpoint texts to the stored environment's values.
    static void updateEndpoints();

    /// Starts the kit on the calling thread, replacing whatever an earlier start made: a new HTTP session,
    /// the keys of config or else of the main bundle's info dictionary (stopping the process when that
    /// cannot be read), a new analytics engine (asking the unified-identity service for an id when none is
    /// stored), and a new ad network that requests the container. Reports nothing.
    static void start(const std::optional<Config>& config = std::nullopt);

    /// The keys under "OrbelanSDKConfig" in the main bundle's info dictionary; fails with
    /// processDiscarded when the entry is missing, holds a value that is not text, or lacks "writeKey".
    static Result<Config::Values> loadInfoPlistConfig();

    // The event API of the engine the latest start made; each stops the process before start-up.

    /// A track event named name, with the properties when given.
    static void track(std::string name, std::optional<PlatformDictionary> properties = std::nullopt);
    /// Sets the user id and traits (none removes them), then an identify event.
    static void identify(std::string userId, std::optional<PlatformDictionary> traits);
    /// Sets the user id (the traits stay), then an identify event.
    static void identify(std::string userId);
    /// A screen event named title, with the category when given.
    static void screen(std::string title, std::optional<std::string> category = std::nullopt);
    /// A screen event named title with properties, and the category when given.
    static void screen(std::string title, std::optional<std::string> category,
                       std::optional<PlatformDictionary> properties);
    /// A group event without traits.
    static void group(std::string groupId);
    /// A group event with the traits when given.
    static void group(std::string groupId, std::optional<PlatformDictionary> traits);
    /// Sets the user id to newId, then an alias event.
    static void alias(std::string newId);

    // The same with encodable properties or traits: a value that does not encode to an object or a list is
    // reported to the engine's error handler and sends nothing.

    /// A track event with encodable properties (an absent optional gives none).
    template <EventEncodable T>
    static void track(std::string name, const T& properties) {
        trackEncoded(std::move(name), EncodedPayload::of(properties));
    }
    /// Sets the user id and the traits, then an identify event; the traits count as given even when they are
    /// an absent optional, which is refused.
    template <EventEncodable T>
    static void identify(std::string userId, const T& traits) {
        identifyEncoded(std::move(userId), EncodedPayload::present(traits));
    }
    /// Sets the traits, then an identify event; an absent optional is refused.
    template <EventEncodable T>
    static void identify(const T& traits) {
        identifyEncoded(EncodedPayload::of(traits));
    }
    /// A screen event with encodable properties (an absent optional gives none), and the category when given.
    template <EventEncodable T>
    static void screen(std::string title, std::optional<std::string> category, const T& properties) {
        screenEncoded(std::move(title), std::move(category), EncodedPayload::of(properties));
    }
    /// A group event with encodable traits (an absent optional gives none).
    template <EventEncodable T>
    static void group(std::string groupId, const T& traits) {
        groupEncoded(std::move(groupId), EncodedPayload::of(traits));
    }

    /// A copy of the ad network's container, absent until the answer of the latest start has arrived.
    static std::optional<Container> adNetworkContainer();

    /// Fetches the indexing data of contentId for the container of the info dictionary's analytics write
    /// key (stopping the process when there is none); completionHander gets, on the main thread, the start
    /// second of every time code (0 for one without) or the error.
    static void getVideoIndexingDataByContentId(std::string contentId,
                                                CompletionHandler<std::vector<std::int64_t>> completionHander);
    /// The same with the analytics write key of config, or of the info dictionary when config is absent.
    static void getVideoIndexingDataByContentId(std::string contentId, const std::optional<Config>& config,
                                                CompletionHandler<std::vector<std::int64_t>> completionHander);

    /// Buys one banner or video ad for the container's inventory unitID (what the ad views do): the
    /// slot's size, or the inventory's when absent. completion gets the winning bid, the inventory's
    /// passback bid or "No available Ad" on the main queue; a failed check (blacklist, no container, no
    /// such inventory, another format, the native type) fails at once, on the calling thread.
    static void loadAd(std::int64_t unitID, std::optional<AdSize> adSize, AdType adType, const AdRequest& request,
                       CompletionHandler<Bid> completion);
    /// Buys one native ad whose slot asks for assets.
    static void loadNativeAd(std::int64_t unitID, std::vector<Asset::Request> assets, const AdRequest& request,
                             CompletionHandler<Bid> completion);

    /// For the end of the process (or of a test): lets the kit's transfers and queued work finish, waiting at
    /// most bound, then stops its network, worker and timer threads and waits for them; false when work was
    /// still running or when called from the kit's own queued work. Later use of the kit starts them again.
    static bool shutdown(std::chrono::milliseconds bound = std::chrono::seconds(5));

private:
    // The encodable variants' way into the library, with the value already encoded.
    static void trackEncoded(std::string name, std::optional<EncodedPayload> properties);
    static void identifyEncoded(std::string userId, EncodedPayload traits);
    static void identifyEncoded(std::optional<EncodedPayload> traits);
    static void screenEncoded(std::string title, std::optional<std::string> category,
                              std::optional<EncodedPayload> properties);
    static void groupEncoded(std::string groupId, std::optional<EncodedPayload> traits);
};

}  // namespace orbelan
