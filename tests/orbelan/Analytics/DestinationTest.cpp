/*
 * Checks when a DestinationPlugin accepts an event and what its own timeline does with it. The key
 * must be listed in the engine's settings, and the event's integrations must not hold false for
 * it. An accepted event passes the before and enrichment plugins, the handler for its type and the
 * after plugins, and a stop in enrichment or in the handler ends the run. The tests make engines
 * through engineWith and add recording doubles that write to the fixture's CallLog, whose order of
 * calls is then compared.
 */
#include <gtest/gtest.h>

#include "AnalyticsTestSupport.h"
#include "orbelan/Analytics/Logging/OrbelanLog.h"
#include "platform/system/SystemLog.h"

namespace orbelan {
namespace {

using namespace testsupport;
using Calls = std::vector<std::string>;

class Destination : public ::testing::Test {
protected:
    // Store deliveries wait on the main queue, which outlives the test. Running them here keeps
    // them from landing in the next one.
    void TearDown() override { drainMainQueue(); }

    // An engine whose settings' integrations are the given JSON text (nothing: none at all).
    std::shared_ptr<Analytics> engineWith(const char* integrations) {
        auto config = configuration(false, false);
        Settings settings;
        // The result is dereferenced unchecked, so callers must pass valid JSON.
        if (integrations) settings.integrations = *platform::json::decodeText<JSON>(integrations);
        // Set even when there are no integrations. Without a default document the engine would
        // build one that lists the built-in destination, and the rows with nullptr settings would
        // test something else.
        config->values.defaultSettings = settings;
        return Analytics::make(config);
    }

    static TrackEvent withIntegrations(const char* integrations) {
        TrackEvent event;
        if (integrations) event.integrations = *platform::json::decodeText<JSON>(integrations);
        return event;
    }

    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
};

TEST_F(Destination, EnabledOnlyWhenListedInTheSettingsAndNotSwitchedOffByTheEvent) {
    struct Case {
        const char* key;
        const char* event;     // the event's integrations; nullptr: none
        const char* settings;  // the settings' integrations; nullptr: none
        bool enabled;
    };
    // The settings side asks only whether the key is listed, so even {"D":false} enables. The
    // event side switches off only for a plain false under the key: "no", 0, null, [false] and
    // {"x":false} leave it on, and "All" gets no special treatment.
    const Case cases[] = {
        {"D", nullptr, R"({"D":{}})", true},
        {"D", nullptr, R"({"D":false})", true},
        {"D", nullptr, R"({"D":null})", true},
        {"D", nullptr, R"({"E":{}})", false},
        {"D", nullptr, R"(["D"])", false},
        {"D", nullptr, nullptr, false},
        {"D", R"({"D":false})", R"({"D":true})", false},
        {"D", R"({"D":true})", R"({"D":true})", true},
        {"D", R"({})", R"({"D":true})", true},
        {"D", R"({"D":"no"})", R"({"D":true})", true},
        {"D", R"({"D":0})", R"({"D":true})", true},
        {"D", R"({"D":null})", R"({"D":true})", true},
        {"D", R"({"D":[false]})", R"({"D":true})", true},
        {"D", R"({"D":{"x":false}})", R"({"D":true})", true},
        {"D", R"(["D"])", R"({"D":true})", true},
        {"D", R"({"D":true})", R"({"E":true})", false},
        {"D", R"({"All":false})", R"({"D":true})", true},
        {"A.B", R"({"A":{"B":false}})", R"({"A.B":{}})", false},
        {"A.B", R"({"A.B":false})", R"({"A.B":{}})", true},
        {"A.B", nullptr, R"({"A":{"B":{}}})", false},
    };
    for (const auto& c : cases) {
        auto engine = engineWith(c.settings);
        auto destination = engine->add(std::make_shared<RecordingDestination>(c.key, log));
        // A dotted key is read in two ways. In the event it is a path, so {"A":{"B":false}}
        // switches "A.B" off while {"A.B":false} does not. In the settings it is one whole name.
        EXPECT_EQ(destination->isDestinationEnabled(withIntegrations(c.event)), c.enabled)
            << "key " << c.key << ", event " << (c.event ? c.event : "none") << ", settings "
            << (c.settings ? c.settings : "none");
    }
}

TEST_F(Destination, NeverEnabledWithoutAnEngine) {
    auto engine = engineWith(R"({"D":true})");
    // Never added to the engine, so it has none to ask, although the engine's settings list its
    // key.
    RecordingDestination unconfigured("D", log);
    EXPECT_FALSE(unconfigured.isDestinationEnabled(TrackEvent()));
    EXPECT_EQ(unconfigured.process(trackEvent()), nullptr);

    auto configured = engine->add(std::make_shared<RecordingDestination>("D", log));
    EXPECT_TRUE(configured->isDestinationEnabled(TrackEvent()));
    // The test keeps the destination but lets go of the engine. From then on the destination must
    // answer as if it had never been added.
    engine.reset();
    EXPECT_FALSE(configured->isDestinationEnabled(TrackEvent()));
}

TEST_F(Destination, AnObjectWhereTheSwitchShouldBeIsLoggedAndLeavesItOn) {
    // Capturing starts before the engine exists, so the single entry expected below also shows
    // that making the engine and adding the destination log nothing.
    platform::SystemLog::Capture capture;
    auto engine = engineWith(R"({"D":true})");
    auto destination = engine->add(std::make_shared<RecordingDestination>("D", log));
    EXPECT_TRUE(destination->isDestinationEnabled(withIntegrations(R"({"D":{"x":1}})")));
    const auto entries = capture.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].text.find("Unable to decode object (KeyPath(current: \"D\""), std::string::npos)
        << entries[0].text;
}

TEST_F(Destination, OwnTimelineRunsAroundTheHandler) {
    struct Case {
        const char* label;
        Behaviour before;
        Behaviour enrichment;
        Behaviour handler;
        Calls calls;
        std::optional<std::string> result;
    };
    // Marks trace the path: the id starts empty, b makes it "b", e makes it "be", the handler
    // makes it "beD", and a sees "beD". So the after plugins get the handler's result, unlike in
    // an engine's timeline. The utility and destination plugins, u and d, are added in each case
    // but must not be called.
    const Case cases[] = {
        {"all pass", Behaviour::mark, Behaviour::mark, Behaviour::mark, {"b:", "e:b", "D.track:be", "a:beD"}, "beD"},
        {"enrichment stops", Behaviour::pass, Behaviour::stop, Behaviour::pass, {"b:", "e:"}, std::nullopt},
        {"handler stops", Behaviour::pass, Behaviour::pass, Behaviour::stop, {"b:", "e:", "D.track:"}, std::nullopt},
    };
    for (const auto& c : cases) {
        log->clear();
        auto engine = engineWith(R"({"D":true})");
        auto destination = engine->add(std::make_shared<RecordingDestination>("D", log, c.handler));
        // Added in the reverse of the running order, so the calls show that a plugin's type
        // decides its place, not when it was added.
        destination->add(std::make_shared<RecordingPlugin>("a", PluginType::after, log));
        destination->add(std::make_shared<RecordingPlugin>("e", PluginType::enrichment, log, c.enrichment));
        destination->add(std::make_shared<RecordingPlugin>("b", PluginType::before, log, c.before));
        destination->add(std::make_shared<RecordingPlugin>("u", PluginType::utility, log));
        destination->add(std::make_shared<RecordingPlugin>("d", PluginType::destination, log));
        // Drops whatever adding the plugins logged, such as configure calls, leaving only what
        // execute causes.
        log->clear();
        const auto result = destination->execute(trackEvent());
        EXPECT_EQ(log->calls(), c.calls) << c.label;
        EXPECT_EQ(result ? result->messageId : std::nullopt, c.result) << c.label;
    }
}

TEST_F(Destination, NothingOrAnEventOfAnotherTypeRunsNoHandlerAndNoAfterPlugin) {
    auto engine = engineWith(R"({"D":true})");
    auto destination = engine->add(std::make_shared<RecordingDestination>("D", log));
    destination->add(std::make_shared<RecordingPlugin>("a", PluginType::after, log));
    // A type with no handler in a destination. The after plugin added above is the witness: any
    // call to it would show up in the log.
    class CustomEvent final : public RawEvent {
    public:
        std::shared_ptr<RawEvent> clone() const override { return std::make_shared<CustomEvent>(*this); }
    };
    log->clear();
    EXPECT_EQ(destination->execute(nullptr), nullptr);
    EXPECT_EQ(destination->execute(std::make_shared<CustomEvent>()), nullptr);
    EXPECT_TRUE(log->calls().empty());
}

}  // namespace
}  // namespace orbelan
