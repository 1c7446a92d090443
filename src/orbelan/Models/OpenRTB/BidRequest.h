#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Core/JSON.h"
#include "orbelan/Models/OpenRTB/ApplicationInfo.h"
#include "orbelan/Models/OpenRTB/Device.h"
#include "orbelan/Models/OpenRTB/Impression.h"
#include "orbelan/Models/OpenRTB/Regs.h"
#include "orbelan/Models/OpenRTB/Source.h"
#include "orbelan/Models/OpenRTB/User.h"
#include "platform/system/UUID.h"

namespace orbelan {

/// The top-level object of the OpenRTB 2.5 bid request the kit sends to every bidding endpoint.
/// A request that is built gets a fresh upper-case UUID text as its id; a decoded one keeps the
/// id of its JSON. No OpenRTB default is filled in.
struct BidRequest {
    /// The kit's request extension, carrying the app's ad-request context.
    struct Extension {
        /// The ad-request context, any JSON value; fixed when built. A JSON null is written as
        /// null and reads back as absent.
        std::optional<JSON> context;

        /// Lists the coding keys for the JSON coder.
        template <class C>
        void code(C& c) {
            c("context", context);
        }
    };

    /// Unique id of the request; fixed.
    std::string id = platform::uuidString();
    /// Impressions offered ("imp").
    std::vector<Impression> impression;
    /// The app object.
    ApplicationInfo app;
    /// The device object.
    Device device;
    /// The user object.
    User user;
    /// Test mode (1) or live (0).
    std::optional<std::int64_t> test;
    /// Auction type ("at"): 1 first price, 2 second price plus.
    std::optional<std::int64_t> auctionType;
    /// Time allowed for bids, in milliseconds ("tmax").
    std::optional<std::int64_t> maximumTime;
    /// Buyer seats allowed to bid ("wseat").
    std::optional<std::vector<std::string>> whiteListSeatIDs;
    /// Buyer seats blocked from bidding ("bseat").
    std::optional<std::vector<std::string>> blockedListSeatIDs;
    /// 1 when the impressions offered are all those in context ("allimps").
    std::optional<std::int64_t> allImpressions;
    /// Allowed bid currencies ("cur").
    std::optional<std::vector<std::string>> currencies;
    /// Allowed creative languages ("wlang").
    std::optional<std::vector<std::string>> whiteListLanguages;
    /// Blocked advertiser categories ("bcat").
    std::optional<std::vector<std::string>> blockedCategories;
    /// Blocked advertiser domains ("badv").
    std::optional<std::vector<std::string>> blockedAdvertiserDomains;
    /// Blocked app identifiers ("bapp").
    std::optional<std::vector<std::string>> blockedApps;
    /// The source object.
    Source source;
    /// The regulations object.
    std::optional<Regs> regs;
    /// The kit's request extension.
    std::optional<Extension> ext;

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("id", id);
        c("imp", impression);
        c("app", app);
        c("device", device);
        c("user", user);
        c("test", test);
        c("at", auctionType);
        c("tmax", maximumTime);
        c("wseat", whiteListSeatIDs);
        c("bseat", blockedListSeatIDs);
        c("allimps", allImpressions);
        c("cur", currencies);
        c("wlang", whiteListLanguages);
        c("bcat", blockedCategories);
        c("badv", blockedAdvertiserDomains);
        c("bapp", blockedApps);
        c("source", source);
        c("regs", regs);
        c("ext", ext);
    }
};

}  // namespace orbelan
