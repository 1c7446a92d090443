#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <optional>
#include <string>

namespace orbelan::AssetData {

/// A requested data asset of a native request; encoded only, argument-free it writes type 0 and len 0.
struct Request {
    /// Data asset type (Native 1.2 numbering: 1 sponsor name … 12 call-to-action text).
    std::optional<std::int64_t> type = 0;
    /// Maximum length of the value.
    std::optional<std::int64_t> length = 0;

    /// Lists the coding keys for the JSON coder; encoded only.
    template <class C>
    void code(C& c) {
        static_assert(C::isEncoding, "AssetData::Request is never decoded");
        c("type", type);
        c("len", length);
    }
};

/// A returned data asset of a native response; decoded only.
struct Response {
    /// The data text.
    std::string value;
    /// Data asset type.
    std::optional<std::int64_t> type;
    /// Length of the value.
    std::optional<std::int64_t> length;

    /// Lists the coding keys for the JSON coder; decoded only.
    template <class C>
    void code(C& c) {
        static_assert(C::isDecoding, "AssetData::Response is never encoded");
        c("value", value);
        c("type", type);
        c("len", length);
    }
};

}  // namespace orbelan::AssetData

#endif  // ORBELAN_CPP20
