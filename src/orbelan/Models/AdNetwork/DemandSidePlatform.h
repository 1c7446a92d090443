#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Export.h"

namespace orbelan {

/// One bidding platform: an entry of the container's directory (with its bidding URL) or of an
/// inventory's platform list (who bids for that unit).
struct ORBELAN_EXPORT DemandSidePlatform {
    /// The platform's access credential. Its key is a secret: nothing in the kit prints or logs it.
    struct Credential {
        /// The platform's API key ("apiKey", the one camel-case key of the document).
        std::optional<std::string> apiKey;

        template <class C>
        void code(C& c) {
            c("apiKey", apiKey);
        }
    };

    /// The platform id; links an inventory's platform to the directory entry of the same id.
    std::int64_t id = 0;
    /// The endpoint name of the platform's post-bids.
    std::optional<std::string> name;
    std::optional<Credential> credential;
    std::optional<std::string> domain;
    std::optional<std::string> status;
    std::optional<std::int64_t> priority;
    /// The bidding URL that post-bids go to ("bidding_url").
    std::optional<std::string> url;
    /// 1 or more marks a direct-deal platform.
    std::optional<std::int64_t> directDeal;
    /// 1 or more marks a header-bidding platform.
    std::optional<std::int64_t> headerBidding;

    /// Whether the platform is marked as a direct deal.
    bool isDirectDeal() const { return directDeal.value_or(0) >= 1; }
    /// Whether the platform is marked as header bidding.
    bool isHeaderBidding() const { return headerBidding.value_or(0) >= 1; }

    template <class C>
    void code(C& c) {
        c("id", id);
        c("name", name);
        c("credential", credential);
        c("domain", domain);
        c("status", status);
        c("priority", priority);
        c("bidding_url", url);
        c("direct_deal", directDeal);
        c("header_bidding", headerBidding);
    }
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
