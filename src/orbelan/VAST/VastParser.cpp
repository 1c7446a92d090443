#include "orbelan/VAST/VastParser.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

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

// Whether any of the creatives has a part of the kind named by part.
template <class Part>
bool anyHas(const std::vector<VastCreative>& creatives, std::optional<Part> VastCreative::*part) {
    return std::any_of(creatives.begin(), creatives.end(),
                       [part](const VastCreative& creative) { return (creative.*part).has_value(); });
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
        platform::SelfEndingThreads::start([cancelled = self->cancelled_] { cancelled->store(true); },
                                           [self, done, document = std::move(*document)]() mutable {
                                               platform::setCurrentThreadName("orbelan.vast-loader");
                                               document.ads = self->unwrap(std::move(document.ads), 0);
                                               done(std::move(document));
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
    // A wrapper often carries no creative of a kind (many carry only impressions and errors): the wrapped
    // ad's parts of that kind have nothing to merge into, so they are taken whole, at their own position.
    const bool takesLinear = !anyHas(target.creatives, &VastCreative::linear);
    const bool takesNonLinear = !anyHas(target.creatives, &VastCreative::nonLinearAds);
    const bool takesCompanions = !anyHas(target.creatives, &VastCreative::companionAds);
    // When what plays comes whole from the wrapped ad, the wrapper's error URLs stay beside the wrapped
    // ad's, as its impressions do; otherwise the wrapped ad's replace them.
    const bool keepsErrors = (takesLinear && anyHas(source.creatives, &VastCreative::linear)) ||
                             (takesNonLinear && anyHas(source.creatives, &VastCreative::nonLinearAds));

    if (source.adSystem) target.adSystem = std::move(source.adSystem);
    if (source.adTitle && !source.adTitle->empty()) target.adTitle = std::move(source.adTitle);
    if (keepsErrors) {
        append(target.errors, source.errors);
    } else if (!source.errors.empty()) {
        target.errors = std::move(source.errors);
    }
    if (source.type != VAdType::unknown) target.type = source.type;
    append(target.impressions, source.impressions);

    // Creatives pair by position. Of the kinds the wrapper has, a source creative beyond the wrapper's
    // count is dropped; the kinds it has none of come along in a creative of their own.
    const std::size_t wrapperCount = target.creatives.size();
    for (std::size_t i = 0; i < source.creatives.size(); ++i) {
        VastCreative& from = source.creatives[i];
        if (i >= wrapperCount) {
            if (!takesLinear) from.linear.reset();
            if (!takesNonLinear) from.nonLinearAds.reset();
            if (!takesCompanions) from.companionAds.reset();
            if (from.linear || from.nonLinearAds || from.companionAds) target.creatives.push_back(std::move(from));
            continue;
        }
        VastCreative& into = target.creatives[i];
        if (into.linear && from.linear) {
            into.linear->duration = from.linear->duration;
            append(into.linear->files.mediaFiles, from.linear->files.mediaFiles);
            append(into.linear->files.interactiveCreativeFiles, from.linear->files.interactiveCreativeFiles);
            append(into.linear->trackingEvents, from.linear->trackingEvents);
            append(into.linear->icons, from.linear->icons);
            append(into.linear->videoClicks, from.linear->videoClicks);
        } else if (takesLinear && from.linear) {
            into.linear = std::move(from.linear);
        }
        if (takesNonLinear && from.nonLinearAds) into.nonLinearAds = std::move(from.nonLinearAds);
        if (from.companionAds) {
            if (!into.companionAds) {
                into.companionAds = std::move(from.companionAds);
            } else {
                append(into.companionAds->companions, from.companionAds->companions);
            }
        }
    }
    append(target.extensions, source.extensions);
}

}  // namespace orbelan
