#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <memory>

#include "platform/Export.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/net/URL.h"

namespace orbelan::platform {

class Player;

/// Posted through the default notification centre, with the item as sender, when an item plays to its end.
inline constexpr const char* playerItemDidPlayToEndTimeNotification = "AVPlayerItemDidPlayToEndTimeNotification";

/// Whether an item's media can be played yet.
enum class PlayerItemStatus { unknown, readyToPlay };

/// One piece of media for a Player: its URL and, once the media has loaded, its length. Headless: nothing
/// is fetched; whoever stands in for the media pipeline (a test, the example host) reports the length with
/// setDuration(). Main queue only; held by std::shared_ptr.
class ORBELAN_EXPORT PlayerItem {
public:
    /// An item for url; none unless url is http or https.
    static std::shared_ptr<PlayerItem> make(const URL& url);

    const URL& url() const { return url_; }
    PlayerItemStatus status() const;
    /// The length in seconds: NaN while unknown and for an indefinite (live) stream.
    double duration() const;
    /// The media loaded with this length (NaN or infinity for an indefinite one); the item is then ready.
    void setDuration(double seconds);

private:
    friend class Player;
    explicit PlayerItem(URL url);

    const URL url_;
    double duration_ GUARDED_BY(mainQueueRole);
    PlayerItemStatus status_ GUARDED_BY(mainQueueRole) = PlayerItemStatus::unknown;
    // The player playing the item, told when the length becomes known.
    std::weak_ptr<Player> player_ GUARDED_BY(mainQueueRole);
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
