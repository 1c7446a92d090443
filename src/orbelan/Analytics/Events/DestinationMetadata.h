#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <string>
#include <vector>

#include "platform/Export.h"

namespace orbelan {

/// Which destinations an event was bundled for, carried in an event's "_metadata". Stamping makes
/// one with three empty lists; reading JSON requires all three lists, each of texts only.
struct ORBELAN_EXPORT DestinationMetadata {
    std::vector<std::string> bundled;
    std::vector<std::string> unbundled;
    std::vector<std::string> bundledIds;

    /// Lists the coding keys in their written order (all three required).
    template <class C>
    void code(C& c) {
        c("bundled", bundled);
        c("unbundled", unbundled);
        c("bundledIds", bundledIds);
    }

    friend bool operator==(const DestinationMetadata&, const DestinationMetadata&) = default;
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
