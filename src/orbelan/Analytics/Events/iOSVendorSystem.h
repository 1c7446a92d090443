#pragma once

#include "orbelan/Analytics/Events/VendorSystem.h"

namespace orbelan {

/// The platform variant of VendorSystem: every fact is read live from the platform layer.
class iOSVendorSystem : public VendorSystem {
public:
    /// Online when a route to the internet exists and needs no connection set-up first
    /// (cellular over a wireless wide-area interface, otherwise Wi-Fi); offline otherwise; unknown
    /// when the reachability state cannot be read. Never reports bluetooth.
    ConnectionStatus connection() const override;

    /// A new lifecycle monitor, then a new device-token plugin.
    std::vector<std::shared_ptr<Plugin>> requiredPlugins() const override;
};

}  // namespace orbelan
