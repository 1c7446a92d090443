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
class Button;
class Label;
class Player;
}  // namespace platform

class VastTracker;

/// The remaining-time text for seconds: "mm:ss" under an hour, "h:mm:ss" from an hour on; none for a time
/// that is not finite. Negative times show as "00:00", times beyond 9999 hours as "9999:59:59".
ORBELAN_EXPORT std::optional<std::string> formatPlaybackTime(double seconds);

/// The strip of playback controls along a media view's bottom edge: play/pause, sound on/off and the
/// remaining time. It drives its player and reports pause, resume, mute and unmute to its VAST tracker.
/// Main queue only.
/// Its completions and handlers must not throw: a throw ends the process on a kit thread, and leaves the kit's work
/// half done on the main thread.
class ORBELAN_EXPORT PlayBackView : public platform::View {
public:
    /// A strip whose content view (buttons and label) starts hidden, so that tap() refuses its buttons until
    /// contentView()->setHidden(false), which AdMediaView does for its own strip.
    static std::shared_ptr<PlayBackView> make(platform::Rect frame = {});
    ~PlayBackView() override;

    /// The view holding the controls, hidden from make(); while it or the strip is hidden, tap() refuses the buttons.
    std::shared_ptr<platform::View> contentView() const;
    /// Shows "ic-play" or "ic-pause"; a tap plays, pauses or replays the player, and without one tap() returns true
    /// having done nothing.
    std::shared_ptr<platform::Button> playPauseButton() const;
    /// Shows "ic-audio" or "ic-no-audio"; a tap toggles the sound.
    std::shared_ptr<platform::Button> audioButton() const;
    /// The time left of the current item.
    std::shared_ptr<platform::Label> timeRemainingLabel() const;

    /// The player the strip drives.
    std::shared_ptr<platform::Player> player() const;
    void setPlayer(std::shared_ptr<platform::Player> player);
    /// The tracker the strip reports to.
    std::shared_ptr<VastTracker> vastTracker() const;
    void setVastTracker(std::shared_ptr<VastTracker> tracker);
    /// Called after a play/pause tap, a sound toggle and each change of the output volume.
    void setPauseAutoHidePlayBackClosure(std::function<void()> hook);

    bool isMuted() const;
    /// Whether the current item played to its end (a tap then replays it).
    bool isVideoFinished() const;

    /// Watches the player's status, its time and its item's end, and the output volume; once, after
    /// setPlayer.
    void addObservers();
    /// Plays, reporting resume when a pause came before.
    void play();
    /// Pauses, reporting pause.
    void pause();
    /// Plays again from the start, reporting resume.
    void replay();
    /// What a tap on the play/pause button does.
    void togglePlayPause();
    /// What a tap on the audio button does: sound off or on, reporting mute or unmute.
    void toggleMute();
    /// Turns the sound off or on; only a change is applied and reported.
    void setMuted(bool muted);

private:
    struct State;
    explicit PlayBackView(platform::Rect frame);
    void buildContent();
    void playerDidFinishPlaying();

    std::unique_ptr<State> state_;
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
