#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <memory>

#include "platform/Export.h"
#include "platform/ui/Layer.h"

namespace orbelan::platform {

class Player;

/// How a player layer fits the picture into its frame.
enum class VideoGravity { resizeAspect, resizeAspectFill, resize };

/// The layer that shows a player's picture. Main queue only.
class ORBELAN_EXPORT PlayerLayer : public Layer {
public:
    explicit PlayerLayer(std::shared_ptr<Player> player) : player_(std::move(player)) {}

    const std::shared_ptr<Player>& player() const { return player_; }
    VideoGravity videoGravity() const;
    void setVideoGravity(VideoGravity gravity);

private:
    const std::shared_ptr<Player> player_;
    VideoGravity gravity_ GUARDED_BY(mainQueueRole) = VideoGravity::resizeAspect;
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
