// The event API: building, converting, the store actions, stamping and the failure table.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>

#include "AnalyticsTestSupport.h"
#include "orbelan/Analytics/Events/DeviceToken.h"
#include "platform/system/Console.h"
#include "platform/time/Clock.h"
#include "support/ParsedJson.h"

using namespace orbelan;
using namespace orbelan::testsupport;

namespace {

// A value that encodes to a plain text: not an object or a list, so it cannot be properties.
struct Scalar {
    std::string text;
};

}  // namespace

// Encoding replaces the output with a bare JSON string, which is what makes Scalar unfit as
// properties. Decoding is left empty because these tests only ever encode it.
template <>
struct orbelan::platform::json::Codec<Scalar> {
    static void encode(CodingState&, const Scalar& value, JsonValue& out) { out = JsonValue(value.text); }
    static void decode(CodingState&, JsonValue&, Scalar&) {}
};

namespace {

// Each test gets a fresh engine with a capturing plugin, so that it can compare three things: the
// events that came through, the errors reported and the state in the store. The error list has its
// own lock, shared by the handler and the test's reads.
class EventAPI : public ::testing::Test {
protected:
    void SetUp() override {
        auto config = configuration(false, false);
        // The handler is set before the engine is made from this configuration. It holds the
        // fixture's this, so it must not run after the fixture is gone.
        config->values.errorHandler = [this](const AnyError& error) {
            std::lock_guard guard(errorsLock);
            errors.push_back(error.description());
        };
        engine = Analytics::make(config);
        engine->add(capture);
    }
    // Runs what is still queued while the fixture's members, which the error handler writes to,
    // are alive.
    void TearDown() override { drainMainQueue(); }

    std::optional<std::string> storedUserId() const { return engine->store().currentState<UserInfo>()->userId; }
    std::size_t errorCount() {
        std::lock_guard guard(errorsLock);
        return errors.size();
    }
    // Gives null when nothing has been captured, so a test that dereferences the result must know
    // that an event was sent.
    EventPtr<RawEvent> last() const {
        auto events = capture->events();
        return events.empty() ? nullptr : events.back();
    }

    std::shared_ptr<CapturingPlugin> capture = std::make_shared<CapturingPlugin>();
    std::shared_ptr<Analytics> engine;
    std::mutex errorsLock;
    std::vector<std::string> errors;
};

const PlatformDictionary kGood{{"plan", PlatformValue("pro")}, {"seats", PlatformValue(3)}};
// The first entry converts and the second does not. One failing value costs the whole dictionary:
// "plan" is not sent on its own.
const PlatformDictionary kBad{{"plan", PlatformValue("pro")},
                              {"when", PlatformValue::other("2024-05-01 00:00:00 +0000")}};

}  // namespace

TEST_F(EventAPI, StampingSetsIdsTimeIntegrationsAndMetadataOverWhateverTheEventHeld) {
    platform::ScopedManualClock clock;
    // Fixes the wall time, so the timestamp can be compared exactly, down to its 789 milliseconds.
    clock.clock().setWallTime(std::chrono::system_clock::time_point(std::chrono::milliseconds(1714566896789)));
    TrackEvent own("e", std::nullopt);
    // From here to the metadata, each field gets a value that stamping must overwrite. If one
    // survived, the loop below would find it in the first event.
    own.messageId = "mine";
    own.timestamp = "yesterday";
    own.integrations = JSON::object({{"x", JSON(false)}});
    own._metadata = DestinationMetadata{{"a"}, {"b"}, {"c"}};
    own.context = JSON("kept until a plugin replaces it");
    engine->processIncomingEvent(own);
    // An event made by the engine itself goes through the same checks as the one handed in
    // ready-made.
    engine->track("second");

    const auto events = capture->events();
    ASSERT_EQ(events.size(), 2u);
    const auto anonymousId = engine->store().currentState<UserInfo>()->anonymousId;
    // Upper-case hex digits only, in groups of 8, 4, 4, 4 and 12; a lower-case id would fail the
    // match.
    const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    for (const auto& event : events) {
        EXPECT_EQ(event->anonymousId, anonymousId);
        EXPECT_FALSE(event->userId.has_value());
        ASSERT_TRUE(event->messageId.has_value());
        EXPECT_TRUE(std::regex_match(*event->messageId, uuid)) << *event->messageId;
        EXPECT_EQ(event->timestamp, "2024-05-01T12:34:56.789Z");
        EXPECT_EQ(event->integrations, JSON::object({}));
        EXPECT_EQ(event->_metadata, DestinationMetadata{});
    }
    EXPECT_NE(events[0]->messageId, events[1]->messageId);
    EXPECT_EQ(eventCast<TrackEvent>(events[0])->event, "e");
    EXPECT_TRUE(events[0]->context->isObject()) << "the context plugin replaced the text context";
}

TEST_F(EventAPI, ConversionFailuresFollowTheTable) {
    // Stores an id and traits first, so that a failed identify can be seen to leave both as they
    // were.
    engine->identify("before", PlatformDictionary{{"old", PlatformValue(true)}});
    const auto traitsBefore = engine->store().currentState<UserInfo>()->traits;
    struct Case {
        const char* label;
        std::function<void()> call;
        const char* sentMember;  // the member that must be missing from the event sent; nullptr: nothing sent
    };
    // The rule behind the rows: a dictionary that fails to convert costs track, screen and group
    // only their properties or traits, and the event still goes out. A failing identify sends
    // nothing in either form, and neither does any call given a failing encodable value.
    const Case cases[] = {
        {"track dictionary", [&] { engine->track("t", kBad); }, "properties"},
        {"screen dictionary", [&] { engine->screen("s", std::nullopt, kBad); }, "properties"},
        {"group dictionary", [&] { engine->group("g", kBad); }, "traits"},
        {"identify dictionary", [&] { engine->identify("after", kBad); }, nullptr},
        {"track encodable", [&] { engine->track("t", Scalar{"x"}); }, nullptr},
        {"screen encodable", [&] { engine->screen("s", std::string("c"), Scalar{"x"}); }, nullptr},
        {"group encodable", [&] { engine->group("g", Scalar{"x"}); }, nullptr},
        {"identify encodable", [&] { engine->identify("after", Scalar{"x"}); }, nullptr},
        {"identify traits only", [&] { engine->identify(Scalar{"x"}); }, nullptr},
        {"identify traits, absent", [&] { engine->identify(std::optional<JSON>()); }, nullptr},
    };
    for (const auto& c : cases) {
        const auto sentBefore = capture->events().size();
        const auto errorsBefore = errorCount();
        c.call();
        // Exactly one report for each failure, whether or not an event was sent.
        EXPECT_EQ(errorCount(), errorsBefore + 1) << c.label;
        const auto events = capture->events();
        if (c.sentMember == nullptr) {
            EXPECT_EQ(events.size(), sentBefore) << c.label;
        } else {
            ASSERT_EQ(events.size(), sentBefore + 1) << c.label;
            // Looks at the written text, because the member has to be absent altogether and not
            // present as null.
            const auto written = parse(events.back()->toString());
            EXPECT_EQ(written.find(c.sentMember), nullptr) << c.label;
        }
        EXPECT_EQ(storedUserId(), "before") << c.label;
        EXPECT_EQ(engine->store().currentState<UserInfo>()->traits, traitsBefore) << c.label;
    }
    {
        std::lock_guard guard(errorsLock);
        // The first error belongs to the first row, whose dictionary holds the unconvertible
        // value.
        EXPECT_NE(errors.front().find("2024-05-01"), std::string::npos)
            << "the failing value is named: " << errors.front();
    }

    // Absent properties are no failure.
    const auto errorsBefore = errorCount();
    // An empty optional of a type that would fail when encoded: with no value there is nothing to
    // encode, so no error is reported.
    engine->track("t", std::optional<Scalar>());
    engine->group("g", std::nullopt);
    EXPECT_EQ(errorCount(), errorsBefore);
    EXPECT_EQ(eventCast<GroupEvent>(last())->groupId, "g");
}

TEST_F(EventAPI, EventsCarryTheIdsTheStoreHoldsAtTheirMoment) {
    engine->track("anonymous");
    engine->identify("user-1");
    engine->track("after identify", PlatformDictionary{{"n", PlatformValue(1)}});
    // Traits without an id: the event still carries "user-1", the id already in the store.
    engine->identify(JSON::object({{"plan", JSON("pro")}}));
    engine->alias("user-2");
    engine->screen("Home", std::string("Main"));
    engine->group("g", JSON::object({{"size", JSON(3)}}));

    const auto events = capture->events();
    ASSERT_EQ(events.size(), 7u);
    // A call that sets an id changes the store before its own event is stamped: the identify at
    // index 1 already has "user-1", and the alias at index 4 already has "user-2".
    const std::optional<std::string> userIds[] = {std::nullopt, "user-1", "user-1", "user-1",
                                                  "user-2",     "user-2", "user-2"};
    for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i]->userId, userIds[i]) << i;
    EXPECT_EQ(eventCast<TrackEvent>(events[2])->properties, JSON::object({{"n", JSON(1)}}));
    EXPECT_EQ(eventCast<IdentifyEvent>(events[3])->traits, JSON::object({{"plan", JSON("pro")}}));
    EXPECT_FALSE(eventCast<AliasEvent>(events[4])->previousId.has_value());
    EXPECT_EQ(eventCast<ScreenEvent>(events[5])->category, "Main");
    EXPECT_FALSE(eventCast<ScreenEvent>(events[5])->properties.has_value());
    EXPECT_EQ(eventCast<GroupEvent>(events[6])->traits, JSON::object({{"size", JSON(3)}}));
    const auto state = engine->store().currentState<UserInfo>();
    EXPECT_EQ(state->userId, "user-2");
    EXPECT_EQ(state->traits, JSON::object({{"plan", JSON("pro")}})) << "identify(userId:) and alias keep the traits";

    // Passing absent traits explicitly differs from leaving the argument out: identify("user-1")
    // keeps the stored traits, while this form clears them.
    engine->identify("user-3", std::nullopt);
    EXPECT_FALSE(engine->store().currentState<UserInfo>()->traits.has_value()) << "no traits removes them";
}

TEST_F(EventAPI, HostileContentsAreRefusedOrCleanedAndLaterEventsAreWhole) {
    // Built by moving each level inside the next: copying a value this deep is itself a deep recursion.
    PlatformValue deep("leaf");
    platform::JsonValue deepJson("leaf");
    // Wraps both values one level deeper per round, the dictionary form and the JSON form side by
    // side, so both ways into the engine meet the same depth.
    for (int i = 0; i < 10000; ++i) {
        PlatformDictionary level;
        level.emplace("k", std::move(deep));
        deep = PlatformValue(std::move(level));
        platform::JsonValue::Object jsonLevel;
        jsonLevel.emplace("k", std::move(deepJson));
        deepJson = platform::JsonValue(std::move(jsonLevel));
    }
    PlatformDictionary deepProperties;
    deepProperties.emplace("deep", std::move(deep));
    const JSON deepEncodable(std::move(deepJson));
    // 1 << 20 is 1,048,576 characters.
    const std::string megabyte(1 << 20, 'x');

    enum Outcome {
        kept,         // sent with its properties, invalid bytes written as U+FFFD
        nulled,       // told in a line; sent with its properties, a number JSON cannot hold as null
        sentWithout,  // reported and told in a line; the event is sent without properties
        notSent,      // reported and told in a line; nothing is sent
    };
    struct Case {
        const char* label;
        std::function<void()> call;
        Outcome outcome;
        std::optional<JSON> sent = std::nullopt;  // the properties or traits sent, when nulled
    };
    // The order of the rows matters: the checks after the loop find errors and events by index.
    // The first row also moves its dictionary away, so it can run only once.
    const Case cases[] = {
        {"10,000 levels", [&] { engine->track("deep", std::move(deepProperties)); }, sentWithout},
        {"10,000 levels, encodable", [&] { engine->track("deep", deepEncodable); }, notSent},
        {"NaN",
         [&] {
             // The finite neighbour shows that only the unusable number becomes null and the rest
             // of the dictionary stays.
             engine->track("nan", PlatformDictionary{{"n", PlatformValue(std::nan(""))}, {"kept", PlatformValue(1)}});
         },
         nulled, JSON::object({{"n", JSON::null()}, {"kept", JSON(1)}})},
        {"NaN, encodable",
         [&] {
             engine->group("g", std::map<std::string, double>{{"n", std::nan("")}});
         },
         notSent},
        {"infinity",
         [&] {
             engine->screen("inf", std::nullopt,
                            PlatformDictionary{{"n", PlatformValue(PlatformValue::Array{PlatformValue(1),
                                                                                        PlatformValue(-INFINITY)})}});
         },
         nulled, JSON::object({{"n", JSON::array({JSON(1), JSON::null()})}})},
        {"invalid UTF-8",
         [&] {
             engine->track("utf8", PlatformDictionary{{"bad\xff", PlatformValue("a\xc3(b\x80")}});
         },
         kept},
        {"invalid UTF-8, encodable",
         [&] {
             engine->track("utf8", std::map<std::string, std::string>{{"bad\xff", "a\xc3(b\x80"}});
         },
         kept},
        {"invalid UTF-8 in the user id and traits",
         [&] {
             engine->identify("user\xff", PlatformDictionary{{"plan", PlatformValue("\xfe")}});
         },
         kept},
        {"1 MB text",
         [&] {
             engine->track("big", PlatformDictionary{{"big", PlatformValue(megabyte)}});
         },
         kept},
        {"beyond the decimal range, nested, with a date",
         [&] {
             // The number alone would become null, as in the next row, but the value beside it
             // cannot be converted at all, so the whole dictionary is given up.
             engine->group("far",
                           PlatformDictionary{{"d", PlatformValue(PlatformDictionary{{"n", PlatformValue(1e300)}})},
                                              {"when", PlatformValue::other("2024-05-01")}});
         },
         sentWithout},
        {"beyond the decimal range, nested",
         [&] {
             // 1e300 is finite as a double, yet too large for the numbers used here. It becomes
             // null in its place inside the nested dictionary, and "m" keeps its 2.
             engine->identify("far",
                              PlatformDictionary{{"d", PlatformValue(PlatformDictionary{{"n", PlatformValue(1e300)},
                                                                                        {"m", PlatformValue(2)}})}});
         },
         nulled, JSON::object({{"d", JSON::object({{"n", JSON::null()}, {"m", JSON(2)}})}})},
    };
    for (const auto& c : cases) {
        const auto errorsBefore = errorCount();
        const auto sentBefore = capture->events().size();
        // A new capture for each row, so the lines counted below come from this call alone.
        platform::Console::Capture console;
        c.call();
        const auto lines = console.lines();
        EXPECT_EQ(errorCount(), errorsBefore + (c.outcome == kept || c.outcome == nulled ? 0 : 1)) << c.label;
        EXPECT_EQ(lines.size(), c.outcome == kept ? 0u : 1u) << c.label << ": what is not kept is told";
        if (c.outcome == sentWithout || c.outcome == notSent) {
            // The line says what went out as the wire has it.
            const char* sent = c.outcome == sentWithout ? "the event is sent without them." : "nothing is sent.";
            EXPECT_TRUE(!lines.empty() && lines[0].ends_with(sent)) << c.label;
        }
        // Stops the test on a wrong count, since last() would otherwise return an event from an
        // earlier row and the checks below would judge that one.
        ASSERT_EQ(capture->events().size(), sentBefore + (c.outcome == notSent ? 0 : 1)) << c.label;
        if (c.outcome != notSent) {
            const auto text = last()->encodeText();
            ASSERT_TRUE(text.hasValue()) << c.label;
            const auto written = parse(*text);
            // Both names are looked up because the rows mix events with properties and events with
            // traits. The two must be missing exactly when the row expects the event without them.
            EXPECT_EQ(written.find("properties") == nullptr && written.find("traits") == nullptr,
                      c.outcome == sentWithout)
                << c.label;
            EXPECT_EQ(text->find("\xff"), std::string::npos) << c.label << ": no invalid byte is written";
        }
        if (c.sent) {
            std::optional<JSON> given;
            // Only the cast that fits the event's type yields a value. Group is not tried, as no
            // row that expects nulls sends a group event.
            if (const auto track = eventCast<TrackEvent>(last())) given = track->properties;
            if (const auto screen = eventCast<ScreenEvent>(last())) given = screen->properties;
            if (const auto identify = eventCast<IdentifyEvent>(last())) given = identify->traits;
            EXPECT_EQ(given, c.sent) << c.label;
            EXPECT_TRUE(!lines.empty() && lines[0].find("JSON cannot hold the number") != std::string::npos) << c.label;
        }
        // An ordinary event after every row shows that the bad input left nothing behind in the
        // engine. It also takes a place in the captured list, which the indexes below count on.
        engine->track("next", PlatformDictionary{{"n", PlatformValue(1)}});
        ASSERT_TRUE(decodeEvent<TrackEvent>(last()->toString()).hasValue()) << c.label;
        EXPECT_EQ(eventCast<TrackEvent>(last())->properties, JSON::object({{"n", JSON(1)}})) << c.label;
    }
    {
        std::lock_guard guard(errorsLock);
        // Two dictionaries and two encodable values were given up, and they are reported in row
        // order: both deep values, the encodable NaN, then the group with the unconvertible entry.
        ASSERT_EQ(errors.size(), 4u);
        EXPECT_NE(errors[0].find("deeper than"), std::string::npos) << errors[0];
        EXPECT_NE(errors[1].find("nested too deeply"), std::string::npos) << errors[1];
        EXPECT_NE(errors[2].find("not finite"), std::string::npos) << errors[2];
        EXPECT_NE(errors[3].find("2024-05-01"), std::string::npos) << errors[3];
    }
    const auto events = capture->events();
    // Each row adds its own event, if sent, and then "next". The five rows before this one add 2,
    // 1, 2, 1 and 2 events, so the first text with invalid bytes is at index 8.
    const auto cleaned = decodeEvent<TrackEvent>(events[8]->toString());
    ASSERT_TRUE(cleaned.hasValue());
    // In the value, \xc3 starts a two-byte sequence that "(" cannot finish, so that byte alone is
    // replaced and "(" stays. The lone \x80 is replaced as well, and so is the bad byte in the
    // key.
    EXPECT_EQ(cleaned->properties, JSON::object({{"bad\xEF\xBF\xBD", JSON("a\xEF\xBF\xBD(b\xEF\xBF\xBD")}}))
        << "invalid bytes are written as U+FFFD";
    // The encodable form of the same input must come out the same as the dictionary form.
    EXPECT_EQ(decodeEvent<TrackEvent>(events[10]->toString())->properties, cleaned->properties);
    const auto identify = decodeEvent<IdentifyEvent>(events[12]->toString());
    EXPECT_EQ(identify->userId, "user\xEF\xBF\xBD");
    EXPECT_EQ(identify->traits, JSON::object({{"plan", JSON("\xEF\xBF\xBD")}}));
    // Index 13 is the "next" event after the identify, so its id was read back from the store.
    EXPECT_EQ(events[13]->userId, "user\xff") << "the store keeps the id as given; only the written text is cleaned";
    EXPECT_EQ(decodeEvent<TrackEvent>(events[14]->toString())->properties, JSON::object({{"big", JSON(megabyte)}}));
}

TEST_F(EventAPI, TheDeviceTokenReachesEveryLaterEventAndAPluginIsAddedWhenNoneIsInstalled) {
    engine->track("before");
    // Nothing was installed by the test, but a token plugin is already there. The second call
    // below must replace the token for later events, and the first event stays without one.
    engine->setDeviceToken("first");
    engine->track("first");
    engine->setDeviceToken("second");
    engine->track("second");
    auto events = capture->events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0]->context->value<std::string>("device.token"), std::nullopt);
    EXPECT_EQ(events[1]->context->value<std::string>("device.token"), "first");
    EXPECT_EQ(events[2]->context->value<std::string>("device.token"), "second");
    EXPECT_TRUE(events[2]->context->value<std::string>("device.manufacturer").has_value())
        << "the device keeps its facts";

    // With the plugin removed, the next setDeviceToken has none to update and must add one itself.
    engine->remove(engine->find<DeviceToken>());
    ASSERT_EQ(engine->find<DeviceToken>(), nullptr);
    engine->setDeviceToken("third");
    const auto added = engine->find<DeviceToken>();
    ASSERT_NE(added, nullptr);
    // The new plugin goes to the end of the plugins that run before the others, and it must be
    // tied to this engine.
    EXPECT_EQ(engine->timeline()->mediator(PluginType::before).plugins().back(), added);
    EXPECT_EQ(added->analytics(), engine);
    engine->track("third");
    EXPECT_EQ(last()->context->value<std::string>("device.token"), "third");
}
