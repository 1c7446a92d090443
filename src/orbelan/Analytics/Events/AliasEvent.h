#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <memory>
#include <optional>
#include <string>

#include "orbelan/Analytics/Events/RawEvent.h"
#include "platform/Export.h"

namespace orbelan {

/// An alias event: the user's new id and the previous one. The new id is the common userId, written
/// after "_metadata" rather than in the common place.
class ORBELAN_EXPORT AliasEvent final : public RawEvent {
public:
    static constexpr Kind staticKind = Kind::alias;

    /// An event with only its type text, "alias".
    AliasEvent() { type = "alias"; }
    /// An event with type "alias" and the new id as userId; every other field absent.
    explicit AliasEvent(std::optional<std::string> newId) {
        type = "alias";
        userId = std::move(newId);
    }
    /// A new event from existing's user id with its common fields copied over: the type is "alias"
    /// again, and metrics and previousId are dropped.
    static AliasEvent fromExisting(const AliasEvent& existing) {
        AliasEvent copy(existing.userId);
        copy.copyCommonFields(&existing);
        return copy;
    }

    /// The user's previous id; nothing in the kit sets it.
    std::optional<std::string> previousId;

    /// Lists the coding keys in their written order.
    template <class C>
    void code(C& c) {
        codeCommon(c, false);
        c("userId", userId);
        c("previousId", previousId);
    }

    std::shared_ptr<RawEvent> clone() const override { return std::make_shared<AliasEvent>(*this); }
    platform::Expected<std::string, platform::json::CodingError> encodeText() const override {
        return encodeKind(*this);
    }
    platform::Expected<void, platform::json::CodingError> appendText(std::string& out) const override {
        return appendKind(*this, out);
    }
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
