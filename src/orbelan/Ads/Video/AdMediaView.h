#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Export.h"
#include "platform/ui/View.h"

namespace orbelan {

namespace platform {
class Player;
class PlayerItem;
class PlayerLayer;
}  // namespace platform

class PlayBackView;
class VastTracker;
struct VastAd;
struct VastModel;
class VastError;

/// The view that plays one VAST video ad in the host's layout: assigning a VAST document to video parses
/// it, plays (muted) the first media file of its first ad in play order that has a playable one, with a
/// controls strip along the bottom, and reports that ad's impression, start, quartiles and completion to
/// its tracking URLs. Main queue only; made with make().
/// Its completions and handlers must not throw: a throw ends the process on a kit thread, and leaves the kit's work
/// half done on the main thread.
class ORBELAN_EXPORT AdMediaView : public platform::View {
public:
    /// A view with its own player, player layer and controls strip, and no ad yet.
    static std::shared_ptr<AdMediaView> make(platform::Rect frame = {});
    ~AdMediaView() override;

    /// The VAST document last assigned; none before the first.
    std::optional<std::string> video() const;
    /// Parses document and plays its ad; every assignment does so again, also of the same text.
    void setVideo(std::string document);

    /// Whether the controls strip shows (true after each assignment of video).
    bool showPlayBack() const;
    void setShowPlayBack(bool show);
    /// True shows the strip with only its remaining time; false hides the whole strip.
    bool showOnlyRemainingTime() const;
    void setShowOnlyRemainingTime(bool only);

    /// The loaded video's length in seconds, as the native-ad view stores it; the view never sets it.
    std::optional<double> duration() const;
    void setDuration(std::optional<double> duration);
    /// Called at each ad start with the ad's length (none when the tracker cannot tell it).
    std::function<void(std::optional<double>)> onDuration() const;
    void setOnDuration(std::function<void(std::optional<double>)> callback);

    /// The current item's time in seconds; none before an item is installed.
    std::optional<double> currentTime() const;
    /// The id of the ad last started.
    std::optional<std::string> vastId() const;

    /// The view's one player, for the host to drive playback.
    std::shared_ptr<platform::Player> contentPlayer() const;
    /// The layer showing the player's picture, filling the view.
    std::shared_ptr<platform::PlayerLayer> playerLayer() const;
    /// The controls strip, its content view shown, whose buttons take taps while this view and the strip show (see
    /// setShowPlayBack and setShowOnlyRemainingTime, which hide the strip or its buttons).
    std::shared_ptr<PlayBackView> playBackView() const;
    /// The tracker of the document last parsed, holding only the ad that plays when one does; none before.
    std::shared_ptr<VastTracker> vastTracker() const;

protected:
    void layoutSubviews() override;

private:
    struct State;
    explicit AdMediaView(platform::Rect frame);
    void setupPlayer();
    void handleVastResult(const VastModel* model, std::optional<VastError> error);
    void startPlayback(const VastAd& ad, std::shared_ptr<platform::PlayerItem> item);
    void videoEnded();
    void reportProgress(double time);

    std::unique_ptr<State> state_;
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
