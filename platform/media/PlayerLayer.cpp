/*
 * Reads and stores the layer's video gravity, asserting the main queue on each access; setting it
 * triggers nothing else.
 */
#include "platform/media/PlayerLayer.h"

namespace orbelan::platform {

VideoGravity PlayerLayer::videoGravity() const {
    assertOnMainQueue("PlayerLayer::videoGravity");
    return gravity_;
}

void PlayerLayer::setVideoGravity(VideoGravity gravity) {
    assertOnMainQueue("PlayerLayer::setVideoGravity");
    gravity_ = gravity;
}

}  // namespace orbelan::platform
