#include "orbelan/VAST/VastParser.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "orbelan/VAST/VastXMLParser.h"
#include "platform/dispatch/DispatchTimer.h"
#include "platform/net/URLContentLoader.h"
#include "platform/system/Console.h"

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

template <class T>
void append(std::vector<T>& target, const std::vector<T>& source) {
    target.insert(target.end(), source.begin(), source.end());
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
        auto result = self->parse(std::string_view(bytes), 0);
        timer->cancel();
        if (result) {
            self->finish(std::move(*result), std::nullopt);
        } else {
            self->finish(std::nullopt, result.error());
        }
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

platform::Expected<VastModel, VastError> VastParser::read(std::string_view bytes,
                                                          const std::optional<std::string>& requestId,
                                                          std::int64_t wrapperLevel) {
    VastXMLParser parser;
    parser.requestId = requestId;
    auto parsed = parser.parse(bytes);
    if (!parsed) return platform::Unexpected(parsed.error());
    VastModel model;
    model.version = std::move(parsed->version);
    model.errors = std::move(parsed->errors);
    model.ads = unwrap(parsed->ads, wrapperLevel);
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

std::vector<VastAd> VastParser::unwrap(const std::vector<VastAd>& ads, std::int64_t wrapperLevel) {
    std::vector<VastAd> result;
    result.reserve(ads.size());
    for (const auto& ad : ads) result.push_back(unwrap(ad, wrapperLevel));
    return result;
}

VastAd VastParser::unwrap(const VastAd& ad, std::int64_t wrapperLevel) {
    if (ad.type != VAdType::wrapper) return ad;
    if (!ad.wrapper || !ad.wrapper->adTagUri) return ad;
    auto wrapped = parse(*ad.wrapper->adTagUri, wrapperLevel + 1);
    if (!wrapped) {
        platform::Console::writeLine("Unable to unwrap wrapper");
        return ad;
    }
    VastAd merged = ad;
    for (const auto& source : wrapped->ads) merge(source, merged);
    return merged;
}

void VastParser::merge(const VastAd& source, VastAd& target) {
    if (source.adSystem) target.adSystem = source.adSystem;
    if (source.adTitle && !source.adTitle->empty()) target.adTitle = source.adTitle;
    if (!source.errors.empty()) target.errors = source.errors;
    if (source.type != VAdType::unknown) target.type = source.type;
    append(target.impressions, source.impressions);

    // Creatives pair by position; neither list grows or shrinks.
    const std::size_t pairs = std::min(target.creatives.size(), source.creatives.size());
    for (std::size_t i = 0; i < pairs; ++i) {
        VastCreative& into = target.creatives[i];
        const VastCreative& from = source.creatives[i];
        if (into.linear && from.linear) {
            into.linear->duration = from.linear->duration;
            append(into.linear->files.mediaFiles, from.linear->files.mediaFiles);
            append(into.linear->files.interactiveCreativeFiles, from.linear->files.interactiveCreativeFiles);
            append(into.linear->trackingEvents, from.linear->trackingEvents);
            append(into.linear->icons, from.linear->icons);
            append(into.linear->videoClicks, from.linear->videoClicks);
        }
        if (from.companionAds) {
            if (!into.companionAds) {
                into.companionAds = from.companionAds;
            } else {
                append(into.companionAds->companions, from.companionAds->companions);
            }
        }
    }
    append(target.extensions, source.extensions);
}

}  // namespace orbelan
