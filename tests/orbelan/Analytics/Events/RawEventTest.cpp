/*
 * Checks how the event kinds are written as JSON text, read back and copied. The text() helper
 * does the writing for nearly all the tests and on the way compares the two ways of writing,
 * encodeText and appendText. Member order is checked on the raw text, because the order is part of
 * what is fixed. Reading goes through decodeEvent, and round trips are judged by writing the
 * result again and comparing texts.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "orbelan/Analytics/Events/AliasEvent.h"
#include "orbelan/Analytics/Events/GroupEvent.h"
#include "orbelan/Analytics/Events/IdentifyEvent.h"
#include "orbelan/Analytics/Events/ScreenEvent.h"
#include "orbelan/Analytics/Events/TrackEvent.h"
#include "support/ParsedJson.h"

using namespace orbelan;
using orbelan::platform::JsonValue;
using orbelan::testsupport::memberOrder;
using orbelan::testsupport::parse;

namespace {

using Keys = std::vector<std::string>;

// Every common field set, so that every key is written.
template <class E>
E withCommonFields(E event) {
    event.anonymousId = "anon";
    event.messageId = "message";
    // Keeps an id that the constructor has already set, as for identify and alias events, whose
    // own user id is what some tests look for.
    if (!event.userId) event.userId = "user";
    event.timestamp = "2024-05-01T12:34:56.789Z";
    event.context = JSON::object({{"k", JSON("v")}});
    event.integrations = JSON::object({});
    event.metrics = std::vector<JSON>{JSON(1), JSON("two")};
    // The three lists are bundled, unbundled and bundledIds; the empty one in the middle must
    // still be written.
    event._metadata = DestinationMetadata{{"a"}, {}, {"b"}};
    return event;
}

// Also an order, not just a set. Alias events depart from it, so their case spells out its own
// list.
const Keys kCommon = {"type",    "anonymousId",  "messageId", "userId",   "timestamp",
                      "context", "integrations", "metrics",   "_metadata"};

// For the kinds whose own members follow all the common ones.
Keys commonThen(Keys own) {
    Keys keys = kCommon;
    keys.insert(keys.end(), own.begin(), own.end());
    return keys;
}

// The event's text; appending it behind other bytes must give the very same text.
std::string text(const RawEvent& event) {
    // A failed write is recorded and gives an empty text, so the caller's comparison still runs.
    auto written = event.encodeText();
    EXPECT_TRUE(written.hasValue()) << (written ? "" : written.error().description());
    // Starts with a byte already in place, so that an append which clears or overwrites its target
    // is noticed.
    std::string appended = ",";
    EXPECT_TRUE(event.appendText(appended).hasValue());
    if (written) {
        EXPECT_EQ(appended, "," + *written);
    }
    return written ? *written : "";
}

// A host's event type that writes itself its own way.
class HostEvent final : public RawEvent {
public:
    std::shared_ptr<RawEvent> clone() const override { return std::make_shared<HostEvent>(*this); }
    // Only this writer is overridden; appendText is left as inherited and has to pick this one up.
    platform::Expected<std::string, platform::json::CodingError> encodeText() const override {
        return std::string(R"({"host":true})");
    }
};

}  // namespace

TEST(EventValues, EveryKindWritesItsMembersInItsFixedOrder) {
    // An alias writes userId after "_metadata", next to previousId, instead of among the common
    // members.
    auto alias = withCommonFields(AliasEvent(std::string("new")));
    alias.previousId = "old";
    struct Case {
        const char* kind;
        std::string written;
        Keys keys;
    };
    const Case cases[] = {
        {"track", text(withCommonFields(TrackEvent("Bought", JSON::object({{"p", JSON(1)}})))),
         commonThen({"event", "properties"})},
        {"identify", text(withCommonFields(IdentifyEvent(std::string("u"), JSON::object({})))), commonThen({"traits"})},
        {"screen", text(withCommonFields(ScreenEvent(std::string("Home"), std::string("Main"), JSON::object({})))),
         commonThen({"name", "category", "properties"})},
        {"group", text(withCommonFields(GroupEvent(std::string("g"), JSON::object({})))),
         commonThen({"groupId", "traits"})},
        {"alias",
         text(alias),
         {"type", "anonymousId", "messageId", "timestamp", "context", "integrations", "metrics", "_metadata", "userId",
          "previousId"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(memberOrder(c.written), c.keys) << c.kind << ": " << c.written;
        EXPECT_EQ(*parse(c.written).find("type"), JsonValue(c.kind));
        // The key with its quotes and colon is 12 characters long, so this lands on the opening
        // brace of the metadata object.
        const auto metadata = c.written.find("\"_metadata\":") + 12;
        // The first closing brace after that ends the object, which holds only lists of texts
        // here, none with a brace in it. The +1 takes that brace in.
        EXPECT_EQ(memberOrder(c.written.substr(metadata, c.written.find('}', metadata) - metadata + 1)),
                  (Keys{"bundled", "unbundled", "bundledIds"}))
            << c.kind;
    }
}

// An optional that holds nothing leaves its key out, while one holding JSON null is written as
// null. A track event's name is required and so written even when empty, and metadata that is
// present writes all three lists even when they are empty.
TEST(EventValues, AbsentMembersAreLeftOutAndRequiredOnesAlwaysWritten) {
    TrackEvent nullProperties("e", JSON::null());
    ScreenEvent titled(std::string("Home"), std::nullopt, std::nullopt);
    IdentifyEvent emptyMetadata(std::nullopt, std::nullopt);
    emptyMetadata._metadata = DestinationMetadata{};
    struct Case {
        const char* label;
        std::string written;
        const char* expected;
    };
    const Case cases[] = {
        {"empty track", text(TrackEvent("", std::nullopt)), R"({"type":"track","event":""})"},
        {"alias without an id", text(AliasEvent(std::nullopt)), R"({"type":"alias"})"},
        {"screen without category", text(titled), R"({"type":"screen","name":"Home"})"},
        {"empty metadata lists", text(emptyMetadata),
         R"({"type":"identify","_metadata":{"bundled":[],"unbundled":[],"bundledIds":[]}})"},
        {"properties holding null", text(nullProperties), R"({"type":"track","event":"e","properties":null})"},
        {"group without fields", text(GroupEvent(std::nullopt, std::nullopt)), R"({"type":"group"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.written, c.expected) << c.label;
}

// The helper also appends, so this shows that the inherited appendText uses the text a derived
// type writes for itself.
TEST(EventValues, AHostEventTypeAppendsTheTextItWritesItself) { EXPECT_EQ(text(HostEvent()), R"({"host":true})"); }

TEST(EventValues, ReadingIsStrictAboutTypesAndRequiredMembersAndIgnoresUnknownKeys) {
    struct Case {
        const char* label;
        // Kept as a function, since each row decodes a different event type and only success or
        // failure matters here.
        std::function<bool()> reads;
    };
    const Case cases[] = {
        {"only event", [] { return decodeEvent<TrackEvent>(R"({"event":"e"})").hasValue(); }},
        {"unknown key", [] { return decodeEvent<TrackEvent>(R"({"event":"e","extra":[1,{}]})").hasValue(); }},
        {"other type text", [] { return decodeEvent<TrackEvent>(R"({"event":"e","type":"screen"})").hasValue(); }},
        {"no event", [] { return decodeEvent<TrackEvent>(R"({"type":"track"})").hasValue(); }},
        {"null event", [] { return decodeEvent<TrackEvent>(R"({"event":null})").hasValue(); }},
        {"number event", [] { return decodeEvent<TrackEvent>(R"({"event":5})").hasValue(); }},
        {"number where text belongs", [] { return decodeEvent<ScreenEvent>(R"({"name":5})").hasValue(); }},
        {"metadata with one list",
         [] { return decodeEvent<IdentifyEvent>(R"({"_metadata":{"bundled":[]}})").hasValue(); }},
        {"metadata list with a number",
         [] {
             return decodeEvent<GroupEvent>(R"({"_metadata":{"bundled":[1],"unbundled":[],"bundledIds":[]}})")
                 .hasValue();
         }},
        {"metrics not a list", [] { return decodeEvent<AliasEvent>(R"({"metrics":{}})").hasValue(); }},
        {"not an object", [] { return decodeEvent<AliasEvent>(R"([])").hasValue(); }},
        {"not JSON", [] { return decodeEvent<AliasEvent>("{\"userId\":").hasValue(); }},
    };
    // Matched to the cases by position, so a new case needs its entry at the same place. Only the
    // first three succeed: neither an unknown key nor another kind's type text is an error.
    const bool expected[] = {true, true, true, false, false, false, false, false, false, false, false, false};
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].reads(), expected[i]) << cases[i].label;

    // Constructing an event sets its type but reading does not, so this one is written back
    // without any.
    auto onlyEvent = decodeEvent<TrackEvent>(R"({"event":"e"})");
    EXPECT_FALSE(onlyEvent->type.has_value()) << "a missing type is not filled in";
    EXPECT_EQ(text(*onlyEvent), R"({"event":"e"})");
    EXPECT_EQ(decodeEvent<TrackEvent>(R"({"event":"e","type":"screen"})")->type, "screen");
    // For an optional member, null reads as absent. Properties holding JSON null are therefore
    // written as null but do not come back as such.
    auto nullProperties = decodeEvent<TrackEvent>(R"({"event":"e","properties":null,"userId":null})");
    EXPECT_FALSE(nullProperties->properties.has_value());
    EXPECT_FALSE(nullProperties->userId.has_value());
}

TEST(EventValues, EveryKindReadsBackWhatItWrote) {
    auto alias = withCommonFields(AliasEvent(std::string("new")));
    alias.previousId = "old";
    // The number is parsed from text as a decimal, so 0.1 never passes through a binary double,
    // and the list holds a default JSON beside a text.
    const auto track =
        withCommonFields(TrackEvent("e", JSON::object({{"n", JSON(platform::Decimal::parse("0.1").value())},
                                                       {"b", JSON(true)},
                                                       {"l", JSON::array({JSON(), JSON("x")})}})));
    const auto screen = withCommonFields(ScreenEvent(std::string("t"), std::string("c"), JSON::array({})));
    const auto group = withCommonFields(GroupEvent(std::string("g"), JSON("text traits")));
    const auto identify = withCommonFields(IdentifyEvent(std::string("u"), JSON::object({})));

    EXPECT_EQ(text(*decodeEvent<TrackEvent>(text(track))), text(track));
    EXPECT_EQ(text(*decodeEvent<ScreenEvent>(text(screen))), text(screen));
    EXPECT_EQ(text(*decodeEvent<GroupEvent>(text(group))), text(group));
    EXPECT_EQ(text(*decodeEvent<IdentifyEvent>(text(identify))), text(identify));
    // Its ids are also checked one by one, since alias handles userId apart from the other kinds.
    auto aliasBack = decodeEvent<AliasEvent>(text(alias));
    EXPECT_EQ(aliasBack->userId, "new");
    EXPECT_EQ(aliasBack->previousId, "old");
    EXPECT_EQ(text(*aliasBack), text(alias));
}

TEST(EventValues, CopyingFromAnExistingEventResetsTypeAndDropsMetrics) {
    // The type is altered afterwards, so the copy can only have "track" by setting it anew.
    auto track = withCommonFields(TrackEvent("e", JSON::object({})));
    track.type = "changed";
    const auto trackCopy = TrackEvent::fromExisting(track);
    EXPECT_EQ(trackCopy.type, "track");
    EXPECT_FALSE(trackCopy.metrics.has_value());
    // Built from the source with just the two permitted differences, so a field lost in copying
    // shows up in the comparison of texts.
    auto expected = track;
    expected.type = "track";
    expected.metrics.reset();
    EXPECT_EQ(text(trackCopy), text(expected)) << "every other field is carried over";

    auto alias = withCommonFields(AliasEvent(std::string("new")));
    alias.previousId = "old";
    const auto aliasCopy = AliasEvent::fromExisting(alias);
    EXPECT_EQ(aliasCopy.userId, "new");
    // The previous id is not carried over either, although the new one is.
    EXPECT_FALSE(aliasCopy.previousId.has_value());

    const auto screenCopy =
        ScreenEvent::fromExisting(withCommonFields(ScreenEvent(std::string("t"), std::nullopt, JSON(1))));
    EXPECT_EQ(screenCopy.name, "t");
    EXPECT_EQ(screenCopy.properties, JSON(1));
    EXPECT_EQ(screenCopy.anonymousId, "anon");

    TrackEvent untouched("x", std::nullopt);
    untouched.messageId = "keep";
    // A null source is accepted and changes nothing.
    untouched.copyCommonFields(nullptr);
    EXPECT_EQ(untouched.messageId, "keep");
    // Takes only the common fields: the target keeps its own type and event name, whatever kind
    // the source is.
    untouched.copyCommonFields(&aliasCopy);
    EXPECT_EQ(untouched.userId, "new") << "an alias source gives its own user id";
    EXPECT_EQ(untouched.type, "track");
    EXPECT_EQ(untouched.event, "x");
}

// Writing refuses what could not be read back. The limit lies between the two depths used: 600
// nested lists fail, 400 are written and read again.
TEST(EventValues, ValuesTooDeepForAReaderAreRefusedWhenWritten) {
    JSON deep = JSON("leaf");
    for (int i = 0; i < 600; ++i) deep = JSON::array({deep});
    TrackEvent tooDeep("e", deep);
    auto written = tooDeep.encodeText();
    ASSERT_FALSE(written.hasValue());
    // The error has to name the member at fault.
    EXPECT_NE(written.error().description().find("properties"), std::string::npos) << written.error().description();
    // Turning the event into a string cannot report an error, so the reason appears in the string
    // itself.
    EXPECT_NE(tooDeep.toString().find("nested deeper"), std::string::npos);
    // Text already in the buffer must survive a failed append, with no half-written event left
    // behind it.
    std::string kept = "[kept";
    EXPECT_FALSE(tooDeep.appendText(kept).hasValue());
    EXPECT_EQ(kept, "[kept") << "a failed append takes back what it wrote";

    JSON fine = JSON("leaf");
    for (int i = 0; i < 400; ++i) fine = JSON::array({fine});
    TrackEvent deepButReadable("e", fine);
    ASSERT_TRUE(decodeEvent<TrackEvent>(text(deepButReadable)).hasValue());
}
