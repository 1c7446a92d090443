#pragma once

#include "orbelan/Analytics/Events/VendorSystem.h"

namespace orbelan {

/// The platform variant of VendorSystem: every fact is read live from the platform layer.
class iOSVendorSystem : public VendorSystem {
public:
    /// "Apple".
    std::string manufacturer() const override;
    /// "ios".
    std::string type() const override;
    /// The hardware machine identifier (uname's machine field on Linux).
    std::string model() const override;
    /// The device family the platform reports.
    std::string name() const override;
    /// The device's kept identifier for this vendor, when it has one.
    std::optional<std::string> identifierForVendor() const override;
    /// The operating system's name.
    std::string systemName() const override;
    /// The operating system's version.
    std::string systemVersion() const override;
    /// The main screen's bounds size and scale.
    ScreenSize screenSize() const override;
    /// The user agent of a fresh web view; none when it gives no text.
    std::optional<std::string> userAgent() const override;
    /// Online when a route to the internet exists and needs no connection set-up first
    /// (cellular over a wireless wide-area interface, otherwise Wi-Fi); offline otherwise; unknown
    /// when the reachability state cannot be read. Never reports bluetooth.
    ConnectionStatus connection() const override;
    /// A new lifecycle monitor, then a new device-token plugin.
    std::vector<std::shared_ptr<PlatformPlugin>> requiredPlugins() const override;
};

}  // namespace orbelan
