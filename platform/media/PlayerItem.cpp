/*
 * Holds an item's URL, length and readiness, and passes a new length on to the player that has the
 * item.
 */
#include "platform/media/PlayerItem.h"

#include <limits>

#include "platform/media/Player.h"

namespace orbelan::platform {

std::shared_ptr<PlayerItem> PlayerItem::make(const URL& url) {
    const auto scheme = url.scheme();
    // A URL without a scheme is refused too, so callers must check for null.
    if (!scheme || (*scheme != "http" && *scheme != "https")) return nullptr;
    return std::shared_ptr<PlayerItem>(new PlayerItem(url));
}

PlayerItem::PlayerItem(URL url) : url_(std::move(url)), duration_(std::numeric_limits<double>::quiet_NaN()) {}

PlayerItemStatus PlayerItem::status() const {
    assertOnMainQueue("PlayerItem::status");
    return status_;
}

double PlayerItem::duration() const {
    assertOnMainQueue("PlayerItem::duration");
    return duration_;
}

void PlayerItem::setDuration(double seconds) {
    assertOnMainQueue("PlayerItem::setDuration");
    duration_ = seconds;
    status_ = PlayerItemStatus::readyToPlay;
    // Comes last because a running player reads the new duration back while restarting its run.
    if (auto player = player_.lock()) player->itemDurationChanged(*this);
}

}  // namespace orbelan::platform
