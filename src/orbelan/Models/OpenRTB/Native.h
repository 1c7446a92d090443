#pragma once

#include <optional>
#include <string>
#include <vector>

#include "orbelan/Models/OpenRTB/OpenRTBEnums.h"

namespace orbelan {

/// The OpenRTB 2.5 native object of an impression: the native request travels inside it as text.
struct Native {
    /// The native request's JSON as one text (never a nested object); fixed when built.
    std::string request;
    /// Version of the native specification the request follows ("ver").
    std::string version;
    /// Supported API frameworks.
    std::optional<std::vector<ApiFramework>> apis;
    /// Blocked creative attributes.
    std::optional<std::vector<CreativeAttribute>> blockedAttributes;
    /// Extension, carried as one JSON string.
    std::optional<std::string> ext;

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("request", request);
        c("ver", version);
        c("api", apis);
        c("battr", blockedAttributes);
        c("ext", ext);
    }
};

}  // namespace orbelan
