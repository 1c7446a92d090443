/*
 * Checks the two small objects that native ads use for tracking and clicks, EventTracker and Link.
 * Valid texts are decoded, inspected field by field and encoded back, while the refusal checks ask
 * only whether decoding fails, not where. The enum test covers the mapping between raw numbers and
 * cases on which the tracker decoding depends.
 */
#include "orbelan/Models/OpenRTB/EventTracker.h"
#include "orbelan/Models/OpenRTB/Link.h"

#include <gtest/gtest.h>

#include "platform/json/Coding.h"
#include "support/ParsedJson.h"

using namespace orbelan;
using orbelan::platform::JsonValue;
namespace json = orbelan::platform::json;

namespace {

using orbelan::testsupport::parse;

}  // namespace

// event and method travel as plain numbers and become enum cases in memory. The url is optional,
// as the second tracker shows, and ext is a text.
TEST(EventTracker, RoundTripsAsIntegers) {
    auto tracker =
        json::decodeText<EventTracker>(R"({"event":1,"method":1,"url":"https://t.example/i?r={{REQUEST_ID}}"})");
    ASSERT_TRUE(tracker.hasValue());
    EXPECT_EQ(tracker->eventType, EventTracker::EventType::impression);
    EXPECT_EQ(tracker->method, EventTracker::EventMethod::image);
    EXPECT_FALSE(tracker->ext.has_value());
    EXPECT_EQ(json::encode(*tracker).value(),
              parse(R"({"event":1,"method":1,"url":"https://t.example/i?r={{REQUEST_ID}}"})"));

    auto script = json::decodeText<EventTracker>(R"({"event":4,"method":2,"ext":"x"})");
    ASSERT_TRUE(script.hasValue());
    EXPECT_EQ(script->eventType, EventTracker::EventType::viewableVideo50);
    EXPECT_EQ(script->method, EventTracker::EventMethod::javascript);
}

TEST(EventTracker, RawValues) {
    using Type = EventTracker::EventType;
    using Method = EventTracker::EventMethod;
    // enumFromRaw gives an optional, so a number without a case is nullopt and not an invalid enum
    // value. The event numbers run from 1 to 4, with 0 and 5 tested just outside; method ends at
    // 2.
    EXPECT_EQ(enumFromRaw<Type>(3), Type::viewableMRC100);
    EXPECT_EQ(enumFromRaw<Type>(0), std::nullopt);
    EXPECT_EQ(enumFromRaw<Type>(5), std::nullopt);
    EXPECT_EQ(enumFromRaw<Method>(2), Method::javascript);
    EXPECT_EQ(enumFromRaw<Method>(3), std::nullopt);
    EXPECT_EQ(toRaw(Type::viewableMRC50), 2);
}

// event and method are both required and must name a known case. A list for method, an object for
// ext and a number written as the text "1" are refused, not converted.
TEST(EventTracker, RejectsWhatIsNoTracker) {
    for (const char* text : {
             R"({"event":1})",
             R"({"method":1})",
             R"({"event":0,"method":1})",
             R"({"event":5,"method":1})",
             R"({"event":1,"method":3})",
             R"({"event":1,"method":[1]})",
             R"({"event":1,"method":1,"ext":{}})",
             R"({"event":"1","method":1})",
         }) {
        EXPECT_FALSE(json::decodeText<EventTracker>(text).hasValue()) << text;
    }
}

// A missing clicktrackers and an empty one are different states: the first leaves the field unset,
// the second gives a set, empty list that is written back as [].
TEST(Link, OptionalPartsAndEmptyListSurvive) {
    auto bare = json::decodeText<Link>(R"({"url":"https://land.example"})");
    ASSERT_TRUE(bare.hasValue());
    EXPECT_FALSE(bare->clickTrackers.has_value());
    EXPECT_FALSE(bare->fallbackURL.has_value());
    EXPECT_FALSE(bare->ext.has_value());

    const char* full = R"({"url":"https://land.example","clicktrackers":[],"fallback":"https://f.example","ext":"e"})";
    auto link = json::decodeText<Link>(full);
    ASSERT_TRUE(link.hasValue());
    // Must hold before the next line looks inside the list.
    ASSERT_TRUE(link->clickTrackers.has_value());
    EXPECT_TRUE(link->clickTrackers->empty());
    EXPECT_EQ(json::encode(*link).value(), parse(full));

    // url is the required member; ext may not be an object, and the entries of clicktrackers must
    // be texts.
    EXPECT_FALSE(json::decodeText<Link>(R"({"clicktrackers":["a"]})").hasValue());
    EXPECT_FALSE(json::decodeText<Link>(R"({"url":"u","ext":{"a":1}})").hasValue());
    EXPECT_FALSE(json::decodeText<Link>(R"({"url":"u","clicktrackers":[1]})").hasValue());
}
