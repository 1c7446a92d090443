/*
 * Turns a tracking error into text and compares two of them, in both cases by visiting the variant
 * that holds the case. Each case has its own text overload, while comparison has overloads just
 * for the three cases that carry a string.
 */
#include "orbelan/VAST/TrackingError.h"

namespace orbelan {
namespace {

// Payload-free cases are equal by case alone.
template <class T>
bool samePayload(const T&, const T&) {
    // The plain overloads below win over this template. A new case with a payload needs one too,
    // or its values would be ignored without a compile error.
    return true;
}
bool samePayload(const TrackingError::UnableToUpdateProgress& a, const TrackingError::UnableToUpdateProgress& b) {
    return a.msg == b.msg;
}
bool samePayload(const TrackingError::InternalError& a, const TrackingError::InternalError& b) {
    return a.msg == b.msg;
}
bool samePayload(const TrackingError::NoAdFound& a, const TrackingError::NoAdFound& b) { return a.withId == b.withId; }

std::string quotedPayload(const std::string& text) { return "\"" + text + "\""; }

std::string trackingCaseText(const TrackingError::UnableToUpdateProgress& error) {
    return "unableToUpdateProgress(msg: " + quotedPayload(error.msg) +
           "): the tracker is in no state to take a progress update";
}
std::string trackingCaseText(const TrackingError::InternalError& error) {
    return "internalError(msg: " + quotedPayload(error.msg) + "): the tracker lacks data the operation needs";
}
std::string trackingCaseText(const TrackingError::NoAdFound& error) {
    return "noAdFound(withId: " + quotedPayload(error.withId) + "): no trackable ad carries this id";
}
std::string trackingCaseText(const TrackingError::MissingAdBreak&) {
    return "missingAdBreak: the VMAP document has no ad break of this id with VAST ad data";
}
std::string trackingCaseText(const TrackingError::UnableToUpdateProgressTrackingComplete&) {
    return "unableToUpdateProgressTrackingComplete: a progress update arrived after tracking had completed";
}
std::string trackingCaseText(const TrackingError::UnableToProvideCreativeClickThroughUrls&) {
    return "unableToProvideCreativeClickThroughUrls: a click arrived while no ad was being tracked";
}
std::string trackingCaseText(const TrackingError::UnableToSkipAdAtThisTime&) {
    return "unableToSkipAdAtThisTime: the ad cannot be skipped at this time";
}

}  // namespace

std::string TrackingError::description() const {
    // Overload resolution picks the text, so a case without a trackingCaseText overload does not
    // compile.
    return std::visit([](const auto& error) { return trackingCaseText(error); }, value_);
}

bool operator==(const TrackingError& a, const TrackingError& b) {
    // Must come first: with different cases held, the std::get below would throw
    // std::bad_variant_access.
    if (a.value_.index() != b.value_.index()) return false;
    return std::visit(
        [&](const auto& left) {
            using T = std::decay_t<decltype(left)>;
            // Both sides hold T here, so one visit over a is enough.
            return samePayload(left, std::get<T>(b.value_));
        },
        a.value_);
}

}  // namespace orbelan
