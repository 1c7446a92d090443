/*
 * Turns a tracker's status into the error that refuses a progress tick. Complete has an error of
 * its own, unknown and errored share one kind with different texts, and tracking and paused give
 * nullopt.
 */
#include "orbelan/VAST/TrackingStatus.h"

namespace orbelan {

std::optional<TrackingError> progressRefusal(TrackingStatus status) {
    switch (status) {
        case TrackingStatus::complete: return TrackingError::unableToUpdateProgressTrackingComplete();
        case TrackingStatus::unknown:
            return TrackingError::unableToUpdateProgress("Cannot update tracking progress.Status is unknown");
        case TrackingStatus::errored:
            return TrackingError::unableToUpdateProgress("Cannot update tracking progress.Status is errored");
        case TrackingStatus::tracking:
        case TrackingStatus::paused: break;
    }
    return std::nullopt;
}

}  // namespace orbelan
