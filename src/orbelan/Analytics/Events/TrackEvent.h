#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <memory>
#include <optional>
#include <string>

#include "orbelan/Analytics/Events/RawEvent.h"
#include "platform/Export.h"

namespace orbelan {

/// A track event: something the user did, by name, with optional properties.
class ORBELAN_EXPORT TrackEvent final : public RawEvent {
public:
    static constexpr Kind staticKind = Kind::track;

    /// An event with only its type text, "track", and an empty name.
    TrackEvent() { type = "track"; }
    /// An event with type "track", this name and these properties; every other field absent.
    TrackEvent(std::string event, std::optional<JSON> properties)
        : event(std::move(event)), properties(std::move(properties)) {
        type = "track";
    }
    /// A new event from existing's name and properties with its common fields copied over: the type
    /// is "track" again and metrics are dropped.
    static TrackEvent fromExisting(const TrackEvent& existing) {
        TrackEvent copy(existing.event, existing.properties);
        copy.copyCommonFields(&existing);
        return copy;
    }

    /// The event's name; always written, also when empty.
    std::string event;
    /// The event's properties.
    std::optional<JSON> properties;

    /// Lists the coding keys in their written order ("event" required).
    template <class C>
    void code(C& c) {
        codeCommon(c, true);
        c("event", event);
        c("properties", properties);
    }

    std::shared_ptr<RawEvent> clone() const override { return std::make_shared<TrackEvent>(*this); }
    platform::Expected<std::string, platform::json::CodingError> encodeText() const override {
        return encodeKind(*this);
    }
    platform::Expected<void, platform::json::CodingError> appendText(std::string& out) const override {
        return appendKind(*this, out);
    }
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
