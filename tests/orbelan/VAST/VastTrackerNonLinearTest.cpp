/*
 * Drives VastTrackerNonLinear with player ticks and compares its impression batches and break
 * notices with one expected sequence. The fixture gives the tracker a delegate that writes into
 * the same BatchLog as the batches, so an expectation fixes the order between the two. The first
 * accepted updateProgress decides the break: it starts and sends the leading ad's impressions, or
 * it completes at once when nothing can be tracked. Reading the log with take() also empties it,
 * so a later check sees only what came after. The last test builds trackers from a VMAP model
 * through make().
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TrackerTestSupport.h"
#include "orbelan/VAST/VastTrackerNonLinear.h"

namespace orbelan {
namespace {

using namespace trackertest;

// Turns the two break notices into log entries that carry the tracker's id. An entry compares
// equal to a batch with no URLs, for example {"start:t", {}}.
class BreakNotices : public VastTrackerNonLinearDelegate {
public:
    explicit BreakNotices(BatchLog& log) : log_(log) {}
    void adBreakStart(VastTrackerNonLinear& tracker) override { log_.note("start:" + tracker.id()); }
    void adBreakComplete(VastTrackerNonLinear& tracker) override { log_.note("complete:" + tracker.id()); }

private:
    // Held by reference, so the log has to outlive this delegate.
    BatchLog& log_;
};

// The log is declared before the notices because they refer to it: members are built in this order
// and destroyed in reverse. The fixture's shared_ptr also keeps the delegate alive, since the
// tracker holds it only weakly.
struct Fixture {
    BatchLog log;
    std::shared_ptr<BreakNotices> notices = std::make_shared<BreakNotices>(log);

    // The id "t" is what shows up in the notices, as in "start:t", and the start time is 0.
    std::unique_ptr<VastTrackerNonLinear> tracker(VastModel model) {
        return std::make_unique<VastTrackerNonLinear>("t", std::move(model), 0, false, notices, false);
    }
};

TEST(VastTrackerNonLinearTest, FirstTickStartsTheBreakAndFiresImpressionsOnce) {
    Fixture f;
    auto tracker = f.tracker(document({ad("a", std::nullopt, {nonLinearCreative()}, {"imp1", "imp2"})}));
    EXPECT_EQ(tracker->totalAds(), 1);
    // Building the tracker sends nothing; the break waits for the first tick.
    EXPECT_TRUE(f.log.take().empty());
    for (double tick : {0.0, 1.0, 2.0, 30.0}) ASSERT_TRUE(tracker->updateProgress(tick));
    // Four ticks leave one start notice and one impressions batch, with the notice first. A tick
    // at 0.0 is already enough to start the break.
    EXPECT_EQ(f.log.take(), (std::vector<Batch>{{"start:t", {}}, {"IMPRESSIONS", {"imp1", "imp2"}}}));
    EXPECT_TRUE(tracker->adBreakStarted());
    EXPECT_EQ(tracker->currentTime(), 30);
    EXPECT_EQ(tracker->trackingStatus(), TrackingStatus::tracking);
}

TEST(VastTrackerNonLinearTest, TicksThatFindNothingToTrackCompleteTheBreak) {
    struct Case {
        const char* name;
        std::vector<VastAd> ads;
        std::int64_t totalAds;
    };
    // The expected totals separate two reasons for having nothing to track. Ads without a
    // non-linear creative are not counted at all, while the ad with sequence 0 is counted and
    // still cannot be started.
    const std::vector<Case> cases = {
        {"no ads", {}, 0},
        {"only linear ads", {ad("a", std::nullopt, {linearCreative(10)}, {"imp"})}, 0},
        {"sequence zero", {ad("a", 0, {nonLinearCreative()}, {"imp"})}, 1},
    };
    for (const auto& c : cases) {
        Fixture f;
        auto tracker = f.tracker(document(c.ads));
        EXPECT_EQ(tracker->totalAds(), c.totalAds) << c.name;
        ASSERT_TRUE(tracker->updateProgress(1)) << c.name;
        EXPECT_EQ(f.log.take(), (std::vector<Batch>{{"complete:t", {}}})) << c.name;
        EXPECT_EQ(tracker->trackingStatus(), TrackingStatus::complete) << c.name;
        EXPECT_FALSE(tracker->adBreakStarted()) << c.name;
        // The first tick set the status to complete, so this one is refused before its time is
        // stored: currentTime stays at 1 and no second complete notice is sent.
        auto second = tracker->updateProgress(2);
        ASSERT_FALSE(second) << c.name;
        EXPECT_TRUE(second.error().isUnableToUpdateProgressTrackingComplete()) << c.name;
        EXPECT_EQ(tracker->currentTime(), 1) << c.name;
        EXPECT_TRUE(f.log.take().empty()) << c.name;
    }
}

// A wrapped ad keeps the inline's creatives in their order, so its overlay often follows a linear or a
// companion creative; the break shows the ad's leading non-linear creative wherever it stands.
TEST(VastTrackerNonLinearTest, TheLeadingNonLinearCreativeIsTrackedWhereverItStands) {
    VastCreative later = nonLinearCreative();
    later.sequence = 2;
    VastCreative earlier = nonLinearCreative();
    earlier.sequence = 1;
    // This extra event makes the two non-linear creatives unequal, so the comparison at the end
    // can tell which of them the tracker chose.
    earlier.nonLinearAds->trackingEvents.push_back(event(TrackingEventType::creativeView, "leading"));
    struct Case {
        const char* name;
        std::vector<VastCreative> creatives;
    };
    // In the second case sequence 1 stands behind sequence 2 in the document, so picking the first
    // non-linear creative found would give the wrong one.
    const std::vector<Case> cases = {
        {"after a linear creative", {linearCreative(10), earlier}},
        {"a lower sequence later in the document", {linearCreative(10), later, earlier}},
    };
    for (const auto& c : cases) {
        Fixture f;
        auto tracker = f.tracker(document({ad("a", std::nullopt, c.creatives, {"imp"})}));
        ASSERT_TRUE(tracker->updateProgress(1)) << c.name;
        EXPECT_EQ(f.log.take(), (std::vector<Batch>{{"start:t", {}}, {"IMPRESSIONS", {"imp"}}})) << c.name;
        EXPECT_EQ(tracker->trackingStatus(), TrackingStatus::tracking) << c.name;
        ASSERT_TRUE(tracker->currentNonlinearTrackingCreative()) << c.name;
        EXPECT_EQ(tracker->currentNonlinearTrackingCreative()->creative, *earlier.nonLinearAds) << c.name;
    }
}

TEST(VastTrackerNonLinearTest, PodIsOrderedBySequenceAndOnlyItsFirstAdIsTracked) {
    Fixture f;
    // The linear ad has the lowest sequence, 0, yet drops out for want of a non-linear creative,
    // which leaves 1, 2, 3 in sorted order.
    auto tracker =
        f.tracker(document({ad("three", 3, {nonLinearCreative()}, {"i3"}), ad("linear", 0, {linearCreative(5)}),
                            ad("one", 1, {nonLinearCreative()}, {"i1"}), ad("two", 2, {nonLinearCreative()}, {"i2"})}));
    std::vector<std::string> ids;
    for (const auto& a : tracker->vastAds()) ids.push_back(a.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(tracker->trackerModel().type, TrackerModelType::adPod);
    // Even 40 seconds of ticks do not move the tracker on to "two": only i1 is sent and "one"
    // stays current.
    for (double tick : {1.0, 20.0, 40.0}) ASSERT_TRUE(tracker->updateProgress(tick));
    EXPECT_EQ(f.log.take(), (std::vector<Batch>{{"start:t", {}}, {"IMPRESSIONS", {"i1"}}}));
    EXPECT_EQ(tracker->currentNonlinearTrackingCreative()->vastAd.id, "one");
}

TEST(VastTrackerNonLinearTest, ImpressionsWithoutURLsStillMakeAnEmptyBatch) {
    Fixture f;
    VastAd a = ad("a", std::nullopt, {nonLinearCreative()});
    // A default impression has no URL. It adds nothing to the list, but the batch is still sent.
    a.impressions.push_back(VastImpression{});
    auto tracker = f.tracker(document({a}));
    ASSERT_TRUE(tracker->updateProgress(0));
    EXPECT_EQ(f.log.take(), (std::vector<Batch>{{"start:t", {}}, {"IMPRESSIONS", {}}}));
}

TEST(VastTrackerNonLinearTest, EndingTheBreakTellsTheDelegateEachTimeAndChangesNothing) {
    Fixture f;
    auto tracker = f.tracker(document({ad("a", std::nullopt, {nonLinearCreative()}, {"imp"})}));
    // Called before any tick, this only notifies the delegate. The status stays tracking and the
    // break is not marked as started, so the tick at 3 still sends the start notice and the
    // impressions.
    ASSERT_TRUE(tracker->adBreakCompleted());
    ASSERT_TRUE(tracker->adBreakCompleted());
    EXPECT_EQ(tracker->trackingStatus(), TrackingStatus::tracking);
    ASSERT_TRUE(tracker->updateProgress(3));
    EXPECT_EQ(f.log.labels(), (std::vector<std::string>{"complete:t", "complete:t", "start:t", "IMPRESSIONS"}));
}

TEST(VastTrackerNonLinearTest, WithoutADelegateTheBreakStillStartsAndALaterDelegateMissesTheStart) {
    Fixture f;
    auto tracker =
        std::make_unique<VastTrackerNonLinear>("t", document({ad("a", std::nullopt, {nonLinearCreative()}, {"imp"})}),
                                               5, false, std::weak_ptr<VastTrackerNonLinearDelegate>(), true);
    EXPECT_EQ(tracker->startTime(), 5);
    EXPECT_FALSE(tracker->vmapModel());
    ASSERT_TRUE(tracker->updateProgress(0));
    EXPECT_TRUE(tracker->adBreakStarted());
    tracker->setDelegate(f.notices);
    ASSERT_TRUE(tracker->updateProgress(1));
    // The impressions come from the tick at 0, which needed no delegate. The tick at 1 does not
    // repeat the start notice for the delegate set in between.
    EXPECT_EQ(f.log.take(), (std::vector<Batch>{{"IMPRESSIONS", {"imp"}}}));

    // A delegate that has gone away counts as none.
    auto gone = std::make_shared<BreakNotices>(f.log);
    tracker->setDelegate(gone);
    gone.reset();
    EXPECT_EQ(tracker->delegate(), nullptr);
    ASSERT_TRUE(tracker->adBreakCompleted());
    EXPECT_TRUE(f.log.take().empty());
}

// Builds a break in one of three shapes: with a document, with a source that holds no document
// (vast is nullopt), or with no source at all (withSource is false).
VMAPAdBreak adBreak(std::optional<std::string> id, std::optional<VastModel> vast, bool withSource = true) {
    VMAPAdBreak b;
    b.breakId = std::move(id);
    if (withSource) {
        VMAPAdSource source;
        source.vastAdData = std::move(vast);
        b.adSource = source;
    }
    return b;
}

TEST(VastTrackerNonLinearTest, VMAPInitialiserTakesTheFirstBreakOfTheIdThatCarriesAVASTDocument) {
    auto first = document({ad("first", std::nullopt, {nonLinearCreative()}, {"f"})});
    auto second = document({ad("second", std::nullopt, {nonLinearCreative()}, {"s"})});
    VMAPModel vmap;
    vmap.version = "1.0";
    // The breaks cover the ways a lookup can fail: no id, no source, and a source without data.
    // The id "pre" occurs twice with different documents, which shows that the first match is
    // taken.
    vmap.adBreaks = {adBreak(std::nullopt, second), adBreak("noSource", std::nullopt, false),
                     adBreak("noData", std::nullopt), adBreak("pre", first), adBreak("pre", second)};

    for (const char* missing : {"noSource", "noData", "absent", ""}) {
        auto made = VastTrackerNonLinear::make("t", vmap, missing, 0, false, {});
        ASSERT_FALSE(made) << missing;
        EXPECT_TRUE(made.error().isMissingAdBreak()) << missing;
    }

    Fixture f;
    auto made = VastTrackerNonLinear::make("t", vmap, "pre", 2, true, f.notices);
    ASSERT_TRUE(made);
    auto& tracker = **made;
    EXPECT_EQ(tracker.vastModel(), first);
    ASSERT_TRUE(tracker.vmapModel());
    // The tracker keeps the whole VMAP model with its five breaks, not just the chosen one.
    EXPECT_EQ(tracker.vmapModel()->adBreaks.size(), 5u);
    EXPECT_TRUE(tracker.trackProgressCumulatively());
    EXPECT_EQ(tracker.delegate(), f.notices);
    ASSERT_TRUE(tracker.updateProgress(0));
    EXPECT_EQ(f.log.take(), (std::vector<Batch>{{"start:t", {}}, {"IMPRESSIONS", {"f"}}}));
}

}  // namespace
}  // namespace orbelan
