/*
 * Puts the same three headers on each request it adapts. The user agent is put together from the
 * app's bundle entries, the kit version and the device; the default adapter does this once and
 * keeps the text, so later requests do not read the bundle again.
 */
#include "orbelan/Networking/Client/HeaderAdapter.h"

#include <algorithm>

#include "orbelan/Core/SDKVersion.h"
#include "platform/device/DeviceInfo.h"
#include "platform/foundation/Bundle.h"

namespace orbelan {
namespace {

std::string textEntry(const platform::JsonValue::Object& dictionary, std::string_view key) {
    auto it = dictionary.find(key);
    // A missing entry and one that is not a string both give empty text, so with neither bundle
    // entry the user agent starts with "/ Universal SDK /".
    if (it == dictionary.end()) return "";
    const auto text = it->second.ifString();
    return text ? std::string(*text) : "";
}

}  // namespace

const std::shared_ptr<const HeaderAdapter>& HeaderAdapter::defaultAdapter() {
    // Worked out once per process, safely under concurrent first use.
    static const std::shared_ptr<const HeaderAdapter> adapter = std::make_shared<const HeaderAdapter>(makeUserAgent());
    return adapter;
}

Result<platform::URLRequest> HeaderAdapter::adapted(platform::URLRequest request) const {
    request.setValue("application/json", "Accept");
    request.setValue("private, no-store, no-cache, must-revalidate", "Cache-Control");
    request.setValue(userAgent_, "User-Agent");
    return Result<platform::URLRequest>::success(std::move(request));
}

std::string makeUserAgent(const std::optional<platform::JsonValue::Object>& infoDictionary) {
    // A dictionary passed in is used alone, even when empty; its missing entries are not filled
    // from the main bundle.
    const platform::JsonValue::Object dictionary =
        infoDictionary ? *infoDictionary : platform::Bundle::main().infoDictionary();
    std::string systemVersion = platform::DeviceInfo::systemVersion();
    // System version 17.4.1 is sent as 17_4_1.
    std::replace(systemVersion.begin(), systemVersion.end(), '.', '_');
    return textEntry(dictionary, "CFBundleIdentifier") + "/" + textEntry(dictionary, "CFBundleShortVersionString") +
           " Universal SDK /" + sdkVersion() + " (" + platform::DeviceInfo::model() + "; CPU iPhone OS " +
           systemVersion + " like Mac OS X)";
}

}  // namespace orbelan
