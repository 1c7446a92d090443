#include "orbelan/VAST/VastParser.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>

#include "orbelan/VAST/PlayedCreative.h"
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

// Whether unwrapping the ads fetches anything (or tries to).
bool needsFetch(const std::vector<VastAd>& ads) {
    return std::any_of(ads.begin(), ads.end(), [](const VastAd& ad) {
        return ad.type == VAdType::wrapper && ad.wrapper && ad.wrapper->adTagUri;
    });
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

// The wrapped ad's creatives, in their order, with the wrapper's parts joined to the wrapped ad's leading
// creative of each kind: what plays or shows (media, duration, skip offset, ad parameters, click-through,
// non-linear variations, attributes) is the wrapped ad's, and the wrapper adds its tracking, its clicks
// and its companions from any of its creatives. A wrapper's part whose kind the wrapped ad lacks stays in
// the wrapper's creative, after the wrapped ad's.
std::vector<VastCreative> joinCreatives(std::vector<VastCreative> wrapper, std::vector<VastCreative> wrapped) {
    const auto linear = leadingCreative(wrapped, &VastCreative::linear);
    const auto nonLinear = leadingCreative(wrapped, &VastCreative::nonLinearAds);
    const auto companions = leadingCreative(wrapped, &VastCreative::companionAds);
    std::vector<VastTrackingEvent> linearTracking;
    std::vector<VastTrackingEvent> nonLinearTracking;
    for (auto& own : wrapper) {
        if (linear && own.linear) {
            VastLinearCreative& into = *wrapped[*linear].linear;
            append(linearTracking, own.linear->trackingEvents);
            append(into.videoClicks, own.linear->videoClicks);
            append(into.icons, own.linear->icons);
            append(into.files.mediaFiles, own.linear->files.mediaFiles);
            append(into.files.interactiveCreativeFiles, own.linear->files.interactiveCreativeFiles);
            own.linear.reset();
        }
        if (nonLinear && own.nonLinearAds) {
            append(nonLinearTracking, own.nonLinearAds->trackingEvents);
            append(wrapped[*nonLinear].nonLinearAds->nonLinear, own.nonLinearAds->nonLinear);
            own.nonLinearAds.reset();
        }
        if (companions && own.companionAds) {
            append(wrapped[*companions].companionAds->companions, own.companionAds->companions);
            own.companionAds.reset();
        }
    }
    if (linear) prepend(wrapped[*linear].linear->trackingEvents, linearTracking);
    if (nonLinear) prepend(wrapped[*nonLinear].nonLinearAds->trackingEvents, nonLinearTracking);
    for (auto& own : wrapper) {
        if (own.linear || own.nonLinearAds || own.companionAds) wrapped.push_back(std::move(own));
    }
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
        auto counted = std::make_unique<platform::SelfEndingThreads::Registration>(
            [cancelled = self->cancelled_] { cancelled->store(true); });
        std::thread([self, done, document = std::move(*document), counted = std::move(counted)]() mutable {
            platform::setCurrentThreadName("orbelan.vast-loader");
            document.ads = self->unwrap(std::move(document.ads), 0);
            done(std::move(document));
            counted.reset();
        }).detach();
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
    return read(bytes, requestId_, wrapperLevel);
}

platform::Expected<VastModel, VastError> VastParser::readDocument(std::string_view bytes,
                                                                  const std::optional<std::string>& requestId) {
    VastXMLParser parser;
    parser.requestId = requestId;
    return parser.parse(bytes);
}

platform::Expected<VastModel, VastError> VastParser::read(std::string_view bytes,
                                                          const std::optional<std::string>& requestId,
                                                          std::int64_t wrapperLevel) {
    auto model = readDocument(bytes, requestId);
    if (model) model->ads = unwrap(std::move(model->ads), wrapperLevel);
    return model;
}

std::optional<double> VastParser::fetchTimeout() const {
    const double cap = options_.singleWrapperTimeLimit > 0 && std::isfinite(options_.singleWrapperTimeLimit)
                           ? options_.singleWrapperTimeLimit
                           : kDefaultFetchTimeout;
    if (!deadline_) return cap;
    const double left = std::chrono::duration<double>(*deadline_ - platform::Clock::now()).count();
    if (left <= 0) return std::nullopt;
    return std::min(cap, left);
}

platform::Expected<VastModel, VastError> VastParser::parse(const platform::URL& url, std::int64_t wrapperLevel) {
    if (options_.wrapperLimit <= wrapperLevel) return platform::Unexpected(VastError::wrapperLimitReached);
    auto timeout = fetchTimeout();
    if (cancelled_->load() || !timeout || fetchesLeft_ <= 0) {
        return platform::Unexpected(VastError::unableToParseDocument);
    }
    --fetchesLeft_;
    platform::URLContentLoader::Options load;
    load.timeoutInterval = *timeout;
    load.maximumSize = kMaximumDocumentSize;
    load.cancelled = cancelled_;
    auto bytes = platform::URLContentLoader::load(url, load);
    if (!bytes) return platform::Unexpected(VastError::unableToParseDocument);

    // Wrapped documents never see the request id: their macro expands to nothing.
    return read(*bytes, std::nullopt, wrapperLevel);
}

std::vector<VastAd> VastParser::unwrap(std::vector<VastAd> ads, std::int64_t wrapperLevel) {
    for (auto& ad : ads) ad = unwrap(std::move(ad), wrapperLevel);
    return ads;
}

VastAd VastParser::unwrap(VastAd ad, std::int64_t wrapperLevel) {
    if (ad.type != VAdType::wrapper) return ad;
    if (!ad.wrapper || !ad.wrapper->adTagUri) return ad;
    auto wrapped = parse(*ad.wrapper->adTagUri, wrapperLevel + 1);
    if (!wrapped) {
        platform::Console::writeLine("Unable to unwrap wrapper");
        return ad;
    }
    for (auto& source : wrapped->ads) merge(std::move(source), ad);
    return ad;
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
