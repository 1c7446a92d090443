#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <optional>
#include <string>

namespace orbelan::AssetTitle {

/// A requested title asset of a native request; encoded only.
struct Request {
    /// Maximum title length in characters.
    std::int64_t length = 0;
    /// Extension, as text.
    std::optional<std::string> ext;

    /// Lists the coding keys for the JSON coder; encoded only.
    template <class C>
    void code(C& c) {
        static_assert(C::isEncoding, "AssetTitle::Request is never decoded");
        c("len", length);
        c("ext", ext);
    }
};

/// A returned title asset of a native response; decoded only.
struct Response {
    /// Length of the title.
    std::int64_t length = 0;
    /// The title.
    std::string text;
    /// Extension, as text.
    std::optional<std::string> ext;

    /// Lists the coding keys for the JSON coder; decoded only.
    template <class C>
    void code(C& c) {
        static_assert(C::isDecoding, "AssetTitle::Response is never encoded");
        c("len", length);
        c("text", text);
        c("ext", ext);
    }
};

}  // namespace orbelan::AssetTitle

#endif  // ORBELAN_CPP20
