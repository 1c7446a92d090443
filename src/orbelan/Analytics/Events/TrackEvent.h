#pragma once

#include <memory>

#include "orbelan/Analytics/Events/RawEvent.h"

namespace orbelan {

/// A track event.
class TrackEvent final : public RawEvent {
public:
    static constexpr Kind staticKind = Kind::track;

    /// An empty track event; its type text is "track".
    TrackEvent() : RawEvent(staticKind) { type = "track"; }

    std::shared_ptr<RawEvent> clone() const override { return std::make_shared<TrackEvent>(*this); }
};

}  // namespace orbelan
