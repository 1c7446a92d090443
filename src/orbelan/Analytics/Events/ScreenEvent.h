#pragma once

#include <memory>

#include "orbelan/Analytics/Events/RawEvent.h"

namespace orbelan {

/// A screen event.
class ScreenEvent final : public RawEvent {
public:
    static constexpr Kind staticKind = Kind::screen;

    /// An empty screen event; its type text is "screen".
    ScreenEvent() : RawEvent(staticKind) { type = "screen"; }

    std::shared_ptr<RawEvent> clone() const override { return std::make_shared<ScreenEvent>(*this); }
};

}  // namespace orbelan
