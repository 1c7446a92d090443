#include "orbelan/Analytics/Events/VendorSystem.h"

#include "orbelan/Analytics/Events/iOSVendorSystem.h"
#include "orbelan/Analytics/Plugins/Plugin.h"

namespace orbelan {

const VendorSystem& VendorSystem::current() {
    static const iOSVendorSystem shared;
    return shared;
}

ConnectionStatus VendorSystem::connection() const { return ConnectionStatus::unknown(); }

std::vector<std::shared_ptr<Plugin>> VendorSystem::requiredPlugins() const { return {}; }

}  // namespace orbelan
