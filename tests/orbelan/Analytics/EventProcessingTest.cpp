/*
 * Checks how an engine carries an event through its before, enrichment, destination and after
 * phases. The first two hand their result on and can stop the event, while what the destination
 * phase returns does not reach the after phase. Each test starts with an empty timeline, adds
 * plugins that record what they see, and reads the record as soon as process or runPhases returns.
 * process also looks at the enabled switch and at the event's type before it runs the phases.
 */
#include <gtest/gtest.h>

#include "AnalyticsTestSupport.h"

namespace orbelan {
namespace {

using namespace testsupport;
using Calls = std::vector<std::string>;

// An engine whose timeline holds only the plugins a case adds.
class EventProcessing : public ::testing::Test {
protected:
    void SetUp() override {
        engine = Analytics::make(configuration(false, false));
        // Takes the place of the timeline that make set up, so no plugin but the test's own can
        // touch the event.
        engine->setTimeline(std::make_shared<Timeline>());
    }
    void TearDown() override { drainMainQueue(); }

    void add(const char* name, PluginType type, Behaviour behaviour = Behaviour::pass) {
        engine->add(std::make_shared<RecordingPlugin>(name, type, log, behaviour));
    }
    // The event calls, without configure and update.
    Calls eventCalls() const {
        Calls calls;
        for (auto& call : log->calls()) {
            // Event calls read "B:e", while "B.configure" and "B.update(initial)" have no colon.
            // Plugin names must therefore not contain one.
            if (call.find(':') != std::string::npos) calls.push_back(call);
        }
        return calls;
    }

    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    std::shared_ptr<Analytics> engine;
};

TEST_F(EventProcessing, PhasesRunInOrderAndTheAfterPhaseSeesTheEnrichmentResult) {
    struct Case {
        const char* label;
        Behaviour before;
        Behaviour enrichment;
        Behaviour destination;  // a plain plugin of the destination phase
        Calls calls;
    };
    // With marks, B turns the empty id into "B" and E makes it "BE", which the later phases see.
    // When D marks instead, U gets "D" but A still gets the empty id that enrichment returned.
    // When D stops the event, U is skipped and A runs all the same.
    const Case cases[] = {
        {"all pass", Behaviour::mark, Behaviour::mark, Behaviour::pass, {"B:", "E:B", "D:BE", "U:BE", "A:BE"}},
        {"before stops", Behaviour::stop, Behaviour::mark, Behaviour::pass, {"B:"}},
        {"enrichment stops", Behaviour::mark, Behaviour::stop, Behaviour::pass, {"B:", "E:B"}},
        {"destination-phase change stays there",
         Behaviour::pass,
         Behaviour::pass,
         Behaviour::mark,
         {"B:", "E:", "D:", "U:D", "A:"}},
        {"destination-phase stop stays there",
         Behaviour::pass,
         Behaviour::pass,
         Behaviour::stop,
         {"B:", "E:", "D:", "A:"}},
    };
    for (const auto& c : cases) {
        // Each row needs a new engine, or the plugins of earlier rows would run too. SetUp does
        // not replace the log, so the loop clears it at the end.
        SetUp();
        add("B", PluginType::before, c.before);
        add("E", PluginType::enrichment, c.enrichment);
        add("D", PluginType::destination, c.destination);
        add("U", PluginType::destination);
        add("A", PluginType::after);
        add("Utility", PluginType::utility);
        engine->process(TrackEvent());
        EXPECT_EQ(eventCalls(), c.calls) << c.label;
        log->clear();
    }
}

TEST_F(EventProcessing, ADestinationThatStopsTheEventDoesNotKeepItFromTheAfterPhase) {
    // A temporary that only lends its key. The default settings do not list "Dest", so without
    // this call the destination added next would not be enabled.
    engine->manuallyEnableDestination(RecordingDestination("Dest", log));
    engine->add(std::make_shared<RecordingDestination>("Dest", log, Behaviour::stop));
    add("A", PluginType::after);
    engine->process(*trackEvent("e"));
    // The track call shows that the destination really ran and stopped the event, and was not
    // merely passed over.
    EXPECT_EQ(eventCalls(), (Calls{"Dest.track:e", "A:e"}));
}

TEST_F(EventProcessing, ProcessDropsEventsWhileDisabledAndEventsOfOtherTypes) {
    add("B", PluginType::before);
    engine->setEnabled(false);
    engine->process(TrackEvent());
    EXPECT_TRUE(eventCalls().empty());

    engine->setEnabled(true);
    class CustomEvent final : public RawEvent {
    public:
        std::shared_ptr<RawEvent> clone() const override { return std::make_shared<CustomEvent>(*this); }
    };
    // The switch is on again here, so only the event's type can be the reason it is dropped.
    engine->process(CustomEvent());
    engine->process(EventPtr<RawEvent>());
    EXPECT_TRUE(eventCalls().empty());

    // runPhases, the typed API's road, does not read the switch.
    engine->setEnabled(false);
    engine->runPhases(trackEvent("typed"));
    EXPECT_EQ(eventCalls(), (Calls{"B:typed"}));
}

TEST_F(EventProcessing, EventsGoThroughAsGivenAndTheCallersCopyNeverChanges) {
    class Inspector : public Plugin {
    public:
        PluginType type() const override { return PluginType::before; }
        EventPtr<RawEvent> execute(EventPtr<RawEvent> event) override {
            // Keeps the very event it was given and changes a clone, so the checks below see the
            // event as it arrived.
            seen = event;
            auto changed = event->clone();
            changed->userId = "changed";
            return changed;
        }
        EventPtr<RawEvent> seen;
    };
    auto inspector = engine->add(std::make_shared<Inspector>());
    IdentifyEvent identify;
    identify.userId = "mine";
    engine->process(identify);
    ASSERT_TRUE(inspector->seen);
    EXPECT_EQ(inspector->seen->kind(), RawEvent::Kind::identify);
    // process fills in nothing itself: with no other plugin in the timeline, these fields stay
    // absent.
    EXPECT_FALSE(inspector->seen->messageId.has_value());
    EXPECT_FALSE(inspector->seen->timestamp.has_value());
    EXPECT_FALSE(inspector->seen->integrations.has_value());
    EXPECT_EQ(inspector->seen->userId, "mine");
    // The plugin's change to "changed" must not reach the object that the caller passed in.
    EXPECT_EQ(identify.userId, "mine");
}

}  // namespace
}  // namespace orbelan
