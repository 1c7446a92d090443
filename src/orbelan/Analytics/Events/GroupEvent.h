#pragma once

#include <memory>

#include "orbelan/Analytics/Events/RawEvent.h"

namespace orbelan {

/// A group event.
class GroupEvent final : public RawEvent {
public:
    static constexpr Kind staticKind = Kind::group;

    /// An empty group event; its type text is "group".
    GroupEvent() : RawEvent(staticKind) { type = "group"; }

    std::shared_ptr<RawEvent> clone() const override { return std::make_shared<GroupEvent>(*this); }
};

}  // namespace orbelan
