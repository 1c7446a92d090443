#include "orbelan/Ads/Video/AdMediaView.h"

#include <utility>

namespace orbelan {

std::optional<double> AdMediaView::duration() const {
    platform::assertOnMainQueue("AdMediaView::duration");
    return duration_;
}

void AdMediaView::setDuration(std::optional<double> duration) {
    platform::assertOnMainQueue("AdMediaView::setDuration");
    duration_ = duration;
}

std::function<void(std::optional<double>)> AdMediaView::onDuration() const {
    platform::assertOnMainQueue("AdMediaView::onDuration");
    return onDuration_;
}

void AdMediaView::setOnDuration(std::function<void(std::optional<double>)> callback) {
    platform::assertOnMainQueue("AdMediaView::setOnDuration");
    onDuration_ = std::move(callback);
}

}  // namespace orbelan
