#include "orbelan/VAST/VastParser.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "orbelan/VAST/ErrorDetailsFrom.h"
#include "orbelan/VAST/PlayedCreative.h"
#include "orbelan/VAST/TrackingRequester.h"
#include "orbelan/VAST/VastXMLParser.h"
#include "platform/dispatch/DispatchTimer.h"
#include "platform/net/URLContentLoader.h"
#include "platform/system/Console.h"
#include "platform/thread/SelfEndingThreads.h"
#include "platform/thread/ThreadName.h"

namespace orbelan {
namespace {

// Longer than any real limit, short enough not to overflow a clock duration.
constexpr double kLongestDelay = 365.0 * 24 * 3600;
constexpr double kDefaultFetchTimeout = 60.0;

platform::Clock::Duration duration(double seconds) {
    if (!(seconds > 0)) seconds = 0;  // NaN too
    seconds = std::min(seconds, kLongestDelay);
    return std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds));
}

// Whether the ad is a wrapper that names a document to follow.
bool namesWrappedDocument(const VastAd& ad) {
    return ad.type == VAdType::wrapper && ad.wrapper && ad.wrapper->adTagUri;
}

// Whether unwrapping the ads fetches anything (or tries to).
bool needsFetch(const std::vector<VastAd>& ads) { return std::any_of(ads.begin(), ads.end(), namesWrappedDocument); }

// The order in which a wrapper that takes one ad looks at the ads of its wrapped document: the stand-alone
// ads (no sequence) in document order, then the ads of the pod by sequence, ties in document order.
std::vector<std::size_t> preferenceOrder(const std::vector<VastAd>& ads) {
    std::vector<std::size_t> order(ads.size());
    for (std::size_t i = 0; i < ads.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&ads](std::size_t a, std::size_t b) {
        const auto& x = ads[a].sequence;
        const auto& y = ads[b].sequence;
        return !x ? bool(y) : (y && *x < *y);
    });
    return order;
}

// Whether the ad is a stand-alone wrapper that allows several ads: it brings ads of its own shape, often a pod.
bool bringsAdsOfItsOwn(const VastAd& ad) {
    return namesWrappedDocument(ad) && !ad.sequence && ad.wrapper->allowMultipleAds.value_or(false);
}

bool hasCreatives(const VastAd& ad) { return !ad.creatives.empty(); }
// Whether the ad is of a pod and has something to play.
bool playsInAPod(const VastAd& ad) { return ad.sequence && hasCreatives(ad); }

// The ads that take the places of a document's ads when every one is wanted, in document order; each(i) gives
// those that take the place of the ad at i (none when nothing came of it) and is called at most once per ad.
// A stand-alone wrapper that allows several ads brings ads that fit neither in the document's pod nor beside it
// (a tracker plays a pod with a stand-alone ad beside it as one ad): the pod is followed first, and such a
// wrapper is followed only where no ad of the pod came through. Where it is then the first stand-alone ad to
// come through and its ads hold a pod, they are all that play: the stand-alone ads after it are fallbacks, and
// are not followed. Where the ads go into a pod (a wrapper's in a pod), which keeps no fallback, such a wrapper
// after the stand-alone ad chosen is not followed either: its pod would play in that pod, ahead of the ad chosen.
template <class Each>
std::vector<VastAd> placeEvery(const std::vector<VastAd>& ads, Each each, bool intoPod = false) {
    // Read before each(i) moves the ads away.
    std::vector<bool> inPod(ads.size());
    std::vector<bool> ownShape(ads.size());
    for (std::size_t i = 0; i < ads.size(); ++i) {
        inPod[i] = ads[i].sequence.has_value();
        ownShape[i] = bringsAdsOfItsOwn(ads[i]);
    }
    std::vector<std::vector<VastAd>> placed(ads.size());
    bool pod = false;
    for (std::size_t i = 0; i < ads.size(); ++i) {
        if (!inPod[i]) continue;
        placed[i] = each(i);
        pod = pod || std::any_of(placed[i].begin(), placed[i].end(), playsInAPod);
    }
    bool chosen = false;
    for (std::size_t i = 0; i < ads.size(); ++i) {
        if (inPod[i]) continue;
        if (ownShape[i] && (pod || (chosen && intoPod))) continue;
        placed[i] = each(i);
        if (ownShape[i] && !chosen && std::any_of(placed[i].begin(), placed[i].end(), playsInAPod)) {
            return std::move(placed[i]);
        }
        chosen = chosen || std::any_of(placed[i].begin(), placed[i].end(), hasCreatives);
    }
    std::vector<VastAd> all;
    all.reserve(ads.size());
    for (auto& each : placed) {
        all.insert(all.end(), std::make_move_iterator(each.begin()), std::make_move_iterator(each.end()));
    }
    return all;
}

// The label under which a broken wrapper chain's error URLs reach the tracking hook.
constexpr const char* kWrapperErrorLabel = "WRAPPER ERROR";

// The VAST error code that a wrapper's error URLs get for an error of the document it names.
VastErrorCodes errorCode(const VastError& error) {
    switch (error.kind()) {
        case VastError::invalidVASTDocument:
            return error.foundElement() == "VideoAdServingTemplate" ? VastErrorCodes::vastVersionOfResponseNotSupported
                                                                    : VastErrorCodes::vastSchemaValidationError;
        case VastError::invalidXMLDocument:
        case VastError::unableToParseDocument:
        case VastError::unableToCreateXMLParser: return VastErrorCodes::xmlParsingError;
        case VastError::wrapperLimitReached: return VastErrorCodes::wrapperLimitReached;
        case VastError::singleRequestTimeLimitReached:
        case VastError::wrapperTimeLimitReached: return VastErrorCodes::timeoutOfVastURI;
        case VastError::noAdsAfterWrappers: return VastErrorCodes::noAdsVastResponse;
        case VastError::internalError: return VastErrorCodes::undefinedError;
    }
    return VastErrorCodes::undefinedError;
}

template <class T>
void append(std::vector<T>& target, std::vector<T>& source) {
    target.insert(target.end(), std::make_move_iterator(source.begin()), std::make_move_iterator(source.end()));
}

// The wrapper's tracking events go ahead of the wrapped ad's, outer level first, as they always did.
void prepend(std::vector<VastTrackingEvent>& target, std::vector<VastTrackingEvent>& ahead) {
    target.insert(target.begin(), std::make_move_iterator(ahead.begin()), std::make_move_iterator(ahead.end()));
}

// Joins a wrapper's viewable-impression URLs to the wrapped ad's: the wrapper's first, its id kept.
void join(std::optional<VastViewableImpression>& target, std::optional<VastViewableImpression>& source) {
    if (!source) return;
    if (!target) {
        target = std::move(source);
        return;
    }
    append(target->viewable, source->viewable);
    append(target->notViewable, source->notViewable);
    append(target->viewUndetermined, source->viewUndetermined);
}

// Whether a companion has something of its own to show.
bool showsSomething(const VastCompanionCreative& companion) {
    return !companion.staticResource.empty() || !companion.iFrameResource.empty() || !companion.htmlResource.empty();
}

// What stays of a wrapper's creative whose companions found no companions in the wrapped ad: those with
// something of their own to show; none when no such companion is left. What plays (linear or non-linear) is
// always the wrapped ad's, and tracking alone has nothing to attach to.
std::optional<VastCreative> ownCompanions(VastCreative creative) {
    if (!creative.companionAds) return std::nullopt;
    std::erase_if(creative.companionAds->companions,
                  [](const VastCompanionCreative& each) { return !showsSomething(each); });
    if (creative.companionAds->companions.empty()) return std::nullopt;
    creative.linear.reset();
    creative.nonLinearAds.reset();
    return creative;
}

// The wrapped ad's creatives, in their order, with the wrapper's parts joined to the wrapped ad's leading
// creative of each kind: what plays or shows (media, duration, skip offset, ad parameters, click-through,
// non-linear variations, attributes) is the wrapped ad's, and the wrapper adds its tracking, its clicks
// and its companions from any of its creatives. Where the wrapped ad has no companions, the wrapper's
// companions that show something stay, after the wrapped ad's creatives; any other wrapper part whose kind
// the wrapped ad lacks holds only tracking (or what would play instead of the wrapped ad) and is dropped.
std::vector<VastCreative> joinCreatives(std::vector<VastCreative> wrapper, std::vector<VastCreative> wrapped) {
    const auto linear = leadingCreative(wrapped, &VastCreative::linear);
    const auto nonLinear = leadingCreative(wrapped, &VastCreative::nonLinearAds);
    const auto companions = leadingCreative(wrapped, &VastCreative::companionAds);
    std::vector<VastTrackingEvent> linearTracking;
    std::vector<VastTrackingEvent> nonLinearTracking;
    std::vector<VastCreative> own;
    for (auto& creative : wrapper) {
        if (linear && creative.linear) {
            VastLinearCreative& into = *wrapped[*linear].linear;
            append(linearTracking, creative.linear->trackingEvents);
            append(into.videoClicks, creative.linear->videoClicks);
            append(into.icons, creative.linear->icons);
            append(into.files.mediaFiles, creative.linear->files.mediaFiles);
            append(into.files.interactiveCreativeFiles, creative.linear->files.interactiveCreativeFiles);
            creative.linear.reset();
        }
        if (nonLinear && creative.nonLinearAds) {
            append(nonLinearTracking, creative.nonLinearAds->trackingEvents);
            append(wrapped[*nonLinear].nonLinearAds->nonLinear, creative.nonLinearAds->nonLinear);
            creative.nonLinearAds.reset();
        }
        if (companions && creative.companionAds) {
            append(wrapped[*companions].companionAds->companions, creative.companionAds->companions);
            creative.companionAds.reset();
        }
        if (auto left = ownCompanions(std::move(creative))) own.push_back(std::move(*left));
    }
    if (linear) prepend(wrapped[*linear].linear->trackingEvents, linearTracking);
    if (nonLinear) prepend(wrapped[*nonLinear].nonLinearAds->trackingEvents, nonLinearTracking);
    append(wrapped, own);
    return wrapped;
}

}  // namespace

std::shared_ptr<VastParser> VastParser::make(VastClientOptions options, std::optional<std::string> requestId) {
    return std::shared_ptr<VastParser>(new VastParser(std::move(options), std::move(requestId)));
}

VastParser::VastParser(VastClientOptions options, std::optional<std::string> requestId)
    : options_(std::move(options)), requestId_(std::move(requestId)) {}

void VastParser::parse(std::string bytes, Completion completion) {
    // Stored on the main queue, ahead of anything that can finish the parse.
    platform::DispatchQueue::main()->async([self = shared_from_this(), completion = std::move(completion)]() mutable {
        platform::assertOnMainQueue("VastParser's completion");
        self->completion_ = std::move(completion);
    });
    if (!queue_) queue_ = platform::DispatchQueue::make("parser");
    deadline_ = platform::Clock::now() + duration(options_.timeLimit);

    auto timer = platform::DispatchTimer::make(platform::DispatchQueue::main());
    timer->setEventHandler([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->cancelled_->store(true);
            self->finish(std::nullopt, VastError::wrapperTimeLimitReached);
        }
    });
    timer->schedule(duration(options_.timeLimit));
    timer->resume();

    queue_->async([self = shared_from_this(), bytes = std::move(bytes), timer] {
        auto done = [self, timer](platform::Expected<VastModel, VastError> result) {
            timer->cancel();
            if (result) {
                self->finish(std::move(*result), std::nullopt);
            } else {
                self->finish(std::nullopt, result.error());
            }
        };
        if (self->options_.wrapperLimit <= 0) return done(platform::Unexpected(VastError::wrapperLimitReached));
        auto document = self->readDocument(bytes, self->requestId_);
        if (!document || !needsFetch(document->ads)) return done(std::move(document));
        // Wrapper fetches wait on the network; they wait on a thread of their own, never on a shared worker.
        platform::SelfEndingThreads::start(
            platform::kVastLoaderThreadName, [cancelled = self->cancelled_] { cancelled->store(true); },
            [self, done, document = std::move(*document)]() mutable {
                auto unwrapped = self->unwrapEach(std::move(document.ads), 0);
                // The host hears of a chain that left no ad, rather than
                // getting a wrapper without media.
                if (unwrapped.ads.empty() && unwrapped.failure) {
                    done(platform::Unexpected(std::move(unwrapped.failure->error)));
                } else {
                    document.ads = std::move(unwrapped.ads);
                    done(std::move(document));
                }
            });
    });
}

void VastParser::finish(std::optional<VastModel> model, std::optional<VastError> error) {
    platform::DispatchQueue::main()->async([self = shared_from_this(), model = std::move(model), error] {
        platform::assertOnMainQueue("VastParser's completion");
        if (!self->completion_) return;
        auto completion = std::move(self->completion_);
        self->completion_ = nullptr;
        completion(model, error);
    });
}

platform::Expected<VastModel, VastError> VastParser::parse(std::string_view bytes, std::int64_t wrapperLevel) {
    if (options_.wrapperLimit <= wrapperLevel) return platform::Unexpected(VastError::wrapperLimitReached);
    return hostError(read(bytes, requestId_, wrapperLevel));
}

platform::Expected<VastModel, VastError> VastParser::readDocument(std::string_view bytes,
                                                                  const std::optional<std::string>& requestId) {
    VastXMLParser parser;
    parser.requestId = requestId;
    return parser.parse(bytes);
}

platform::Expected<VastModel, VastParser::ChainFailure> VastParser::read(std::string_view bytes,
                                                                         const std::optional<std::string>& requestId,
                                                                         std::int64_t wrapperLevel) {
    auto model = readDocument(bytes, requestId);
    if (!model) return platform::Unexpected(ChainFailure{model.error(), errorCode(model.error())});
    return unwrapDocument(std::move(*model), wrapperLevel);
}

platform::Expected<VastModel, VastParser::ChainFailure> VastParser::unwrapDocument(VastModel model,
                                                                                   std::int64_t wrapperLevel) {
    const bool hadAds = !model.ads.empty();
    auto unwrapped = unwrapEach(std::move(model.ads), wrapperLevel);
    // A document whose every ad failed fails with the first of them; one that never had an ad does not.
    if (hadAds && unwrapped.ads.empty() && unwrapped.failure) return platform::Unexpected(*unwrapped.failure);
    model.ads = std::move(unwrapped.ads);
    return model;
}

double VastParser::singleFetchLimit() const {
    return options_.singleWrapperTimeLimit > 0 && std::isfinite(options_.singleWrapperTimeLimit)
               ? options_.singleWrapperTimeLimit
               : kDefaultFetchTimeout;
}

std::optional<double> VastParser::fetchTimeout() const {
    const double cap = singleFetchLimit();
    if (!deadline_) return cap;
    const double left = std::chrono::duration<double>(*deadline_ - platform::Clock::now()).count();
    if (left <= 0) return std::nullopt;
    return std::min(cap, left);
}

platform::Expected<VastModel, VastError> VastParser::parse(const platform::URL& url, std::int64_t wrapperLevel) {
    auto document = fetch(url, wrapperLevel);
    if (!document) return platform::Unexpected(std::move(document.error().error));
    return hostError(unwrapDocument(std::move(*document), wrapperLevel));
}

platform::Expected<VastModel, VastParser::ChainFailure> VastParser::fetch(const platform::URL& url,
                                                                          std::int64_t wrapperLevel) {
    using Codes = VastErrorCodes;
    auto fail = [](VastError error, Codes code) { return platform::Unexpected(ChainFailure{std::move(error), code}); };
    if (options_.wrapperLimit <= wrapperLevel) return fail(VastError::wrapperLimitReached, Codes::wrapperLimitReached);
    auto timeout = fetchTimeout();
    if (cancelled_->load() || !timeout) return fail(VastError::wrapperTimeLimitReached, Codes::timeoutOfVastURI);
    if (fetchesLeft_ <= 0) {
        return fail(VastError::withMessage(VastError::wrapperLimitReached, "the parse has made its last wrapper fetch"),
                    Codes::wrapperLimitReached);
    }
    --fetchesLeft_;
    platform::URLContentLoader::Options bounds;
    bounds.timeoutInterval = *timeout;
    bounds.maximumSize = kMaximumDocumentSize;
    bounds.cancelled = cancelled_;
    auto bytes = platform::URLContentLoader::load(url, bounds);
    if (!bytes) {
        // The VAST code for a wrapped document that is unavailable or late, whatever kept it.
        const auto& why = bytes.error();
        const bool timedOut = why.code == platform::URLError::Code::timedOut;
        // A fetch cut short by what was left of the time limit ran out of the overall time, not its own.
        if (cancelled_->load() || (timedOut && *timeout < singleFetchLimit())) {
            return fail(VastError::wrapperTimeLimitReached, Codes::timeoutOfVastURI);
        }
        const auto kind = timedOut ? VastError::singleRequestTimeLimitReached : VastError::unableToParseDocument;
        return fail(VastError::withDetails(kind, fetchFailureDetails(url, why)), Codes::timeoutOfVastURI);
    }

    // Wrapped documents never see the request id: their macro expands to nothing.
    auto model = readDocument(*bytes, std::nullopt);
    if (!model) return fail(model.error(), errorCode(model.error()));
    return std::move(*model);
}

platform::Expected<VastModel, VastError> VastParser::hostError(platform::Expected<VastModel, ChainFailure> result) {
    if (!result) return platform::Unexpected(std::move(result.error().error));
    return std::move(*result);
}

std::vector<VastAd> VastParser::unwrap(std::vector<VastAd> ads, std::int64_t wrapperLevel) {
    return unwrapEach(std::move(ads), wrapperLevel).ads;
}

VastParser::Unwrapped VastParser::unwrapEach(std::vector<VastAd> ads, std::int64_t wrapperLevel) {
    Unwrapped result;
    // The first failure in document order, whatever the order the ads were followed in.
    std::size_t failedAt = ads.size();
    result.ads = placeEvery(ads, [&](std::size_t i) {
        auto unwrapped = follow(std::move(ads[i]), wrapperLevel);
        if (unwrapped) return std::move(*unwrapped);
        if (i < failedAt) {
            failedAt = i;
            result.failure = std::move(unwrapped.error());
        }
        return std::vector<VastAd>{};
    });
    return result;
}

platform::Expected<std::vector<VastAd>, VastError> VastParser::unwrap(VastAd ad, std::int64_t wrapperLevel) {
    auto unwrapped = follow(std::move(ad), wrapperLevel);
    if (!unwrapped) return platform::Unexpected(std::move(unwrapped.error().error));
    return std::move(*unwrapped);
}

platform::Expected<std::vector<VastAd>, VastParser::ChainFailure> VastParser::follow(VastAd ad,
                                                                                     std::int64_t wrapperLevel,
                                                                                     bool oneWanted) {
    if (!namesWrappedDocument(ad)) return std::vector<VastAd>{std::move(ad)};
    const platform::URL url = *ad.wrapper->adTagUri;
    // Where one ad is wanted above, the others would be fetched (from the shared budget) only to be dropped.
    const bool several = !oneWanted && ad.wrapper->allowMultipleAds.value_or(false);
    auto document = fetch(url, wrapperLevel + 1);
    // The error URLs of the wrapped ads that lead to nothing to play.
    std::vector<platform::URL> unplayable;
    using Taken = platform::Expected<std::vector<VastAd>, ChainFailure>;
    Taken wrapped = document ? take(*ad.wrapper, several, ad.sequence.has_value(), std::move(document->ads),
                                    wrapperLevel + 1, unplayable)
                             : Taken(platform::Unexpected(std::move(document.error())));
    // Ads of the wrapped document that had nothing to play hear so, whether another one plays or the chain fails.
    for (auto& each : unplayable) each = withErrorCode(each, VastErrorCodes::noAdsVastResponse);
    if (!wrapped) {
        ChainFailure failure = std::move(wrapped.error());
        // Said once, where the chain broke; the levels above only add their own error URLs.
        if (!failure.reported) {
            platform::Console::writeLine("Unable to unwrap wrapper");
            platform::Console::writeLine(url.absoluteString() + ": " + description(failure.error));
            failure.reported = true;
        }
        // The chain's code is for the levels of the chain alone.
        for (const auto& each : ad.errors) unplayable.push_back(withErrorCode(each, failure.code));
        if (!unplayable.empty()) track(unplayable, kWrapperErrorLabel);
        return platform::Unexpected(std::move(failure));
    }
    if (!unplayable.empty()) track(unplayable, kWrapperErrorLabel);
    // A wrapper in a pod gives its ads its own sequence: at its place they keep the order of their pod.
    if (several && ad.sequence) {
        std::stable_sort(wrapped->begin(), wrapped->end(), [](const VastAd& a, const VastAd& b) {
            return a.sequence && (!b.sequence || *a.sequence < *b.sequence);
        });
    }
    std::vector<VastAd> placed;
    placed.reserve(wrapped->size());
    for (std::size_t i = 0; i < wrapped->size(); ++i) {
        VastAd& source = (*wrapped)[i];
        VastAd target = i + 1 == wrapped->size() ? std::move(ad) : ad;
        // Each of several ads keeps who it is, so that a tracker tells them apart and a pod keeps its order.
        if (several) {
            if (!source.id.empty()) target.id = source.id;
            if (!target.sequence) target.sequence = source.sequence;
        }
        merge(std::move(source), target);
        placed.push_back(std::move(target));
    }
    return placed;
}

platform::Expected<std::vector<VastAd>, VastParser::ChainFailure> VastParser::take(
    const VastWrapper& wrapper, bool several, bool inPod, std::vector<VastAd> ads, std::int64_t wrapperLevel,
    std::vector<platform::URL>& unplayable) {
    const bool followWrappers = wrapper.followAdditionalWrappers.value_or(true);
    std::optional<ChainFailure> failure;
    // The first failure in document order when every ad is wanted, else the first in the order tried.
    std::size_t failedAt = ads.size();
    bool leftOut = false;
    auto takeOne = [&](std::size_t i) {
        VastAd& each = ads[i];
        std::vector<VastAd> placed;
        if (namesWrappedDocument(each)) {
            // Not followed, and so left out: the wrapper asked for no further wrappers.
            if (!followWrappers) {
                leftOut = true;
                return placed;
            }
            auto inner = follow(std::move(each), wrapperLevel, !several);
            if (inner) return std::move(*inner);
            if (!failure || (several && i < failedAt)) {
                failedAt = i;
                failure = std::move(inner.error());
            }
        } else if (each.type == VAdType::wrapper || each.creatives.empty()) {
            // Nothing of it plays, so it lends nothing to another ad; it hears that none came of it.
            append(unplayable, each.errors);
        } else {
            placed.push_back(std::move(each));
        }
        return placed;
    };
    std::vector<VastAd> taken;
    if (several) {
        taken = placeEvery(ads, takeOne, inPod);
    } else {
        for (const std::size_t i : preferenceOrder(ads)) {
            taken = takeOne(i);
            if (!taken.empty()) break;
        }
    }
    if (!taken.empty()) return taken;
    // A chain broken further down keeps its own cause.
    if (failure) return platform::Unexpected(std::move(*failure));
    VastError error =
        leftOut ? VastError::withMessage(VastError::noAdsAfterWrappers, "the wrapper does not follow further wrappers")
                : VastError(VastError::noAdsAfterWrappers);
    return platform::Unexpected(ChainFailure{std::move(error), VastErrorCodes::noAdsVastResponse});
}

void VastParser::merge(VastAd source, VastAd& target) {
    if (source.adSystem) target.adSystem = std::move(source.adSystem);
    if (source.adTitle && !source.adTitle->empty()) target.adTitle = std::move(source.adTitle);
    // Every level asked to hear of a failure: the wrapper's error URLs stay ahead of the wrapped ad's.
    append(target.errors, source.errors);
    if (source.type != VAdType::unknown) target.type = source.type;
    append(target.impressions, source.impressions);
    append(target.adVerifications, source.adVerifications);
    join(target.viewableImpression, source.viewableImpression);
    target.creatives = joinCreatives(std::move(target.creatives), std::move(source.creatives));
    append(target.extensions, source.extensions);
}

}  // namespace orbelan
