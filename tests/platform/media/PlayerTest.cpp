// The headless player: which URLs make items, time on the manual clock, ticks, the end, seeks and status.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerLayer.h"
#include "platform/time/Clock.h"

using namespace orbelan::platform;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// The URL is dereferenced unchecked, so it must parse and have a scheme that makes an item. The
// duration is passed on as given, NaN included, which leaves the item indefinite.
std::shared_ptr<PlayerItem> item(double duration) {
    auto made = PlayerItem::make(*URL::parse("https://cdn.test/ad.mp4"));
    made->setDuration(duration);
    return made;
}

class PlayerTest : public ::testing::Test {
protected:
    // The main run loop is shared between tests, so whatever a test left queued is run here, while
    // the fixture's clock and observer token still exist, and not in the next test.
    void TearDown() override { RunLoop::main().runUntilIdle(); }

    // Advances the clock by the given seconds and runs what that handed to the main queue.
    void advance(double secondsBy) {
        // The cast drops any fraction finer than the clock's own unit. The clock must move before
        // the queue is drained, since moving it is what queues the work.
        clock_.advance(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(secondsBy)));
        RunLoop::main().runUntilIdle();
    }

    // Records each notification of the end of any item, by sender.
    std::vector<const void*> observeEnds() {
        // Each call starts a fresh list. The lambda shares ownership of its own list, so an
        // observer added by an earlier call keeps writing to the old one and cannot touch the new
        // one.
        auto ends = std::make_shared<std::vector<const void*>>();
        NotificationCenter::defaultCenter().addObserver(
            endObserver_, playerItemDidPlayToEndTimeNotification, nullptr,
            [ends](const Notification& notification) { ends->push_back(notification.object.get()); });
        ends_ = ends;
        // This is a copy of a list that is still empty; later notifications show only through
        // ends().
        return *ends;
    }
    // Before observeEnds() has been called this is empty, so an empty result proves something only
    // after that call. The pointers serve as identities to compare, not to dereference.
    std::vector<const void*> ends() const { return ends_ ? *ends_ : std::vector<const void*>{}; }

    ScopedManualClock clock_;
    std::shared_ptr<int> endObserver_ = std::make_shared<int>(0);
    std::shared_ptr<std::vector<const void*>> ends_;
};

TEST_F(PlayerTest, OnlyHttpAndHttpsURLsMakeItems) {
    const struct {
        const char* url;
        bool made;
    } cases[] = {{"http://cdn.test/a.mp4", true}, {"https://cdn.test/a.mp4", true}, {"HTTPS://cdn.test/a.mp4", true},
                 {"file:///etc/passwd", false},   {"ftp://cdn.test/a.mp4", false},  {"data:video/mp4;base64,AA", false},
                 {"javascript:alert(1)", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto url = URL::parse(c.url);
        ASSERT_TRUE(url);
        EXPECT_EQ(PlayerItem::make(*url) != nullptr, c.made);
    }
    // Whether a text without a scheme parses at all is left open; if it does, it must not make an
    // item.
    auto relative = URL::parse("clip.mp4");
    if (relative) {
        EXPECT_EQ(PlayerItem::make(*relative), nullptr);
    }
}

TEST_F(PlayerTest, TimeRunsWithTheClockOnlyWhilePlayingAndStopsAtTheEndWithOneNotification) {
    auto player = Player::make();
    auto clip = item(3);
    observeEnds();
    std::vector<double> ticks;
    player->addPeriodicTimeObserver(1.0, [&](double time) { ticks.push_back(time); });
    player->replaceCurrentItem(clip);
    advance(5);
    EXPECT_EQ(player->currentTime(), 0) << "not playing yet";
    EXPECT_TRUE(ticks.empty());

    player->play();
    advance(1.5);
    EXPECT_DOUBLE_EQ(player->currentTime(), 1.5);
    player->pause();
    advance(10);
    EXPECT_DOUBLE_EQ(player->currentTime(), 1.5);
    // Ticks fall at multiples of the interval in the item's time, not in time since play. Pausing
    // at 1.5 and resuming therefore gives the next tick at 2.0, not 2.5.
    EXPECT_EQ(ticks, (std::vector<double>{1.0}));

    player->play();
    advance(10);
    EXPECT_EQ(ticks, (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_DOUBLE_EQ(player->currentTime(), 3.0);
    EXPECT_EQ(player->rate(), 0);
    EXPECT_EQ(ends(), (std::vector<const void*>{clip.get()}));

    player->play();
    advance(10);
    EXPECT_EQ(ends().size(), 1u) << "play at the end does nothing";
}

TEST_F(PlayerTest, OneLongAdvanceDeliversEveryTickOfEachObserverInOrder) {
    auto player = Player::make();
    std::vector<std::string> log;
    player->addPeriodicTimeObserver(1.0, [&](double time) { log.push_back("s" + std::to_string(int(time * 10))); });
    player->addPeriodicTimeObserver(0.5, [&](double time) { log.push_back("h" + std::to_string(int(time * 10))); });
    observeEnds();
    player->replaceCurrentItem(item(2));
    player->play();
    advance(60);
    // Both observers are due at 1.0 and 2.0, and there the one added first goes first: s10 before
    // h10. The ticks at 2.0, the item's very end, are still delivered, and none follow in the
    // remaining 58 seconds.
    EXPECT_EQ(log, (std::vector<std::string>{"h5", "s10", "h10", "h15", "s20", "h20"}));
    EXPECT_EQ(ends().size(), 1u);
}

TEST_F(PlayerTest, AnIndefiniteItemTicksWithoutEndingUntilItsLengthIsKnown) {
    auto player = Player::make();
    auto live = PlayerItem::make(*URL::parse("http://cdn.test/live.m3u8"));
    EXPECT_TRUE(std::isnan(live->duration()));
    EXPECT_EQ(live->status(), PlayerItemStatus::unknown);
    int ticks = 0;
    player->addPeriodicTimeObserver(1.0, [&](double) { ++ticks; });
    observeEnds();
    player->replaceCurrentItem(live);
    player->play();
    advance(100);
    EXPECT_EQ(ticks, 100);
    EXPECT_TRUE(ends().empty());

    // An infinite length counts as no known end, just as NaN does, so playback runs on from 100 to
    // 110.
    live->setDuration(std::numeric_limits<double>::infinity());
    advance(10);
    EXPECT_TRUE(ends().empty());

    // Setting the length while playing must schedule the end: from 110 it is 2 seconds away, so
    // the advance of 20 stops at 112.
    live->setDuration(112);
    EXPECT_EQ(live->status(), PlayerItemStatus::readyToPlay);
    advance(20);
    EXPECT_EQ(ends().size(), 1u);
    EXPECT_DOUBLE_EQ(player->currentTime(), 112);
}

TEST_F(PlayerTest, SeekKeepsTheTimeWithinTheItemAndCompletesOnTheMainQueue) {
    auto player = Player::make();
    player->replaceCurrentItem(item(10));
    const struct {
        double to;
        double lands;
    } cases[] = {{4, 4}, {-3, 0}, {25, 10}, {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        bool finished = false;
        player->seek(c.to, [&](bool done) { finished = done; });
        EXPECT_FALSE(finished) << "completes later, on the main queue";
        RunLoop::main().runUntilIdle();
        EXPECT_TRUE(finished);
        EXPECT_EQ(player->currentTime(), c.lands);
    }
    // A seek back from the end plays again.
    observeEnds();
    // The loop's last seek, to NaN, left the time at 0. Play follows here without waiting for the
    // seek to complete, and 8 plus 5 passes the end at 10.
    player->seek(8);
    player->play();
    advance(5);
    EXPECT_EQ(ends().size(), 1u);
    // Reaching the end stopped the player, so the completion has to start it again. The queue is
    // drained before the clock moves, or the 11 seconds would pass with nothing playing.
    player->seek(0, [&](bool) { player->play(); });
    RunLoop::main().runUntilIdle();
    advance(11);
    EXPECT_EQ(ends().size(), 2u);
}

TEST_F(PlayerTest, StatusTurnsReadyOnceWithTheFirstItemAndMuteIsKept) {
    auto player = Player::make();
    std::vector<PlayerStatus> seen;
    player->addStatusObserver([&](PlayerStatus status) { seen.push_back(status); });
    EXPECT_EQ(player->status(), PlayerStatus::unknown);
    player->replaceCurrentItem(item(5));
    player->replaceCurrentItem(item(6));
    // The second item adds no entry, and the first is heard without the main queue being run.
    EXPECT_EQ(seen, (std::vector<PlayerStatus>{PlayerStatus::readyToPlay}));
    player->setMuted(true);
    EXPECT_TRUE(player->isMuted());

    PlayerLayer layer(player);
    EXPECT_EQ(layer.player(), player);
    layer.setVideoGravity(VideoGravity::resizeAspectFill);
    EXPECT_EQ(layer.videoGravity(), VideoGravity::resizeAspectFill);
}

TEST_F(PlayerTest, ARemovedObserverOrAFreedPlayerHearsNothingMore) {
    auto player = Player::make();
    int ticks = 0;
    auto id = player->addPeriodicTimeObserver(1.0, [&](double) { ++ticks; });
    observeEnds();
    player->replaceCurrentItem(item(10));
    player->play();
    advance(2);
    player->removeTimeObserver(id);
    advance(2);
    EXPECT_EQ(ticks, 2);

    auto other = Player::make();
    other->addPeriodicTimeObserver(1.0, [&](double) { ++ticks; });
    other->replaceCurrentItem(item(3));
    other->play();
    // The clock is moved directly, not through advance(), so the tick due at 1 second stays queued
    // while its player is released.
    clock_.advance(seconds(1));
    other.reset();  // with a tick waiting on the main queue
    advance(10);
    EXPECT_EQ(ticks, 2);
    // The first player was at 4 and gets 1 plus 10 more seconds, which takes it past its end at
    // 10. The freed player's 3 second item would have ended in that time too, had it still been
    // playing.
    EXPECT_EQ(ends().size(), 1u) << "only the first player's item ended";
}

// A signed 64-bit count of nanoseconds ends near 9.22e9 seconds, so even 1e10 does not fit in one.
// A length or interval that overflowed on conversion could look already due, which would show here
// as an early end or tick.
TEST_F(PlayerTest, LengthsAndIntervalsBeyondTheClocksRangePlayOn) {
    const struct {
        const char* what;
        double length;
        double interval;  // 0 for no observer
    } cases[] = {
        {"ten billion seconds", 1e10, 0},
        {"the largest double", std::numeric_limits<double>::max(), 0},
        {"an indefinite item ticking every 1e12 seconds", std::numeric_limits<double>::quiet_NaN(), 1e12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto player = Player::make();
        int ticks = 0;
        if (c.interval > 0) player->addPeriodicTimeObserver(c.interval, [&](double) { ++ticks; });
        observeEnds();
        player->replaceCurrentItem(item(c.length));
        player->play();
        advance(3);
        EXPECT_DOUBLE_EQ(player->currentTime(), 3);
        EXPECT_EQ(player->rate(), 1);
        EXPECT_EQ(ticks, 0);
        EXPECT_TRUE(ends().empty());
    }
}

}  // namespace
