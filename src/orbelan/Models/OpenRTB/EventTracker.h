#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <optional>
#include <string>

#include "orbelan/Models/OpenRTB/OpenRTBEnums.h"

namespace orbelan {

/// Native 1.2 event tracker, offered in native requests and returned in native responses.
struct EventTracker {
    /// The event a tracker reports.
    enum class EventType : int {
        impression = 1,
        viewableMRC50 = 2,
        viewableMRC100 = 3,
        viewableVideo50 = 4,
    };

    /// How a tracker is fired.
    enum class EventMethod : int {
        image = 1,
        javascript = 2,
    };

    /// Event that the tracker reports.
    EventType eventType = EventType::impression;
    /// How the tracker is fired (one method, not a list).
    EventMethod method = EventMethod::image;
    /// Extension, as text.
    std::optional<std::string> ext;
    /// URL to fire.
    std::optional<std::string> url;

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("event", eventType);
        c("method", method);
        c("ext", ext);
        c("url", url);
    }
};

/// Whether value is one of the declared event types.
constexpr bool isKnown(EventTracker::EventType value) {
    const int raw = static_cast<int>(value);
    return raw >= 1 && raw <= 4;
}
/// Whether value is one of the declared event methods.
constexpr bool isKnown(EventTracker::EventMethod value) {
    const int raw = static_cast<int>(value);
    return raw == 1 || raw == 2;
}

}  // namespace orbelan

#endif  // ORBELAN_CPP20
