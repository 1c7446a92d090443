// The kit's entry: start it, track events, buy ads, run its main queue, shut it down.
//
//   #include "orbelan/Orbelan.h"
//
//   int main() {
//       orbelan::Orbelan::start(orbelan::Orbelan::Config("my-write-key"));
//       orbelan::Orbelan::track("Launched", orbelan::PlatformDictionary{{"plan", orbelan::PlatformValue("pro")}});
//       orbelan::Orbelan::runMainQueueUntilIdle(std::chrono::seconds(2));  // runs what waits; see runMainQueueUntil
//       orbelan::Orbelan::postLifecycle(orbelan::Orbelan::Lifecycle::didEnterBackground);  // flushes events
//       orbelan::Orbelan::shutdown();
//   }
//
// Encodable properties and traits (the host's own codable types) come with "orbelan/OrbelanEncodable.h";
// the console and the system log are steered through "orbelan/Diagnostics.h".
#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "orbelan/Core/PlatformValue.h"
#include "orbelan/Environment.h"
#include "platform/Export.h"

namespace orbelan {

// Declared here, defined in their own headers: the entry stays light for every file that includes it. A file that
// calls what takes or gives one includes its header: "orbelan/Ads/AdSize.h", "orbelan/Ads/AdType.h",
// "orbelan/Networking/AdRequest.h", "orbelan/Models/OpenRTB/Bid.h", "orbelan/Models/AdNetwork/Container.h",
// "orbelan/Core/Result.h" and "orbelan/Models/OpenRTB/Asset.h".
class AdRequest;
class AdSize;
enum class AdType;
struct Bid;
struct Container;
struct EncodedPayload;
template <class T>
class Result;
namespace Asset {
struct Request;
}

/// The kit's static facade: the entry of a host program. start() first: before it, these stop the process with a
/// line saying why. Here: the event calls, adNetworkContainer, loadAd (but for the native type), loadNativeAd and
/// getVideoIndexingDataByContentId. Elsewhere: Analytics::sharedInstance; the ad views' and loaders' loads
/// (AdView::loadAd once it has a type, a size and an inventory id, InterstitialAd::loadAd, MobileFirstViewAd::loadAd,
/// VideoAdLoader::loadAd, NativeAdLoader::loadNativeAd, NativeAdView::loadAd and AdIndexingLoader::loadAd);
/// VideoIndexingAPI::getVideoIndexingData; and the calls that read the container or ping a tracker
/// (AdView::adaptiveSize and showCloseButton, NativeAdLoader::makeNativeRequest and performTracker,
/// AdIndexingLoader::isInLongestTimeCodes and collectKeywords). Every other call returns normally. start itself
/// stops it on keys it cannot use, and getVideoIndexingDataByContentId whenever it finds no keys.
///
/// Completions must not throw: a throw on a kit thread ends the process, and one on the main thread leaves the kit's
/// work half done.
///
/// The main thread is the thread that calls start(): completions and the kit's main-queue work run there,
/// when the host drains the main queue (runMainQueueUntilIdle or platform::RunLoop).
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

        /// Keys as given; start() refuses a key that cannot name a directory ("", ".", "..", "/" or NUL in it),
        /// and an analytics write key longer than 223 bytes.
        explicit Config(std::string writeKey, std::optional<std::string> writeKeyForAdNetwork = std::nullopt);
        /// A configuration without a write key does not exist.
        Config() = delete;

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

    /// Makes the JSON object in the file at path the application's info dictionary, where start() without a
    /// configuration finds "OrbelanSDKConfig"; on failure nothing changes and the reason is returned.
    static std::optional<std::string> loadInfoDictionary(const std::string& path);

    /// Starts the kit on the calling thread, which becomes the main thread, replacing whatever an earlier start
    /// made: a new HTTP session, the keys of config or else of the main bundle's info dictionary (stopping the
    /// process when that cannot be read or a key is refused, see Config), a new analytics engine (asking the
    /// unified-identity service for an id when none is stored, whose token the auctions send from its answer on and
    /// the events only from the next start, unless an identify or alias first stores this start's id over it), and a
    /// new ad network that requests the container. When none is stored, the anonymous id it makes is kept at once,
    /// so that a start right after it in the process is the same user, and written to disk on a kit thread: the call
    /// waits for no disk sync.
    /// Reports nothing; a failed container request is reported through the diagnostics.
    static void start(const std::optional<Config>& config = std::nullopt);

    /// The keys under "OrbelanSDKConfig" in the main bundle's info dictionary; fails with
    /// processDiscarded when the entry is missing, holds a value that is not text, or lacks "writeKey".
    static Result<Config::Values> loadInfoPlistConfig();

    // The event API of the engine the latest start made; each stops the process before start-up. In properties and
    // traits, a number that JSON cannot hold (a NaN, an infinity, a magnitude of 10^165 or more) is sent as null, the
    // other members as given, with one error-level line naming where it stood. A value of another kind that JSON
    // cannot hold (a date, say), or nesting deeper than 256 levels of lists and dictionaries, sends a track, screen or
    // group event without properties or traits (no such member), and no identify event, with one error-level line
    // saying why.

    /// A track event named name.
    static void track(std::string name);
    /// A track event named name, with the properties when given.
    static void track(std::string name, std::optional<PlatformDictionary> properties);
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

    // The same with the host's encodable properties or traits; defined in "orbelan/OrbelanEncodable.h", which
    // a file that calls them includes. A value that does not encode to an object or a list, or that holds a NaN or
    // an infinity (which its encoding refuses), sends nothing, with one error-level line saying why.

    /// Excludes what the dictionary and text overloads take.
    template <class T>
    static constexpr bool kEncodableArgument = !std::is_convertible_v<const T&, std::optional<PlatformDictionary>> &&
                                               !std::is_convertible_v<const T&, std::string>;

    /// A track event with encodable properties (an absent optional gives none).
    template <class T>
    requires Orbelan::kEncodableArgument<T>
    static auto track(std::string name, const T& properties);
    /// Sets the user id and the traits, then an identify event; an absent optional as traits is refused.
    template <class T>
    requires Orbelan::kEncodableArgument<T>
    static auto identify(std::string userId, const T& traits);
    /// Sets the traits, then an identify event; an absent optional is refused.
    template <class T>
    requires Orbelan::kEncodableArgument<T>
    static auto identify(const T& traits);
    /// A screen event with encodable properties (an absent optional gives none), and the category when given.
    template <class T>
    requires Orbelan::kEncodableArgument<T>
    static auto screen(std::string title, std::optional<std::string> category, const T& properties);
    /// A group event with encodable traits (an absent optional gives none).
    template <class T>
    requires Orbelan::kEncodableArgument<T>
    static auto group(std::string groupId, const T& traits);

    /// A copy of the ad network's container, absent until the answer of the latest start has arrived; a caller
    /// includes "orbelan/Models/AdNetwork/Container.h" too.
    static std::optional<Container> adNetworkContainer();

    /// Fetches the indexing data of contentId for the container of the info dictionary's analytics write
    /// key (stopping the process when there is none); completionHander gets, on the main thread, the start
    /// second of every time code (0 for one without) or the error.
    static void getVideoIndexingDataByContentId(
        std::string contentId, std::function<void(Result<std::vector<std::int64_t>>)> completionHander);
    /// The same with the analytics write key of config, or of the info dictionary when config is absent (stopping
    /// the process when that holds none: the keys the kit was started with are not used). Both stop it before start.
    static void getVideoIndexingDataByContentId(
        std::string contentId, const std::optional<Config>& config,
        std::function<void(Result<std::vector<std::int64_t>>)> completionHander);

    /// Buys one banner or video ad for the container's inventory unitID (what the ad views do): the
    /// slot's size, or the inventory's when absent. completion gets the winning bid, the inventory's
    /// passback bid or "No available Ad" on the main queue, within about 30 seconds (a bidder that has not answered in
    /// the 30 seconds of a request's time-out counts as no bid); a failed check (blacklist, no container, no
    /// such inventory, another format, the native type) fails at once, on the calling thread. Before start, all
    /// but the native type stop the process.
    static void loadAd(std::int64_t unitID, std::optional<AdSize> adSize, AdType adType, const AdRequest& request,
                       std::function<void(Result<Bid>)> completion);
    /// Buys one native ad whose slot asks for assets, answering as loadAd does; stops the process before start.
    static void loadNativeAd(std::int64_t unitID, std::vector<Asset::Request> assets, const AdRequest& request,
                             std::function<void(Result<Bid>)> completion);

    /// Runs the main queue's work (completions, timers' work, lifecycle handling) on the calling thread, the
    /// main thread, until it is idle or bound has passed; true when it became idle. A host without a run loop
    /// of its own calls this regularly, or nothing the kit hands to the main thread ever runs. It does not wait
    /// for work to come: it returns as soon as none is waiting, which is before an answer from the network (the
    /// container after start, an ad's completion) has arrived, however long bound is. To wait for one, call
    /// runMainQueueUntil. Off the main thread it does nothing and returns false.
    static bool runMainQueueUntilIdle(std::chrono::milliseconds bound);
    /// Runs the main queue's work on the calling thread, the main thread, as it comes, sleeping while none is
    /// waiting, until done returns true or bound has passed; returns done's last value. done runs on this thread
    /// before each piece of work and at least every few milliseconds. The way to wait for an answer from the
    /// network: runMainQueueUntil([] { return Orbelan::adNetworkContainer().has_value(); }, 10s) after start.
    /// Off the main thread, or without a done, it does nothing and returns false.
    static bool runMainQueueUntil(const std::function<bool()>& done, std::chrono::milliseconds bound);

    /// The application's lifecycle changes that the operating system would announce; a host posts them.
    enum class Lifecycle {
        didFinishLaunching,
        didBecomeActive,
        willResignActive,
        didEnterBackground,
        willEnterForeground,
        willTerminate
    };
    /// Announces a lifecycle change to the kit; entering the background flushes the stored events and suspends the
    /// flush timer until willEnterForeground is posted, a shutdown between them notwithstanding.
    static void postLifecycle(Lifecycle change);

    /// For the end of the process (or of a test): sends the events stored by every start of the kit in the process
    /// (the engines that later starts replaced included), then stops the kit's threads. In order:
    /// - No request of the kit made before shutdown returns sends a byte past bound, however late its thread runs,
    ///   but for the moments its reset takes (told below): one not sent by then is refused before it goes out, a body
    ///   under way stops, and a connection that still carries an unanswered request (a redirect's included) is
    ///   reset, so that the kernel drops what it holds of it.
    /// - The uploads waiting in the kit for a connection are given up: the kit hands the network no more requests to
    ///   the collector than it carries to one host at once, so one handed over is on the wire. Each batch file being
    ///   filled is finished and synchronised, and the data folder is listed (what another process of the key finished
    ///   or fills there with it).
    /// - Once the running uploads have ended, rounds upload the stored files, as many at a time as go to one host at
    ///   once. A round starts only when the time left in bound can wait for the longest round so far (the uploads
    ///   under way at the start count as one); until the kit is used again no other upload starts.
    /// - Past bound, whatever the rounds did: the collector's answers that have arrived are read (their files
    ///   deleted), and the uploads and bid-metric posts still unanswered are cancelled (the uploads' files stay). Each
    ///   upload's file is decided on from what the kit read before the host hears of it: the lines that tell of those
    ///   uploads go to the diagnostics handler afterwards, on a kit thread, and are not waited for.
    /// - What stays is what the kit knows of its batch files, kept as they were written, finished, listed and deleted:
    ///   nothing is listed or read past bound. A file another process of the key holds (one it fills, or one it has
    ///   claimed for its upload, as the file's lock shows up to bound) is that process's to send: it is not counted as
    ///   staying, and it alone does not make the result false.
    /// - Once the uploads have ended, the requests still unanswered that carry no stored event (the container, bids,
    ///   VAST documents, tracker pings, video indexing) are cancelled at once, not waited for, unless a bid-metric post
    ///   is still on the wire: the requests may then end by themselves until bound.
    /// - Its network, worker and timer threads are stopped and joined; the worker and timer threads also when a
    ///   network thread does not end.
    /// - Another thread of the host may use the kit meanwhile. The events it stores from the call to the return are
    ///   stored on that thread and stay on disk (none is sent): the line counts those stored before it is written,
    ///   saying how many were stored while shutdown ran; those stored after it are on disk all the same at the return.
    ///   Its events and requests start no upload, post or kit thread (a request to the ad network or the collector
    ///   ends at once, cancelled, sending nothing), and no use undoes the stop of the threads: deadlines it sets wait.
    ///   Other work it hands the kit (a VAST document, an image) runs on kit threads as at any time. Its first use
    ///   after the return starts the kit again. A second shutdown called meanwhile waits for this one (until its own
    ///   bound and grace at most; false, with a line, if this one still runs then), then runs.
    /// True only when no event was lost at storing since start (a full or read-only disk), every stored event of this
    /// process went out and every kit thread has ended: then none runs, and none starts while static objects are
    /// destroyed. Otherwise false, with one line at the error level that names every cause: how many events were lost
    /// at storing, if any; when events stay, how many and in how many files ("at least" when the data folder could not
    /// be listed, a file's events could not be read, or bound cut short the listing or the counting of what it found,
    /// each said as such) and why (refused by the collector, answered by it before it took in the whole upload, no
    /// answer from it, bound ran out, the time left could not wait for another round, the folder could not be listed);
    /// how many files another process of the key holds, if any; and the names of the kit's threads still running, or
    /// that one outlived the grace though none is listed when the line is written. A thread stays only as long as its
    /// work: while the kernel holds it (a name lookup, a sync or a disk read) or the host's diagnostics handler does.
    /// Once free it ends by itself, and so does any thread its last work starts once that is idle, until the host uses
    /// the kit again: a host that waits after a false shutdown that names one is left with no kit thread once that work
    /// is done. False also when called from the kit's own queued work. It returns a quarter of a second past bound at
    /// most, whatever the host's handlers do, unless the kernel delays a sync, a disk read or a lookup (by 5 s more at
    /// most where it holds the thread that decides on a cancelled upload's file), or starves the process of CPU; that
    /// makes it late, never a request go out that was not under way at bound or the line lose its figures. A body under
    /// way at bound stops at the network thread's first turn after it, moments later, or once that thread runs again
    /// when the CPU starves the process: until then the kernel may send what it held of the body, and the thread what
    /// it was writing. It also waits, however long, for the TLS library's set-up that the kit's first request began, so
    /// that the end of the process never meets it. A host that exits when it returns leaves nothing that the next start
    /// sends a second time, except uploads the collector took but answered only after bound. Bid metrics not posted yet
    /// are not posted. Later use of the kit starts its threads again.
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

#endif  // ORBELAN_CPP20
