#include <gtest/gtest.h>

#include <optional>

#include "orbelan/VAST/TrackingStatus.h"

namespace orbelan {
namespace {

// Both trackers refuse a tick with these errors; the texts reach host apps as they stand.
TEST(TrackingStatusTest, ProgressIsRefusedWithTheStatesOwnError) {
    const struct {
        TrackingStatus status;
        std::optional<TrackingError> refusal;
    } cases[] = {
        {TrackingStatus::unknown,
         TrackingError::unableToUpdateProgress("Cannot update tracking progress.Status is unknown")},
        {TrackingStatus::errored,
         TrackingError::unableToUpdateProgress("Cannot update tracking progress.Status is errored")},
        {TrackingStatus::complete, TrackingError::unableToUpdateProgressTrackingComplete()},
        {TrackingStatus::tracking, std::nullopt},
        {TrackingStatus::paused, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(progressRefusal(c.status), c.refusal) << static_cast<int>(c.status);
    }
}

}  // namespace
}  // namespace orbelan
