#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <memory>
#include <optional>
#include <string>

#include "orbelan/Analytics/Events/RawEvent.h"
#include "platform/Export.h"

namespace orbelan {

/// A screen event: a screen the user saw.
class ORBELAN_EXPORT ScreenEvent final : public RawEvent {
public:
    static constexpr Kind staticKind = Kind::screen;

    /// An event with only its type text, "screen".
    ScreenEvent() { type = "screen"; }
    /// An event with type "screen", the title as name, this category and these properties; every
    /// other field absent.
    ScreenEvent(std::optional<std::string> title, std::optional<std::string> category, std::optional<JSON> properties)
        : name(std::move(title)), category(std::move(category)), properties(std::move(properties)) {
        type = "screen";
    }
    /// A new event from existing's name, category and properties with its common fields copied over:
    /// the type is "screen" again and metrics are dropped.
    static ScreenEvent fromExisting(const ScreenEvent& existing) {
        ScreenEvent copy(existing.name, existing.category, existing.properties);
        copy.copyCommonFields(&existing);
        return copy;
    }

    /// The screen's title.
    std::optional<std::string> name;
    /// The screen's category.
    std::optional<std::string> category;
    /// The screen's properties.
    std::optional<JSON> properties;

    /// Lists the coding keys in their written order.
    template <class C>
    void code(C& c) {
        codeCommon(c, true);
        c("name", name);
        c("category", category);
        c("properties", properties);
    }

    std::shared_ptr<RawEvent> clone() const override { return std::make_shared<ScreenEvent>(*this); }
    platform::Expected<std::string, platform::json::CodingError> encodeText() const override {
        return encodeKind(*this);
    }
    platform::Expected<void, platform::json::CodingError> appendText(std::string& out) const override {
        return appendKind(*this, out);
    }
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
