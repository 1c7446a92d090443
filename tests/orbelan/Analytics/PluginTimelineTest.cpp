/*
 * Follows events through the plugin system at three levels: the handlers of a single plugin, a
 * Mediator running a list of plugins, and a Timeline with its phases. A plugin answers with the
 * event to pass on, or with null to stop it. The test plugins write to a shared CallLog, so many
 * checks compare which plugins ran, in what order and with which event. Others compare pointers,
 * because a passed event must be the same object and plugins are told apart by identity, not by
 * name.
 */
#include <gtest/gtest.h>

#include "AnalyticsTestSupport.h"
#include "orbelan/Analytics/Events/AliasEvent.h"
#include "orbelan/Analytics/Events/GroupEvent.h"
#include "orbelan/Analytics/Events/ScreenEvent.h"
#include "orbelan/Analytics/Plugins/EventPlugin.h"
#include "orbelan/Analytics/Timeline.h"

namespace orbelan {
namespace {

using namespace testsupport;
using Calls = std::vector<std::string>;

TEST(PluginType, RawValuesMapOntoTheFivePhasesOnly) {
    EXPECT_EQ(pluginTypeFromRaw(0), PluginType::before);
    EXPECT_EQ(pluginTypeFromRaw(4), PluginType::utility);
    // 5 is the first value past the phases. The smallest 64-bit value has only zeros in its lower
    // 32 bits, so a conversion that narrowed before checking would take it for 0, the before
    // phase.
    for (std::int64_t raw : {std::int64_t{5}, std::int64_t{-1}, std::numeric_limits<std::int64_t>::min()}) {
        EXPECT_FALSE(pluginTypeFromRaw(raw).has_value()) << raw;
    }
    for (PluginType type : allPluginTypes) EXPECT_EQ(pluginTypeFromRaw(toRaw(type)), type);
}

// An event type of the host's own, none of the five kinds.
class CustomEvent final : public RawEvent {
public:
    // Builds the copy as a CustomEvent, so that a clone made through the base pointer keeps its
    // own type.
    std::shared_ptr<RawEvent> clone() const override { return std::make_shared<CustomEvent>(*this); }
};

// Names the handler that ran and answers as told.
class HandlerPlugin final : public EventPlugin {
public:
    explicit HandlerPlugin(std::shared_ptr<CallLog> log, bool stopTracks = false)
        : log_(std::move(log)), stopTracks_(stopTracks) {}
    PluginType type() const override { return PluginType::before; }
    EventPtr<IdentifyEvent> identify(EventPtr<IdentifyEvent> e) override { return note("identify", e); }
    EventPtr<TrackEvent> track(EventPtr<TrackEvent> e) override {
        // Recorded before the answer is chosen, so a stopped track event still shows that its
        // handler ran.
        note("track", e);
        return stopTracks_ ? nullptr : e;
    }
    EventPtr<GroupEvent> group(EventPtr<GroupEvent> e) override { return note("group", e); }
    EventPtr<AliasEvent> alias(EventPtr<AliasEvent> e) override { return note("alias", e); }
    EventPtr<ScreenEvent> screen(EventPtr<ScreenEvent> e) override { return note("screen", e); }

private:
    // Returns the very pointer it was given, which lets the tests check by identity that execute
    // passes on a handler's answer.
    template <class E>
    EventPtr<E> note(const char* name, EventPtr<E> event) {
        log_->add(name);
        return event;
    }
    std::shared_ptr<CallLog> log_;
    bool stopTracks_;
};

TEST(EventPlugin, DispatchesByTheValuesTypeNotItsTypeText) {
    auto log = std::make_shared<CallLog>();
    HandlerPlugin plugin(log);
    auto identify = std::make_shared<IdentifyEvent>();
    identify->type = "track";  // the text is not what counts
    const EventPtr<RawEvent> events[] = {std::make_shared<TrackEvent>(), identify, std::make_shared<ScreenEvent>(),
                                         std::make_shared<GroupEvent>(), std::make_shared<AliasEvent>()};
    // The second event is the identify whose text says "track"; it must be logged as "identify",
    // in second place.
    for (const auto& event : events) EXPECT_EQ(plugin.execute(event), event);
    EXPECT_EQ(log->calls(), (Calls{"track", "identify", "screen", "group", "alias"}));

    log->clear();
    const EventPtr<RawEvent> custom = std::make_shared<CustomEvent>();
    // An event of no known kind comes back untouched and reaches no handler, and neither does
    // null. The empty log below proves both.
    EXPECT_EQ(plugin.execute(custom), custom);
    EXPECT_EQ(plugin.execute(nullptr), nullptr);
    EXPECT_TRUE(log->calls().empty());

    HandlerPlugin stopper(log, true);
    // A null from the handler becomes the answer of execute.
    EXPECT_EQ(stopper.execute(std::make_shared<TrackEvent>()), nullptr);
    // Overrides no handler, so the answer checked below is that of the base class: the same event,
    // passed on.
    class Defaults final : public EventPlugin {
        PluginType type() const override { return PluginType::enrichment; }
    } defaults;
    const auto track = trackEvent("t");
    EXPECT_EQ(defaults.execute(track), track);
}

// A host's own type made from a track event: it shares the common part, not the kind.
class CopiedFromTrack final : public RawEvent {
public:
    // Copies just the RawEvent part of the track event. The new object has no track fields, so
    // treating it as a TrackEvent would read memory it does not own.
    explicit CopiedFromTrack(const TrackEvent& from) : RawEvent(from) {}
    std::shared_ptr<RawEvent> clone() const override { return std::make_shared<CopiedFromTrack>(*this); }
};

TEST(EventPlugin, AHostTypeCopiedFromAKindIsPassedOverEverywhere) {
    const TrackEvent track("t", JSON::object({{"k", JSON("v")}}));
    const EventPtr<RawEvent> copied = std::make_shared<CopiedFromTrack>(track);
    EXPECT_EQ(copied->kind(), RawEvent::Kind::other);
    // The clone must report the same kind, or a copy made along the way could be dispatched where
    // the original was not.
    EXPECT_EQ(copied->clone()->kind(), RawEvent::Kind::other);
    EXPECT_EQ(eventCast<TrackEvent>(copied), nullptr);

    // Once it was cast to a track event and a track handler read past the object.
    auto log = std::make_shared<CallLog>();
    const auto engine = Analytics::make(configuration(false, false));
    auto destination = engine->add(std::make_shared<RecordingDestination>("D", log));
    // The destination is switched on, so that being disabled cannot explain why its handlers stay
    // silent.
    engine->manuallyEnableDestination(*destination);
    auto capture = engine->add(std::make_shared<CapturingPlugin>());
    // Adding the destination already left records, as it is sent its settings; they are cleared so
    // that the log can be compared with an empty list at the end.
    log->clear();
    HandlerPlugin plugin(log);
    EXPECT_EQ(plugin.execute(copied), copied);
    // A plain event plugin returns the unknown event, as above, whereas a destination answers
    // null.
    EXPECT_EQ(destination->execute(copied), nullptr);
    // Both entry points of the engine are tried, and the capturing plugin must see the event
    // through neither.
    engine->process(copied);
    engine->processIncomingEvent(*copied);
    EXPECT_TRUE(capture->events().empty());
    EXPECT_EQ(log->calls(), Calls{});
}

class TimelineTest : public ::testing::Test {
protected:
    // Every plugin made here writes to the fixture's log, so calls of different plugins appear in
    // one sequence.
    std::shared_ptr<RecordingPlugin> plugin(const char* name, PluginType type, Behaviour behaviour = Behaviour::pass) {
        return std::make_shared<RecordingPlugin>(name, type, log, behaviour);
    }

    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    Timeline timeline;
};

TEST_F(TimelineTest, AnEmptyTimelinePassesEveryPhaseAndNothingStaysNothing) {
    const auto event = trackEvent("e");
    for (PluginType type : allPluginTypes) {
        // The same pointer comes back, so a phase without plugins neither copies nor drops the
        // event.
        EXPECT_EQ(timeline.applyPlugins(type, event), event);
        EXPECT_EQ(timeline.applyPlugins(type, nullptr), nullptr);
    }
}

TEST_F(TimelineTest, PhaseRunStopsAtTheFirstStopAndIgnoresDestinationAnswers) {
    struct Case {
        const char* label;
        std::vector<std::shared_ptr<Plugin>> plugins;
        Calls calls;
        std::optional<std::string> result;  // messageId of the result; absent when stopped
    };
    // The destinations run for real: attached to an engine whose settings switch them on.
    const auto engine = Analytics::make(configuration(false, false));
    // The engine is set before the destination is enabled on it. Without both steps the
    // destination would not run its handlers, and the cases would pass over the behaviour they are
    // about.
    const auto attached = [&](Behaviour behaviour) {
        auto destination = std::make_shared<RecordingDestination>("D", log, behaviour);
        destination->setAnalytics(engine);
        engine->manuallyEnableDestination(*destination);
        return destination;
    };
    auto stoppingDestination = attached(Behaviour::stop);
    // A record is the plugin's name and the message id it saw, and a marking plugin sets that id
    // to its own name. In the first case A sees no id, B sees "A" and stops, and C is missing. In
    // the next two C still sees "A", so neither the destination's null nor its mark got through.
    const Case cases[] = {
        {"B stops",
         {plugin("A", PluginType::before, Behaviour::mark), plugin("B", PluginType::before, Behaviour::stop),
          plugin("C", PluginType::before)},
         {"A:", "B:A"},
         std::nullopt},
        {"a destination that stops cannot stop the others",
         {plugin("A", PluginType::before, Behaviour::mark), stoppingDestination, plugin("C", PluginType::before)},
         {"A:", "D.track:A", "C:A"},
         "A"},
        {"nor can one that changes the event",
         {plugin("A", PluginType::before, Behaviour::mark), attached(Behaviour::mark), plugin("C", PluginType::before)},
         {"A:", "D.track:A", "C:A"},
         "A"},
        {"a plain plugin of the destination type stops like any other",
         {plugin("P", PluginType::destination, Behaviour::stop), plugin("C", PluginType::destination)},
         {"P:"},
         std::nullopt},
    };
    for (const auto& c : cases) {
        Mediator mediator;
        // A Mediator runs its plugins in the order they were added and does not sort by type,
        // which is how before plugins can stand on both sides of a destination here.
        for (const auto& p : c.plugins) mediator.add(p);
        log->clear();  // an attached destination is sent its settings as it is added
        const auto result = mediator.execute(trackEvent());
        EXPECT_EQ(log->calls(), c.calls) << c.label;
        EXPECT_EQ(result ? result->messageId : std::nullopt, c.result) << c.label;
    }
}

TEST_F(TimelineTest, ApplyVisitsPhasesInOrderWithADestinationsOwnPluginsRightAfterIt) {
    auto destination = std::make_shared<RecordingDestination>("D", log);
    // E is of the after type, but being inside D it must be visited with D, ahead of G and of the
    // timeline's own F.
    destination->add(plugin("E", PluginType::after));
    timeline.add(plugin("F", PluginType::after));
    timeline.add(plugin("U", PluginType::utility));
    timeline.add(destination);
    timeline.add(plugin("G", PluginType::destination));
    timeline.add(plugin("A", PluginType::before));

    Calls visited;
    timeline.apply([&](const std::shared_ptr<Plugin>& p) {
        if (auto* d = dynamic_cast<DestinationPlugin*>(p.get())) {
            visited.push_back(d->key());
        } else {
            // A plain plugin offers no key, so it is run once to make it log its name, and the
            // first character of that record is taken. The plugin names must therefore be single
            // letters.
            p->execute(trackEvent("?"));
            visited.push_back(log->calls().back().substr(0, 1));
        }
    });
    EXPECT_EQ(visited, (Calls{"A", "D", "E", "G", "F", "U"}));
}

TEST_F(TimelineTest, RemoveShutsDownEveryEntryOfThatVeryPluginAcrossPhases) {
    auto twice = plugin("T", PluginType::before);
    auto lookalike = plugin("T", PluginType::before);
    timeline.add(twice);
    timeline.add(lookalike);
    timeline.add(twice);

    // Removing a plugin that was never added shuts nothing down, not even the plugin passed in.
    timeline.remove(plugin("X", PluginType::before));
    EXPECT_TRUE(log->calls().empty());

    timeline.remove(twice);
    // The plugin was added twice, so it has two entries and is shut down once for each. The
    // lookalike shares its name and phase but is another object, and stays.
    EXPECT_EQ(log->calls(), (Calls{"T.shutdown", "T.shutdown"}));
    const auto left = timeline.mediator(PluginType::before).plugins();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0], lookalike);
}

TEST_F(TimelineTest, FindLooksByClassOrExactKeyAndNeverInsideDestinations) {
    auto inner = std::make_shared<RecordingDestination>("Inner", log);
    auto outer = std::make_shared<RecordingDestination>("Outer", log);
    outer->add(inner);
    timeline.add(outer);
    // A destination registered in another phase is not found by key.
    class Misplaced : public RecordingDestination {
    public:
        using RecordingDestination::RecordingDestination;
        PluginType type() const override { return PluginType::after; }
    };
    timeline.add(std::make_shared<Misplaced>("Elsewhere", log));

    // The key must match in case as well, and neither a destination nested in another nor one
    // outside the destination phase is found by it.
    EXPECT_EQ(timeline.find("Outer"), outer);
    EXPECT_EQ(timeline.find("outer"), nullptr);
    EXPECT_EQ(timeline.find("Inner"), nullptr);
    EXPECT_EQ(timeline.find("Elsewhere"), nullptr);
    EXPECT_EQ(timeline.find<RecordingDestination>(), outer);
    // The search by class does cover other phases, so the destination that its key could not find
    // is found here.
    EXPECT_EQ(timeline.find<Misplaced>()->key(), "Elsewhere");
    EXPECT_EQ(timeline.find<HandlerPlugin>(), nullptr);
}

TEST_F(TimelineTest, AWalkKeepsTheListItStartedWith) {
    auto late = plugin("Late", PluginType::before);
    class Adder : public Plugin {
    public:
        Adder(Timeline& timeline, std::shared_ptr<Plugin> late) : timeline_(timeline), late_(std::move(late)) {}
        PluginType type() const override { return PluginType::before; }
        EventPtr<RawEvent> execute(EventPtr<RawEvent> event) override {
            timeline_.add(late_);
            // Turning the weak pointer into a shared one throws if it is empty, so self_ must be
            // set before the first walk. A shared pointer as member would make the plugin own
            // itself and never be freed.
            timeline_.remove(std::shared_ptr<Plugin>(self_));
            return event;
        }
        std::weak_ptr<Plugin> self_;

    private:
        Timeline& timeline_;
        std::shared_ptr<Plugin> late_;
    };
    auto adder = std::make_shared<Adder>(timeline, late);
    adder->self_ = adder;
    timeline.add(adder);
    timeline.add(plugin("B", PluginType::before));

    timeline.applyPlugins(PluginType::before, trackEvent());
    // Adder removed itself ahead of B, and B still runs: the walk is not disturbed by removals
    // either.
    EXPECT_EQ(log->calls(), (Calls{"B:"}));  // "Late" joined after the walk had begun
    log->clear();
    timeline.applyPlugins(PluginType::before, trackEvent());
    // Adder is gone by now, so "Late" was added just once and runs after B, in order of joining.
    EXPECT_EQ(log->calls(), (Calls{"B:", "Late:"}));
}

TEST_F(TimelineTest, APluginAnsweringWithAnotherTypeStopsTheEvent) {
    class Swapper : public Plugin {
    public:
        PluginType type() const override { return PluginType::before; }
        // The answer is not null but an identify event in place of a track event. The run treats
        // this like a stop, so the plugin behind it is not called.
        EventPtr<RawEvent> execute(EventPtr<RawEvent>) override { return std::make_shared<IdentifyEvent>(); }
    };
    timeline.add(std::make_shared<Swapper>());
    timeline.add(plugin("After", PluginType::before));
    EXPECT_EQ(timeline.applyPlugins(PluginType::before, trackEvent()), nullptr);
    EXPECT_TRUE(log->calls().empty());
}

}  // namespace
}  // namespace orbelan
