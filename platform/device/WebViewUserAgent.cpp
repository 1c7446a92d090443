#include "platform/device/WebViewUserAgent.h"

#include <mutex>
#include <utility>

namespace orbelan::platform {
namespace {

// A WebKit-style agent without a product version, so that it names no particular browser build.
constexpr const char* kDefaultUserAgent = "Mozilla/5.0 (X11; Linux) AppleWebKit/605.1.15 (KHTML, like Gecko)";

std::mutex gMutex;
std::optional<JsonValue> gValue = JsonValue(kDefaultUserAgent);

}  // namespace

std::optional<JsonValue> WebViewUserAgent::value() {
    std::lock_guard lock(gMutex);
    return gValue;
}

std::optional<std::string> WebViewUserAgent::text() {
    std::lock_guard lock(gMutex);
    if (!gValue) return std::nullopt;
    if (const std::string* text = gValue->ifString()) return *text;
    return std::nullopt;
}

void WebViewUserAgent::setText(std::string userAgent) {
    std::lock_guard lock(gMutex);
    gValue = JsonValue(std::move(userAgent));
}

void WebViewUserAgent::setValue(std::optional<JsonValue> value) {
    std::lock_guard lock(gMutex);
    gValue = std::move(value);
}

void WebViewUserAgent::reset() {
    std::lock_guard lock(gMutex);
    gValue = JsonValue(kDefaultUserAgent);
}

}  // namespace orbelan::platform
