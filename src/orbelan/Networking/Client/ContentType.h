#pragma once

#include <string_view>

namespace orbelan {

/// How a request's parameters travel in its body, and the Content-Type header that says so.
enum class ContentType : int { none = 0, formUrlEncoded = 1, json = 2 };

/// The Content-Type header value of a content type (empty for none).
std::string_view headerValue(ContentType type);

}  // namespace orbelan
