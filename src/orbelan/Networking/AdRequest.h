#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string>
#include <type_traits>

#include "orbelan/Core/JSON.h"
#include "platform/Export.h"
#include "platform/json/Coding.h"

namespace orbelan {

/// The host app's context of one ad load; the context travels in every bid request built for it.
class ORBELAN_EXPORT AdRequest {
public:
    /// A request with a fresh id and no context.
    AdRequest();

    /// A request whose context is value's JSON when that is an object or an array; any other value,
    /// or one that cannot be encoded, gives no context (and no error).
    template <class T>
    requires(!std::same_as<std::remove_cvref_t<T>, AdRequest>) explicit AdRequest(const T& context) : AdRequest() {
        if constexpr (platform::json::IsOptional<T>::value) {
            if (context) context_ = contextOf(*context);
        } else {
            context_ = contextOf(context);
        }
    }

    /// The request's fresh upper-case UUID; the bid request does not carry it.
    const std::string& id() const { return id_; }
    /// The converted context, absent when none was given or the conversion failed.
    const std::optional<JSON>& context() const { return context_; }
    /// Replaces the context (the contextual-ad loader sets its keywords here).
    void setContext(std::optional<JSON> context) { context_ = std::move(context); }

    /// value's JSON when it is an object or an array; otherwise nothing.
    template <class T>
    static std::optional<JSON> contextOf(const T& value) {
        auto converted = JSON::fromEncodable(value);
        if (!converted) return std::nullopt;
        return std::move(*converted);
    }

private:
    std::string id_;
    std::optional<JSON> context_;
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
