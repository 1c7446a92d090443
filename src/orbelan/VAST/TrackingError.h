#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <string>
#include <utility>
#include <variant>

#include "platform/Export.h"

namespace orbelan {

/// Why a playback tracker refused an operation. Compares by case and payload.
class ORBELAN_EXPORT TrackingError {
public:
    /// A progress update arrived while the tracker was in no state to take it.
    struct UnableToUpdateProgress {
        std::string msg;
    };
    /// The tracker lacked the data the operation needs.
    struct InternalError {
        std::string msg;
    };
    /// No trackable ad carries the requested id.
    struct NoAdFound {
        std::string withId;
    };
    /// The VMAP document has no usable ad break of the requested id.
    struct MissingAdBreak {};
    /// A progress update arrived after tracking had completed.
    struct UnableToUpdateProgressTrackingComplete {};
    /// A click arrived while no ad was being tracked.
    struct UnableToProvideCreativeClickThroughUrls {};
    /// Offered for completeness; no operation raises it.
    struct UnableToSkipAdAtThisTime {};

    using Value = std::variant<UnableToUpdateProgress, InternalError, NoAdFound, MissingAdBreak,
                               UnableToUpdateProgressTrackingComplete, UnableToProvideCreativeClickThroughUrls,
                               UnableToSkipAdAtThisTime>;

    static TrackingError unableToUpdateProgress(std::string msg) {
        return TrackingError(UnableToUpdateProgress{std::move(msg)});
    }
    static TrackingError internalError(std::string msg) { return TrackingError(InternalError{std::move(msg)}); }
    static TrackingError noAdFound(std::string withId) { return TrackingError(NoAdFound{std::move(withId)}); }
    static TrackingError missingAdBreak() { return TrackingError(MissingAdBreak{}); }
    static TrackingError unableToUpdateProgressTrackingComplete() {
        return TrackingError(UnableToUpdateProgressTrackingComplete{});
    }
    static TrackingError unableToProvideCreativeClickThroughUrls() {
        return TrackingError(UnableToProvideCreativeClickThroughUrls{});
    }
    static TrackingError unableToSkipAdAtThisTime() { return TrackingError(UnableToSkipAdAtThisTime{}); }

    /// The case and its payload.
    const Value& value() const { return value_; }
    /// The payload when this is unableToUpdateProgress, else nullptr.
    const UnableToUpdateProgress* ifUnableToUpdateProgress() const {
        return std::get_if<UnableToUpdateProgress>(&value_);
    }
    /// The payload when this is internalError, else nullptr.
    const InternalError* ifInternalError() const { return std::get_if<InternalError>(&value_); }
    /// The payload when this is noAdFound, else nullptr.
    const NoAdFound* ifNoAdFound() const { return std::get_if<NoAdFound>(&value_); }
    bool isMissingAdBreak() const { return std::holds_alternative<MissingAdBreak>(value_); }
    bool isUnableToUpdateProgressTrackingComplete() const {
        return std::holds_alternative<UnableToUpdateProgressTrackingComplete>(value_);
    }
    bool isUnableToProvideCreativeClickThroughUrls() const {
        return std::holds_alternative<UnableToProvideCreativeClickThroughUrls>(value_);
    }
    bool isUnableToSkipAdAtThisTime() const { return std::holds_alternative<UnableToSkipAdAtThisTime>(value_); }

    /// A text a host can print: the case with its values and what went wrong, such as
    /// noAdFound(withId: "ad-7"): no trackable ad carries this id.
    std::string description() const;

    friend ORBELAN_EXPORT bool operator==(const TrackingError& a, const TrackingError& b);

private:
    explicit TrackingError(Value value) : value_(std::move(value)) {}
    Value value_;
};

/// Why the tracking data of an ad could not be built.
enum class TrackingCreativeError {
    /// The ad's linear part states no duration.
    noDurationInVastLinearCreative,
};

/// What starting an ad may fail with: a tracking error or a creative error.
using TrackAdStartError = std::variant<TrackingError, TrackingCreativeError>;

}  // namespace orbelan

#endif  // ORBELAN_CPP20
