/*
 * Reads text values out of a bundle's info dictionary; the three named readers differ only in the
 * key they hand to the shared lookup.
 */
#include "orbelan/Models/OpenRTB/BundleInfo.h"

namespace orbelan {

std::optional<std::string> infoString(const platform::Bundle& bundle, std::string_view key) {
    const auto& info = bundle.infoDictionary();
    const auto it = info.find(key);
    if (it == info.end()) return std::nullopt;
    // A value of another type, such as a number, gives nothing instead of being converted.
    if (const auto text = it->second.ifString()) return std::string(*text);
    return std::nullopt;
}

std::optional<std::string> bundleName(const platform::Bundle& bundle) { return infoString(bundle, "CFBundleName"); }

std::optional<std::string> shortVersionString(const platform::Bundle& bundle) {
    return infoString(bundle, "CFBundleShortVersionString");
}

std::optional<std::string> bundleVersion(const platform::Bundle& bundle) {
    return infoString(bundle, "CFBundleVersion");
}

}  // namespace orbelan
