/*
 * Keeps the web view's user agent as an optional JSON value under a mutex, so that it can be
 * absent or something other than text.
 */
#include "platform/device/WebViewUserAgent.h"

#include <utility>

#include "platform/thread/Mutex.h"

namespace orbelan::platform {
namespace {

// A WebKit-style agent without a product version, so that it names no particular browser build.
constexpr const char* kDefaultUserAgent = "Mozilla/5.0 (X11; Linux) AppleWebKit/605.1.15 (KHTML, like Gecko)";

Mutex gWebViewUserAgentMutex;
std::optional<JsonValue> gValue GUARDED_BY(gWebViewUserAgentMutex) = JsonValue(kDefaultUserAgent);

}  // namespace

std::optional<JsonValue> WebViewUserAgent::value() {
    MutexLock lock(gWebViewUserAgentMutex);
    return gValue;
}

std::optional<std::string> WebViewUserAgent::text() {
    MutexLock lock(gWebViewUserAgentMutex);
    if (!gValue) return std::nullopt;
    // The string is built while the lock is held, since another thread may replace gValue once it
    // is released. A value that is not a string gives nothing, not the default agent.
    if (const auto text = gValue->ifString()) return std::string(*text);
    return std::nullopt;
}

void WebViewUserAgent::setText(std::string userAgent) {
    MutexLock lock(gWebViewUserAgentMutex);
    gValue = JsonValue(std::move(userAgent));
}

void WebViewUserAgent::setValue(std::optional<JsonValue> value) {
    MutexLock lock(gWebViewUserAgentMutex);
    gValue = std::move(value);
}

void WebViewUserAgent::reset() {
    MutexLock lock(gWebViewUserAgentMutex);
    // Puts the default agent back, unlike setValue() with nothing, which leaves no value.
    gValue = JsonValue(kDefaultUserAgent);
}

}  // namespace orbelan::platform
