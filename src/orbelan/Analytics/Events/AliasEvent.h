#pragma once

#include <memory>

#include "orbelan/Analytics/Events/RawEvent.h"

namespace orbelan {

/// A alias event.
class AliasEvent final : public RawEvent {
public:
    static constexpr Kind staticKind = Kind::alias;

    /// An empty alias event; its type text is "alias".
    AliasEvent() : RawEvent(staticKind) { type = "alias"; }

    std::shared_ptr<RawEvent> clone() const override { return std::make_shared<AliasEvent>(*this); }
};

}  // namespace orbelan
