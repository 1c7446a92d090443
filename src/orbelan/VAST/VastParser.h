#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orbelan/Models/VAST/VastAd.h"
#include "orbelan/Models/VAST/VastErrorCodes.h"
#include "orbelan/Models/VAST/VastModel.h"
#include "orbelan/VAST/VastClientOptions.h"
#include "orbelan/VAST/VastError.h"
#include "platform/Expected.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/net/URL.h"
#include "platform/time/Clock.h"

namespace orbelan {

/// Drives one VAST parse: reads the document, follows the wrapper ads to the documents their tag URLs
/// name and puts the ads it takes from there in the wrapper's place, each merged with the wrapper, within
/// the wrapper limit, a budget of fetches and the time limit, and reports once on the main queue. The document is read
/// on the driver's own serial "parser" queue, made when the asynchronous parse starts; when it has wrappers to follow,
/// the fetches and the documents they bring are read on a loader thread of the parse's own, so that no shared worker
/// waits on the network (the VMAP parser runs the synchronous steps on its caller's thread instead).
class VastParser : public std::enable_shared_from_this<VastParser> {
public:
    /// Takes the model, or the error, of a parse.
    using Completion = std::function<void(std::optional<VastModel> model, std::optional<VastError> error)>;

    /// The most wrapper documents one parse fetches; further wrappers stay unmerged.
    static constexpr int kMaximumWrapperFetches = 32;
    /// The largest wrapper document read.
    static constexpr std::size_t kMaximumDocumentSize = 2 * 1024 * 1024;

    /// A driver; requestId fills the macro of the top-level document's impressions.
    static std::shared_ptr<VastParser> make(VastClientOptions options, std::optional<std::string> requestId);

    /// Starts the parse of bytes and returns at once. completion runs once on the main queue: with the
    /// model (without the wrapper ads whose chain failed), or with the first document's error, or with the
    /// first chain's failure when the document had wrapper ads and none came through, or with
    /// wrapperTimeLimitReached when the time limit passes first (the parse then stops fetching and its late
    /// result is dropped).
    void parse(std::string bytes, Completion completion);
    /// Hands a result to the stored completion on the main queue; later results find none and are dropped.
    void finish(std::optional<VastModel> model, std::optional<VastError> error);

    /// Parses bytes at a wrapper level, its wrapper ads unwrapped and those whose chain failed left out;
    /// wrapperLimitReached at the limit, and the first chain's failure when the document had ads and none
    /// came through.
    platform::Expected<VastModel, VastError> parse(std::string_view bytes, std::int64_t wrapperLevel);
    /// Fetches and parses the document at url at a wrapper level, as parse(bytes); when it cannot be fetched,
    /// unableToParseDocument with the URL and the HTTP status or the network's cause
    /// (singleRequestTimeLimitReached when its own time ran out, wrapperTimeLimitReached when the parse's
    /// did, wrapperLimitReached when the fetches ran out).
    platform::Expected<VastModel, VastError> parse(const platform::URL& url, std::int64_t wrapperLevel);
    /// The ads unwrapped, in order, without those whose chain failed; the ads are moved through, not copied.
    /// A stand-alone wrapper that allows multiple ads is followed only where no ad of the pod comes through,
    /// and where it is the first stand-alone ad to come through and its ads hold a pod, they alone are given.
    std::vector<VastAd> unwrap(std::vector<VastAd> ads, std::int64_t wrapperLevel);
    /// The ads that take the place of a wrapper with a tag URL, each merged with it; otherwise the ad alone,
    /// unchanged. Of the wrapped document's ads with creatives the wrapper takes one (the first stand-alone
    /// ad, else the first of the pod by sequence), or every one, in document order and each with its own id
    /// and sequence, when it allows multiple ads (as unwrap(ads) gives them, except that a wrapper in a pod
    /// leaves out a stand-alone wrapper allowing several after the ad chosen, whose pod would join its own); its
    /// wrapped wrappers are left out when it follows no further wrappers; the wrapped ads without creatives fire their
    /// error URLs with 303. When the chain ends without an ad with creatives (the document cannot be fetched or read,
    /// is beyond a limit, or holds none), the failure, after "Unable to unwrap wrapper" and a line naming the URL and
    /// the cause, with the error URLs of every level of the chain fired with the VAST error code that fits.
    platform::Expected<std::vector<VastAd>, VastError> unwrap(VastAd ad, std::int64_t wrapperLevel);
    /// Merges a wrapped document's ad (source) into the wrapper ad (target): the creatives become the
    /// source's, what plays or shows unchanged, with the target's tracking, clicks and companions joined to
    /// them where the source has a creative of that kind (where not, the target's companions that show
    /// something stay as creatives of their own and the rest is dropped); every level's
    /// impressions, error URLs and verifications are kept. A source passed as a
    /// temporary gives up its lists instead of being copied.
    static void merge(VastAd source, VastAd& target);

private:
    // Why a wrapper's chain ended without an ad: the error for the host, the code for the error URLs, and
    // whether the console has said so yet.
    struct ChainFailure {
        VastError error;
        VastErrorCodes code;
        bool reported = false;
    };
    // The ads that came through, and the first failure of those that did not.
    struct Unwrapped {
        std::vector<VastAd> ads;
        std::optional<ChainFailure> failure;
    };

    VastParser(VastClientOptions options, std::optional<std::string> requestId);
    static platform::Expected<VastModel, VastError> hostError(platform::Expected<VastModel, ChainFailure> result);
    // Reads one document, its wrapper ads as they stand.
    platform::Expected<VastModel, VastError> readDocument(std::string_view bytes,
                                                          const std::optional<std::string>& requestId);
    // Reads one document and unwraps its ads at the given level.
    platform::Expected<VastModel, ChainFailure> read(std::string_view bytes,
                                                     const std::optional<std::string>& requestId,
                                                     std::int64_t wrapperLevel);
    // Unwraps a document's ads at the given level.
    platform::Expected<VastModel, ChainFailure> unwrapDocument(VastModel model, std::int64_t wrapperLevel);
    // Fetches the document at url and reads it as the document of that wrapper level, its ads as they stand.
    platform::Expected<VastModel, ChainFailure> fetch(const platform::URL& url, std::int64_t wrapperLevel);
    Unwrapped unwrapEach(std::vector<VastAd> ads, std::int64_t wrapperLevel);
    // The ads that take the ad's place, only one when oneWanted (a wrapper above takes one), else as many
    // as its wrapper allows; on failure this level's error URLs are fired.
    platform::Expected<std::vector<VastAd>, ChainFailure> follow(VastAd ad, std::int64_t wrapperLevel,
                                                                 bool oneWanted = false);
    // The ads of a wrapped document (at the given level) that the wrapper takes, every one with creatives
    // when several (placed as unwrap(ads) places them, less the fallbacks that would join the pod when the
    // wrapper is in one), else one, and none of its wrappers when it follows no further wrappers, their own
    // wrappers followed; unplayable gains the error URLs of those without anything to play.
    platform::Expected<std::vector<VastAd>, ChainFailure> take(const VastWrapper& wrapper, bool several, bool inPod,
                                                               std::vector<VastAd> ads, std::int64_t wrapperLevel,
                                                               std::vector<platform::URL>& unplayable);
    // Seconds one wrapper fetch may take by the options alone.
    double singleFetchLimit() const;
    // Seconds the next wrapper fetch may take, or nothing when no time is left.
    std::optional<double> fetchTimeout() const;

    const VastClientOptions options_;
    // The serial "parser" queue, made by the asynchronous parse (a VMAP parse runs on its caller's thread).
    std::shared_ptr<platform::DispatchQueue> queue_;
    const std::optional<std::string> requestId_;
    // Set once the time limit has passed: fetches stop.
    const std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
    Completion completion_ GUARDED_BY(platform::mainQueueRole);
    // Set before the parse starts; the time limit's end, absent when none applies.
    std::optional<platform::Clock::TimePoint> deadline_;
    // Read and written only by the thread running the parse.
    int fetchesLeft_ = kMaximumWrapperFetches;
};

}  // namespace orbelan
