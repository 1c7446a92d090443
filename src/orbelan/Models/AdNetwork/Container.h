#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orbelan/Models/AdNetwork/Capping.h"
#include "orbelan/Models/AdNetwork/DemandSidePlatform.h"
#include "orbelan/Models/AdNetwork/Inventory.h"
#include "platform/Export.h"

namespace orbelan {

/// The network's own bidding endpoint of a container.
struct ORBELAN_EXPORT Core {
    /// Where every auction posts its bid request as the endpoint "core".
    std::string url;
    std::string name;
    std::string domain;
    std::string type;

    template <class C>
    void code(C& c) {
        c("url", url);
        c("name", name);
        c("domain", domain);
        c("type", type);
    }
};

/// The publisher's ad-network configuration for one ad-network write key; decoded whole or not at all.
struct ORBELAN_EXPORT Container {
    std::int64_t id = 0;
    Core core;
    /// The ad units; a lookup takes the first one with the asked id.
    std::vector<Inventory> inventories;
    /// The platform directory ("dsps"): the source of every bidding URL.
    std::optional<std::vector<DemandSidePlatform>> platforms;
    std::optional<std::string> name;
    std::optional<std::string> status;
    std::optional<std::string> url;
    std::optional<bool> isFirstParty;
    Capping capping;
    /// The write key the container was fetched with; never read from JSON, set by the set-up.
    std::optional<std::string> configurationID;

    /// The first inventory whose id equals unitID, or nullptr.
    const Inventory* inventory(std::int64_t unitID) const;

    template <class C>
    void code(C& c) {
        c("id", id);
        c("core", core);
        c("inventories", inventories);
        c("dsps", platforms);
        c("name", name);
        c("status", status);
        c("url", url);
        c("capping", capping);
        c("first_party", isFirstParty);
    }
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
