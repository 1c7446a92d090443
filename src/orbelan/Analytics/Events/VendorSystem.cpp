/*
 * Gives the fallback answer for each device fact, which a platform variant inherits wherever it
 * does not override the method, and hands out the shared iOS variant through current().
 */
#include "orbelan/Analytics/Events/VendorSystem.h"

#include "orbelan/Analytics/Events/iOSVendorSystem.h"
#include "orbelan/Analytics/Plugins/Plugin.h"

namespace orbelan {

const VendorSystem& VendorSystem::current() {
    static const iOSVendorSystem shared;
    return shared;
}

std::string VendorSystem::manufacturer() const { return "unknown"; }
std::string VendorSystem::type() const { return "unknown"; }
std::string VendorSystem::model() const { return "unknown"; }
std::string VendorSystem::name() const { return "unknown"; }
std::optional<std::string> VendorSystem::identifierForVendor() const { return std::nullopt; }
std::string VendorSystem::systemName() const { return "unknown"; }
std::string VendorSystem::systemVersion() const { return ""; }
ScreenSize VendorSystem::screenSize() const { return ScreenSize{}; }
// Unlike identifierForVendor, this holds a text rather than nothing, so a caller that tests for
// presence takes "unknown" as a real user agent.
std::optional<std::string> VendorSystem::userAgent() const { return "unknown"; }
ConnectionStatus VendorSystem::connection() const { return ConnectionStatus::unknown(); }
std::vector<std::shared_ptr<PlatformPlugin>> VendorSystem::requiredPlugins() const { return {}; }

}  // namespace orbelan
