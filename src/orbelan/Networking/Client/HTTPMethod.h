#pragma once

#include <optional>
#include <string_view>

namespace orbelan {

/// The HTTP methods a request can use.
enum class HTTPMethod { get, post, put, delete_ };

/// The method's text as sent on the wire ("GET", "POST", "PUT", "DELETE").
std::string_view toRaw(HTTPMethod method);
/// The method whose text is exactly raw (case-sensitive), if any.
std::optional<HTTPMethod> httpMethodFromRaw(std::string_view raw);

}  // namespace orbelan
