#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <memory>
#include <optional>
#include <string>

#include "orbelan/Analytics/Events/RawEvent.h"
#include "platform/Export.h"

namespace orbelan {

/// A group event: a group the user belongs to, with optional traits.
class ORBELAN_EXPORT GroupEvent final : public RawEvent {
public:
    static constexpr Kind staticKind = Kind::group;

    /// An event with only its type text, "group".
    GroupEvent() { type = "group"; }
    /// An event with type "group", this group id and these traits; every other field absent.
    GroupEvent(std::optional<std::string> groupId, std::optional<JSON> traits)
        : groupId(std::move(groupId)), traits(std::move(traits)) {
        type = "group";
    }
    /// A new event from existing's group id and traits with its common fields copied over: the type
    /// is "group" again and metrics are dropped.
    static GroupEvent fromExisting(const GroupEvent& existing) {
        GroupEvent copy(existing.groupId, existing.traits);
        copy.copyCommonFields(&existing);
        return copy;
    }

    /// The group's id.
    std::optional<std::string> groupId;
    /// The group's traits.
    std::optional<JSON> traits;

    /// Lists the coding keys in their written order.
    template <class C>
    void code(C& c) {
        codeCommon(c, true);
        c("groupId", groupId);
        c("traits", traits);
    }

    std::shared_ptr<RawEvent> clone() const override { return std::make_shared<GroupEvent>(*this); }
    platform::Expected<std::string, platform::json::CodingError> encodeText() const override {
        return encodeKind(*this);
    }
    platform::Expected<void, platform::json::CodingError> appendText(std::string& out) const override {
        return appendKind(*this, out);
    }
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
