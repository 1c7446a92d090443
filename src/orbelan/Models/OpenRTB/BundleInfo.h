#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Bundle.h"

namespace orbelan {

/// The bundle's info value under key when it is text, else nothing.
std::optional<std::string> infoString(const platform::Bundle& bundle, std::string_view key);
/// The bundle's "CFBundleName" text.
std::optional<std::string> bundleName(const platform::Bundle& bundle);
/// The bundle's "CFBundleShortVersionString" text.
std::optional<std::string> shortVersionString(const platform::Bundle& bundle);
/// The bundle's "CFBundleVersion" text (its build).
std::optional<std::string> bundleVersion(const platform::Bundle& bundle);

}  // namespace orbelan
