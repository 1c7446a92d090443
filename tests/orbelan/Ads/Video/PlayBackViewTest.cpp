// The playback strip: its time text, what its taps do to the player and report to the tracker, and what it
// hears from the player, the audio session and the end of items.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Ads/Video/MediaFixture.h"
#include "orbelan/Ads/Video/PlayBackView.h"
#include "orbelan/VAST/VastTracker.h"
#include "platform/media/AudioSession.h"
#include "platform/media/Player.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace orbelan {
namespace {

using trackertest::event;
using E = TrackingEventType;

// Fractions of a second are dropped, not rounded, so 3599.9 stays "59:59" and does not become an
// hour. The hours form carries no leading zero: 7325.4 is 2 * 3600 + 2 * 60 + 5, hence "2:02:05".
// Negative times show as zero, and finite times past the top stay at "9999:59:59".
TEST(FormatPlaybackTime, MinutesUnderAnHourHoursFromThenNothingForTimesThatAreNotFinite) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct {
        double seconds;
        std::optional<std::string> text;
    } cases[] = {
        {0, "00:00"},        {65.9, "01:05"},      {3599.9, "59:59"},
        {3600, "1:00:00"},   {7325.4, "2:02:05"},  {-0.4, "00:00"},
        {-7325, "00:00"},    {1e12, "9999:59:59"}, {1e300, "9999:59:59"},
        {inf, std::nullopt}, {-inf, std::nullopt}, {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(formatPlaybackTime(c.seconds), c.text);
    }
}

// The player starts without an item, so each test decides when it becomes ready and how long the
// item is.
class PlayBackViewTest : public mediatest::MediaTest {
protected:
    void SetUp() override {
        MediaTest::SetUp();
        // As the media view does once it has given the strip its player.
        strip->contentView()->setHidden(false);
        strip->setPlayer(player);
        strip->addObservers();
        // Counts calls of the hook. Taps, mute changes and volume changes raise it; a direct
        // play() does not, which is why one play() and four taps give 4 in the first test.
        strip->setPauseAutoHidePlayBackClosure([this] { ++hooks; });
    }

    // A tracker whose ad is being tracked, as after an ad's start.
    void attachTracker() {
        using trackertest::linearCreative;
        // The ad carries just the four events that the strip's buttons can cause, so progress
        // events cannot slip into the expected lists.
        auto model = trackertest::document(
            {trackertest::ad("a", std::nullopt,
                             {linearCreative(20, {event(E::pause, "pause"), event(E::resume, "resume"),
                                                  event(E::mute, "mute"), event(E::unmute, "unmute")})})});
        tracker = std::make_shared<VastTracker>(model, 0.0, false, std::weak_ptr<VastTrackerDelegate>(), false);
        ASSERT_TRUE(tracker->trackAdStart("a"));
        strip->setVastTracker(tracker);
        // Empties the log, so that a test sees only what happens after the ad's start.
        fired();
    }
    std::string buttonImage() const { return strip->playPauseButton()->currentImage()->name; }

    std::shared_ptr<PlayBackView> strip = PlayBackView::make();
    std::shared_ptr<platform::Player> player = platform::Player::make();
    std::shared_ptr<platform::PlayerItem> item =
        platform::PlayerItem::make(*platform::URL::parse("https://cdn.test/a.mp4"));
    std::shared_ptr<VastTracker> tracker;
    int hooks = 0;
};

// The strip has to remember a reported pause: play() alone fires nothing, while a tap that follows
// a pause fires "resume".
TEST_F(PlayBackViewTest, PauseAndPlayReportPauseThenResumeOnlyAfterAPause) {
    attachTracker();
    player->replaceCurrentItem(item);
    EXPECT_EQ(buttonImage(), "ic-pause") << "the player became ready";
    strip->play();
    EXPECT_TRUE(fired().empty()) << "no pause came before";
    // The second round shows that a resume clears the remembered pause and that the pair can be
    // reported again.
    for (int round = 0; round < 2; ++round) {
        strip->playPauseButton()->tap();
        EXPECT_EQ(player->rate(), 0);
        EXPECT_EQ(buttonImage(), "ic-play");
        strip->playPauseButton()->tap();
        EXPECT_EQ(player->rate(), 1);
        EXPECT_EQ(buttonImage(), "ic-pause");
        EXPECT_EQ(fired(), (std::vector<std::string>{"pause", "resume"}));
    }
    EXPECT_EQ(hooks, 4);
}

TEST_F(PlayBackViewTest, ATapAfterTheEndReplaysFromTheStart) {
    attachTracker();
    item->setDuration(3);
    player->replaceCurrentItem(item);
    strip->play();
    // One second more than the item lasts: the end is passed and the position stays at 3.
    play(4);
    EXPECT_TRUE(strip->isVideoFinished());
    EXPECT_EQ(buttonImage(), "ic-play");
    EXPECT_EQ(player->currentTime(), 3);

    strip->playPauseButton()->tap();
    EXPECT_EQ(buttonImage(), "ic-pause");
    EXPECT_FALSE(strip->isVideoFinished());
    // The log was last emptied in attachTracker(), so this covers the whole playback. Reaching the
    // end reported no pause, yet the replay still reports "resume".
    EXPECT_EQ(fired(), (std::vector<std::string>{"resume"}));
    // The button and the finished flag change within the tap; the position and the rate are
    // checked only once the main queue has run.
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(player->currentTime(), 0);
    EXPECT_EQ(player->rate(), 1);
    play(1);
    EXPECT_EQ(player->currentTime(), 1);

    // Without an ad being tracked (after its completion, say) a replay reports nothing.
    strip->setVastTracker(nullptr);
    // The replay stood at 1 of 3 seconds, so three more pass the end again and the next tap is a
    // replay too.
    play(3);
    strip->playPauseButton()->tap();
    EXPECT_TRUE(fired().empty());
}

TEST_F(PlayBackViewTest, OnlyTheEndOfItsOwnPlayersItemFinishesTheStrip) {
    item->setDuration(30);
    player->replaceCurrentItem(item);
    strip->play();
    auto other = platform::Player::make();
    other->replaceCurrentItem(platform::PlayerItem::make(*platform::URL::parse("https://host.test/episode.mp4")));
    other->currentItem()->setDuration(2);
    other->play();
    // Long enough for the other player's 2-second item to end while the strip's own 30-second item
    // is still running.
    play(3);
    EXPECT_FALSE(strip->isVideoFinished());
    EXPECT_EQ(buttonImage(), "ic-pause");
    // A finished strip would answer this tap with a replay, so the rate of 0 confirms that the
    // foreign end changed nothing inside it.
    strip->playPauseButton()->tap();
    EXPECT_EQ(player->rate(), 0) << "a tap pauses rather than replays";
}

TEST_F(PlayBackViewTest, TheMuteToggleSetsThePlayerAndReportsMuteAndUnmute) {
    strip->toggleMute();  // no tracker yet: nothing to report, nothing breaks
    EXPECT_TRUE(player->isMuted());
    attachTracker();
    strip->audioButton()->tap();
    EXPECT_FALSE(player->isMuted());
    EXPECT_EQ(strip->audioButton()->currentImage()->name, "ic-audio");
    strip->setMuted(false);  // no change, no report
    strip->setMuted(true);
    EXPECT_EQ(strip->audioButton()->currentImage()->name, "ic-no-audio");
    // The first toggle is missing here because it came before the tracker. The hook does not
    // depend on a tracker: it counts that toggle, the tap and setMuted(true), but not the call
    // that changed nothing.
    EXPECT_EQ(fired(), (std::vector<std::string>{"unmute", "mute"}));
    EXPECT_EQ(hooks, 3);
}

TEST_F(PlayBackViewTest, AVolumeChangeReachesOnlyTheHook) {
    attachTracker();
    item->setDuration(30);
    player->replaceCurrentItem(item);
    strip->play();
    auto& session = platform::AudioSession::shared();
    // Picks a level that differs from the present one whatever the machine starts with: above 0.5
    // it goes to 0.2, otherwise to 0.9.
    session.setOutputVolume(session.outputVolume() > 0.5 ? 0.2 : 0.9);
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(player->rate(), 1);
    EXPECT_FALSE(player->isMuted());
    EXPECT_FALSE(strip->isMuted());
    EXPECT_TRUE(fired().empty());

    // A strip that is gone hears nothing.
    strip.reset();
    session.setOutputVolume(session.outputVolume() > 0.5 ? 0.2 : 0.9);
    platform::RunLoop::main().runUntilIdle();
    // The count stays at 1 from the earlier change, although the volume has changed once more.
    EXPECT_EQ(hooks, 1);
}

TEST_F(PlayBackViewTest, TheLabelShowsTheTimeLeftEveryHalfSecondOnceTheLengthIsKnown) {
    auto label = strip->timeRemainingLabel();
    // A text the strip would not write itself, so any update shows.
    label->setText("--");
    player->replaceCurrentItem(item);
    strip->play();
    play(2);
    EXPECT_EQ(label->text(), "--") << "an unknown length leaves the text";
    item->setDuration(75);
    clock_.advance(std::chrono::milliseconds(500));
    platform::RunLoop::main().runUntilIdle();
    // 2.5 of 75 seconds have played. The 72.5 left lose their fraction and read "01:12".
    EXPECT_EQ(label->text(), "01:12");
    play(72);
    // The position is now 74.5. The half second left already shows as zero, before the item has
    // ended.
    EXPECT_EQ(label->text(), "00:00");
}

}  // namespace
}  // namespace orbelan
