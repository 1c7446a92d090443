#include "orbelan/VAST/TrackingError.h"

namespace orbelan {
namespace {

// Payload-free cases are equal by case alone.
template <class T>
bool samePayload(const T&, const T&) {
    return true;
}
bool samePayload(const TrackingError::UnableToUpdateProgress& a, const TrackingError::UnableToUpdateProgress& b) {
    return a.msg == b.msg;
}
bool samePayload(const TrackingError::InternalError& a, const TrackingError::InternalError& b) {
    return a.msg == b.msg;
}
bool samePayload(const TrackingError::NoAdFound& a, const TrackingError::NoAdFound& b) { return a.withId == b.withId; }

}  // namespace

bool operator==(const TrackingError& a, const TrackingError& b) {
    if (a.value_.index() != b.value_.index()) return false;
    return std::visit(
        [&](const auto& left) {
            using T = std::decay_t<decltype(left)>;
            return samePayload(left, std::get<T>(b.value_));
        },
        a.value_);
}

}  // namespace orbelan
