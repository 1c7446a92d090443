#include "orbelan/Analytics/Events/iOSVendorSystem.h"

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

}  // namespace orbelan
