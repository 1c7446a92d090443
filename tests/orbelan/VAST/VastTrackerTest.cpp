/*
 * Drives VastTracker through the life of a linear ad and compares the tracking batches it sends
 * with expected labels and URLs. A typical test starts an ad with trackAdStart, feeds player times
 * to updateProgress and ends with trackAdComplete or trackAdBreakEnd. Calls that concern a
 * creative need the one that trackAdStart makes current and are refused without it. BatchLog
 * gathers the batches, and NoticeLog adds the delegate's quartile notices to the same sequence.
 * Reading with take() empties the log, which is how tests discard the start batches before
 * checking what follows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TrackerTestSupport.h"
#include "orbelan/VAST/VastTracker.h"

namespace orbelan {
namespace {

using namespace trackertest;
using E = TrackingEventType;

// Notes each quartile notice in the same log as the batches, so their interleaving shows.
class NoticeLog : public VastTrackerDelegate {
public:
    explicit NoticeLog(BatchLog& log) : log_(log) {}
    void adFirstQuartile(VastTracker&, const VastAd& ad) override { log_.note("first:" + ad.id); }
    void adMidpoint(VastTracker&, const VastAd& ad) override { log_.note("mid:" + ad.id); }
    void adThirdQuartile(VastTracker&, const VastAd& ad) override { log_.note("third:" + ad.id); }

private:
    // Held by reference, so a test declares its log before the delegate that writes to it.
    BatchLog& log_;
};

// Gives each event its own URL, so a batch shows which event it came from.
std::vector<VastTrackingEvent> quartileEvents() {
    return {event(E::firstQuartile, "q1"), event(E::midpoint, "q2"), event(E::thirdQuartile, "q3"),
            event(E::complete, "done")};
}

// A 20-second ad "a" with quartile and completion events.
VastModel twentySecondAd() { return document({ad("a", std::nullopt, {linearCreative(20, quartileEvents())})}); }

// Gives a fixed text for other kinds of error, so a wrong kind fails the comparison with a
// readable message instead of dereferencing an empty result.
std::string internalMessage(const TrackingError& error) {
    return error.ifInternalError() ? error.ifInternalError()->msg : "not an internal error";
}

TEST(TrackerModelTest, ClassifiesByWhichAdsCarryASequence) {
    struct Case {
        const char* name;
        std::vector<std::optional<std::int64_t>> sequences;
        TrackerModelType expected;
    };
    // The type depends on how many ads have a sequence: none gives standAlone, all gives adPod,
    // and some but not all gives adBuffet. An empty document counts as none. A sequence of 0
    // counts as present here, although trackAdStart refuses such an ad.
    const std::vector<Case> cases = {
        {"no ads", {}, TrackerModelType::standAlone},
        {"no sequences", {std::nullopt, std::nullopt}, TrackerModelType::standAlone},
        {"all sequenced", {2, 1}, TrackerModelType::adPod},
        {"one sequenced ad", {0}, TrackerModelType::adPod},
        {"mixed", {1, std::nullopt}, TrackerModelType::adBuffet},
    };
    for (const auto& c : cases) {
        std::vector<VastAd> ads;
        for (auto sequence : c.sequences) ads.push_back(ad("x", sequence, {}));
        EXPECT_EQ(TrackerModel(document(ads)).type, c.expected) << c.name;
    }
}

TEST(VastTrackerSelection, PodIsOrderedBySequenceAndKeepsOnlyAdsWithALinearCreative) {
    // The overlay drops out because it has no linear creative. "two" and "twoToo" share sequence 2
    // and must keep their document order, so the sort has to be stable.
    auto model = document({ad("three", 3, {linearCreative(10)}), ad("overlay", 4, {nonLinearCreative()}),
                           ad("one", 1, {linearCreative(10)}), ad("two", 2, {linearCreative(10)}),
                           ad("twoToo", 2, {linearCreative(10)})});
    VastTracker tracker(model, 0, false, {}, false);
    std::vector<std::string> ids;
    for (const auto& a : tracker.vastAds()) ids.push_back(a.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"one", "two", "twoToo", "three"}));
    EXPECT_EQ(tracker.totalAds(), 4);
    EXPECT_EQ(tracker.vastModel(), model);  // the document itself is left as it was
}

TEST(VastTrackerSelection, BuffetAndStandAloneTrackOnlyTheFirstAdWithALinearCreative) {
    for (bool supportAdBuffets : {false, true}) {
        // Sequences 1, none and 2 make this a buffet. "overlay" is passed over for having no
        // linear creative, and "plain" wins over "later" by its place in the document, even though
        // only "later" has a sequence. The flag for buffet support does not change the choice.
        VastTracker buffet(
            document({ad("overlay", 1, {nonLinearCreative()}), ad("plain", std::nullopt, {linearCreative(5)}),
                      ad("later", 2, {linearCreative(5)})}),
            0, supportAdBuffets, {}, false);
        ASSERT_EQ(buffet.totalAds(), 1);
        EXPECT_EQ(buffet.vastAds()[0].id, "plain");
    }
    // The ad is in the document but not among the tracked ads, so starting it by its own id fails
    // just as an unknown id would.
    VastTracker none(document({ad("overlay", std::nullopt, {nonLinearCreative()})}), 0, false, {}, false);
    EXPECT_EQ(none.totalAds(), 0);
    EXPECT_FALSE(none.duration());
    auto started = none.trackAdStart("overlay");
    ASSERT_FALSE(started);
    // The error of trackAdStart is a variant, since a start can fail because of the ad
    // (TrackingError) or because of its creative (TrackingCreativeError).
    EXPECT_EQ(std::get<TrackingError>(started.error()), TrackingError::noAdFound("overlay"));
}

TEST(VastTrackerStart, RefusesAdsItCannotTrackAndChangesNothing) {
    struct Case {
        const char* name;
        VastAd ad;
        // An empty value means that the start is expected to succeed.
        std::optional<TrackAdStartError> expected;
    };
    // Sequences below 1 are reported as if the ad did not exist, while an ad with no sequence is
    // fine. An absent duration is refused with a creative error, but a duration of 0 is a value
    // and is accepted.
    const std::vector<Case> cases = {
        {"sequence zero", ad("x", 0, {linearCreative(10)}), TrackingError::noAdFound("x")},
        {"negative sequence", ad("x", -1, {linearCreative(10)}), TrackingError::noAdFound("x")},
        {"no duration", ad("x", std::nullopt, {linearCreative(std::nullopt)}),
         TrackingCreativeError::noDurationInVastLinearCreative},
        {"no sequence", ad("x", std::nullopt, {linearCreative(10)}), std::nullopt},
        {"zero duration accepted", ad("x", std::nullopt, {linearCreative(0)}), std::nullopt},
    };
    for (const auto& c : cases) {
        BatchLog log;
        VastTracker tracker(document({c.ad}), 0, false, {}, false);
        auto started = tracker.trackAdStart("x");
        if (c.expected) {
            ASSERT_FALSE(started) << c.name;
            EXPECT_EQ(started.error(), *c.expected) << c.name;
            // A refused start must leave no current creative behind, or later calls would act on
            // an ad that never started.
            EXPECT_EQ(tracker.currentTrackingCreative(), nullptr) << c.name;
            EXPECT_TRUE(log.take().empty()) << c.name;
        } else {
            EXPECT_TRUE(started) << c.name;
            EXPECT_NE(tracker.currentTrackingCreative(), nullptr) << c.name;
        }
    }
    // The tracker holds only ad "a", so "b" matches nothing.
    VastTracker missing(twentySecondAd(), 0, false, {}, false);
    auto started = missing.trackAdStart("b");
    ASSERT_FALSE(started);
    EXPECT_EQ(std::get<TrackingError>(started.error()), TrackingError::noAdFound("b"));
}

TEST(VastTrackerStart, TracksTheLinearCreativeThatPlaysWhereverItStands) {
    // Takes the creative by value, so the caller's object is not changed.
    auto sequenced = [](VastCreative creative, std::int64_t sequence) {
        creative.sequence = sequence;
        return creative;
    };
    // Has companion ads, though an empty list of them, and no linear part, so it can stand in
    // front of the creative that plays without being chosen.
    VastCreative companion;
    companion.companionAds.emplace();
    // The durations within a case differ, so the duration alone tells which creative was chosen.
    // With durations 7 and 9 at sequences 2 and 1, a result of 9 proves that the lower sequence
    // won over document order.
    const struct {
        const char* name;
        std::vector<VastCreative> creatives;
        double duration;
    } cases[] = {
        {"after a non-linear creative", {nonLinearCreative(), linearCreative(10)}, 10},
        {"after a companion creative", {companion, linearCreative(12)}, 12},
        {"the lowest sequence first", {sequenced(linearCreative(7), 2), sequenced(linearCreative(9), 1)}, 9},
        {"sequenced ahead of unsequenced", {linearCreative(7), sequenced(linearCreative(9), 3)}, 9},
        {"equal sequences in document order", {sequenced(linearCreative(7), 1), sequenced(linearCreative(9), 1)}, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VastTracker tracker(document({ad("x", std::nullopt, c.creatives)}), 0, false, {}, false);
        ASSERT_TRUE(tracker.trackAdStart("x"));
        EXPECT_EQ(tracker.currentTrackingCreative()->duration, c.duration);
        EXPECT_EQ(tracker.duration(), c.duration);
    }
}

TEST(VastTrackerStart, SendsImpressionsThenStartThenCreativeViewEachTimeEvenWhenEmpty) {
    BatchLog log;
    // The start event without a URL adds nothing to the START batch, and the pause event must not
    // appear at all. That leaves s1 and s2, in document order.
    auto events = std::vector<VastTrackingEvent>{event(E::start, "s1"), event(E::pause, "p"),
                                                 event(E::start, std::nullopt), event(E::start, "s2")};
    VastTracker tracker(document({ad("a", std::nullopt, {linearCreative(8, events)}, {"imp1", "imp2"}),
                                  ad("bare", std::nullopt, {linearCreative(8)})}),
                        0, false, {}, false);
    ASSERT_TRUE(tracker.trackAdStart("a"));
    // Starting an ad that is already current is allowed and sends its three batches again.
    ASSERT_TRUE(tracker.trackAdStart("a"));
    const std::vector<Batch> once = {{"IMPRESSIONS", {"imp1", "imp2"}}, {"START", {"s1", "s2"}}, {"CREATIVEVIEW", {}}};
    std::vector<Batch> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(log.take(), twice);

    const TrackingCreative& creative = *tracker.currentTrackingCreative();
    EXPECT_EQ(creative.duration, 8);
    // The quartile marks are a quarter, a half and three quarters of the duration: 8 seconds gives
    // 2, 4 and 6.
    EXPECT_EQ(creative.firstQuartile, 2);
    EXPECT_EQ(creative.midpoint, 4);
    EXPECT_EQ(creative.thirdQuartile, 6);
    EXPECT_EQ(tracker.duration(), 8);

    // An ad with no impression and no start or creativeView event still sends all three batches, empty.
    VastTracker bare(document({ad("bare", std::nullopt, {linearCreative(8)})}), 0, false, {}, false);
    ASSERT_TRUE(bare.trackAdStart("bare"));
    EXPECT_EQ(log.take(), (std::vector<Batch>{{"IMPRESSIONS", {}}, {"START", {}}, {"CREATIVEVIEW", {}}}));
}

TEST(VastTrackerStart, ReturnsAnErroredOrCompletedTrackerToTracking) {
    VastTracker tracker(twentySecondAd(), 0, false, {}, false);
    // This tick fails for want of a current creative and puts the tracker into the errored state,
    // from which trackAdStart then brings it back.
    EXPECT_FALSE(tracker.updateProgress(1));  // no ad started yet
    EXPECT_EQ(tracker.trackingStatus(), TrackingStatus::errored);
    ASSERT_TRUE(tracker.trackAdStart("a"));
    EXPECT_EQ(tracker.trackingStatus(), TrackingStatus::tracking);
    tracker.trackAdBreakEnd(VMAPAdBreak{});
    EXPECT_EQ(tracker.trackingStatus(), TrackingStatus::complete);
    ASSERT_TRUE(tracker.trackAdStart("a"));
    EXPECT_EQ(tracker.trackingStatus(), TrackingStatus::tracking);
}

TEST(VastTrackerQuartiles, FireOnlyWhileTheElapsedTimeIsInsideTheirWindow) {
    struct Case {
        const char* name;
        std::vector<double> ticks;
        std::vector<std::string> expected;
    };
    // For 20 seconds the marks lie at 5, 10 and 15, and a quartile fires only while the time is
    // inside its own window. The first window runs from 5 up to and including 10, so a lone tick
    // at 10 fires two quartiles, while one at 12 skips the first. A skipped quartile is not lost:
    // going back to 7 still fires it. The end of the ad, 20, lies outside the last window.
    const std::vector<Case> cases = {
        {"ticks at 5, 10, 15",
         {5, 10, 15},
         {"FIRSTQUARTILE", "first:a", "MIDPOINT", "mid:a", "THIRDQUARTILE", "third:a"}},
        {"repeated tick fires nothing more",
         {5, 10, 10, 15, 15},
         {"FIRSTQUARTILE", "first:a", "MIDPOINT", "mid:a", "THIRDQUARTILE", "third:a"}},
        {"one tick at 10 is in two windows", {10}, {"FIRSTQUARTILE", "first:a", "MIDPOINT", "mid:a"}},
        {"first tick at 12 skips the first quartile", {12}, {"MIDPOINT", "mid:a"}},
        {"falling back into a window fires it late", {12, 7}, {"MIDPOINT", "mid:a", "FIRSTQUARTILE", "first:a"}},
        {"a tick before the first quartile", {4.99}, {}},
        {"a tick at the end", {20}, {}},
        {"a tick past the end", {25}, {}},
        {"negative time", {-1}, {}},
    };
    for (const auto& c : cases) {
        BatchLog log;
        auto notices = std::make_shared<NoticeLog>(log);
        VastTracker tracker(twentySecondAd(), 0, false, notices, false);
        ASSERT_TRUE(tracker.trackAdStart("a"));
        // Discards the three batches sent by trackAdStart, so only the ticks' output is compared.
        log.take();
        for (double tick : c.ticks) ASSERT_TRUE(tracker.updateProgress(tick)) << c.name;
        // Each label comes directly before its notice, so the URLs are sent before the delegate
        // hears of the quartile.
        EXPECT_EQ(log.labels(), c.expected) << c.name;
    }
}

TEST(VastTrackerQuartiles, ElapsedTimeCountsFromTheStartTime) {
    BatchLog log;
    VastTracker tracker(twentySecondAd(), 100, false, {}, false);
    ASSERT_TRUE(tracker.trackAdStart("a"));
    log.take();
    // With a start time of 100 these ticks are -50, 4 and 5 seconds into the ad, and only the last
    // reaches the first quartile at 5. A time before the start is accepted and fires nothing.
    for (double tick : {50.0, 104.0, 105.0}) ASSERT_TRUE(tracker.updateProgress(tick));
    EXPECT_EQ(log.labels(), (std::vector<std::string>{"FIRSTQUARTILE"}));
}

TEST(VastTrackerQuartiles, CumulativeProgressRestartsWholeSecondsForEachAdOfAPod) {
    struct Case {
        double tick;
        std::vector<std::string> expected;
    };
    // The second ad (20 s, quartiles at 5, 10, 15) follows a completed first ad of 30 s.
    const std::vector<Case> cases = {
        {37.6, {"FIRSTQUARTILE"}},              // e = floor(7.6) = 7
        {25, {}},                               // e would be negative: 0
        {40.9, {"FIRSTQUARTILE", "MIDPOINT"}},  // e = 10
        {39.99, {"FIRSTQUARTILE"}},             // e = 9, not 9.99
    };
    for (const auto& c : cases) {
        BatchLog log;
        VastTracker tracker(document({ad("first", 1, {linearCreative(30, quartileEvents())}),
                                      ad("second", 2, {linearCreative(20, quartileEvents())})}),
                            0, false, {}, true);
        ASSERT_TRUE(tracker.trackAdStart("first"));
        // The marks of the 30-second ad are 7.5, 15 and 22.5. Since only whole seconds count, 8
        // and 23 are the first ticks past the outer two. The third quartile has to fire here, or
        // trackAdComplete would refuse.
        for (double tick : {8.0, 15.0, 23.0}) ASSERT_TRUE(tracker.updateProgress(tick));
        ASSERT_TRUE(tracker.trackAdComplete());
        EXPECT_EQ(tracker.completedAdAccumulatedDuration(), 30);
        ASSERT_TRUE(tracker.trackAdStart("second"));
        log.take();
        ASSERT_TRUE(tracker.updateProgress(c.tick));
        EXPECT_EQ(log.labels(), c.expected) << c.tick;
    }
}

TEST(VastTrackerProgress, EventsFireOnceWhenTheTimeReachesTheirThreshold) {
    struct Case {
        const char* name;
        std::optional<double> offset;
        double notYet;  // a tick just before the threshold; NaN when due at once
        double due;
    };
    const double never = std::nan("");
    // An offset between 0 and 1 is a share of the duration, so 0.5 of 20 seconds is due at 10.
    // Both 0 and 1 are read as seconds: 1 is due after one second, not at the end of the ad. An
    // absent offset acts like 0.
    const std::vector<Case> cases = {
        {"fraction of the duration", 0.5, 9.9, 10},
        {"seconds", 5, 4.9, 5},
        {"one is seconds, not the whole duration", 1, 0.9, 1},
        {"zero is seconds", 0, never, 0},
        {"no offset is due on the first tick", std::nullopt, never, 0},
    };
    for (const auto& c : cases) {
        BatchLog log;
        VastTracker tracker(
            document({ad("a", std::nullopt, {linearCreative(20, {event(E::progress, "p", c.offset)})})}), 0, false, {},
            false);
        ASSERT_TRUE(tracker.trackAdStart("a"));
        log.take();
        if (!std::isnan(c.notYet)) {
            ASSERT_TRUE(tracker.updateProgress(c.notYet));
            // Other batches may turn up here: at 9.9 seconds the first quartile has already fired.
            // Only a PROGRESS batch would be too early.
            for (const auto& batch : log.take()) EXPECT_NE(batch.label, "PROGRESS") << c.name;
        }
        // Ticks at the threshold and 0.25 and 0.5 seconds after it; the later two must not send
        // the event again.
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(tracker.updateProgress(c.due + i * 0.25));
        auto batches = log.take();
        ASSERT_FALSE(batches.empty()) << c.name;
        // Progress comes first within a tick. At 10 seconds, for example, the midpoint fires in
        // the same tick but after this batch.
        EXPECT_EQ(batches[0], (Batch{"PROGRESS", {"p"}})) << c.name;
        for (std::size_t i = 1; i < batches.size(); ++i) EXPECT_NE(batches[i].label, "PROGRESS") << c.name;
    }
}

TEST(VastTrackerProgress, DueEventsGoInOneBatchInDocumentOrderAndSurviveEveryTick) {
    BatchLog log;
    VastTracker tracker(
        document({ad("a", std::nullopt,
                     {linearCreative(20, {event(E::progress, "late", 8), event(E::progress, "p3", 3),
                                          event(E::progress, "p1", 1), event(E::progress, std::nullopt, 1)})})}),
        0, false, {}, false);
    ASSERT_TRUE(tracker.trackAdStart("a"));
    log.take();
    // At 4 seconds the events at 3 and 1 are both due and share a batch, p3 first because it
    // stands first in the document. The tick at 9 then sends "late" before the first quartile, and
    // the tick at 12 sends the midpoint.
    ASSERT_TRUE(tracker.updateProgress(4));
    ASSERT_TRUE(tracker.updateProgress(9));
    ASSERT_TRUE(tracker.updateProgress(12));
    EXPECT_EQ(log.take(),
              (std::vector<Batch>{
                  {"PROGRESS", {"p3", "p1"}}, {"PROGRESS", {"late"}}, {"FIRSTQUARTILE", {}}, {"MIDPOINT", {}}}));
    // The event without a URL was due from 1 second on but is never marked as tracked. The others
    // are marked in the tracker's own copy of the creative, which is what stops them from firing
    // again on later ticks.
    for (const auto& e : tracker.currentTrackingCreative()->creative.trackingEvents) {
        EXPECT_EQ(e.tracked, e.url.has_value());
    }
}

TEST(VastTrackerProgress, EventsSharingAURLEachFireOnce) {
    struct Case {
        const char* name;
        std::vector<VastTrackingEvent> events;
        std::vector<Batch> expected;
    };
    // Whether an event has fired is kept for each event and not for each URL. In the first case
    // the URL goes out at 2 and again at 6 seconds; in the second, having been sent by the start
    // event does not hold back the progress event.
    const std::vector<Case> cases = {
        {"two progress events, one URL",
         {event(E::progress, "same", 2), event(E::progress, "same", 6)},
         {{"PROGRESS", {"same"}}, {"FIRSTQUARTILE", {}}, {"PROGRESS", {"same"}}}},
        {"a start event shares the progress URL",
         {event(E::start, "same"), event(E::progress, "same", 2)},
         {{"PROGRESS", {"same"}}, {"FIRSTQUARTILE", {}}}},
    };
    for (const auto& c : cases) {
        BatchLog log;
        VastTracker tracker(document({ad("a", std::nullopt, {linearCreative(20, c.events)})}), 0, false, {}, false);
        ASSERT_TRUE(tracker.trackAdStart("a"));
        log.take();
        for (double tick : {2.0, 3.0, 5.0, 6.0, 7.0, 8.0}) ASSERT_TRUE(tracker.updateProgress(tick));
        EXPECT_EQ(log.take(), c.expected) << c.name;
    }
}

TEST(VastTrackerProgress, RefusesTicksUntilAnAdIsStartedAndAfterTheBreakEnds) {
    BatchLog log;
    VastTracker tracker(twentySecondAd(), 0, false, {}, false);
    // This refusal happens after the time was stored, so currentTime becomes 3, and it moves the
    // status to errored.
    auto first = tracker.updateProgress(3);
    ASSERT_FALSE(first);
    EXPECT_EQ(internalMessage(first.error()), "Unable to find current creative to track");
    EXPECT_EQ(tracker.trackingStatus(), TrackingStatus::errored);
    EXPECT_EQ(tracker.currentTime(), 3);

    // Now the status alone causes the refusal, before the time is stored, so currentTime stays at
    // 3 and not 4.
    auto second = tracker.updateProgress(4);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(),
              TrackingError::unableToUpdateProgress("Cannot update tracking progress.Status is errored"));
    EXPECT_EQ(tracker.currentTime(), 3);

    ASSERT_TRUE(tracker.trackAdStart("a"));
    EXPECT_TRUE(tracker.updateProgress(5));
    tracker.trackAdBreakEnd(VMAPAdBreak{});
    auto third = tracker.updateProgress(10);
    ASSERT_FALSE(third);
    EXPECT_TRUE(third.error().isUnableToUpdateProgressTrackingComplete());
    // Starting a break sets the status back to tracking. The tick then succeeds without another
    // trackAdStart because ending the break left the current creative in place.
    tracker.trackAdBreakStart(VMAPAdBreak{});
    EXPECT_TRUE(tracker.updateProgress(10));
}

TEST(VastTrackerCompletion, OnlyAfterTheThirdQuartileAndOnlyOnce) {
    BatchLog log;
    VastTracker tracker(twentySecondAd(), 0, false, {}, false);
    EXPECT_EQ(internalMessage(tracker.trackAdComplete().error()), "Unable to find current creative to track");
    ASSERT_TRUE(tracker.trackAdStart("a"));
    ASSERT_TRUE(tracker.updateProgress(10));
    log.take();
    // At 10 seconds the third quartile has not fired, so completion is refused. The message is the
    // same as with no ad started, although the creative is still current and tracking can go on.
    auto early = tracker.trackAdComplete();
    ASSERT_FALSE(early);
    EXPECT_EQ(internalMessage(early.error()), "Unable to find current creative to track");
    EXPECT_TRUE(log.take().empty());
    EXPECT_NE(tracker.currentTrackingCreative(), nullptr);

    ASSERT_TRUE(tracker.updateProgress(15));
    log.take();
    // Completing sends the complete event, adds the 20 seconds to the accumulated duration and
    // clears the current creative. The status stays tracking, so that another ad can be started.
    ASSERT_TRUE(tracker.trackAdComplete());
    EXPECT_EQ(log.take(), (std::vector<Batch>{{"COMPLETE", {"done"}}}));
    EXPECT_EQ(tracker.completedAdAccumulatedDuration(), 20);
    EXPECT_EQ(tracker.currentTrackingCreative(), nullptr);
    EXPECT_EQ(tracker.trackingStatus(), TrackingStatus::tracking);
    // The second call fails because the first one cleared the current creative.
    EXPECT_FALSE(tracker.trackAdComplete());
    EXPECT_TRUE(log.take().empty());
}

TEST(VastTrackerEvents, PlayerEventsFireTheirTypesEveryTime) {
    struct Case {
        const char* name;
        std::function<VastTracker::Expected<void>(VastTracker&)> call;
        std::vector<std::string> labels;
    };
    // Changing full screen sends two batches, in the order listed. The ad used here has no events
    // of these types, so the batches carry no URLs and only the labels are compared.
    const std::vector<Case> cases = {
        {"mute", [](VastTracker& t) { return t.muted(true); }, {"MUTE"}},
        {"unmute", [](VastTracker& t) { return t.muted(false); }, {"UNMUTE"}},
        {"resume", [](VastTracker& t) { return t.played(); }, {"RESUME"}},
        {"pause", [](VastTracker& t) { return t.paused(); }, {"PAUSE"}},
        {"rewind", [](VastTracker& t) { return t.rewind(); }, {"REWIND"}},
        {"enter full screen", [](VastTracker& t) { return t.fullscreen(true); }, {"FULLSCREEN", "PLAYEREXPAND"}},
        {"leave full screen", [](VastTracker& t) { return t.fullscreen(false); }, {"EXITFULLSCREEN", "PLAYERCOLLAPSE"}},
        {"invitation", [](VastTracker& t) { return t.acceptedLinearInvitation(); }, {"ACCEPTINVITATIONLINEAR"}},
        {"close", [](VastTracker& t) { return t.closed(); }, {"CLOSELINEAR"}},
        {"third-party impression", [](VastTracker& t) { return t.impThirdPartyTracking(); }, {"IMP"}},
    };
    for (const auto& c : cases) {
        BatchLog log;
        // With no ad started, the call must fail and send nothing.
        VastTracker idle(twentySecondAd(), 0, false, {}, false);
        auto refused = c.call(idle);
        ASSERT_FALSE(refused) << c.name;
        EXPECT_EQ(internalMessage(refused.error()), "Unable to find current creative to track") << c.name;
        EXPECT_TRUE(log.take().empty()) << c.name;

        VastTracker tracker(twentySecondAd(), 0, false, {}, false);
        ASSERT_TRUE(tracker.trackAdStart("a"));
        log.take();
        ASSERT_TRUE(c.call(tracker)) << c.name;
        // The second call shows that, unlike quartiles and progress, these events have no limit of
        // one: the labels are expected twice.
        ASSERT_TRUE(c.call(tracker)) << c.name;
        auto expected = c.labels;
        expected.insert(expected.end(), c.labels.begin(), c.labels.end());
        EXPECT_EQ(log.labels(), expected) << c.name;
        EXPECT_EQ(tracker.trackingStatus(), TrackingStatus::tracking) << c.name;
    }
}

TEST(VastTrackerEvents, PlayerEventURLsComeFromTheirOwnTypeOnly) {
    BatchLog log;
    VastTracker tracker(
        document({ad("a", std::nullopt,
                     {linearCreative(20, {event(E::mute, "m1"), event(E::unmute, "u"), event(E::mute, "m2")})})}),
        0, false, {}, false);
    ASSERT_TRUE(tracker.trackAdStart("a"));
    log.take();
    // Both mute URLs share one batch in document order, and the unmute URL between them is left
    // out.
    ASSERT_TRUE(tracker.muted(true));
    EXPECT_EQ(log.take(), (std::vector<Batch>{{"MUTE", {"m1", "m2"}}}));
}

// Builds one ad that serves the viewability, click and error tests. The click types are
// interleaved, and one click-through and one custom click have no URL, so choosing by type and
// handling an absent URL are both exercised. The notViewable list stays empty on purpose of the
// expected empty batch.
VastModel adWithViewabilityClicksAndErrors() {
    VastLinearCreative linear;
    linear.duration = 20;
    auto click = [](ClickType type, std::optional<std::string> name) {
        VastVideoClick c;
        c.type = type;
        if (name) c.url = url(*name);
        return c;
    };
    linear.videoClicks = {click(ClickType::clickThrough, std::nullopt), click(ClickType::clickTracking, "ct1"),
                          click(ClickType::customClick, "custom1"),     click(ClickType::clickThrough, "landing2"),
                          click(ClickType::clickTracking, "ct2"),       click(ClickType::customClick, std::nullopt),
                          click(ClickType::customClick, "custom2")};
    VastCreative creative;
    creative.linear = linear;
    VastAd a = ad("a", std::nullopt, {creative});
    VastViewableImpression viewable;
    viewable.id = "v";
    viewable.viewable = {url("seen")};
    viewable.viewUndetermined = {url("unsure1"), url("unsure2")};
    a.viewableImpression = viewable;
    // Brackets are not allowed in a query as written, so documents carry the macro percent-encoded.
    a.errors = {url("err?code=%5BERRORCODE%5D"), url("plain")};
    auto model = document({a});
    // Belongs to the document and not to the ad, so it must not show up in the batches that
    // error() sends.
    model.errors = {url("documentError")};
    return model;
}

TEST(VastTrackerViewability, SendsTheListOfTheKindEvenWhenEmpty) {
    BatchLog log;
    VastTracker tracker(adWithViewabilityClicksAndErrors(), 0, false, {}, false);
    // Before an ad is started this gives the same message as for a started ad that has no viewable
    // impression, as the end of this test shows.
    EXPECT_EQ(internalMessage(tracker.trackViewability(VastViewableImpressionType::viewable).error()),
              "Unable to find viewableImpression to track");
    ASSERT_TRUE(tracker.trackAdStart("a"));
    log.take();
    ASSERT_TRUE(tracker.trackViewability(VastViewableImpressionType::viewable));
    // The ad has a viewable impression but no URLs of this kind, so the call succeeds and sends an
    // empty batch.
    ASSERT_TRUE(tracker.trackViewability(VastViewableImpressionType::notViewable));
    ASSERT_TRUE(tracker.trackViewability(VastViewableImpressionType::viewUndetermined));
    EXPECT_EQ(log.take(), (std::vector<Batch>{{"VIEWABLE IMPRESSION VIEWABLE", {"seen"}},
                                              {"VIEWABLE IMPRESSION NOTVIEWABLE", {}},
                                              {"VIEWABLE IMPRESSION VIEWUNDETERMINED", {"unsure1", "unsure2"}}}));

    VastTracker without(twentySecondAd(), 0, false, {}, false);
    ASSERT_TRUE(without.trackAdStart("a"));
    log.take();
    auto refused = without.trackViewability(VastViewableImpressionType::notViewable);
    ASSERT_FALSE(refused);
    EXPECT_EQ(internalMessage(refused.error()), "Unable to find viewableImpression to track");
    EXPECT_TRUE(log.take().empty());
}

TEST(VastTrackerClicks, FireClickTrackingAndGiveTheFirstClickThroughOrTheCustomClicks) {
    BatchLog log;
    VastTracker tracker(adWithViewabilityClicksAndErrors(), 0, false, {}, false);
    EXPECT_TRUE(tracker.clicked().error().isUnableToProvideCreativeClickThroughUrls());
    EXPECT_TRUE(tracker.clickedWithCustomAction().error().isUnableToProvideCreativeClickThroughUrls());
    ASSERT_TRUE(tracker.trackAdStart("a"));
    log.take();

    auto through = tracker.clicked();
    // Two levels are checked: the call succeeded, and the optional URL inside its result is empty.
    ASSERT_TRUE(through);
    EXPECT_FALSE(*through);  // the first click-through has no URL; the later one is not consulted
    auto custom = tracker.clickedWithCustomAction();
    ASSERT_TRUE(custom);
    // Of the three custom clicks, the one without a URL is left out of the result.
    ASSERT_EQ(custom->size(), 2u);
    EXPECT_EQ((*custom)[1], url("custom2"));
    // Each of the two calls sends the same click-tracking URLs, whichever kind of click it
    // reports.
    EXPECT_EQ(log.take(), (std::vector<Batch>{{"CLICK TRACKING", {"ct1", "ct2"}}, {"CLICK TRACKING", {"ct1", "ct2"}}}));

    VastTracker plain(twentySecondAd(), 0, false, {}, false);
    ASSERT_TRUE(plain.trackAdStart("a"));
    log.take();
    // An ad without any clicks still accepts the call and sends an empty click-tracking batch.
    ASSERT_TRUE(plain.clicked());
    EXPECT_EQ(log.take(), (std::vector<Batch>{{"CLICK TRACKING", {}}}));
}

TEST(VastTrackerErrors, SendsTheAdsErrorURLsWithTheMacroExpandedOnlyForAReason) {
    struct Seen {
        std::string label;
        std::vector<std::string> urls;
    };
    std::vector<Seen> seen;
    VastClient::setTrackingLogOutput([&](const std::string& label, const std::vector<platform::URL>& urls) {
        Seen s{label, {}};
        // Keeps the full text of each URL, so the query with its expanded or unexpanded macro can
        // be compared exactly.
        for (const auto& u : urls) s.urls.push_back(u.absoluteString());
        seen.push_back(s);
    });
    VastTracker tracker(adWithViewabilityClicksAndErrors(), 0, false, {}, false);
    EXPECT_EQ(internalMessage(tracker.error(VastErrorCodes::noAdsVastResponse).error()),
              "Unable to find current creative to track");
    ASSERT_TRUE(tracker.trackAdStart("a"));
    seen.clear();
    // Without a reason the URLs are still sent, and the macro stays as it was written. With
    // noAdsVastResponse the percent-encoded macro becomes 303, and the URL that has no macro is
    // unchanged.
    ASSERT_TRUE(tracker.error(std::nullopt));
    ASSERT_TRUE(tracker.error(VastErrorCodes::noAdsVastResponse));
    VastClient::setTrackingLogOutput(nullptr);

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].label, "ERROR");
    EXPECT_EQ(seen[0].urls,
              (std::vector<std::string>{"http://127.0.0.1:1/err?code=%5BERRORCODE%5D", "http://127.0.0.1:1/plain"}));
    EXPECT_EQ(seen[1].label, "ERROR");
    EXPECT_EQ(seen[1].urls, (std::vector<std::string>{"http://127.0.0.1:1/err?code=303", "http://127.0.0.1:1/plain"}));
}

TEST(VastTrackerSkipping, CountsTheDurationsOfSkippableAdsOnly) {
    BatchLog log;
    VastTracker tracker(document({ad("one", 1, {linearCreative(30)}), ad("two", 2, {linearCreative(12)}),
                                  ad("noLength", 3, {linearCreative(std::nullopt)})}),
                        0, false, {}, true);
    // Neither an unknown id nor an ad without a duration adds to the total, and neither is an
    // error.
    tracker.trackSkippedAds({"unknown", "noLength"});
    EXPECT_EQ(tracker.completedAdAccumulatedDuration(), 0);
    // Ids are not reduced to distinct ones: 12 + 30 + 12 gives 54. Skipping needs no started ad
    // and sends no batches.
    tracker.trackSkippedAds({"two", "one", "two"});
    EXPECT_EQ(tracker.completedAdAccumulatedDuration(), 54);
    EXPECT_TRUE(log.take().empty());
    EXPECT_EQ(tracker.duration(), 30);  // always the first ad's
}

TEST(VastTrackerAdBreaks, FireTheBreaksURLsWithoutALabel) {
    BatchLog log;
    VMAPAdBreak adBreak;
    // The end event stands between the two start events, so the break start has to filter by type
    // and keep the document order of bs and bs2.
    for (auto [type, name] :
         {std::pair{VMAPTrackingEventType::breakStart, "bs"}, std::pair{VMAPTrackingEventType::breakEnd, "be"},
          std::pair{VMAPTrackingEventType::breakStart, "bs2"}}) {
        VMAPTrackingEvent e;
        e.event = type;
        e.url = url(name);
        adBreak.trackingEvents.push_back(e);
    }
    VastTracker tracker(twentySecondAd(), 0, false, {}, false);
    tracker.trackAdBreakStart(adBreak);
    // Sends the given URLs, not those of the break, and leaves the status alone.
    tracker.trackAdBreakEvents(adBreak, {url("x"), url("y")});
    EXPECT_EQ(tracker.trackingStatus(), TrackingStatus::tracking);
    tracker.trackAdBreakEnd(adBreak);
    EXPECT_EQ(tracker.trackingStatus(), TrackingStatus::complete);
    // Each URL makes a batch of its own here, unlike an ad's events, where the URLs of one type
    // share a batch.
    EXPECT_EQ(
        log.take(),
        (std::vector<Batch>{
            {"UNKNOWN", {"bs"}}, {"UNKNOWN", {"bs2"}}, {"UNKNOWN", {"x"}}, {"UNKNOWN", {"y"}}, {"UNKNOWN", {"be"}}}));
}

// A delegate that completes the ad from inside its third-quartile notice.
class CompletingDelegate : public VastTrackerDelegate {
public:
    void adFirstQuartile(VastTracker&, const VastAd&) override {}
    void adMidpoint(VastTracker&, const VastAd&) override {}
    void adThirdQuartile(VastTracker& tracker, const VastAd& ad) override {
        seenId = ad.id;
        // Calls back into the tracker while its updateProgress is still running. This can succeed
        // only because the third quartile already counts as fired when the notice arrives.
        completed = tracker.trackAdComplete().hasValue();
    }
    std::string seenId;
    bool completed = false;
};

TEST(VastTrackerDelegateTest, IsHeldWeaklyAndMayMoveTheTrackerOnFromANotice) {
    BatchLog log;
    auto delegate = std::make_shared<CompletingDelegate>();
    VastTracker tracker(twentySecondAd(), 0, false, delegate, false);
    EXPECT_EQ(tracker.delegate(), delegate);
    ASSERT_TRUE(tracker.trackAdStart("a"));
    // A single tick at 15 is enough, since completion asks only for the third quartile and not for
    // the earlier ones.
    ASSERT_TRUE(tracker.updateProgress(15));
    EXPECT_EQ(delegate->seenId, "a");
    EXPECT_TRUE(delegate->completed);
    // The ad completed inside the tick stays completed.
    EXPECT_EQ(tracker.currentTrackingCreative(), nullptr);
    // The tick fails because the completion inside the notice left no current creative.
    EXPECT_FALSE(tracker.updateProgress(16));

    auto gone = std::make_shared<NoticeLog>(log);
    VastTracker other(twentySecondAd(), 0, false, gone, false);
    // Drops the last owner, so the tracker's weak reference expires. The batch is still sent at 5
    // seconds, but no "first:a" entry follows it.
    gone.reset();
    EXPECT_EQ(other.delegate(), nullptr);
    ASSERT_TRUE(other.trackAdStart("a"));
    log.take();
    ASSERT_TRUE(other.updateProgress(5));
    EXPECT_EQ(log.labels(), (std::vector<std::string>{"FIRSTQUARTILE"}));
}

}  // namespace
}  // namespace orbelan
