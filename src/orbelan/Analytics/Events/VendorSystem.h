#pragma once

#include "orbelan/Analytics/Events/ConnectionStatus.h"

namespace orbelan {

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
};

}  // namespace orbelan
