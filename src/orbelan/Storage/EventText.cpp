/*
 * Builds the JSON text of one event by appending to a single string, in a fixed member order.
 * eventText opens the brace, hands each optional field to a member overload, which skips an empty
 * one, and closes the brace.
 */
#include "orbelan/Storage/EventText.h"

#include "orbelan/Analytics/AnalyticsError.h"
#include "platform/json/JsonWriter.h"

namespace orbelan {
namespace {

void member(std::string& out, const char* key, const std::optional<std::string>& value) {
    if (!value) return;
    // A size of 1 means only the opening brace is there, so the first member present gets no
    // comma: without a type, anonymousId "a" gives {"anonymousId":"a"}.
    if (out.size() > 1) out += ',';
    platform::appendJsonString(out, key);
    out += ':';
    platform::appendJsonString(out, *value);
}

void member(std::string& out, const char* key, const std::optional<JSON>& value) {
    if (!value) return;
    if (out.size() > 1) out += ',';
    platform::appendJsonString(out, key);
    out += ':';
    // The value is JSON text already; escaping it like a string would turn an object into quoted
    // text.
    out += value->toString();
}

}  // namespace

platform::Expected<std::string, AnyError> eventText(const RawEvent& event) {
    if (event.kind() == RawEvent::Kind::other) {
        return platform::Unexpected(AnyError(AnalyticsError::jsonUnableToSerialize(
            AnyError(JSON::JSONError::nonJSONType("an event of a type the kit cannot encode")))));
    }
    std::string out = "{";
    member(out, "type", event.type);
    member(out, "anonymousId", event.anonymousId);
    member(out, "messageId", event.messageId);
    member(out, "userId", event.userId);
    member(out, "timestamp", event.timestamp);
    member(out, "context", event.context);
    member(out, "integrations", event.integrations);
    if (event.metrics) member(out, "metrics", std::optional<JSON>(JSON::array(*event.metrics)));
    out += '}';
    return out;
}

}  // namespace orbelan
