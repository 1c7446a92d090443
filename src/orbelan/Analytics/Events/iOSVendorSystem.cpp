#include "orbelan/Analytics/Events/iOSVendorSystem.h"

#include "orbelan/Analytics/Events/DeviceToken.h"
#include "orbelan/Analytics/Events/iOSLifecycleMonitor.h"
#include "platform/device/NetworkReachability.h"

namespace orbelan {

ConnectionStatus iOSVendorSystem::connection() const {
    const auto flags = platform::NetworkReachability::flags();
    if (!flags) return ConnectionStatus::unknown();
    if (flags->reachable && !flags->connectionRequired) {
        return ConnectionStatus::online(flags->isWWAN ? ConnectionKind::cellular : ConnectionKind::wifi);
    }
    return ConnectionStatus::offline();
}

std::vector<std::shared_ptr<Plugin>> iOSVendorSystem::requiredPlugins() const {
    return {std::make_shared<iOSLifecycleMonitor>(), std::make_shared<DeviceToken>()};
}

}  // namespace orbelan
