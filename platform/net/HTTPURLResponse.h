#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string>
#include <string_view>

#include "platform/Export.h"
#include "platform/net/HTTPHeaderFields.h"
#include "platform/net/URL.h"

namespace orbelan::platform {

/// The status line and header of an HTTP answer, as received.
struct ORBELAN_EXPORT HTTPURLResponse {
    /// The URL that answered (after redirects), when known.
    std::optional<URL> url;
    /// The HTTP status code, such as 200 or 404.
    int statusCode = 0;
    /// The header fields of the answer; names are looked up case-insensitively.
    HTTPHeaderFields headerFields;

    /// The value of one header field, looked up case-insensitively.
    std::optional<std::string> value(std::string_view field) const { return headerFields.value(field); }

    friend bool operator==(const HTTPURLResponse&, const HTTPURLResponse&) = default;
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
