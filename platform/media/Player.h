#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Export.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/media/PlayerItem.h"

namespace orbelan::platform {

/// Whether a player can play.
enum class PlayerStatus { unknown, readyToPlay };

/// A headless media player: it plays one item at a time, its time running with the platform clock while
/// it plays (so a test moves playback by advancing the manual clock), stopping at the item's end, where
/// it posts playerItemDidPlayToEndTimeNotification with the item as sender. Observers and seek
/// completions run on the main queue. Main queue only; held by std::shared_ptr.
/// Its observers and completions must not throw: a throw ends the process on a kit thread, and leaves the kit's work
/// half done on the main thread.
class ORBELAN_EXPORT Player : public std::enable_shared_from_this<Player> {
public:
    using ObserverId = std::uint64_t;

    static std::shared_ptr<Player> make();
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    /// Ready once it has been given an item; unknown before.
    PlayerStatus status() const;
    /// Calls observer with the new status on each change until removed.
    ObserverId addStatusObserver(std::function<void(PlayerStatus)> observer);
    void removeStatusObserver(ObserverId id);

    std::shared_ptr<PlayerItem> currentItem() const;
    /// Plays item (or nothing) from its start, keeping the rate.
    void replaceCurrentItem(std::shared_ptr<PlayerItem> item);

    /// 1 while playing, 0 while paused or after the end.
    double rate() const;
    /// Plays the current item on from its time; at the item's end it does nothing.
    void play();
    void pause();
    bool isMuted() const;
    void setMuted(bool muted);

    /// The current item's time in seconds; 0 without an item.
    double currentTime() const;
    /// Moves to seconds (kept within the item) and then calls completion(true) on the main queue.
    void seek(double seconds, std::function<void(bool finished)> completion = {});

    /// Calls block with the item's time each time it passes a whole multiple of interval seconds during
    /// play, until removed.
    ObserverId addPeriodicTimeObserver(double interval, std::function<void(double time)> block);
    void removeTimeObserver(ObserverId id);

private:
    struct Run;
    struct Event;
    struct TimeObserver {
        ObserverId id;
        double interval;
        std::function<void(double)> block;
    };
    struct StatusObserver {
        ObserverId id;
        std::function<void(PlayerStatus)> observer;
    };
    friend class PlayerItem;

    Player() = default;
    void itemDurationChanged(const PlayerItem& item) REQUIRES(mainQueueRole);
    void startRun() REQUIRES(mainQueueRole);
    void stopRun() REQUIRES(mainQueueRole);
    void restartRun() REQUIRES(mainQueueRole);
    void deliver(const std::shared_ptr<Run>& run, const Event& event) REQUIRES(mainQueueRole);
    double duration() const REQUIRES(mainQueueRole);

    std::shared_ptr<PlayerItem> item_ GUARDED_BY(mainQueueRole);
    PlayerStatus status_ GUARDED_BY(mainQueueRole) = PlayerStatus::unknown;
    double rate_ GUARDED_BY(mainQueueRole) = 0;
    bool muted_ GUARDED_BY(mainQueueRole) = false;
    // The item's time at the moment the clock read anchorClock_; while playing, time runs on from there.
    double anchorTime_ GUARDED_BY(mainQueueRole) = 0;
    std::chrono::steady_clock::time_point anchorClock_ GUARDED_BY(mainQueueRole);
    ObserverId nextId_ GUARDED_BY(mainQueueRole) = 1;
    std::vector<TimeObserver> timeObservers_ GUARDED_BY(mainQueueRole);
    std::vector<StatusObserver> statusObservers_ GUARDED_BY(mainQueueRole);
    std::shared_ptr<Run> run_ GUARDED_BY(mainQueueRole);
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
