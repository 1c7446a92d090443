/*
 * Answers each device question by asking the platform layer at the time of the call and keeps
 * nothing between calls. Most methods pass the platform's answer straight on, while screenSize and
 * connection reshape it into this library's own types.
 */
#include "orbelan/Analytics/Events/iOSVendorSystem.h"

#include "orbelan/Analytics/Events/DeviceToken.h"
#include "orbelan/Analytics/Events/iOSLifecycleMonitor.h"
#include "platform/device/DeviceInfo.h"
#include "platform/device/NetworkReachability.h"
#include "platform/device/Screen.h"
#include "platform/device/WebViewUserAgent.h"

namespace orbelan {

std::string iOSVendorSystem::manufacturer() const { return "Apple"; }

std::string iOSVendorSystem::type() const { return "ios"; }

std::string iOSVendorSystem::model() const { return platform::DeviceInfo::machine(); }

std::string iOSVendorSystem::name() const { return platform::DeviceInfo::model(); }

std::optional<std::string> iOSVendorSystem::identifierForVendor() const {
    return platform::DeviceInfo::identifierForVendor();
}

std::string iOSVendorSystem::systemName() const { return platform::DeviceInfo::systemName(); }

std::string iOSVendorSystem::systemVersion() const { return platform::DeviceInfo::systemVersion(); }

ScreenSize iOSVendorSystem::screenSize() const {
    const auto bounds = platform::Screen::bounds();
    return ScreenSize{bounds.width, bounds.height, platform::Screen::scale()};
}

std::optional<std::string> iOSVendorSystem::userAgent() const { return platform::WebViewUserAgent::text(); }

ConnectionStatus iOSVendorSystem::connection() const {
    const auto flags = platform::NetworkReachability::flags();
    // Unreadable flags are kept apart from offline, which is reported only when flags were read
    // and do not say online.
    if (!flags) return ConnectionStatus::unknown();
    if (flags->isOnline()) {
        // The interface kind matters only once online: isWWAN set gives cellular, anything else
        // counts as Wi-Fi.
        return ConnectionStatus::online(flags->isWWAN ? ConnectionKind::cellular : ConnectionKind::wifi);
    }
    return ConnectionStatus::offline();
}

std::vector<std::shared_ptr<PlatformPlugin>> iOSVendorSystem::requiredPlugins() const {
    // The monitor starts observing in its constructor, so each call to this method registers
    // another observer, which forwards nothing until it is given an engine.
    return {std::make_shared<iOSLifecycleMonitor>(), std::make_shared<DeviceToken>()};
}

}  // namespace orbelan
