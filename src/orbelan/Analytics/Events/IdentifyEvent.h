#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <memory>
#include <optional>
#include <string>

#include "orbelan/Analytics/Events/RawEvent.h"
#include "platform/Export.h"

namespace orbelan {

/// An identify event: who the user is, with optional traits.
class ORBELAN_EXPORT IdentifyEvent final : public RawEvent {
public:
    static constexpr Kind staticKind = Kind::identify;

    /// An event with only its type text, "identify".
    IdentifyEvent() { type = "identify"; }
    /// An event with type "identify", this user id and these traits; every other field absent.
    IdentifyEvent(std::optional<std::string> userId, std::optional<JSON> traits) : traits(std::move(traits)) {
        type = "identify";
        this->userId = std::move(userId);
    }
    /// A new event from existing's user id and traits with its common fields copied over: the type
    /// is "identify" again and metrics are dropped.
    static IdentifyEvent fromExisting(const IdentifyEvent& existing) {
        IdentifyEvent copy(existing.userId, existing.traits);
        copy.copyCommonFields(&existing);
        return copy;
    }

    /// The user's traits.
    std::optional<JSON> traits;

    /// Lists the coding keys in their written order.
    template <class C>
    void code(C& c) {
        codeCommon(c, true);
        c("traits", traits);
    }

    std::shared_ptr<RawEvent> clone() const override { return std::make_shared<IdentifyEvent>(*this); }
    platform::Expected<std::string, platform::json::CodingError> encodeText() const override {
        return encodeKind(*this);
    }
    platform::Expected<void, platform::json::CodingError> appendText(std::string& out) const override {
        return appendKind(*this, out);
    }
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
