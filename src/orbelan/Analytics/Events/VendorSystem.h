#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Analytics/Events/ConnectionStatus.h"

namespace orbelan {

class PlatformPlugin;

/// The size of the main screen: width and height in points, density in pixels per point.
struct ScreenSize {
    double width = 0.0;
    double height = 0.0;
    double density = 1.0;
    friend bool operator==(const ScreenSize&, const ScreenSize&) = default;
};

/// The device and system facts that the analytics side and the device object read, and the plugins the
/// platform needs. The base class gives neutral answers; the platform variant (iOSVendorSystem) reads the
/// platform. Every read computes its answer afresh.
class VendorSystem {
public:
    virtual ~VendorSystem() = default;

    /// The process's one shared instance, the platform variant; created on first use, also when
    /// first reached from several threads at once, and kept for the life of the process.
    static const VendorSystem& current();

    /// Who made the device; "unknown" in the base.
    virtual std::string manufacturer() const;
    /// The platform's kind; "unknown" in the base.
    virtual std::string type() const;
    /// The hardware machine identifier; "unknown" in the base.
    virtual std::string model() const;
    /// The device family; "unknown" in the base.
    virtual std::string name() const;
    /// The device's identifier for this vendor; none in the base.
    virtual std::optional<std::string> identifierForVendor() const;
    /// The operating system's name; "unknown" in the base.
    virtual std::string systemName() const;
    /// The operating system's version; empty in the base.
    virtual std::string systemVersion() const;
    /// The main screen; 0 by 0 at density 1 in the base.
    virtual ScreenSize screenSize() const;
    /// What a web view would send as its user agent; "unknown" in the base.
    virtual std::optional<std::string> userAgent() const;
    /// The network state; unknown in the base.
    virtual ConnectionStatus connection() const;
    /// New instances of the plugins the platform needs, made afresh on every call; none in the base.
    virtual std::vector<std::shared_ptr<PlatformPlugin>> requiredPlugins() const;
};

}  // namespace orbelan
