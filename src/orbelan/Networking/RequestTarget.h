#pragma once

// Checks shared by the ad network's request values: which URLs they may go to, how an outside id
// becomes one path segment, and how a request that must not be sent fails before any I/O.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "orbelan/Core/OrbelanSDKError.h"
#include "orbelan/Networking/Client/RequestAdapter.h"
#include "platform/net/URL.h"

namespace orbelan {

/// text as a URL when it is absolute, http or https, and has a host; otherwise nothing.
std::optional<platform::URL> httpURL(std::string_view text);

/// id percent-encoded as one path segment ("/", "?", "#", "%" and anything else outside the path
/// characters encoded); nothing for "." and "..", which would name another path.
std::optional<std::string> pathSegment(std::string_view id);

/// The error of an id that cannot be a path segment.
OrbelanSDKError invalidPathSegmentError(std::string_view what);

/// An adapter chain whose one adapter fails with error, so that the session sends nothing.
RequestAdapters failingAdapters(OrbelanSDKError error);

/// An adapter chain that sets the request's body to body, written beforehand (and shared by every
/// request that sends it); the default chain without parameters sets the method and content type.
RequestAdapters writtenBodyAdapters(std::shared_ptr<const std::string> body);

/// A URL that stands in while a request is refused by its adapters; it is never requested.
const platform::URL& unusedURL();

}  // namespace orbelan
