#pragma once

#include <memory>

#include "orbelan/Analytics/Events/RawEvent.h"

namespace orbelan {

/// A identify event.
class IdentifyEvent final : public RawEvent {
public:
    static constexpr Kind staticKind = Kind::identify;

    /// An empty identify event; its type text is "identify".
    IdentifyEvent() : RawEvent(staticKind) { type = "identify"; }

    std::shared_ptr<RawEvent> clone() const override { return std::make_shared<IdentifyEvent>(*this); }
};

}  // namespace orbelan
