#include "orbelan/Analytics/Events/VendorSystem.h"

#include "orbelan/Analytics/Events/iOSVendorSystem.h"

namespace orbelan {

const VendorSystem& VendorSystem::current() {
    static const iOSVendorSystem shared;
    return shared;
}

ConnectionStatus VendorSystem::connection() const { return ConnectionStatus::unknown(); }

}  // namespace orbelan
