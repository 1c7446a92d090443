#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orbelan/Analytics/Events/DestinationMetadata.h"
#include "orbelan/Core/JSON.h"
#include "platform/Export.h"
#include "platform/json/OrderedEncoder.h"

namespace orbelan {

class TrackEvent;
class IdentifyEvent;
class ScreenEvent;
class GroupEvent;
class AliasEvent;

/// The common part of every analytics event. The five event kinds derive from it; a host may derive
/// event types of its own, which the engine passes over.
class ORBELAN_EXPORT RawEvent {
public:
    /// Which of the five event kinds a value is; other for any other event type.
    enum class Kind { track, identify, screen, group, alias, other };

    virtual ~RawEvent() = default;

    /// The value's own kind, given by its dynamic type alone: a host's own event type is other even when it
    /// was copied from one of the five kinds (and not by the type text, which any caller may change).
    Kind kind() const;
    /// An independent copy of the same type.
    virtual std::shared_ptr<RawEvent> clone() const = 0;

    /// The event's compact JSON text, members in the kind's fixed order and absent fields left out;
    /// fails when a JSON field holds what cannot be written (nesting deeper than a reader accepts).
    /// This base writes the common fields only.
    virtual platform::Expected<std::string, platform::json::CodingError> encodeText() const;
    /// Appends the text encodeText gives to out, without a text of its own in between; on failure out is
    /// left as it was.
    virtual platform::Expected<void, platform::json::CodingError> appendText(std::string& out) const;
    /// The JSON text, or the failure's description in its place.
    std::string toString() const;

    /// Sets anonymousId, messageId, userId, timestamp, context, integrations and _metadata to the
    /// source's values, absent ones included; nothing changes when source is null.
    void copyCommonFields(const RawEvent* source);

    /// The kind's text: "track", "identify", "screen", "group" or "alias".
    std::optional<std::string> type;
    /// Anonymous id of the app's user.
    std::optional<std::string> anonymousId;
    /// Id of this one event.
    std::optional<std::string> messageId;
    /// The app's id for its user (for an alias event, the new id, written after "_metadata").
    std::optional<std::string> userId;
    /// Time of the event, ISO 8601.
    std::optional<std::string> timestamp;
    /// App, device, network and user context.
    std::optional<JSON> context;
    /// Entries keyed by destination; false under a destination's key path switches it off for this event.
    std::optional<JSON> integrations;
    /// Carried as set.
    std::optional<std::vector<JSON>> metrics;
    /// Destination bookkeeping, set by stamping.
    std::optional<DestinationMetadata> _metadata;

    /// Lists the common coding keys in their written order; an alias event leaves out "userId" here.
    template <class C>
    void codeCommon(C& c, bool withUserId) {
        c("type", type);
        c("anonymousId", anonymousId);
        c("messageId", messageId);
        if (withUserId) c("userId", userId);
        c("timestamp", timestamp);
        c("context", context);
        c("integrations", integrations);
        c("metrics", metrics);
        c("_metadata", _metadata);
    }

protected:
    /// The base of an event type: the five kinds and a host's own ones.
    RawEvent() = default;
    RawEvent(const RawEvent&) = default;
    RawEvent(RawEvent&&) = default;
    RawEvent& operator=(const RawEvent&) = default;
    RawEvent& operator=(RawEvent&&) = default;

    /// The ordered text of a kind's value.
    template <class E>
    static platform::Expected<std::string, platform::json::CodingError> encodeKind(const E& event) {
        return platform::json::encodeOrderedText(event);
    }
    /// The ordered text of a kind's value, appended to out.
    template <class E>
    static platform::Expected<void, platform::json::CodingError> appendKind(const E& event, std::string& out) {
        return platform::json::appendOrderedText(event, out);
    }
};

/// Reads an event of kind E from JSON text: members matched by key, unknown ones ignored, a missing
/// or null member absent ("type" too); fails as a whole on a wrong type, a track event without text
/// "event", or "_metadata" without its three lists of texts.
template <class E>
platform::Expected<E, platform::json::CodingError> decodeEvent(std::string_view text) {
    return platform::json::decodeText<E>(text);
}

/// An event as it travels through the plugins: shared and never changed in place, so handing it on
/// costs no copy. A plugin that changes an event returns a changed copy; an empty pointer means the
/// event was stopped.
template <class E>
using EventPtr = std::shared_ptr<const E>;

/// The event as E when it is of exactly that kind (E one of the five kinds), else empty.
template <class E>
EventPtr<E> eventCast(const EventPtr<RawEvent>& event) {
    if (!event || event->kind() != E::staticKind) return nullptr;
    return std::static_pointer_cast<const E>(event);
}

}  // namespace orbelan

#endif  // ORBELAN_CPP20
