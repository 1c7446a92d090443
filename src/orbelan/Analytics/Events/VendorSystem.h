#pragma once

#include <memory>
#include <vector>

#include "orbelan/Analytics/Events/ConnectionStatus.h"

namespace orbelan {

class Plugin;

/// The device and system facts that the analytics side and the device object read. The base
/// class gives neutral answers; the platform variant (iOSVendorSystem) reads the platform.
class VendorSystem {
public:
    virtual ~VendorSystem() = default;

    /// The process's one shared instance, the platform variant; created on first use, also when
    /// first reached from several threads at once, and kept for the life of the process.
    static const VendorSystem& current();

    /// The network state, computed afresh on every read; the base answers unknown.
    virtual ConnectionStatus connection() const;

    /// New instances of the plugins the platform needs, made afresh on every call; the base needs none.
    virtual std::vector<std::shared_ptr<Plugin>> requiredPlugins() const;
};

}  // namespace orbelan
