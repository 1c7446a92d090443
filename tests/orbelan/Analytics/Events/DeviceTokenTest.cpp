/*
 * Checks that the DeviceToken plugin puts its token into the "device" object of an event's
 * context. Each case sets a token, runs one event through execute and compares what comes back
 * with the event that went in. Without a token, or without an object as context, the same event
 * returns; otherwise the change is made on a copy.
 */
#include <gtest/gtest.h>

#include "../AnalyticsTestSupport.h"
#include "orbelan/Analytics/Events/DeviceToken.h"

using namespace orbelan;

namespace {

EventPtr<RawEvent> eventWithContext(std::optional<JSON> context) {
    auto event = std::make_shared<TrackEvent>("e", std::nullopt);
    event->context = std::move(context);
    return event;
}

}  // namespace

TEST(DeviceTokenPlugin, SetsTheTokenInTheDeviceObjectOfAnObjectContextOnly) {
    // Starts with a token of its own, so the cases show it replaced while its neighbours stay.
    const JSON device =
        JSON::object({{"manufacturer", JSON("Apple")}, {"model", JSON("x86_64")}, {"token", JSON("old")}});
    struct Case {
        const char* label;
        std::optional<std::string> token;
        std::optional<JSON> context;
        std::optional<JSON> expected;  // nothing: the event comes back as it went in
    };
    // A "device" that is no object cannot hold a token, so {"device":"text"} becomes
    // {"device":{"token":"t1"}}; a missing one is created the same way.
    const Case cases[] = {
        {"no token", std::nullopt, JSON::object({{"device", device}}), std::nullopt},
        {"no context", "t1", std::nullopt, std::nullopt},
        {"text context", "t1", JSON("text"), std::nullopt},
        {"device object keeps its members, token replaced", "t1",
         JSON::object({{"device", device}, {"os", JSON::object({})}}),
         JSON::object(
             {{"device",
               JSON::object({{"manufacturer", JSON("Apple")}, {"model", JSON("x86_64")}, {"token", JSON("t1")}})},
              {"os", JSON::object({})}})},
        {"device text replaced", "t1", JSON::object({{"device", JSON("text")}}),
         JSON::object({{"device", JSON::object({{"token", JSON("t1")}})}})},
        {"no device", "t1", JSON::object({{"channel", JSON("mobile")}}),
         JSON::object({{"channel", JSON("mobile")}, {"device", JSON::object({{"token", JSON("t1")}})}})},
    };
    for (const auto& c : cases) {
        DeviceToken plugin;
        plugin.setToken(c.token);
        const auto in = eventWithContext(c.context);
        const auto out = plugin.execute(in);
        ASSERT_NE(out, nullptr) << c.label;
        if (!c.expected) {
            // Compares the pointers: the very same event must come back, not an equal copy.
            EXPECT_EQ(out, in) << c.label;
            continue;
        }
        EXPECT_EQ(out->context, c.expected) << c.label;
        EXPECT_EQ(out->messageId, in->messageId) << c.label;
        // The cast shows that the copy is still a TrackEvent with its own fields, not just the
        // common part.
        EXPECT_EQ(eventCast<TrackEvent>(out)->event, "e") << c.label;
        EXPECT_EQ(in->context, c.context) << c.label << ": the incoming event is not changed";
    }
    EXPECT_EQ(DeviceToken().execute(nullptr), nullptr);
}
